#include "tests/support/caller_client.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace support {

namespace {

constexpr uint8_t iac = 255, will = 251, wont = 252, do_option = 253, dont = 254, sb = 250,
                  se = 240;
constexpr uint8_t binary = 0, echo = 1, sga = 3, ttype = 24, naws = 31;

std::string hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

int number(const std::string& text, int fallback) {
    if (text.empty()) {
        return fallback;
    }
    return std::atoi(text.c_str());
}

}  // namespace

void CallerClient::send(const std::string& typed) {
    std::string out;
    for (const char c : typed) {
        out += c;
        if (telnet && static_cast<uint8_t>(c) == iac) {
            out += c;
        }
    }
    write_all(fd, out);
}

void CallerClient::tell_size(int columns, int rows) {
    std::string report = {static_cast<char>(iac), static_cast<char>(sb), static_cast<char>(naws)};
    for (const int v : {columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}) {
        report += static_cast<char>(v);
        if (v == iac) {
            report += static_cast<char>(iac);
        }
    }
    report += {static_cast<char>(iac), static_cast<char>(se)};
    write_all(fd, report);
}

std::string CallerClient::screen() const {
    std::string text;
    for (const auto& r : cells) {
        text.append(reinterpret_cast<const char*>(r.data()), r.size());
        text += '\n';
    }
    return text;
}

void CallerClient::pump(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (closed || poll(&p, 1, timeout_ms) <= 0) {
        return;
    }
    uint8_t buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        closed = true;
        return;
    }
    bytes += static_cast<uint64_t>(n);
    std::string reply;

    // The screen's bytes, once telnet is off them.
    const auto put = [&](uint8_t b) {
        if (cterm || b < 0x80 || b >= 0xC0) {  // UTF-8: a character a column
            cells[static_cast<size_t>(row)][static_cast<size_t>(column)] = b;
            if (column < 79) {
                ++column;
            } else if (cterm && autowrap) {
                // CTerm moves on as soon as the last column is written.
                column = 0;
                if (row == 24) {
                    faults.push_back("scrolled at the bottom-right cell");
                } else {
                    ++row;
                }
            }
        }
    };
    const auto csi = [&](const std::string& params, char final) {
        switch (final) {
            case '|':
                in_music = true;
                music_text.clear();
                if (!cterm) {
                    faults.push_back("music to a terminal that is not CTerm");
                }
                return;
            case 'H': {
                const size_t semi = params.find(';');
                row = number(params.substr(0, semi), 1) - 1;
                column = semi == std::string::npos ? 0 : number(params.substr(semi + 1), 1) - 1;
                return;
            }
            case 'G':
                column = number(params, 1) - 1;
                return;
            case 'A':
                row -= number(params, 1);
                return;
            case 'B':
                row += number(params, 1);
                return;
            case 'C':
                column += number(params, 1);
                return;
            case 'D':
                column -= number(params, 1);
                return;
            case 'J':
                for (auto& r : cells) {
                    r.fill(' ');
                }
                return;
            case 'm':
            case 'q':  // the cursor's style
                return;
            case 'n':
                questions += params == "6";
                if (params == "6") {
                    reply +=
                        "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "R";
                }
                return;
            case 'c':
                ++questions;
                reply += cterm ? "\x1b[=67;84;101;114;109;1;316c" : "\x1b[?1;2c";
                return;
            case 'p':
                if (params == "?1000$" && cterm) {
                    reply += "\x1b[?1000;2$y";
                }
                return;
            case 'h':
            case 'l':
                if (params == "?7") {
                    autowrap = final == 'h';
                } else if (params == "?1000") {
                    mouse_reporting = final == 'h';
                }
                return;
            default:
                faults.push_back("CSI " + params + final);
        }
    };
    const auto screen_byte = [&](uint8_t b) {
        if (in_music) {
            if (b == 0x0E) {
                music.push_back(music_text);
                in_music = false;
            } else {
                music_text += static_cast<char>(b);
            }
            return;
        }
        if (state == 1) {
            state = b == '[' ? 2 : 0;
            if (b != '[') {
                faults.push_back("ESC " + hex(b));
            }
            sequence.clear();
            return;
        }
        if (state == 2) {
            if (b >= 0x40 && b <= 0x7E) {
                state = 0;
                csi(sequence, static_cast<char>(b));
            } else {
                sequence += static_cast<char>(b);
            }
            return;
        }
        switch (b) {
            case 0x1B:
                state = 1;
                return;
            case '\r':
                column = 0;
                return;
            case '\n':
                if (row == 24) {
                    faults.push_back("scrolled by a line feed");
                } else {
                    ++row;
                }
                return;
            case '\b':
                column = column > 0 ? column - 1 : 0;
                return;
            case '\a':
                ++bells;
                return;
            default:
                if (b < 0x20 || b == 0x7F) {
                    faults.push_back("control byte " + hex(b));
                    return;
                }
                put(b);
        }
    };

    for (ssize_t i = 0; i < n; ++i) {
        const uint8_t b = buf[i];
        std::string& t = telnet_pending;
        if (!telnet) {
            screen_byte(b);
            continue;
        }
        if (t.empty()) {
            if (b == iac) {
                t += static_cast<char>(b);
            } else {
                screen_byte(b);
            }
            continue;
        }
        t += static_cast<char>(b);
        const auto command = static_cast<uint8_t>(t[1]);
        if (t.size() == 2 && command == iac) {
            screen_byte(iac);
            t.clear();
        } else if (t.size() == 2 && command != sb && (command < will || command > dont)) {
            if (command < se) {
                faults.push_back("IAC " + hex(command) + ", no command");
            }
            negotiation += "IAC " + hex(command) + " ";
            t.clear();
        } else if (t.size() == 3 && command >= will && command <= dont) {
            const auto option = static_cast<uint8_t>(t[2]);
            negotiation += (command == will        ? "WILL "
                            : command == wont      ? "WONT "
                            : command == do_option ? "DO "
                                                   : "DONT ") +
                           std::to_string(option) + " ";
            const auto answer = [&](uint8_t verb) {
                reply += static_cast<char>(iac);
                reply += static_cast<char>(verb);
                reply += static_cast<char>(option);
            };
            if (command == will) {
                answer(option == echo || option == sga || option == binary ? do_option : dont);
            } else if (command == do_option) {
                answer(option == binary || option == naws || option == ttype ? will : wont);
                if (option == naws) {
                    reply += std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9);
                }
            }
            t.clear();
        } else if (command == sb && t.size() >= 4 && static_cast<uint8_t>(t[t.size() - 2]) == iac &&
                   b == se) {
            negotiation += "SB " + std::to_string(static_cast<uint8_t>(t[2])) + " ";
            if (static_cast<uint8_t>(t[2]) == ttype && t[3] == 1) {
                reply += std::string("\xff\xfa\x18\x00", 4) + (cterm ? "syncterm" : "xterm") +
                         "\xff\xf0";
            }
            t.clear();
        }
    }
    if (!reply.empty()) {
        write_all(fd, reply);
    }
}

}  // namespace support
