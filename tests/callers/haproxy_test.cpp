// HAProxy in TCP mode in front of two socket-activated listeners of
// `tarnwell --telnet --proxy-protocol`, as the README sets it up, at a
// board's scale: callers spread over both, each at the menu; one listener
// stopped (its process group, the callers it started among them): only its
// callers lose their sessions, the others go on, and new callers reach the
// one left. Each caller's line in the log gives the caller's own address,
// as HAProxy's header named it, once, in the log of the listener it was on.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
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

// The processes of a process group. Read with read(2): a process may end
// between its directory and its stat, which a stream would throw on.
std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return members;
    }
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int fd = open(("/proc/" + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        const std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
        const size_t paren = text.rfind(')');
        if (paren == std::string::npos || paren + 2 > text.size()) {
            continue;
        }
        std::istringstream rest(text.substr(paren + 2));
        char state = 0;
        pid_t parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z') {
            members.push_back(std::stoi(name));
        }
    }
    closedir(proc);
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

// The limit on descriptors raised to at least `wanted` where it is lower:
// past the hard limit where that may be raised (as root), else to it.
// HAProxy, started from here, inherits it. What it is now.
rlim_t raise_descriptor_limit(rlim_t wanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) {
        const rlimit raised{wanted, std::max(limit.rlim_max, wanted)};
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

// HAProxy's own count of each server's sessions, from its stats socket.
std::map<std::string, int> sessions_by_server(const std::string& socket_path) {
    std::map<std::string, int> sessions;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return sessions;
    }
    const std::string ask = "show stat\n";
    if (write(fd, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) {
        close(fd);
        return sessions;
    }
    std::string csv;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        csv.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // "# pxname,svname,qcur,qmax,scur,...": a row a proxy or a server.
    std::istringstream rows(csv);
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');) {
            fields.push_back(cell);
        }
        if (fields.size() > 4 && fields[0] == "listeners" && fields[1] != "BACKEND") {
            sessions[fields[1]] = std::atoi(fields[4].c_str());
        }
    }
    return sessions;
}

// The callers' ports in a listener's log, one a line: the lines of the
// sessions a terminal answered as CTerm, which HAProxy's health checks (a
// connection that ends before the probe) never are.
std::multiset<int> logged_ports(const std::string& log) {
    std::multiset<int> ports;
    const std::string line_start = "tarnwell: caller address=127.0.0.1:";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(line_start) &&
            line.find(" transport=telnet terminal=cterm ") != std::string::npos) {
            ports.insert(std::atoi(line.c_str() + line_start.size()));
        }
    }
    return ports;
}

// Every client pumped, in one wait over them all, until done holds for
// each (done is asked again of a client only once it has read more): how
// many it held for.
template <typename Done>
size_t all_reach(std::vector<support::CallerClient>& clients, Done done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<uint64_t> seen(clients.size(), ~uint64_t{0});
    std::vector<bool> there(clients.size(), false);
    size_t count = 0;
    for (;;) {
        for (size_t i = 0; i < clients.size(); ++i) {
            const uint64_t now = clients[i].bytes * 2 + (clients[i].closed ? 1 : 0);
            if (!there[i] && seen[i] != now) {
                seen[i] = now;
                there[i] = done(clients[i]);
                count += there[i] ? 1 : 0;
            }
        }
        if (count == clients.size() || std::chrono::steady_clock::now() > until) {
            return count;
        }
        support::pump_all(clients, 100);
    }
}

