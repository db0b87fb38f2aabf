// The drop files BBSes write: the good files of each form, every way one can
// be wrong as a table of the one line it gives, and the handle checked to be
// a caller's connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
        // The line end follows the last line too, so a test that wants a file without a final line
        // end has to cut it off itself.
        text += line + eol;
    }
    return text;
}

// Reads the comm type, the handle, the minutes left and the emulation.
TEST(DropFile, ReadsWhatTheDoorNeeds) {
    // The second argument stands in for the file's path and is used only to word errors, which is
    // why the messages below say "--door d". Nothing on disk is opened here, and handle 5 need not
    // exist: parsing reads the number, and the socket check belongs to read_drop_file.
    callers::DropFileRead read = callers::parse_drop_file(drop_file("2", "5", "45", "1"), "d");
    // An empty error is the sign of success. It is asserted, not just expected, because the fields
    // of a refused file would say nothing useful in the checks that follow.
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.file.transport, callers::CommType::socket);
    EXPECT_EQ(read.file.handle, 5);
    // DOOR32.SYS counts minutes while the parsed file holds seconds, so "45" has to come back as
    // 2700.
    EXPECT_EQ(read.file.seconds_left, 45 * 60);
    EXPECT_EQ(read.file.terminal.emulation, callers::Emulation::ansi);
    EXPECT_TRUE(read.file.sound_allowed);

    // LF line ends, spaces about the numbers, no line end after the last
    // line, lines after the eleventh: all as good.
    std::string text = drop_file(" 0 ", "x", "\t7", "1 ", "\n");
    read = callers::parse_drop_file(text.substr(0, text.size() - 1), "d");
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.file.transport, callers::CommType::local);  // and no handle needed
    EXPECT_EQ(read.file.seconds_left, 7 * 60);
    // Twelve lines: the count of eleven is a minimum, and what follows is ignored.
    read = callers::parse_drop_file(drop_file("0", "0", "60", "1") + "extra\r\n", "d");
    EXPECT_EQ(read.error, "");

    // Comm type 2 with handle -1: the door's standard I/O, as ENiGMA½
    // writes it for its standard-I/O doors.
    read = callers::parse_drop_file(drop_file("2", "-1", "60", "1"), "d");
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.file.transport, callers::CommType::standard_io);
}

// The door's time, from the minutes left as read: one minute is the
// shortest limit there is; none left, or a count below none, ends at once.
TEST(DropFile, TimeUpAfterTheMinutesLeft) {
    // Minutes are kept as text so that a row goes through the parser first and door_end_us second.
    // The two steps share the work: "-3" parses without an error, and it is the end time that
    // stops at the start and does not fall before it.
    struct Case {
        const char* minutes;
        int64_t end_us;  // after a start at 5 s
    };
    // A start other than zero shows that the limit is added to the start: one minute gives
    // 5,000,000 + 60,000,000 = 65,000,000 us.
    constexpr int64_t start_us = 5'000'000;
    // The LL suffix makes the products 64-bit before they are added. 45 * 60,000,000 is
    // 2,700,000,000, already past a 32-bit int, and the last row comes to about 6 * 10^16 us,
    // which int64_t holds with room to spare. That row guards the same arithmetic in the code
    // under test.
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
        // The minutes text is streamed so that a failure tells which row it came from; the loop
        // alone would not show it.
        EXPECT_EQ(callers::door_end_us(read.file, start_us), c.end_us) << c.minutes;
    }
}

