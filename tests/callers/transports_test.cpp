// The real program served over each transport a BBS may use: a standard-I/O
// door behind a BBS of the test's own (pipes or a pty it made, and the relay
// between it and the caller), rlogin over the loopback, a PROXY header in
// front of telnet; the caller's limits (idle, the door's minutes) and the
// line each session leaves on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "tests/support/caller_client.h"
#include "tests/support/processes.h"
#include "tests/support/temp_file.h"

namespace {

using support::exit_code;

// The emulated PC's screen after these keys, in its own bytes.
std::string emulated_screen(const std::string& keys = "") {
    return support::emulated_text(keys, app::run_program);
}

std::string bottom_row(const support::CallerClient& client) {
    return std::string(reinterpret_cast<const char*>(client.cells[24].data()), 80);
}

// The program with these arguments, its standard input and output as given
// (-1: /dev/null), its standard error into a file; extra descriptors kept
// open under their own numbers. pty: made the program's controlling terminal.
pid_t start(const std::vector<std::string>& arguments, int in, int out, const std::string& err,
            bool pty = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (pty) {
            setsid();
            ioctl(in, TIOCSCTTY, 0);
        }
        const int null = open("/dev/null", O_RDWR);
        dup2(in >= 0 ? in : null, 0);
        dup2(out >= 0 ? out : null, 1);
        const int log = open(err.c_str(), O_WRONLY | O_TRUNC);
        dup2(log, 2);
        support::exec_program(TARNWELL_PROGRAM, arguments);
    }
    return pid;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A directory of the test's own, for a drop file under the name its form
// has.
struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/tarnwell-bbs-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path = pattern;
        }
    }
    ~TempDir() {
        for (const std::string& f : files) {
            std::remove(f.c_str());
        }
        rmdir(path.c_str());
    }
    std::string file(const std::string& name) {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    std::vector<std::string> files;
};

