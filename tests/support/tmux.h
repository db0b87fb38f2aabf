// A tmux server of the test's own, for tests that run a program in a real
// terminal at 80 x 25: keys sent with send-keys, the pane read back with
// capture-pane, the program's exit code printed by the shell that started it
// ("EXIT=n"). Nothing of the user's tmux is touched: the server has a socket
// and a configuration file of its own, both removed when it ends.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace support {

inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        return out;
    }
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p)) {
        out.append(buf.data(), n);
    }
    pclose(p);
    return out;
}

inline bool have_tmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Polls until done() holds, checking every 20 ms; false after ten seconds.
inline bool poll_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class Tmux {
public:
    // The program run by a plain shell that prints its exit code after it;
    // with interactive, an interactive bash (prompt "$ ", no start-up files)
    // that the test types the command into.
    explicit Tmux(const std::string& program, bool interactive = false)
        : Tmux(program, 80, 25, "", interactive) {}
    // A pane of columns x rows; before: shell commands run in it before the
    // program (a screen for it to start on).
    Tmux(const std::string& program, int columns, int rows, const std::string& before,
         bool interactive = false) {
        const char* dir = std::getenv("TMPDIR");
        std::string base = std::string(dir && *dir ? dir : "/tmp") + "/tarnwell-tmux-" +
                           std::to_string(getpid()) + "-" + std::to_string(counter++);
        socket_ = base + ".sock";
        config_ = base + ".conf";
        std::ofstream(config_) << "set -g status off\nset -g default-terminal tmux-256color\n";
        std::string shell =
            interactive
                ? "env COLORTERM=truecolor LC_ALL=C.UTF-8 PS1=\\\"$ \\\" bash --norc --noprofile -i"
                : before + "env COLORTERM=truecolor LC_ALL=C.UTF-8 " + program +
                      "; echo EXIT=\\$?; sleep 600";
        tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " \"" + shell + "\"");
    }
    ~Tmux() {
        tmux("kill-server");
        std::remove(socket_.c_str());
        std::remove(config_.c_str());
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    std::string tmux(const std::string& args) const {
        return run("tmux -S " + socket_ + " -f " + config_ + " " + args + " 2>&1");
    }
    std::string screen() const { return tmux("capture-pane -p"); }
    // alternate screen, cursor shown, any mouse reporting
    std::string modes() const {
        return tmux("display -p '#{alternate_on} #{cursor_flag} #{mouse_any_flag}'");
    }
    void keys(const std::string& args) const { tmux("send-keys " + args); }
    // Sends bytes as they stand, as the terminal would send a mouse report.
    void bytes(const std::string& raw) const {
        std::string hex;
        char b[4];
        for (unsigned char c : raw) {
            std::snprintf(b, sizeof b, " %02x", c);
            hex += b;
        }
        tmux("send-keys -H" + hex);
    }
    // Polls the screen until it holds text; false after ten seconds.
    bool wait_for(const std::string& text) const {
        return poll_until([&] { return screen().find(text) != std::string::npos; });
    }
    // Waits (up to a generous limit, for slow machines) until the pane shows
    // expected, row for row; shown is the pane as last seen. tmux leaves out
    // the blanks at the end of each row, so neither side keeps them.
    bool wait_for_screen(const std::string& expected, std::string& shown) const {
        for (int i = 0; i < 300; ++i) {
            shown = without_trailing_blanks(screen());
            if (shown == without_trailing_blanks(expected)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static std::string without_trailing_blanks(const std::string& text) {
        std::istringstream in(text);
        std::string out, line;
        while (std::getline(in, line)) {
            line.erase(line.find_last_not_of(' ') + 1);
            out += line + "\n";
        }
        return out;
    }
    int pid() const {
        std::string s = screen();
        size_t at = s.find("pid ");
        return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 4);
    }

    // Each topic by its letter and closed again with "x", every screen
    // compared with emulated(the keys typed so far); typed grows with the
    // keys. Empty when all matched, else which screen differed and the pane.
    std::string pages_and_back(
        const std::vector<std::string>& letters, std::string& typed,
        const std::function<std::string(const std::string&)>& emulated) const {
        std::string shown;
        for (const std::string& letter : letters) {
            for (const std::string& key : {letter, std::string("x")}) {
                typed += key;
                keys(key);
                if (!wait_for_screen(emulated(typed), shown)) {
                    return (key == "x" ? "menu after " + letter : "page of " + letter) + ":\n" +
                           shown;
                }
            }
        }
        return "";
    }

private:
    static inline int counter = 0;
    std::string socket_, config_;
};

}  // namespace support