// These rows are all DOOR32.SYS, the form parse_drop_file takes when it is given no third
// argument. The messages are compared whole, so a change of wording in the parser has to be made
// here too.
TEST(DropFile, EachFaultIsOneLine) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The cut at 30 bytes lands exactly after the fourth line end: 3 + 3 + 7 + 17 bytes with CR LF
    // counted, hence "has 4 lines". A negative number is treated by field: "-2" as comm type is
    // not a number, "-5" as handle is a number but no descriptor, because -1 has a meaning there,
    // and "--1" is no number at all. A handle too big for an int is also reported as not a number.
    // The last row shows that the emulation is checked for a local caller as well.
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
         "tarnwell: --door d: line 2 (the socket's handle) is no descriptor: \"-5\""},
        {drop_file("2", "--1", "45", "1"),
         "tarnwell: --door d: line 2 (the socket's handle) is not a number: \"--1\""},
        {drop_file("0", "0", "45", "ANSI"),
         "tarnwell: --door d: line 10 (the emulation) is not a number: \"ANSI\""},
    };
    for (const Case& c : cases) {
        // The text is printed through PrintToString because it holds CR LF and may be empty;
        // escaped, it stays on one line of the test's output.
        EXPECT_EQ(callers::parse_drop_file(c.text, "d").error, c.error)
            << testing::PrintToString(c.text);
    }
}

// A drop file of the form's sample lines with some of them changed (line
// numbers from 1), CR LF after each.
std::string with(std::vector<std::string> lines, const std::map<size_t, std::string>& changes) {
    // The lines were taken by value, so the changes go into a copy and the sample vectors shared
    // by the tests below stay as they are.
    for (const auto& [line, text] : changes) {
        // Keys count from 1 as the error messages do, hence the minus one. at() throws for a line
        // the sample does not have, and for key 0, which wraps round to a huge index, so a
        // mistyped row fails loudly and does not write outside the vector.
        lines.at(line - 1) = text;
    }
    std::string file;
    for (const std::string& line : lines) {
        file += line + "\r\n";
    }
    return file;
}

// DOOR.SYS, 52 lines, from the published sample (a remote caller on COM1).
const std::vector<std::string> door_sys = {"COM1:",
                                           "2400",
                                           "8",
                                           "1",
                                           "19200",
                                           "Y",
                                           "Y",
                                           "Y",
                                           "Y",
                                           "Rick Greer",
                                           "Lewisville, Tx.",
                                           "214 221-7814",
                                           "214 221-7814",
                                           "PASSWORD",
                                           "110",
                                           "1456",
                                           "03/14/88",
                                           "7560",
                                           "126",
                                           "GR",
                                           "23",
                                           "Y",
                                           "1,2,3,4,5,6,7",
                                           "7",
                                           "01/01/99",
                                           "1",
                                           "Y",
                                           "0",
                                           "0",
                                           "0",
                                           "999999",
                                           "10/22/88",
                                           "G:\\GAP\\MAIN",
                                           "G:\\GAP\\GEN",
                                           "Michael",
                                           "Stud",
                                           "00:05",
                                           "Y",
                                           "N",
                                           "Y",
                                           "14",
                                           "0",
                                           "01/01/99",
                                           "00:05",
                                           "00:05",
                                           "9999",
                                           "0",
                                           "0",
                                           "0",
                                           "",
                                           "0",
                                           "0"};
// DORINFO1.DEF, 13 lines.
const std::vector<std::string> dorinfo_def = {"The Last Call BBS",
                                              "Tom",
                                              "Smith",
                                              "COM1",
                                              "9600 BAUD,N,8,1",
                                              " 0",
                                              "JO",
                                              "CALLER",
                                              "Lewisville, Tx.",
                                              "1",
                                              "100",
                                              "45",
                                              "-1"};
// CHAIN.TXT, 31 lines, from WWIV's published sample.
const std::vector<std::string> chain_txt = {"27",
                                            "EDITOR",
                                            "Bob Marx",
                                            "",
                                            "25",
                                            "M",
                                            "100",
                                            "10/14/91",
                                            "80",
                                            "25",
                                            "255",
                                            "0",
                                            "0",
                                            "1",
                                            "0",
                                            "86220",
                                            "C:\\WWIV\\GFILES\\",
                                            "C:\\WWIV\\DATA\\",
                                            "911022.LOG",
                                            "BBS.LOG",
                                            "2400",
                                            "0",
                                            "B.U.G. Bytes BBS",
                                            "Pat Marr",
                                            "64000",
                                            "0",
                                            "1079",
                                            "19",
                                            "2",
                                            "2",
                                            "8N1"};