// The BBS's relay between its caller (a socket) and the door's standard
// input and output, until told to stop.
struct Relay {
    Relay(int caller_fd, int door_in_fd, int door_out_fd)
        : caller(caller_fd), door_in(door_in_fd), door_out(door_out_fd) {
        thread = std::thread([this] { run(); });
    }
    ~Relay() {
        stop = true;
        thread.join();
    }
    void run() {
        char buf[8192];
        while (!stop) {
            pollfd fds[2] = {{caller, POLLIN, 0}, {door_out, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = read(caller, buf, sizeof buf);
                if (n > 0) {
                    (void)!write(door_in, buf, static_cast<size_t>(n));
                }
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(door_out, buf, sizeof buf);
                if (n <= 0) {
                    return;  // the door is gone
                }
                (void)!write(caller, buf, static_cast<size_t>(n));
            }
        }
    }
    int caller, door_in, door_out;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The drop files a BBS writes for a standard-I/O door.
const std::string door32_stdio =
    "2\r\n-1\r\n38400\r\nENiGMA 0.0.14\r\n3\r\nJo Caller\r\njo\r\n50\r\n30\r\n1\r\n2\r\n";
const std::string dropfile_stdio = "[Connection]\nCOMM_TYPE=STDIO\nTIME_LEFT=1800\n";

// Served on the BBS's pipes, from a drop file whose transport is standard
// I/O or from --stdio: the menu as the PC shows it, Quit ends it, and the
// log line (on standard error only) says how it went.
TEST(StdioDoor, ServedOnTheBbssPipes) {
    const std::string pc = emulated_screen();
    struct Case {
        const char* name;  // the drop file's, or none for --stdio
        const std::string* text;
    };
    for (const Case& c : {Case{"DOOR32.SYS", &door32_stdio}, Case{"DROPFILE.INI", &dropfile_stdio},
                          Case{nullptr, nullptr}}) {
        SCOPED_TRACE(c.name ? c.name : "--stdio");
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        std::vector<std::string> arguments = {"--stdio"};
        if (c.name != nullptr) {
            const std::string drop = dir.file(c.name);
            write_file(drop, *c.text);
            arguments = {"--door", drop};
        }
        const std::string log = dir.file("log");
        write_file(log, "");
        int pair[2], to_door[2], from_door[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
        const pid_t pid = start(arguments, to_door[0], from_door[1], log);
        close(to_door[0]);
        close(from_door[1]);
        support::CallerClient client;
        client.telnet = false;
        client.fd = pair[0];
        {
            Relay relay(pair[1], to_door[1], from_door[0]);
            ASSERT_TRUE(client.pump_until([&] {
                return support::same_glyphs(pc, client.screen());
            })) << client.screen();
            EXPECT_EQ(client.music.size(), 34u);
            client.send("q");
            EXPECT_EQ(exit_code(pid, client), 0);
        }
        EXPECT_EQ(client.faults, std::vector<std::string>{});
        const std::string line = file_text(log);
        EXPECT_NE(line.find("transport=stdio terminal=cterm size=80x25"), std::string::npos)
            << line;
        EXPECT_NE(line.find("end=quit\n"), std::string::npos) << line;
        EXPECT_EQ(client.screen().find("tarnwell"), std::string::npos);
        for (const int fd : {pair[0], pair[1], to_door[1], from_door[0]}) {
            close(fd);
        }
    }
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// On a pty the BBS made: raw for the session, and afterwards the pty's modes
// and file flags exactly as the BBS left them, after Quit and after SIGTERM.
TEST(StdioDoor, ThePtysModesGivenBack) {
    const std::string pc = emulated_screen();
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "SIGTERM" : "Quit");
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string drop = dir.file("DOOR32.SYS"), log = dir.file("log");
        write_file(drop, door32_stdio);
        write_file(log, "");
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // The BBS's own modes: not a default a careless restore would give.
        termios bbs{};
        ASSERT_EQ(tcgetattr(slave, &bbs), 0);
        bbs.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        bbs.c_cc[VMIN] = 3;
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &bbs), 0);
        ASSERT_EQ(tcgetattr(slave, &bbs), 0);
        const int flags = fcntl(slave, F_GETFL);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const pid_t pid = start({"--door", drop}, slave, slave, log, true);
        support::CallerClient client;
        client.telnet = false;
        client.fd = pair[0];
        std::optional<int> code;
        {
            Relay relay(pair[1], master, master);
            ASSERT_TRUE(client.pump_until([&] {
                return support::same_glyphs(pc, client.screen());
            })) << client.screen();
            termios during{};
            ASSERT_EQ(tcgetattr(slave, &during), 0);
            EXPECT_EQ(during.c_lflag & ICANON, 0u);  // raw meanwhile
            if (terminated) {
                kill(pid, SIGTERM);
            } else {
                client.send("q");
            }
            code = exit_code(pid, client);
        }
        EXPECT_EQ(code, terminated ? 143 : 0);
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(same_modes(after, bbs));
        EXPECT_EQ(fcntl(slave, F_GETFL), flags);
        EXPECT_EQ(client.faults, std::vector<std::string>{});
        EXPECT_NE(file_text(log).find(terminated ? "end=sigterm" : "end=quit"), std::string::npos)
            << file_text(log);
        for (const int fd : {master, slave, pair[0], pair[1]}) {
            close(fd);
        }
    }
}

