#include "tests/support/caller_client.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console/cp437.h"
#include "host/virtual/virtual_host.h"
#include "tests/support/toolkit.h"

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
        // A program gone meanwhile is no reason to end the test (SIGPIPE).
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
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

// ANSI's colour order (red, green, blue) as the PC's (blue, green, red).
uint8_t pc_colour(int ansi) {
    return static_cast<uint8_t>((ansi & 2) | (ansi & 1) << 2 | (ansi & 4) >> 2);
}

std::string naws_report(int columns, int rows) {
    std::string report = {static_cast<char>(iac), static_cast<char>(sb), static_cast<char>(naws)};
    for (const int v : {columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}) {
        report += static_cast<char>(v);
        if (v == iac) {
            report += static_cast<char>(iac);
        }
    }
    report += {static_cast<char>(iac), static_cast<char>(se)};
    return report;
}

}  // namespace

void CallerClient::sgr(const std::string& params) {
    size_t at = 0;
    do {
        const size_t end = params.find(';', at);
        const std::string part = params.substr(at, end == std::string::npos ? end : end - at);
        const int n = number(part, 0);
        if (n == 0) {
            pen = 0x07;
        } else if (n == 1 || n == 22) {
            pen = static_cast<uint8_t>((pen & ~0x08) | (n == 1 ? 0x08 : 0));
        } else if (n == 5 || n == 25) {
            pen = static_cast<uint8_t>((pen & ~0x80) | (n == 5 ? 0x80 : 0));
        } else if (n >= 30 && n <= 37) {
            pen = static_cast<uint8_t>((pen & ~0x07) | pc_colour(n - 30));
        } else if (n >= 40 && n <= 47) {
            pen = static_cast<uint8_t>((pen & ~0x70) | pc_colour(n - 40) << 4);
        } else {
            faults.push_back("SGR " + part);
        }
        at = end == std::string::npos ? end : end + 1;
    } while (at != std::string::npos);
}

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
    write_all(fd, naws_report(columns, rows));
}

void CallerClient::control_string(const std::string& text) {
    if (in_apc && cterm_audio && text.starts_with("SyncTERM:A;Synth;S=0;")) {
        synthesised = text.substr(21);
        return;
    }
    if (in_apc && cterm_audio && text == "SyncTERM:A;Queue;C=2;S=0" && !synthesised.empty()) {
        synth_tones.push_back(synthesised);
        synthesised.clear();
        return;
    }
    if (cterm && text == "$q$~") {  // DECRQSS: the status display's type
        const std::string answer = std::string("\x1bP1$r") + (status_line ? "1" : "0") + "$~\x1b\\";
        (hold_answers ? held_answers : pending_answers) += answer;
        return;
    }
    faults.push_back((in_apc ? "APC " : "DCS ") + text);
}

std::string CallerClient::screen() const {
    std::string text;
    for (const auto& r : cells) {
        text.append(reinterpret_cast<const char*>(r.data()), r.size());
        text += '\n';
    }
    return text;
}