// What a log's ports lack of those expected, and what they have besides;
// "" when they are the same, each port once.
std::string differences(const std::multiset<int>& logged, const std::multiset<int>& expected) {
    std::vector<int> missing, extra;
    std::set_difference(expected.begin(), expected.end(), logged.begin(), logged.end(),
                        std::back_inserter(missing));
    std::set_difference(logged.begin(), logged.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    std::string text;
    for (const auto& [what, ports] : {std::pair{"missing", &missing}, std::pair{"extra", &extra}}) {
        if (!ports->empty()) {
            text += std::string(text.empty() ? "" : "; ") + what + ":";
            for (const int port : *ports) {
                text += " " + std::to_string(port);
            }
        }
    }
    return text;
}

// The process groups started, ended however the test ends: a listener's
// group holds the callers' processes it started.
struct Groups {
    std::vector<pid_t> leaders;
    Groups() = default;
    Groups(const Groups&) = delete;
    Groups& operator=(const Groups&) = delete;
    ~Groups() {
        while (!leaders.empty()) {
            stop(leaders.back(), SIGKILL);
        }
    }
    // The group sent the signal, its leader waited for.
    void stop(pid_t leader, int signal) {
        kill(-leader, signal);
        waitpid(leader, nullptr, 0);
        std::erase(leaders, leader);
    }
};

bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Haproxy, OneListenerStoppedLosesOnlyItsCallersNewOnesReachTheOther) {
    if (!have("haproxy") || !have("systemd-socket-activate")) {
        GTEST_SKIP() << "haproxy or systemd-socket-activate is not installed";
    }
    // A board's callers at once, each a process of the program's own; and a
    // batch more once one listener is gone.
    constexpr int callers = TARNWELL_HAPROXY_CALLERS, newcomers = 20;
    static_assert(callers % 2 == 0, "spread evenly over the two listeners");
    // HAProxy takes two descriptors for each connection it may hold, and
    // does not start without them; the test holds one a caller.
    constexpr int maxconn = 2000;
    static_assert(maxconn > callers + newcomers);
    const auto descriptors = static_cast<rlim_t>(2 * maxconn + 100);
    ASSERT_GE(raise_descriptor_limit(descriptors), descriptors)
        << "too few descriptors for HAProxy's maxconn (ulimit -n)";

    const std::string pc = emulated_screen(), page = emulated_screen("r");
    const int front = support::free_port(), port_a = support::free_port(),
              port_b = support::free_port();
    ASSERT_NE(port_a, port_b);
    support::TempFile config("haproxy-cfg"), log_a("listener-a"), log_b("listener-b"),
        log_proxy("haproxy-log"), stats("haproxy-stats");
    // The README's configuration, with a stats socket for HAProxy's own
    // count of each server's sessions. Version 1 of the header to one
    // listener, version 2 to the other.
    std::ofstream(config.path) << "global\n"
                                  "  maxconn "
                               << maxconn
                               << "\n"
                                  "  stats socket "
                               << stats.path
                               << " mode 600\n"
                                  "defaults\n"
                                  "  mode tcp\n"
                                  "  timeout connect 5s\n"
                                  "  timeout client 1h\n"
                                  "  timeout server 1h\n"
                                  "  retries 2\n"
                                  "  option redispatch 1\n"
                                  "frontend callers\n"
                                  "  bind 127.0.0.1:"
                               << front
                               << "\n"
                                  "  default_backend listeners\n"
                                  "backend listeners\n"
                                  "  balance roundrobin\n"
                                  "  default-server check inter 10s observe layer4 error-limit 1 "
                                  "on-error mark-down\n"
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
    Groups groups;
    const pid_t a = start_group(listener(port_a), log_a.path);
    groups.leaders.push_back(a);
    const pid_t b = start_group(listener(port_b), log_b.path);
    groups.leaders.push_back(b);
    ASSERT_TRUE(wait_until([&] { return listening(port_a) && listening(port_b); }, 30));
    const pid_t proxy = start_group({"haproxy", "-db", "-f", config.path}, log_proxy.path);
    groups.leaders.push_back(proxy);
    ASSERT_TRUE(wait_until([&] { return listening(front); }, 30)) << file_text(log_proxy.path);

    // All connect at once, then wait: what the listeners have not yet taken
    // waits in their backlogs.
    const auto call = [&](std::vector<support::CallerClient>& clients, std::vector<int>& ports) {
        for (auto& client : clients) {
            client.fd = connect_to(front);
            ASSERT_GE(client.fd, 0);
            ports.push_back(local_port(client.fd));
        }
    };
    const auto at_menu = [&](support::CallerClient& c) {
        return support::same_glyphs(pc, c.screen());
    };
    std::vector<support::CallerClient> clients(callers);
    std::vector<int> ports;
    call(clients, ports);
    ASSERT_EQ(all_reach(clients, at_menu, 180), clients.size()) << file_text(log_proxy.path);
    // Spread round robin, as HAProxy counts them.
    EXPECT_EQ(sessions_by_server(stats.path),
              (std::map<std::string, int>{{"a", callers / 2}, {"b", callers / 2}}));

    // Listener a stopped: it and the sessions it started.
    groups.stop(a, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return group_members(a).empty(); }, 60));

    // Its callers' connections end; the others' go on, and take keys.
    std::multiset<int> lost;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lost.size() < callers / 2 && std::chrono::steady_clock::now() < until) {
        support::pump_all(clients, 100);
        lost.clear();
        for (size_t i = 0; i < clients.size(); ++i) {
            if (clients[i].closed) {
                lost.insert(ports[i]);
            }
        }
    }
    EXPECT_EQ(lost.size(), static_cast<size_t>(callers / 2));
    for (auto& client : clients) {
        if (!client.closed) {
            client.send("r");
        }
    }
    EXPECT_EQ(all_reach(
                  clients,
                  [&](support::CallerClient& c) {
                      return c.closed || support::same_glyphs(page, c.screen());
                  },
                  60),
              clients.size());
    size_t closed = 0;
    std::multiset<int> stayed;
    for (size_t i = 0; i < clients.size(); ++i) {
        closed += clients[i].closed ? 1 : 0;
        if (!clients[i].closed) {
            stayed.insert(ports[i]);
        }
    }
    EXPECT_EQ(closed, lost.size()) << "a caller of the listener left was lost";

    // New callers reach the listener left, whether or not HAProxy has found
    // the other gone yet.
    std::vector<support::CallerClient> late(newcomers);
    std::vector<int> late_ports;
    call(late, late_ports);
    EXPECT_EQ(all_reach(late, at_menu, 60), late.size()) << file_text(log_proxy.path);
    EXPECT_EQ(sessions_by_server(stats.path)["b"], callers / 2 + newcomers);

    // Everyone left hangs up; every process of theirs ends.
    for (auto& client : clients) {
        close(client.fd);
    }
    for (auto& client : late) {
        close(client.fd);
    }
    EXPECT_TRUE(wait_until([&] { return group_members(b).size() == 1; }, 60))
        << group_members(b).size() << " processes in listener b's group";

    // Each caller's line, once, in its own listener's log, naming the
    // caller's own port from the header.
    stayed.insert(late_ports.begin(), late_ports.end());
    EXPECT_EQ(differences(logged_ports(file_text(log_a.path)), lost), "") << "listener a's log";
    EXPECT_EQ(differences(logged_ports(file_text(log_b.path)), stayed), "") << "listener b's log";
}

}  // namespace