// Each form's good files: where the caller is, the time left, and what the
// file says of the caller's terminal and of sound.
TEST(DropFile, EachFormsGoodFiles) {
    using callers::Charset;
    using callers::CommType;
    using callers::DropFormat;
    using callers::Emulation;
    // The fields from columns on have defaults equal to what a silent file should give, so a row
    // spells them out only as far as its form tells them. They are filled by position: a new field
    // belongs at the end, or the existing rows shift their values into the wrong places.
    struct Case {
        DropFormat format;
        std::string text;
        CommType transport;
        // -1 is expected wherever the file names no socket. Of the rows below only the SOCKET one
        // has a real handle, 7; a COM port's number is never passed on as a handle, it just tells
        // local (0) from remote.
        int handle;
        // Seconds for every form, whatever the file counts in. DOOR.SYS gives both units, and the
        // smaller wins: 9000 s against 3 min gives 180, 600 s against 126 min gives 600, and -1 s
        // against 0 min gives -1. DORINFO's 45 minutes become 2700. CHAIN.TXT's 1234.500000 loses
        // its fraction. Negative time is kept as read, as in the -20 row, and is not raised to
        // zero at this stage.
        int64_t seconds_left;
        Emulation emulation;
        int columns = 0;
        int rows = 0;
        Charset charset = Charset::unknown;
        bool sound = true;
        // Three states: 0 and 1 as the file says, -1 when it says nothing. It is an int for that
        // reason, whereas sound is a plain bool that counts as allowed unless the file turns it
        // off.
        int music = -1;
    };
    const Case cases[] = {
        // DOOR.SYS: COM0: is the local console; the shorter of the seconds
        // and the minutes.
        {DropFormat::door_sys, with(door_sys, {}), CommType::standard_io, -1, 7560,
         Emulation::ansi},
        {DropFormat::door_sys, with(door_sys, {{1, "COM0:"}, {18, "600"}, {20, "NG"}}),
         CommType::local, -1, 600, Emulation::ascii},
        {DropFormat::door_sys, with(door_sys, {{1, "com2"}, {18, "9000"}, {19, " 3 "}}),
         CommType::standard_io, -1, 180, Emulation::ansi},
        // The older 31-line DOOR.SYS.
        {DropFormat::door_sys,
         with(std::vector<std::string>(door_sys.begin(), door_sys.begin() + 31), {{20, "7E"}}),
         CommType::standard_io, -1, 7560, Emulation::ascii},
        {DropFormat::door_sys, with(door_sys, {{18, "-1"}, {19, "0"}}), CommType::standard_io, -1,
         -1, Emulation::ansi},
        // DORINFO1.DEF: COM0 local, the graphics mode, minutes.
        {DropFormat::dorinfo_def, with(dorinfo_def, {}), CommType::standard_io, -1, 45 * 60,
         Emulation::ansi},
        {DropFormat::dorinfo_def, with(dorinfo_def, {{4, "COM0"}, {10, "0"}, {12, "1"}}),
         CommType::local, -1, 60, Emulation::ascii},
        {DropFormat::dorinfo_def, with(dorinfo_def, {{10, "2"}}), CommType::standard_io, -1,
         45 * 60, Emulation::avatar},
        // CHAIN.TXT: seconds (WWIV may write a fraction), KB for a local
        // caller, the screen's size.
        {DropFormat::chain_txt, with(chain_txt, {}), CommType::standard_io, -1, 86220,
         Emulation::ansi, 80, 25},
        {DropFormat::chain_txt, with(chain_txt, {{16, "1234.500000"}, {21, "KB"}, {14, "0"}}),
         CommType::local, -1, 1234, Emulation::ascii, 80, 25},
        // DROPFILE.INI: comments, sections and unknown keys passed over; keys
        // and words in any case.
        {DropFormat::dropfile_ini,
         "# written by the BBS\r\n[door]\r\nCOMM_TYPE=SOCKET\r\nCOMM_HANDLE = 7\r\n"
         "TIME_LEFT=905\r\nUSER_ALIAS=jo = the caller\r\nPREF_SOUND=0\r\n",
         CommType::socket, 7, 905, Emulation::unknown, 0, 0, Charset::unknown, false},
        {DropFormat::dropfile_ini,
         "comm_type=stdio\nTIME_LEFT=-20\nTERM_CHARSET=utf-8\nTERM_COLUMNS=132\nTERM_ROWS=50\n"
         "TERM_ANSI_MUSIC=1\nPREF_SOUND=1\n",
         CommType::standard_io, -1, -20, Emulation::unknown, 132, 50, Charset::utf8, true, 1},
        {DropFormat::dropfile_ini,
         "; local\nCOMM_TYPE=LOCAL\nTIME_LEFT=60\nTERM_CHARSET=CP437\nTERM_ANSI_MUSIC=0",
         CommType::local, -1, 60, Emulation::unknown, 0, 0, Charset::cp437, true, 0},
    };
    for (const Case& c : cases) {
        // Many checks follow for one row, so the trace attaches the row's text to whichever of
        // them fails.
        SCOPED_TRACE(testing::PrintToString(c.text));
        const callers::DropFileRead read = callers::parse_drop_file(c.text, "d", c.format);
        // A row that is refused ends the whole test here, and the rows after it are not run; a
        // mismatch in the fields below lets the loop go on.
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.file.format, c.format);
        EXPECT_EQ(read.file.transport, c.transport);
        EXPECT_EQ(read.file.handle, c.handle);
        EXPECT_EQ(read.file.seconds_left, c.seconds_left);
        EXPECT_EQ(read.file.terminal.emulation, c.emulation);
        EXPECT_EQ(read.file.terminal.columns, c.columns);
        EXPECT_EQ(read.file.terminal.rows, c.rows);
        EXPECT_EQ(read.file.terminal.charset, c.charset);
        EXPECT_EQ(read.file.terminal.ansi_music, c.music);
        EXPECT_EQ(read.file.sound_allowed, c.sound);
    }
}

