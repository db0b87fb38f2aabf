// HAProxy in TCP mode in front of two socket-activated listeners of
// `tarnwell --telnet --proxy-protocol`, as the README sets it up, at a
// board's scale: callers spread over both, each at the menu; one listener
// stopped (its process group, the callers it started among them): only its
// callers lose their sessions, the others go on, and new callers reach the
// one left. Each caller's line in the log gives the caller's own address,
// as HAProxy's header named it, once, in the log of the listener it was on.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "tests/support/caller_client.h"
#include "tests/support/haproxy.h"

namespace {

// The emulated PC's screen after these keys, in its own bytes.
std::string emulated_screen(const std::string& keys = "") {
    return support::emulated_text(keys, app::run_program);
}

template <typename Done>
bool wait_until(Done done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
        usleep(20'000);
    }
    return done();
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
// each (done is asked again of a client only once it has read more), or
// those it does not hold for have hung up: how many it held for.
template <typename Done>
size_t all_reach(std::vector<support::CallerClient>& clients, Done done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<uint64_t> seen(clients.size(), ~uint64_t{0});
    std::vector<bool> there(clients.size(), false);
    size_t count = 0;
    for (;;) {
        size_t gone = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            const uint64_t now = clients[i].bytes * 2 + (clients[i].closed ? 1 : 0);
            if (!there[i] && seen[i] != now) {
                seen[i] = now;
                there[i] = done(clients[i]);
                count += there[i] ? 1 : 0;
            }
            gone += !there[i] && clients[i].closed ? 1 : 0;
        }
        if (count + gone == clients.size() || std::chrono::steady_clock::now() > until) {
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

bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Haproxy, OneListenerStoppedLosesOnlyItsCallersNewOnesReachTheOther) {
    ASSERT_TRUE(have("haproxy") && have("systemd-socket-activate"))
        << "haproxy or systemd-socket-activate is not installed (make deps installs them)";
    // A board's callers at once, each a process of the program's own; and a
    // batch more once one listener is gone.
    constexpr int callers = TARNWELL_HAPROXY_CALLERS, newcomers = 20;
    static_assert(callers % 2 == 0, "spread evenly over the two listeners");
    // HAProxy takes two descriptors for each connection it may hold, and
    // does not start without them; the test holds one a caller.
    constexpr int maxconn = 2000;
    static_assert(maxconn > callers + newcomers);
    const auto descriptors = static_cast<rlim_t>(2 * maxconn + 100);
    ASSERT_GE(support::raise_descriptor_limit(descriptors), descriptors)
        << "too few descriptors for HAProxy's maxconn (ulimit -n)";

    const std::string pc = emulated_screen(), page = emulated_screen("r");
    support::Board board;
    ASSERT_EQ(support::start_board(board, TARNWELL_PROGRAM, maxconn), "");

    // All connect at once, then wait: what the listeners have not yet taken
    // waits in their backlogs.
    const auto call = [&](std::vector<support::CallerClient>& clients, std::vector<int>& ports) {
        for (auto& client : clients) {
            client.fd = support::connect_to(board.front);
            if (client.fd < 0) {
                return false;
            }
            ports.push_back(support::local_port(client.fd));
        }
        return true;
    };
    const auto at_menu = [&](support::CallerClient& c) {
        return support::same_glyphs(pc, c.screen());
    };
    std::vector<support::CallerClient> clients(callers);
    std::vector<int> ports;
    ASSERT_TRUE(call(clients, ports));
    ASSERT_EQ(all_reach(clients, at_menu, 180), clients.size())
        << support::file_text(board.log_proxy.path);
    // Spread round robin, as HAProxy counts them.
    EXPECT_EQ(support::sessions_by_server(board),
              (std::map<std::string, int>{{"a", callers / 2}, {"b", callers / 2}}));

    // Listener a stopped: it and the sessions it started.
    const pid_t a = board.a;
    support::stop_group(board.a, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return support::group_members(a).empty(); }, 60));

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
    ASSERT_TRUE(call(late, late_ports));
    EXPECT_EQ(all_reach(late, at_menu, 60), late.size())
        << support::file_text(board.log_proxy.path);
    EXPECT_EQ(support::sessions_by_server(board)["b"], callers / 2 + newcomers);

    // Everyone left hangs up; every process of theirs ends.
    for (auto& client : clients) {
        close(client.fd);
    }
    for (auto& client : late) {
        close(client.fd);
    }
    EXPECT_TRUE(wait_until([&] { return support::group_members(board.b).size() == 1; }, 60))
        << support::group_members(board.b).size() << " processes in listener b's group";

    // Each caller's line, once, in its own listener's log, naming the
    // caller's own port from the header.
    stayed.insert(late_ports.begin(), late_ports.end());
    EXPECT_EQ(differences(logged_ports(support::file_text(board.log_a.path)), lost), "")
        << "listener a's log";
    EXPECT_EQ(differences(logged_ports(support::file_text(board.log_b.path)), stayed), "")
        << "listener b's log";
}

}  // namespace