// The door's connection as the BBS made it and keeps it: the pipes or the
// pty of a standard-I/O door, or the socket of a telnet door. Whatever
// becomes of the door, Quit or a SIGKILL at the menu (nothing of the door's
// runs then), the BBS's descriptions of it keep their file flags: a BBS
// that reads them afterwards is not made non-blocking.
TEST(DoorLines, TheBbssFileFlagsKept) {
    const std::string pc = emulated_screen();
    enum class Kind { pipes, pty, socket };
    struct Case {
        const char* name;
        Kind kind;
        bool killed;
    };
    const Case cases[] = {
        {"pipes, Quit", Kind::pipes, false},   {"pipes, SIGKILL", Kind::pipes, true},
        {"pty, Quit", Kind::pty, false},       {"pty, SIGKILL", Kind::pty, true},
        {"socket, Quit", Kind::socket, false}, {"socket, SIGKILL", Kind::socket, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string drop = dir.file("DROPFILE.INI"), log = dir.file("log");
        write_file(log, "");
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // The door's ends, which the BBS keeps open, and the BBS's relay ends.
        int door_in = -1, door_out = -1, relay_in = -1, relay_out = -1;
        if (c.kind == Kind::pipes) {
            int to_door[2], from_door[2];
            ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
            door_in = to_door[0];
            door_out = from_door[1];
            relay_in = to_door[1];
            relay_out = from_door[0];
        } else if (c.kind == Kind::pty) {
            ASSERT_EQ(openpty(&relay_in, &door_in, nullptr, nullptr, nullptr), 0);
            door_out = door_in;
            relay_out = relay_in;
        }
        pid_t pid = -1;
        if (c.kind == Kind::socket) {
            door_in = door_out = pair[1];
            fcntl(door_in, F_SETFD, 0);  // inherited by the door
            write_file(drop, "COMM_TYPE=SOCKET\nCOMM_HANDLE=" + std::to_string(door_in) +
                                 "\nTIME_LEFT=1800\n");
            pid = start({"--door", drop}, -1, -1, log);
        } else {
            write_file(drop, dropfile_stdio);
            pid = start({"--door", drop}, door_in, door_out, log, c.kind == Kind::pty);
        }
        const int in_flags = fcntl(door_in, F_GETFL), out_flags = fcntl(door_out, F_GETFL);
        support::CallerClient client;
        client.telnet = c.kind == Kind::socket;
        client.fd = pair[0];
        std::optional<int> code;
        {
            std::optional<Relay> relay;
            if (c.kind != Kind::socket) {
                relay.emplace(pair[1], relay_in, relay_out);
            }
            ASSERT_TRUE(client.pump_until([&] {
                return support::same_glyphs(pc, client.screen());
            })) << client.screen();
            if (c.killed) {
                kill(pid, SIGKILL);
            } else {
                client.send("q");
            }
            code = exit_code(pid, client);
        }
        EXPECT_EQ(code, c.killed ? 128 + SIGKILL : 0);
        EXPECT_EQ(fcntl(door_in, F_GETFL), in_flags);
        EXPECT_EQ(fcntl(door_out, F_GETFL), out_flags);
        std::vector<int> fds = {door_in, door_out, relay_in, relay_out, pair[0], pair[1]};
        std::sort(fds.begin(), fds.end());
        fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
        for (const int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
}

// A door's output the host cannot open again as a description of its own
// (a file the BBS captures the session to, whose offset is shared): its file
// flags are set for the session and given back as found at the end.
TEST(DoorLines, ACapturedOutputsFlagsGivenBack) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.file("log"), capture = dir.file("capture");
    write_file(log, "");
    write_file(capture, "");
    const int out = open(capture.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(out, 0);
    int to_door[2];
    ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
    const int flags = fcntl(out, F_GETFL);
    const pid_t pid = start({"--stdio"}, to_door[0], out, log);
    close(to_door[0]);
    support::CallerClient client;  // no caller on the line: it only waits between looks
    // The session under way: the probe in the file. Then the caller's input
    // ends, and so does the door, as a hang-up ends it.
    ASSERT_TRUE(client.pump_until([&] { return !file_text(capture).empty(); }));
    close(to_door[1]);
    EXPECT_EQ(exit_code(pid, client), 129);
    EXPECT_EQ(fcntl(out, F_GETFL), flags);
    close(out);
}

// Two ends of a TCP connection on the loopback (rlogin's size request is
// the socket's urgent data); false where none could be made.
bool tcp_pair(int& client, int& server) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(listener);
        return false;
    }
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    server = connected ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(listener);
    return server >= 0;
}

// rlogin's window-size message for this size.
std::string rlogin_size(int columns, int rows) {
    std::string m = "\xff\xffss";
    for (const int v : {rows, columns, 0, 0}) {
        m += static_cast<char>(v >> 8);
        m += static_cast<char>(v & 0xFF);
    }
    return m;
}

// An rlogin client: the login in two pieces, the zero byte back, the size
// asked for as urgent data and told in the data; the window resized; the
// terminal's type in the log line with the caller's address.
TEST(Rlogin, LoginThenServedAndResized) {
    const std::string pc = emulated_screen();
    int client_fd = -1, server_fd = -1;
    ASSERT_TRUE(tcp_pair(client_fd, server_fd));
    support::TempFile log("rlogin-log");
    const pid_t pid = start({"--rlogin"}, server_fd, server_fd, log.path);
    close(server_fd);
    const std::string login = std::string("\0jo\0jo\0ansi-bbs/38400\0", 22);
    ASSERT_EQ(write(client_fd, login.data(), 5), 5);
    ASSERT_EQ(write(client_fd, login.data() + 5, login.size() - 5),
              static_cast<ssize_t>(login.size() - 5));
    char zero = 'x';
    ASSERT_EQ(read(client_fd, &zero, 1), 1);
    EXPECT_EQ(zero, '\0');
    // The urgent byte: its mark reached, then read out of band.
    bool asked = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!asked && std::chrono::steady_clock::now() < until) {
        pollfd p{client_fd, POLLPRI, 0};
        char urgent = 0;
        if (poll(&p, 1, 100) > 0 && recv(client_fd, &urgent, 1, MSG_OOB) == 1) {
            EXPECT_EQ(static_cast<uint8_t>(urgent), 0x80);
            asked = true;
        }
    }
    ASSERT_TRUE(asked);
    support::CallerClient client;
    client.telnet = false;
    client.fd = client_fd;
    const std::string told = rlogin_size(80, 25);
    ASSERT_EQ(write(client_fd, told.data(), told.size()), static_cast<ssize_t>(told.size()));
    ASSERT_TRUE(client.pump_until([&] { return support::same_glyphs(pc, client.screen()); }))
        << client.screen();
    const std::string smaller = rlogin_size(80, 24);
    ASSERT_EQ(write(client_fd, smaller.data(), smaller.size()),
              static_cast<ssize_t>(smaller.size()));
    EXPECT_TRUE(client.pump_until([&] {
        return client.screen().find("this one is 80 x 24") != std::string::npos;
    })) << client.screen();
    ASSERT_EQ(write(client_fd, told.data(), told.size()), static_cast<ssize_t>(told.size()));
    EXPECT_TRUE(client.pump_until([&] { return support::same_glyphs(pc, client.screen()); }))
        << client.screen();
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    const std::string line = file_text(log.path);
    EXPECT_NE(line.find("tarnwell: caller address=127.0.0.1:"), std::string::npos) << line;
    EXPECT_NE(line.find("transport=rlogin terminal=cterm size=80x25"), std::string::npos) << line;
    EXPECT_NE(line.find("end=quit\n"), std::string::npos) << line;
    close(client_fd);
}