// Counterpart of the good files above for the forms other than DOOR32.SYS, which has its own
// table. Most rows start from a good sample and spoil one thing, so the message can only come from
// that line.
TEST(DropFile, EachFormsFaultsAreOneLine) {
    using callers::DropFormat;
    struct Case {
        DropFormat format;
        std::string text;
        // Held without the opening "tarnwell: --door d: ", which the loop puts in front.
        const char* error;
    };
    const Case cases[] = {
        {DropFormat::door_sys,
         with(std::vector<std::string>(door_sys.begin(), door_sys.begin() + 30), {}),
         "has 30 lines, not the 52 (or the older 31) of a DOOR.SYS drop file"},
        {DropFormat::door_sys, with(door_sys, {{1, "COM:"}}),
         "line 1 (the comm port) is not COM0 to COM99: \"COM:\""},
        {DropFormat::door_sys, with(door_sys, {{1, "LPT1:"}}),
         "line 1 (the comm port) is not COM0 to COM99: \"LPT1:\""},
        {DropFormat::door_sys, with(door_sys, {{18, "lots"}}),
         "line 18 (the seconds left) is not a number: \"lots\""},
        {DropFormat::door_sys, with(door_sys, {{19, "1.5"}}),
         "line 19 (the minutes left) is not a number: \"1.5\""},
        {DropFormat::dorinfo_def,
         with(std::vector<std::string>(dorinfo_def.begin(), dorinfo_def.end() - 1), {}),
         "has 12 lines, not the 13 of a DORINFO drop file"},
        {DropFormat::dorinfo_def, with(dorinfo_def, {{4, "COM1:x"}}),
         "line 4 (the comm port) is not COM0 to COM99: \"COM1:x\""},
        {DropFormat::dorinfo_def, with(dorinfo_def, {{10, "ANSI"}}),
         "line 10 (the graphics mode) is not a number: \"ANSI\""},
        {DropFormat::dorinfo_def, with(dorinfo_def, {{12, ""}}),
         "line 12 (the minutes left) is not a number: \"\""},
        {DropFormat::chain_txt, "27\r\nEDITOR\r\n",
         "has 2 lines, not the 31 of a CHAIN.TXT drop file"},
        {DropFormat::chain_txt, with(chain_txt, {{16, "1.2.3"}}),
         "line 16 (the seconds left) is not a number: \"1.2.3\""},
        {DropFormat::chain_txt, with(chain_txt, {{16, ".5"}}),
         "line 16 (the seconds left) is not a number: \".5\""},
        {DropFormat::chain_txt, with(chain_txt, {{9, "wide"}}),
         "line 9 (the screen's columns) is not a number: \"wide\""},
        {DropFormat::dropfile_ini, "TIME_LEFT=60\n", "has no COMM_TYPE"},
        {DropFormat::dropfile_ini, "COMM_TYPE=LOCAL\n", "has no TIME_LEFT"},
        {DropFormat::dropfile_ini, "COMM_TYPE=SOCKET\nTIME_LEFT=60\n",
         "has COMM_TYPE=SOCKET but no COMM_HANDLE"},
        {DropFormat::dropfile_ini, "COMM_TYPE=SOCKET\nCOMM_HANDLE=-1\nTIME_LEFT=60\n",
         "COMM_HANDLE is not a number: \"-1\""},
        {DropFormat::dropfile_ini, "COMM_TYPE=SERIAL\nTIME_LEFT=60\n",
         "COMM_TYPE is not LOCAL, STDIO or SOCKET: \"SERIAL\""},
        {DropFormat::dropfile_ini, "COMM_TYPE=LOCAL\nTIME_LEFT=1h\n",
         "TIME_LEFT is not a number: \"1h\""},
        {DropFormat::dropfile_ini, "COMM_TYPE=LOCAL\nTIME_LEFT=60\nPREF_SOUND=no\n",
         "PREF_SOUND is not 0 or 1: \"no\""},
        {DropFormat::dropfile_ini, "COMM_TYPE=LOCAL\nTIME_LEFT=60\nTERM_CHARSET=latin1\n",
         "TERM_CHARSET is not UTF-8 or CP437: \"latin1\""},
        {DropFormat::dropfile_ini, "COMM_TYPE=LOCAL\nTIME_LEFT=60\ntime_left=9999\n",
         "TIME_LEFT is given twice, on lines 2 and 3"},
        {DropFormat::dropfile_ini, "COMM_TYPE=LOCAL\nTIME_LEFT 60\n",
         "line 2 (a setting) is not KEY=value: \"TIME_LEFT 60\""},
    };
    for (const Case& c : cases) {
        // The prefix is made a std::string first, since two C strings cannot be joined with a
        // plus.
        EXPECT_EQ(callers::parse_drop_file(c.text, "d", c.format).error,
                  std::string("tarnwell: --door d: ") + c.error)
            << testing::PrintToString(c.text);
    }
}

