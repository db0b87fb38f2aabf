/*
 * Runs a small load-balanced setup on the loopback for tests: two socket-activated listeners, with
 * HAProxy in front of them. Starting it picks free ports, writes HAProxy's configuration, and
 * brings up the listeners before the proxy, each in a process group whose leader's pid is kept in
 * the Board. Those pids are what stopping, and the Board's destructor, act on. The remaining
 * functions look at the running setup from outside, through /proc, HAProxy's stats socket and
 * plain client connections.
 */
#include "tests/support/haproxy.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/loopback.h"
#include "tests/support/processes.h"

namespace support {

namespace {

// A TCP port on the loopback is listened on (from /proc/net/tcp).
bool listening(int port) {
    // Read from /proc rather than tried with a connection, since a listener would accept that and
    // start a program for it.
    std::ifstream tcp("/proc/net/tcp");
    char wanted[16];
    // The table gives addresses and ports in hex, so port 8080 is looked for as ":1F90" at the end
    // of the local address, whatever the address is.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (std::string line; std::getline(tcp, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // 0A is the kernel's LISTEN state; a connection using the same local port has another and
        // does not count.
        if (local.ends_with(wanted) && state == "0A") {
            return true;
        }
    }
    return false;
}

// All the ports share one deadline of 30 seconds, and are looked at once before it is first
// tested.
bool listening_soon(const std::vector<int>& ports) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (std::all_of(ports.begin(), ports.end(), listening)) {
            return true;
        }
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        usleep(20'000);
    }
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
        exec_program(argv[0], {argv.begin() + 1, argv.end()});
    }
    // Set in the parent as well as in the child: whichever runs first, the group exists before the
    // caller can signal it.
    setpgid(pid, pid);
    return pid;
}

std::vector<std::string> listener(const std::string& program, int port) {
    return {"systemd-socket-activate",
            "-l",
            "127.0.0.1:" + std::to_string(port),
            "--inetd",
            "-a",
            program,
            "--telnet",
            "--proxy-protocol"};
}

}  // namespace

Board::~Board() {
    // Only a positive pid may reach stop_group: negated, 0 would signal the tests' own group and
    // -1 would signal process 1.
    for (pid_t* leader : {&proxy, &b, &a}) {
        if (*leader > 0) {
            stop_group(*leader, SIGKILL);
        }
    }
}

std::string start_board(Board& board, const std::string& program, int maxconn) {
    board.front = free_port();
    board.port_a = free_port();
    board.port_b = free_port();
    if (board.port_a == board.port_b) {
        return "the same free port twice";
    }
    // The README's configuration, with the stats socket.
    std::ofstream(board.config.path)
        << "global\n"
        << "  maxconn " << maxconn << "\n"
        << "  stats socket " << board.stats.path << " mode 600\n"
        << "defaults\n"
           "  mode tcp\n"
           "  timeout connect 5s\n"
           "  timeout client 1h\n"
           "  timeout server 1h\n"
           "  retries 2\n"
           "  option redispatch 1\n"
           "frontend callers\n"
        << "  bind 127.0.0.1:" << board.front << "\n"
        << "  default_backend listeners\n"
           "backend listeners\n"
           "  balance roundrobin\n"
           "  default-server check inter 10s observe layer4 error-limit 1 on-error mark-down\n"
        << "  server a 127.0.0.1:" << board.port_a << " send-proxy\n"
        << "  server b 127.0.0.1:" << board.port_b << " send-proxy-v2\n";
    // On any failure below, what has started stays recorded in the board, whose destructor kills
    // it.
    board.a = start_group(listener(program, board.port_a), board.log_a.path);
    board.b = start_group(listener(program, board.port_b), board.log_b.path);
    if (!listening_soon({board.port_a, board.port_b})) {
        return "the listeners do not listen: " + file_text(board.log_a.path) +
               file_text(board.log_b.path);
    }
    // The configuration is complete on disk by now, as its temporary stream closed at the end of
    // that statement. -db keeps HAProxy in the foreground, so the pid kept here stays the one to
    // signal and wait for.
    board.proxy = start_group({"haproxy", "-db", "-f", board.config.path}, board.log_proxy.path);
    if (!listening_soon({board.front})) {
        return "HAProxy does not listen: " + file_text(board.log_proxy.path);
    }
    return {};
}

void stop_group(pid_t& leader, int signal) {
    kill(-leader, signal);
    // Only the leader is this process's child, so the group's other members may still be ending
    // when this returns. It blocks until the leader ends, so the signal must be one that ends it.
    waitpid(leader, nullptr, 0);
    leader = -1;
}

std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    for (const Process& p : processes()) {
        if (p.group == group && p.state != 'Z') {
            members.push_back(p.pid);
        }
    }
    return members;
}

std::map<std::string, int> sessions_by_server(const Board& board) {
    std::map<std::string, int> sessions;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte short of the array, so the zeroed last byte still ends the path.
    board.stats.path.copy(address.sun_path, sizeof address.sun_path - 1);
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
    // HAProxy closes the connection after answering one command, which ends the loop.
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
        // Field 4 is scur, the current sessions: "listeners,a,0,0,3,..." gives 3 for "a". The
        // BACKEND row is the sum of the servers and is left out.
        if (fields.size() > 4 && fields[0] == "listeners" && fields[1] != "BACKEND") {
            sessions[fields[1]] = std::atoi(fields[4].c_str());
        }
    }
    return sessions;
}

rlim_t raise_descriptor_limit(rlim_t wanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) {
        // The hard limit is never lowered. With 1024 soft, 4096 hard and 10000 wanted, both are
        // tried at 10000; if that is refused, the soft limit becomes 4096.
        const rlimit raised{wanted, std::max(limit.rlim_max, wanted)};
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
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
    // The caller owns the descriptor and closes it.
    return fd;
}

int local_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A missing file inserts nothing, so it reads the same as an empty one.
    text << in.rdbuf();
    return text.str();
}

}  // namespace support
