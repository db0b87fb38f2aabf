// The DOOR32.SYS drop file: the good files a BBS writes, every way one can be
// wrong as a table of the one line it gives, and the handle checked to be an
// open socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/callers/door.h"
#include "tests/support/temp_file.h"

namespace {

// A drop file as a BBS writes it, with the comm type, handle, minutes left
// and emulation given.
std::string drop_file(const std::string& comm, const std::string& handle,
                      const std::string& minutes, const std::string& emulation,
                      const std::string& eol = "\r\n") {
    const std::string lines[] = {comm, handle, "38400", "Mystic 1.12 A48", "1", "Jo Caller",
                                 "jo", "20",   minutes, emulation,         "1"};
    std::string text;
    for (const std::string& line : lines) {
        text += line + eol;
    }
    return text;
}

// Reads the comm type, the handle, the minutes left and the emulation.
TEST(DropFile, ReadsWhatTheDoorNeeds) {
    callers::DropFileRead read = callers::parse_drop_file(drop_file("2", "5", "45", "1"), "d");
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.file.comm, callers::CommType::telnet);
    EXPECT_EQ(read.file.handle, 5);
    EXPECT_EQ(read.file.minutes_left, 45);
    EXPECT_EQ(read.file.emulation, 1);

    // LF line ends, spaces about the numbers, no line end after the last
    // line, lines after the eleventh: all as good.
    std::string text = drop_file(" 0 ", "x", "\t7", "1 ", "\n");
    read = callers::parse_drop_file(text.substr(0, text.size() - 1), "d");
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.file.comm, callers::CommType::local);  // and no handle needed
    EXPECT_EQ(read.file.minutes_left, 7);
    read = callers::parse_drop_file(drop_file("0", "0", "60", "1") + "extra\r\n", "d");
    EXPECT_EQ(read.error, "");
}

// The door's time, from the minutes left as read: one minute is the
// shortest limit there is; none left, or a count below none, ends at once.
TEST(DropFile, TimeUpAfterTheMinutesLeft) {
    struct Case {
        const char* minutes;
        int64_t end_us;  // after a start at 5 s
    };
    constexpr int64_t start_us = 5'000'000;
    const Case cases[] = {
        {"45", start_us + 45 * 60'000'000LL},
        {"1", start_us + 60'000'000},
        {"0", start_us},
        {"-3", start_us},
        {" -1 ", start_us},
        {"999999999", start_us + 999'999'999 * 60'000'000LL},
    };
    for (const Case& c : cases) {
        const callers::DropFileRead read =
            callers::parse_drop_file(drop_file("2", "5", c.minutes, "1"), "d");
        ASSERT_EQ(read.error, "") << c.minutes;
        EXPECT_EQ(callers::door_end_us(read.file, start_us), c.end_us) << c.minutes;
    }
}

TEST(DropFile, EachFaultIsOneLine) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "tarnwell: --door d: has 0 lines, not the 11 of a DOOR32.SYS drop file"},
        {"2\r\n5\r\n", "tarnwell: --door d: has 2 lines, not the 11 of a DOOR32.SYS drop file"},
        {drop_file("2", "5", "45", "1").substr(0, 30),
         "tarnwell: --door d: has 4 lines, not the 11 of a DOOR32.SYS drop file"},
        {drop_file("1", "1", "45", "1"),
         "tarnwell: --door d: comm type 1 (a serial port) is not taken: only 0 (local) and 2 "
         "(telnet)"},
        {drop_file("3", "1", "45", "1"),
         "tarnwell: --door d: comm type 3 is not taken: only 0 (local) and 2 (telnet)"},
        {drop_file("telnet", "5", "45", "1"),
         "tarnwell: --door d: line 1 (the comm type) is not a number: \"telnet\""},
        {drop_file("", "5", "45", "1"),
         "tarnwell: --door d: line 1 (the comm type) is not a number: \"\""},
        {drop_file("-2", "5", "45", "1"),
         "tarnwell: --door d: line 1 (the comm type) is not a number: \"-2\""},
        {drop_file("2", "COM1", "45", "1"),
         "tarnwell: --door d: line 2 (the socket's handle) is not a number: \"COM1\""},
        {drop_file("2", "99999999999", "45", "1"),
         "tarnwell: --door d: line 2 (the socket's handle) is not a number: \"99999999999\""},
        {drop_file("2", "5", "45 min", "1"),
         "tarnwell: --door d: line 9 (the minutes left) is not a number: \"45 min\""},
        {drop_file("2", "5", "-", "1"),
         "tarnwell: --door d: line 9 (the minutes left) is not a number: \"-\""},
        {drop_file("2", "5", "--3", "1"),
         "tarnwell: --door d: line 9 (the minutes left) is not a number: \"--3\""},
        {drop_file("2", "-5", "45", "1"),
         "tarnwell: --door d: line 2 (the socket's handle) is not a number: \"-5\""},
        {drop_file("0", "0", "45", "ANSI"),
         "tarnwell: --door d: line 10 (the emulation) is not a number: \"ANSI\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(callers::parse_drop_file(c.text, "d").error, c.error)
            << testing::PrintToString(c.text);
    }
}

class DropFileOnDisk : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(path.empty()); }
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string error() { return callers::read_drop_file(path.c_str()).error; }
    support::TempFile file{"door32"};
    const std::string& path = file.path;
};

// The handle must be an open socket.
TEST_F(DropFileOnDisk, HandleMustBeASocket) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    write(drop_file("2", std::to_string(pair[0]), "45", "1"));
    const callers::DropFileRead read = callers::read_drop_file(path.c_str());
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.file.handle, pair[0]);
    const int closed = pair[0];
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(error(), "tarnwell: --door " + path + ": handle " + std::to_string(closed) +
                           " is not an open socket");
    // Standard error is open, but no socket.
    write(drop_file("2", "2", "45", "1"));
    EXPECT_EQ(error(), "tarnwell: --door " + path + ": handle 2 is not an open socket");
    // The local console needs none.
    write(drop_file("0", "2", "45", "1"));
    EXPECT_EQ(error(), "");
}

// A missing or unreadable file is one line.
TEST_F(DropFileOnDisk, MissingOrUnreadable) {
    EXPECT_EQ(callers::read_drop_file("/nonexistent/DOOR32.SYS").error,
              "tarnwell: --door /nonexistent/DOOR32.SYS: No such file or directory");
    EXPECT_EQ(callers::read_drop_file("/tmp").error, "tarnwell: --door /tmp: Is a directory");
    write(std::string(70000, '\n'));
    EXPECT_EQ(error(), "tarnwell: --door " + path + ": is too large for a drop file");
}

}  // namespace