// A client whose opening is not rlogin's, or not a PROXY header where one
// is required, gets nothing at all: the call ends with its line in the log.
TEST(Rlogin, BadOpeningsEndTheCallWithALogLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string sent;  // then the client closes its sending side
        const char* end;
    };
    const Case cases[] = {
        {{"--rlogin"}, std::string("\0jo\0", 4), "end=\"rlogin: the handshake was cut short\""},
        {{"--rlogin"},
         std::string("\0jo\0jo\0\0", 8),
         "end=\"rlogin: no terminal type was given\""},
        {{"--rlogin"},
         std::string(1, '\0') + std::string(100, 'a'),
         "end=\"rlogin: a name or the terminal's type is too long\""},
        {{"--rlogin"}, "jo", "end=\"rlogin: the first byte is not rlogin's zero\""},
        {{"--telnet", "--proxy-protocol"},
         "\xff\xfb\x1f",
         "end=\"the connection does not start with a PROXY header\""},
        {{"--telnet", "--proxy-protocol"},
         "PROXY TCP4 1.2.3.4\r\n",
         "end=\"the PROXY line is malformed\""},
        {{"--rlogin", "--proxy-protocol"}, "PROXY TCP4 ", "end=\"the PROXY header was cut short\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        support::TempFile log("opening-log");
        const pid_t pid = start(c.arguments, pair[1], pair[1], log.path);
        close(pair[1]);
        ASSERT_EQ(write(pair[0], c.sent.data(), c.sent.size()),
                  static_cast<ssize_t>(c.sent.size()));
        shutdown(pair[0], SHUT_WR);
        support::CallerClient client;
        client.fd = pair[0];
        EXPECT_EQ(exit_code(pid, client), 1);
        EXPECT_EQ(client.bytes, 0u);
        const std::string line = file_text(log.path);
        EXPECT_TRUE(line.starts_with("tarnwell: caller ")) << line;
        EXPECT_NE(line.find(c.end), std::string::npos) << line;
        close(pair[0]);
    }
}