// An error quotes the line's first 40 bytes with every control code and
// byte past ASCII escaped: a line that would retitle and clear the sysop's
// console shows as text.
TEST(DropFile, ErrorsQuoteTheLineHarmlessly) {
    // An escape sequence that sets a terminal's title, ended by BEL, and then one that clears the
    // screen. Only ESC and BEL need escaping: the printable rest is harmless without them and
    // stays readable.
    const std::string title = "\x1b]0;owned\x07\x1b[2J";
    EXPECT_EQ(callers::parse_drop_file(drop_file(title, "5", "45", "1"), "d").error,
              "tarnwell: --door d: line 1 (the comm type) is not a number: "
              "\"\\x1b]0;owned\\x07\\x1b[2J\"");
    // The quote mark and the backslash are escaped as well, so the quoted part has a clear end and
    // a literal backslash cannot be mistaken for an escape. The two bytes of a UTF-8 letter come
    // out singly, and DEL (0x7f) is escaped although it is within ASCII.
    EXPECT_EQ(callers::parse_drop_file(drop_file("2", "5", "\"\\\xc3\xa9\x7f", "1"), "d").error,
              "tarnwell: --door d: line 9 (the minutes left) is not a number: "
              "\"\\\"\\\\\\xc3\\xa9\\x7f\"");
    // ESC is placed as the fortieth byte, right at the limit. The limit counts bytes of the line,
    // not of the output: 39 x's and the four characters of \x1b make 43 shown, and the escape is
    // not split. The dots come after the closing quote, so they read as a sign of the cut and not
    // as part of the line.
    const std::string bound = std::string(39, 'x') + "\x1b" + std::string(1000, 'y');
    EXPECT_EQ(callers::parse_drop_file(drop_file("2", bound, "45", "1"), "d").error,
              "tarnwell: --door d: line 2 (the socket's handle) is not a number: \"" +
                  std::string(39, 'x') + "\\x1b\"...");
}

