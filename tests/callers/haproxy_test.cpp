// HAProxy in TCP mode in front of two socket-activated listeners of
// `tarnwell --telnet --proxy-protocol`, as the README sets it up: callers
// spread over both, each at the menu; one listener stopped (its process
// group, the callers it started among them): only its callers lose their
// sessions, the others go on, and each lost caller's line in the log gives
// the caller's own address, as HAProxy's header named it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "tests/support/caller_client.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_file.h"

namespace {

// The emulated PC's screen after these keys, in its own bytes.
std::string emulated_screen(const std::string& keys = "") {
    return support::emulated_text(keys, app::run_program);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A TCP port on the loopback is listened on (from /proc/net/tcp).
bool listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (std::string line; std::getline(tcp, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.ends_with(wanted) && state == "0A") {
            return true;
        }
    }
    return false;
}

template <typename Done>
bool wait_until(Done done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
        usleep(20'000);
    }
    return done();
}

// The processes of a process group.
std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z') {
            members.push_back(std::stoi(name));
        }
    }
    return members;
}

// A program in a process group of its own, its standard error into a file.
pid_t start_group(const std::vector<std::string>& argv, const std::string& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int local_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Haproxy, OneListenerStoppedLosesOnlyItsCallers) {
    if (!have("haproxy") || !have("systemd-socket-activate")) {
        GTEST_SKIP() << "haproxy or systemd-socket-activate is not installed";
    }
    const std::string pc = emulated_screen(), page = emulated_screen("r");
    const int front = support::free_port(), port_a = support::free_port(),
              port_b = support::free_port();
    ASSERT_NE(port_a, port_b);
    support::TempFile config("haproxy-cfg"), log_a("listener-a"), log_b("listener-b"),
        log_proxy("haproxy-log");
    // Version 1 of the header to one listener, version 2 to the other.
    std::ofstream(config.path) << "defaults\n"
                                  "  mode tcp\n"
                                  "  timeout connect 10s\n"
                                  "  timeout client 1h\n"
                                  "  timeout server 1h\n"
                                  "frontend callers\n"
                                  "  bind 127.0.0.1:"
                               << front
                               << "\n"
                                  "  default_backend listeners\n"
                                  "backend listeners\n"
                                  "  balance roundrobin\n"
                                  "  server a 127.0.0.1:"
                               << port_a
                               << " send-proxy\n"
                                  "  server b 127.0.0.1:"
                               << port_b << " send-proxy-v2\n";
    const auto listener = [](int port) {
        return std::vector<std::string>{"systemd-socket-activate",
                                        "-l",
                                        "127.0.0.1:" + std::to_string(port),
                                        "--inetd",
                                        "-a",
                                        TARNWELL_PROGRAM,
                                        "--telnet",
                                        "--proxy-protocol"};
    };
    const pid_t a = start_group(listener(port_a), log_a.path);
    const pid_t b = start_group(listener(port_b), log_b.path);
    ASSERT_TRUE(wait_until([&] { return listening(port_a) && listening(port_b); }, 30));
    const pid_t proxy = start_group({"haproxy", "-db", "-f", config.path}, log_proxy.path);
    ASSERT_TRUE(wait_until([&] { return listening(front); }, 30)) << file_text(log_proxy.path);

    constexpr int callers = 8;
    std::vector<support::CallerClient> clients(callers);
    for (auto& client : clients) {
        client.fd = connect_to(front);
        ASSERT_GE(client.fd, 0);
    }
    // Every caller at the menu, each pumped in turn.
    const auto all = [&](auto done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            bool every = true;
            for (auto& client : clients) {
                if (!done(client)) {
                    client.pump(5);
                    every = every && done(client);
                }
            }
            if (every || std::chrono::steady_clock::now() > until) {
                return every;
            }
        }
    };
    ASSERT_TRUE(
        all([&](support::CallerClient& c) { return support::same_glyphs(pc, c.screen()); }));

    // Listener a stopped: it and the sessions it started.
    const size_t on_a = group_members(a).size() - 1;
    EXPECT_EQ(on_a, static_cast<size_t>(callers / 2));  // spread round robin
    kill(-a, SIGTERM);
    waitpid(a, nullptr, 0);
    EXPECT_TRUE(wait_until([&] { return group_members(a).empty(); }, 30));

    // Its callers' connections end; the others' go on, and take keys.
    std::set<int> lost_ports;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lost_ports.size() < on_a && std::chrono::steady_clock::now() < until) {
        for (auto& client : clients) {
            client.pump(5);
            if (client.closed) {
                lost_ports.insert(local_port(client.fd));
            }
        }
    }
    EXPECT_EQ(lost_ports.size(), on_a);
    for (auto& client : clients) {
        if (!client.closed) {
            client.send("r");
        }
    }
    EXPECT_TRUE(all([&](support::CallerClient& c) {
        return lost_ports.count(local_port(c.fd)) > 0 || support::same_glyphs(page, c.screen());
    }));
    for (const auto& client : clients) {
        EXPECT_EQ(client.closed, lost_ports.count(local_port(client.fd)) > 0);
    }

    // Each lost caller's line names the caller's own port, from the header.
    const std::string lines = file_text(log_a.path);
    for (const int port : lost_ports) {
        EXPECT_NE(lines.find("address=127.0.0.1:" + std::to_string(port) + " transport=telnet"),
                  std::string::npos)
            << lines;
    }
    size_t logged = 0;
    for (size_t at = lines.find("tarnwell: caller "); at != std::string::npos;
         at = lines.find("tarnwell: caller ", at + 1)) {
        ++logged;
    }
    EXPECT_EQ(logged, on_a) << lines;

    for (auto& client : clients) {
        close(client.fd);
    }
    kill(-proxy, SIGTERM);
    waitpid(proxy, nullptr, 0);
    kill(-b, SIGTERM);
    waitpid(b, nullptr, 0);
    wait_until([&] { return group_members(b).empty(); }, 30);
}

}  // namespace