// The client's side of an rlogin login as the terminal `type`: the zero
// byte read back, then the window's size asked for (the urgent byte) and
// told as 80 x 25. False where any of it did not come so.
bool log_in_by_rlogin(int fd, const std::string& type) {
    const std::string login = std::string("\0jo\0jo\0", 7) + type + '\0';
    char zero = 'x';
    if (write(fd, login.data(), login.size()) != static_cast<ssize_t>(login.size()) ||
        read(fd, &zero, 1) != 1 || zero != '\0') {
        return false;
    }
    bool asked = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!asked && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLPRI, 0};
        char urgent = 0;
        asked = poll(&p, 1, 100) > 0 && recv(fd, &urgent, 1, MSG_OOB) == 1 &&
                static_cast<uint8_t>(urgent) == 0x80;
    }
    const std::string told = rlogin_size(80, 25);
    return asked && write(fd, told.data(), told.size()) == static_cast<ssize_t>(told.size());
}

// The caller's screen as the PC's own glyphs, the control codes' too (as
// CTerm draws them from their bytes, and a UTF-8 terminal from their
// characters); the PC's blank code 0 is a space.
bool as_the_pcs_glyphs(const std::string& pc, const std::string& caller) {
    if (pc.size() != caller.size()) {
        return false;
    }
    for (size_t i = 0; i < pc.size(); ++i) {
        if (pc[i] != caller[i] && !(pc[i] == '\0' && caller[i] == ' ')) {
            return false;
        }
    }
    return true;
}

// A caller's terminal of one kind, its client giving one type, by rlogin
// or telnet.
struct NamedCaller {
    const char* transport;  // "rlogin" or "telnet"
    const char* type;       // as the client gives it
    bool cterm, utf8;       // what the terminal is (support::CallerClient's)
    const char* found;      // the log line's terminal=
};

// Serves the caller to the menu, then Quit: the screen read back is the
// PC's in what was found (code page 437's glyphs from their bytes for CTerm,
// UTF-8's characters, or a BBS terminal's stand-ins for the control codes'),
// music for CTerm alone, nothing a terminal would show wrongly (code page
// 437 on a UTF-8 terminal, control bytes where they act), and the log line
// says what was found.
void serve_named(const NamedCaller& c, bool answers) {
    SCOPED_TRACE(std::string(c.transport) + " " + c.type);
    const std::string pc = emulated_screen();
    const bool rlogin = std::string(c.transport) == "rlogin";
    int client_fd = -1, server_fd = -1;
    if (rlogin) {
        ASSERT_TRUE(tcp_pair(client_fd, server_fd));
    } else {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        client_fd = pair[0];
        server_fd = pair[1];
    }
    support::TempFile log("named-log");
    const pid_t pid = start({std::string("--") + c.transport}, server_fd, server_fd, log.path);
    close(server_fd);
    ASSERT_TRUE(!rlogin || log_in_by_rlogin(client_fd, c.type));
    support::CallerClient client;
    client.fd = client_fd;
    client.telnet = !rlogin;
    client.name = c.type;
    client.cterm = c.cterm;
    client.utf8 = c.utf8;
    client.hold_answers = !answers;
    const bool glyphs = std::string(c.found) != "cp437";
    EXPECT_TRUE(client.pump_until([&] {
        return glyphs ? as_the_pcs_glyphs(pc, client.screen())
                      : support::same_glyphs(pc, client.screen());
    })) << client.screen();
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0);
    EXPECT_EQ(client.music.empty(), std::string(c.found) != "cterm");
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    const std::string line = file_text(log.path);
    EXPECT_NE(
        line.find(std::string("transport=") + c.transport + " terminal=" + c.found + " size=80x25"),
        std::string::npos)
        << line;
    close(client_fd);
}

