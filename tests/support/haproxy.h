// A board of two machines behind HAProxy, for the tests and the benchmarks:
// HAProxy in TCP mode, configured as the README gives it (with a stats
// socket besides), in front of two listeners of `tarnwell --telnet
// --proxy-protocol` under systemd-socket-activate --inetd on the loopback,
// version 1 of the PROXY header to the first (a), version 2 to the second
// (b). Each runs in a process group of its own: a listener's holds the
// callers' processes it started, so stopping the group stops the machine.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_file.h"

namespace support {

struct Board {
    int front = 0;                     // where callers connect, through HAProxy
    int port_a = 0, port_b = 0;        // the listeners'
    pid_t a = -1, b = -1, proxy = -1;  // the groups' leaders; -1 once stopped
    // HAProxy's configuration and stats socket; the listeners' standard
    // error (each caller's line in the log) and HAProxy's.
    TempFile config{"haproxy-cfg"}, stats{"haproxy-stats"}, log_a{"listener-a"},
        log_b{"listener-b"}, log_proxy{"haproxy-log"};

    Board() = default;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    ~Board();  // every group still running killed
};

// Starts both listeners of `program`, then HAProxy taking up to maxconn
// connections at once; "" once all three listen, else what went wrong.
// HAProxy takes two descriptors a connection and does not start without
// them: see raise_descriptor_limit.
std::string start_board(Board& board, const std::string& program, int maxconn);

// The group of one of the board's leaders sent the signal, its leader
// waited for; the leader is -1 after.
void stop_group(pid_t& leader, int signal);

// The processes of a process group still running (not ended and unreaped).
std::vector<pid_t> group_members(pid_t group);

// HAProxy's own count of each server's sessions ("a", "b"), from the stats
// socket; empty where it does not answer.
std::map<std::string, int> sessions_by_server(const Board& board);

// The limit on descriptors raised to at least `wanted` where it is lower:
// past the hard limit where that may be raised (as root), else to it.
// What is started from here inherits it. What it is now.
rlim_t raise_descriptor_limit(rlim_t wanted);

// A connection to the loopback's port, -1 where refused; the port of its
// own end.
int connect_to(int port);
int local_port(int fd);

// A file's bytes, "" where there is none.
std::string file_text(const std::string& path);

}  // namespace support