std::string CallerClient::attributes() const {
    std::string text;
    for (const auto& r : colours) {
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
    std::string reply, answers;

    // The screen's bytes, once telnet is off them.
    const auto put = [&](uint8_t b) {
        // A UTF-8 terminal shows a byte that is no part of a character as
        // the replacement glyph: code page 437 sent to it is a fault.
        if (utf8) {
            const bool continuation = b >= 0x80 && b < 0xC0;
            if (continuation != (utf8_due > 0)) {
                faults.push_back("not UTF-8 on a UTF-8 terminal");
            }
            utf8_due = continuation ? std::max(utf8_due - 1, 0)
                       : b >= 0xF0  ? 3
                       : b >= 0xE0  ? 2
                       : b >= 0xC0  ? 1
                                    : 0;
        }
        if (utf8 && b >= 0x80) {
            // Its code point, its cell shown as its code in code page 437
            // once whole.
            if (b >= 0xC0) {
                utf8_code_point = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
                utf8_row = row;
                utf8_column = column;
            } else {
                utf8_code_point = utf8_code_point << 6 | (b & 0x3F);
                uint8_t code = '?';
                if (utf8_due == 0) {
                    (void)console::cp437_from_code_point(utf8_code_point, code);
                }
                cells[static_cast<size_t>(utf8_row)][static_cast<size_t>(utf8_column)] = code;
                return;
            }
        }
        if (!utf8 || b < 0x80 || b >= 0xC0) {  // UTF-8: a character a column
            cells[static_cast<size_t>(row)][static_cast<size_t>(column)] = b;
            colours[static_cast<size_t>(row)][static_cast<size_t>(column)] = pen;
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
                for (auto& r : colours) {
                    r.fill(static_cast<uint8_t>(pen & 0x70));
                }
                return;
            case 'm':
                sgr(params);
                return;
            case 'q':  // the cursor's style
                cursor_style = params;
                return;
            case 'n':
                if (params == "=7" && cterm && cterm_audio) {
                    answers += "\x1b[=7n";  // no channel running
                }
                questions += params == "6";
                if (params == "6") {
                    ++position_requests;
                    answers +=
                        "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "R";
                }
                return;
            case 'c':
                ++questions;
                answers += cterm ? "\x1b[=67;84;101;114;109;1;316c" : "\x1b[?1;2c";
                return;
            case 'p':
                if (params == "?1000$" && cterm) {
                    answers += "\x1b[?1000;2$y";
                }
                return;
            case '~':
                if (cterm && (params == "0$" || params == "1$")) {
                    status_line = params == "1$";
                    window_rows += status_line ? -1 : 1;
                    tell_size(window_columns, window_rows);
                    return;
                }
                faults.push_back("CSI " + params + final);
                return;
            case 't':
                if (!cterm && params.starts_with("8;")) {
                    if (honours_resize) {
                        const size_t semi = params.find(';', 2);
                        window_rows = number(params.substr(2, semi - 2), window_rows);
                        window_columns = number(params.substr(semi + 1), window_columns);
                        tell_size(window_columns, window_rows);
                    }
                    return;
                }
                faults.push_back("CSI " + params + final);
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
        if (after_cr && b == 0) {  // telnet's CR NUL: a CR
            after_cr = false;
            return;
        }
        after_cr = b == '\r';
        if (in_music) {
            if (b == 0x0E) {
                music.push_back(music_text);
                in_music = false;
            } else {
                music_text += static_cast<char>(b);
            }
            return;
        }
        if (state == 3) {  // in a control string, up to ESC '\'
            if (b == 0x1B) {
                state = 4;
            } else {
                sequence += static_cast<char>(b);
            }
            return;
        }
        if (state == 4) {
            state = 0;
            if (b == '\\') {
                control_string(sequence);
            } else {
                faults.push_back("control string ended by ESC " + hex(b));
            }
            return;
        }
        if (state == 1) {
            state = b == '[' ? 2 : b == 'P' || b == '_' ? 3 : 0;
            in_apc = b == '_';
            if (b != '[' && b != 'P' && b != '_') {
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
                column = line_feed_returns ? 0 : column;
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
                // CTerm acts on NUL, BEL, BS, HT, LF, CR and ESC only, and
                // draws the other C0 codes as their glyphs.
                if ((b < 0x20 && !(cterm && b != 0 && b != 7 && b != 9)) || b == 0x7F) {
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
            const bool takes = option == echo || option == sga || option == binary;
            const bool tells = option == binary || option == naws || option == ttype;
            if (command == will && takes != client_do[option]) {
                client_do[option] = takes;
                answer(takes ? do_option : dont);
            } else if (command == will && !takes) {
                answer(dont);
            } else if (command == wont && client_do[option]) {
                client_do[option] = false;
                answer(dont);
            } else if (command == do_option && tells != client_will[option]) {
                client_will[option] = tells;
                answer(tells ? will : wont);
                if (option == naws) {
                    reply += naws_report(window_columns, window_rows);
                }
            } else if (command == do_option && !tells) {
                answer(wont);
            } else if (command == dont && client_will[option]) {
                client_will[option] = false;
                answer(wont);
            }
            t.clear();
        } else if (command == sb && t.size() >= 4 && static_cast<uint8_t>(t[t.size() - 2]) == iac &&
                   b == se) {
            negotiation += "SB " + std::to_string(static_cast<uint8_t>(t[2])) + " ";
            if (static_cast<uint8_t>(t[2]) == ttype && t[3] == 1) {
                (hold_name ? held_name : reply) += std::string("\xff\xfa\x18\x00", 4) +
                                                   (!name.empty() ? name
                                                    : cterm       ? "syncterm"
                                                                  : "xterm") +
                                                   "\xff\xf0";
            }
            t.clear();
        }
    }
    if (hold_answers) {
        held_answers += answers;
    } else {
        reply += answers;
    }
    reply += pending_answers;
    pending_answers.clear();
    if (!reply.empty()) {
        write_all(fd, reply);
    }
}

std::string emulated_text(const std::string& keys, void (*program)()) {
    run_with_keys_today(keys, program);
    std::string text;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            text += static_cast<char>(virtual_host::char_at(column, row));
        }
        text += '\n';
    }
    return text;
}

bool same_glyphs(const std::string& pc, const std::string& caller) {
    if (pc.size() != caller.size()) {
        return false;
    }
    for (size_t i = 0; i < pc.size(); ++i) {
        const auto code = static_cast<uint8_t>(pc[i]);
        const auto shown = static_cast<uint8_t>(caller[i]);
        const bool control = (code < 0x20 && code != '\n') || code == 0x7F;
        if (control ? !((shown >= 0x20 && shown < 0x7F) || shown == code) : shown != code) {
            return false;
        }
    }
    return true;
}

std::optional<int> exit_code(pid_t pid, CallerClient& client, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        client.pump(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

}  // namespace support