// A terminal that answers nothing of the probe (many BBS terminals answer no
// cursor or attributes request): its type, as its client named it, chooses
// what it gets; a type that says nothing leaves it a BBS terminal in code
// page 437.
TEST(NamedTerminal, ChoosesWhereTheAnswersSayNothing) {
    const NamedCaller cases[] = {
        {"rlogin", "SyncTERM/115200", true, false, "cterm"},
        {"rlogin", "ansi-bbs/38400", false, false, "cp437"},
        {"rlogin", "xterm-256color", false, true, "utf-8"},
        {"rlogin", "vt100", false, false, "cp437"},
        {"telnet", "XTERM", false, true, "utf-8"},  // Debian's telnet: $TERM upper-cased
        {"telnet", "syncterm", true, false, "cterm"},
    };
    for (const NamedCaller& c : cases) {
        serve_named(c, false);
    }
}

// A terminal that answers the probe is what its answers say, whatever its
// client named it.
TEST(NamedTerminal, AnswersDecideOverIt) {
    const NamedCaller cases[] = {
        {"rlogin", "syncterm/115200", true, false, "cterm"},
        {"rlogin", "xterm", true, false, "cterm"},
        {"rlogin", "ansi-bbs", false, true, "utf-8"},
        {"rlogin", "xterm-256color", false, false, "cp437"},  // PuTTY set to code page 437
        {"telnet", "ANSI", false, true, "utf-8"},
    };
    for (const NamedCaller& c : cases) {
        serve_named(c, true);
    }
}