// The form is the file's name, as BBSes write it, in any case; any other
// name is read as DOOR32.SYS.
TEST(DropFile, FormFromTheName) {
    using callers::DropFormat;
    // The near misses mark the edges of the match: DORINFO needs a digit and 0 is not accepted,
    // only the last part of the path counts and not a folder called door.sys, and the name has to
    // match to its end, so .bak does not pass.
    const std::pair<const char*, DropFormat> cases[] = {
        {"/bbs/node1/DOOR32.SYS", DropFormat::door32_sys},
        {"/bbs/node1/door.sys", DropFormat::door_sys},
        {"Door.Sys", DropFormat::door_sys},
        {"/bbs/node1/DORINFO1.DEF", DropFormat::dorinfo_def},
        {"/bbs/node7/dorinfo7.def", DropFormat::dorinfo_def},
        {"/bbs/CHAIN.TXT", DropFormat::chain_txt},
        {"/bbs/dropfile.ini", DropFormat::dropfile_ini},
        {"/bbs/DORINFO0.DEF", DropFormat::door32_sys},
        {"/bbs/DORINFO.DEF", DropFormat::door32_sys},
        {"/bbs/door.sys/DOOR32.SYS", DropFormat::door32_sys},
        {"/bbs/DOOR.SYS.bak", DropFormat::door32_sys},
        {"/tmp/door32-abc123", DropFormat::door32_sys},
    };
    for (const auto& [path, format] : cases) {
        EXPECT_EQ(callers::drop_format_of(path), format) << path;
    }
}

// Gives a test a temporary file to fill and read back through read_drop_file, which unlike
// parse_drop_file opens the path and checks the handle against the process's real descriptors. The
// member file must stay declared before path, since path is a reference into it.
class DropFileOnDisk : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // path.
    void SetUp() override { ASSERT_FALSE(path.empty()); }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next read. Opening truncates, and a second write replaces the first, which the tests
    // rely on to reuse one path.
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string error() { return callers::read_drop_file(path.c_str()).error; }
    support::TempFile file{"door32"};
    const std::string& path = file.path;
};