// A PROXY header of either version in front of telnet: the caller it names
// is the one logged, and the session is telnet's as ever.
TEST(Proxy, TheNamedCallerIsLogged) {
    const std::string pc = emulated_screen();
    struct Case {
        std::string header;
        const char* address;
    };
    std::string v2 = std::string("\r\n\r\n\0\r\nQUIT\n", 12) + std::string("\x21\x21\x00\x24", 4);
    v2 += std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01";  // 2001:db8::1
    v2 += std::string(15, '\0') + "\x01";                                       // ::1
    v2 += std::string("\x10\x92\x00\x17", 4);                                   // 4242, 23
    const Case cases[] = {
        {"PROXY TCP4 203.0.113.7 127.0.0.1 4242 23\r\n", "address=203.0.113.7:4242 "},
        {v2, "address=[2001:db8::1]:4242 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        support::TempFile log("proxy-log");
        const pid_t pid = start({"--telnet", "--proxy-protocol"}, pair[1], pair[1], log.path);
        close(pair[1]);
        ASSERT_EQ(write(pair[0], c.header.data(), c.header.size()),
                  static_cast<ssize_t>(c.header.size()));
        support::CallerClient client;
        client.fd = pair[0];
        ASSERT_TRUE(client.pump_until([&] { return support::same_glyphs(pc, client.screen()); }))
            << client.screen();
        client.send("q");
        EXPECT_EQ(exit_code(pid, client), 0);
        EXPECT_EQ(client.faults, std::vector<std::string>{});
        const std::string line = file_text(log.path);
        EXPECT_NE(line.find(c.address), std::string::npos) << line;
        EXPECT_NE(line.find("transport=telnet"), std::string::npos) << line;
        close(pair[0]);
    }
}

// An idle caller is warned on the bottom row; a key takes the warning away
// and the PC's screen is as it was; without another, the call ends as a
// hang-up ends it, and the log says why.
TEST(Limits, IdleCallerWarnedThenEnded) {
    const std::string pc = emulated_screen();
    ASSERT_EQ(emulated_screen("z"), pc);  // a key the menu passes over
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    support::TempFile log("idle-log");
    // Twelve seconds: warned halfway.
    const pid_t pid = start({"--telnet", "--idle", "0.2"}, pair[1], pair[1], log.path);
    close(pair[1]);
    support::CallerClient client;
    client.fd = pair[0];
    const auto warned = [&] {
        return bottom_row(client).find("Still there?") != std::string::npos;
    };
    ASSERT_TRUE(client.pump_until(warned, 30000)) << client.screen();
    client.send("z");
    EXPECT_TRUE(client.pump_until([&] { return support::same_glyphs(pc, client.screen()); }))
        << client.screen();
    EXPECT_TRUE(client.pump_until(warned, 30000)) << client.screen();
    EXPECT_EQ(exit_code(pid, client, 60000), 129);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    EXPECT_NE(file_text(log.path).find("end=idle\n"), std::string::npos) << file_text(log.path);
    close(pair[0]);
}

// The door's last seconds are warned of on the bottom row; then the
// program's Quit, and the log says the time was up.
TEST(Limits, DoorsTimeWarnedThenUp) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    fcntl(pair[1], F_SETFD, 0);  // the BBS's socket, inherited by the door
    const std::string drop = dir.file("DROPFILE.INI"), log = dir.file("log");
    write_file(drop,
               "COMM_TYPE=SOCKET\nCOMM_HANDLE=" + std::to_string(pair[1]) + "\nTIME_LEFT=12\n");
    write_file(log, "");
    const pid_t pid = start({"--door", drop}, -1, -1, log);
    support::CallerClient client;
    client.fd = pair[0];
    EXPECT_TRUE(client.pump_until(
        [&] { return bottom_row(client).find("Your time is nearly up") != std::string::npos; },
        30000))
        << client.screen();
    EXPECT_EQ(exit_code(pid, client, 30000), 0);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    EXPECT_NE(file_text(log).find("end=time-up\n"), std::string::npos) << file_text(log);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace

namespace {

// What the BBS's DROPFILE.INI says of the caller's terminal is taken in
// place of asking it; PREF_SOUND=0 holds back the music all the same.
TEST(DoorFacts, TakenInPlaceOfAsking) {
    const std::string pc = emulated_screen();
    struct Case {
        const char* keys;
        bool asked;
        size_t music;
    };
    const Case cases[] = {
        {"TERM_CHARSET=CP437\nTERM_ANSI_MUSIC=1\n", false, 34},
        {"TERM_CHARSET=CP437\nTERM_ANSI_MUSIC=1\nPREF_SOUND=0\n", false, 0},
        {"PREF_SOUND=0\n", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        fcntl(pair[1], F_SETFD, 0);
        const std::string drop = dir.file("DROPFILE.INI"), log = dir.file("log");
        write_file(drop, "COMM_TYPE=SOCKET\nCOMM_HANDLE=" + std::to_string(pair[1]) +
                             "\nTIME_LEFT=600\n" + c.keys);
        write_file(log, "");
        const pid_t pid = start({"--door", drop}, -1, -1, log);
        support::CallerClient client;
        client.fd = pair[0];
        // At the menu once the banner's last tone would have sounded.
        ASSERT_TRUE(client.pump_until([&] {
            return support::same_glyphs(pc, client.screen()) &&
                   (c.music == 0 || client.music.size() == c.music);
        })) << client.screen();
        EXPECT_EQ(client.questions > 0, c.asked);
        client.send("q");
        EXPECT_EQ(exit_code(pid, client), 0);
        EXPECT_EQ(client.music.size(), c.music);
        EXPECT_EQ(client.faults, std::vector<std::string>{});
        close(pair[0]);
        close(pair[1]);
    }
}

}  // namespace