// The handle must be an open socket.
TEST_F(DropFileOnDisk, HandleMustBeASocket) {
    int pair[2];
    // Both ends of the pair are connected stream sockets from the start, which is what a caller's
    // connection has to look like; no network or listener is needed.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    write(drop_file("2", std::to_string(pair[0]), "45", "1"));
    const callers::DropFileRead read = callers::read_drop_file(path.c_str());
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.file.handle, pair[0]);
    const int closed = pair[0];
    close(pair[0]);
    close(pair[1]);
    // The drop file still names the number that was just closed. Should opening the drop file
    // itself be given that same number, the message would not change, since a regular file is no
    // socket either.
    EXPECT_EQ(error(), "tarnwell: --door " + path + ": handle " + std::to_string(closed) +
                           " is not an open socket");
    // Standard error is open, but no socket.
    write(drop_file("2", "2", "45", "1"));
    EXPECT_EQ(error(), "tarnwell: --door " + path + ": handle 2 is not an open socket");
    // The local console needs none.
    write(drop_file("0", "2", "45", "1"));
    // Handle 2 was refused two lines up; with comm type 0 the same handle passes because it is not
    // looked at.
    EXPECT_EQ(error(), "");
}

// A socket that is no caller's connection: one that listens, a datagram
// socket, a stream socket connected to nothing.
TEST_F(DropFileOnDisk, HandleMustBeACallersConnection) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; a fixed port could clash
    // with something else running on the machine.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    const int datagram = socket(AF_INET, SOCK_DGRAM, 0);
    const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(datagram, 0);
    ASSERT_GE(unconnected, 0);
    // The first two sockets are not connected either, so their rows also pin which reason is
    // given: the listening state and the socket type are to be named, not the missing peer.
    const std::pair<int, const char*> cases[] = {
        {listening, "is a listening socket, not a caller's connection"},
        {datagram, "is not a stream socket (a caller's connection is one)"},
        {unconnected, "is not connected to a caller"},
    };
    for (const auto& [handle, why] : cases) {
        write(drop_file("2", std::to_string(handle), "45", "1"));
        EXPECT_EQ(error(),
                  "tarnwell: --door " + path + ": handle " + std::to_string(handle) + " " + why);
    }
    // Closed only after the loop: with a descriptor gone, its row would get "is not an open
    // socket" in place of the reason expected.
    close(listening);
    close(datagram);
    close(unconnected);
}

// The form is read from the name on disk: a DROPFILE.INI's socket is
// checked as DOOR32.SYS's is.
TEST(DropFileNamed, ReadInTheFormOfItsName) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and the
    // path can be put together only after the call. A folder of its own is needed because the
    // file's exact name is what the test is about, so it cannot have a random one.
    char folder[] = "/tmp/dropfile-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/DropFile.ini";
    // Handle 2 is standard error, open but no socket. Getting the handle's error shows that the
    // file was parsed as key=value; as DOOR32.SYS its three lines would have been too few.
    std::ofstream(path) << "COMM_TYPE=SOCKET\nCOMM_HANDLE=2\nTIME_LEFT=60\n";
    EXPECT_EQ(callers::read_drop_file(path.c_str()).error,
              "tarnwell: --door " + path + ": handle 2 is not an open socket");
    std::ofstream(path) << "COMM_TYPE=STDIO\nTIME_LEFT=60\n";
    const callers::DropFileRead read = callers::read_drop_file(path.c_str());
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.file.format, callers::DropFormat::dropfile_ini);
    EXPECT_EQ(read.file.transport, callers::CommType::standard_io);
    // The file goes first, as rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

// A missing or unreadable file is one line.
TEST_F(DropFileOnDisk, MissingOrUnreadable) {
    // Trouble with opening or reading is told in the system's own words after the path, with no
    // line number, since no line was reached.
    EXPECT_EQ(callers::read_drop_file("/nonexistent/DOOR32.SYS").error,
              "tarnwell: --door /nonexistent/DOOR32.SYS: No such file or directory");
    EXPECT_EQ(callers::read_drop_file("/tmp").error, "tarnwell: --door /tmp: Is a directory");
    write(std::string(70000, '\n'));
    EXPECT_EQ(error(), "tarnwell: --door " + path + ": is too large for a drop file");
}

}  // namespace
