// Telnet on a caller's connection: our offers, a client's answers as Debian's
// telnet and SyncTERM give them, what is refused, a stream of every kind of
// command cut at every byte boundary (never a negotiation byte in the input),
// the client's Enter, a subnegotiation longer than the tracker holds, and 0xFF
// doubled on the way out.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "host/callers/protocol.h"

namespace {

// The protocol's bytes, spelled out for the cases.
const std::string iac = "\xff", will = "\xfb", wont = "\xfc", do_option = "\xfd", dont = "\xfe",
                  sb = "\xfa", se = "\xf0";
const std::string binary(1, '\0'), echo = "\x01", sga = "\x03", ttype = "\x18", naws = "\x1f";

std::string sub(const std::string& option, const std::string& payload) {
    return iac + sb + option + payload + iac + se;
}
std::string naws_report(int columns, int rows) {
    std::string payload;
    for (const int v : {columns >> 8, columns & 0xff, rows >> 8, rows & 0xff}) {
        payload += static_cast<char>(v);
        if (v == 0xff) {
            payload += '\xff';  // doubled inside a subnegotiation
        }
    }
    return sub(naws, payload);
}
std::string ttype_is(const std::string& name) {
    return sub(ttype, std::string(1, '\0') + name);
}

// What the connection gives for the client's bytes cut into these chunks.
struct Outcome {
    std::string input, replies;
    bool size_told = false, hang_up = false;
};
Outcome take_chunks(const std::vector<std::string>& chunks) {
    Outcome outcome;
    for (const std::string& chunk : chunks) {
        const callers::Taken taken = callers::take_from_client(chunk, outcome.replies);
        outcome.input += taken.input;
        outcome.size_told = outcome.size_told || taken.size_told;
        outcome.hang_up = outcome.hang_up || taken.hang_up;
    }
    return outcome;
}
Outcome take(const std::string& bytes) {
    return take_chunks({bytes});
}

// `text` as a client's zlib stream, flushed so that all of it can be read.
std::string deflated(const std::string& text, int flush) {
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::string out(256, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

std::string start() {
    std::string offers;
    callers::init_telnet(offers);
    return offers;
}

// Offers echo and SGA, asks for NAWS and TTYPE, and binary both ways.
TEST(Telnet, OffersAndAsksItsOptions) {
    EXPECT_EQ(start(), iac + will + echo + iac + will + sga + iac + will + binary + iac +
                           do_option + binary + iac + do_option + naws + iac + do_option + ttype);
    EXPECT_EQ(callers::told().size.columns, 0);
    EXPECT_FALSE(callers::told().binary_output);
}

// A client that takes everything (Debian's telnet, SyncTERM): its window and
// name told, the name asked for once it will tell it.
TEST(Telnet, TakingClientTellsSizeAndName) {
    start();
    Outcome o = take(iac + do_option + echo + iac + do_option + sga + iac + do_option + binary +
                     iac + will + binary + iac + will + naws + naws_report(80, 25));
    EXPECT_EQ(o.replies, "");
    EXPECT_TRUE(o.size_told);
    EXPECT_EQ(callers::told().size.columns, 80);
    EXPECT_EQ(callers::told().size.rows, 25);
    EXPECT_TRUE(callers::told().binary_input);
    EXPECT_TRUE(callers::told().binary_output);

    o = take(iac + will + ttype);
    EXPECT_EQ(o.replies, sub(ttype, "\x01"));  // SEND
    o = take(ttype_is("syncterm"));
    EXPECT_EQ(callers::told().terminal_name, "syncterm");
    // A second name (a client cycling through its list) leaves the first.
    take(ttype_is("ANSI"));
    EXPECT_EQ(callers::told().terminal_name, "syncterm");
    // The window resized: a new report in place of SIGWINCH.
    o = take(naws_report(132, 50));
    EXPECT_TRUE(o.size_told);
    EXPECT_EQ(callers::told().size.columns, 132);
    EXPECT_EQ(callers::told().size.rows, 50);
    EXPECT_EQ(o.input, "");
}

// A client that refuses tells nothing and takes no binary.
TEST(Telnet, RefusingClientTellsNothing) {
    start();
    const Outcome o = take(iac + dont + echo + iac + dont + sga + iac + dont + binary + iac + wont +
                           binary + iac + wont + naws + iac + wont + ttype + "a");
    EXPECT_EQ(o.replies, "");
    EXPECT_EQ(o.input, "a");
    EXPECT_EQ(callers::told().terminal_name, "");
    EXPECT_FALSE(callers::told().binary_output);
    EXPECT_EQ(callers::told().size.columns, 0);
}

// What the client raises of itself: refused unless it is SGA or BINARY.
TEST(Telnet, RefusesWhatItDoesNotKnow) {
    struct Case {
        std::string sent, reply;
    };
    const std::string linemode = "\x22", status = "\x05", compress2 = "\x56", other = "\xc8";
    const Case cases[] = {
        {iac + do_option + other, iac + wont + other},
        {iac + will + other, iac + dont + other},
        {iac + will + linemode, iac + dont + linemode},
        {iac + do_option + linemode, iac + wont + linemode},
        {iac + do_option + status, iac + wont + status},
        {iac + do_option + compress2, iac + wont + compress2},
        {iac + will + echo, iac + dont + echo},       // the client would echo: no
        {iac + do_option + naws, iac + wont + naws},  // we have no window to report
        {iac + do_option + ttype, iac + wont + ttype},
        {iac + dont + other, ""},  // already off: nothing to answer
        {iac + wont + other, ""},
        {iac + will + sga, iac + do_option + sga},
    };
    for (const Case& c : cases) {
        start();
        const Outcome o = take(c.sent);
        EXPECT_EQ(o.replies, c.reply) << testing::PrintToString(c.sent);
        EXPECT_EQ(o.input, "") << testing::PrintToString(c.sent);
    }
}

TEST(Telnet, TheClientsEnterIsOneCr) {
    struct Case {
        std::string sent, input;
    };
    const Case cases[] = {
        {std::string("\r\0", 2), "\r"},
        {"\r\n", "\r"},
        {"\r", "\r"},
        {std::string("a\r\nb\r\0c", 7), "a\rb\rc"},
        {"\r\r\n", "\r\r"},
        {std::string("\r\0\0", 3), std::string("\r\0", 2)},  // Ctrl-Space after Enter
        {"\r\n\n", "\r\n"},
        {"\n", "\n"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"x" + iac + iac + "y", "x\xffy"},
    };
    for (const Case& c : cases) {
        start();
        EXPECT_EQ(take(c.sent).input, c.input) << testing::PrintToString(c.sent);
        start();
        std::vector<std::string> bytes;
        for (const char b : c.sent) {
            bytes.emplace_back(1, b);
        }
        EXPECT_EQ(take_chunks(bytes).input, c.input) << "a byte at a time";
    }
}

// Interrupt Process and Break are the break key. Between a CR and what
// follows it they end the Enter: the LF after them is the caller's own, once.
// Are You There is no input: a bell is sent back, once each time.
TEST(Telnet, IpAndBreakAreTheBreakKeyAytRings) {
    const std::string ip = "\xf4", brk = "\xf3", nop = "\xf1", ayt = "\xf6";
    struct Case {
        std::string sent, input, replies;
    };
    const Case cases[] = {
        {"a" + iac + ip + "b" + iac + brk + iac + nop + iac + ayt + "c" + iac + ayt,
         "a\x03"
         "b\x03"
         "c",
         "\a\a"},
        {"\r" + iac + ip + "\n", "\r\x03\n", ""},
        {"\r" + iac + brk + "\n", "\r\x03\n", ""},
        {"\r" + iac + ip + std::string(1, '\0'), std::string("\r\x03\0", 3), ""},
        {"\r" + iac + nop + "\n", "\r", ""},  // no break: still the Enter's LF
    };
    for (const Case& c : cases) {
        start();
        const Outcome whole = take(c.sent);
        EXPECT_EQ(whole.input, c.input) << testing::PrintToString(c.sent);
        EXPECT_EQ(whole.replies, c.replies) << testing::PrintToString(c.sent);
        start();
        std::vector<std::string> bytes;
        for (const char b : c.sent) {
            bytes.emplace_back(1, b);
        }
        const Outcome single = take_chunks(bytes);
        EXPECT_EQ(single.input, c.input) << "a byte at a time";
        EXPECT_EQ(single.replies, c.replies) << "a byte at a time";
    }
}

// Every kind of command between the caller's bytes, the stream cut into two
// and three pieces at every pair of byte boundaries and a byte at a time:
// the caller's bytes always and only the data, the answers the same.
TEST(Telnet, CutCommandsNeverReachInput) {
    const std::string stream = "ab" + iac + do_option + echo + iac + will + naws +
                               naws_report(255, 0x1ff) + "c" + iac + iac + iac + "\xf1" + "d\r" +
                               iac + do_option + "\xc8" + std::string("\0e\r\nf", 5) + iac + will +
                               ttype + ttype_is("ANSI-BBS") + iac + will + "\xc8" +
                               sub("\xc9", "x" + iac + iac + "y") + "g\r";
    const std::string input =
        "abc\xff"
        "d\re\rfg\r";
    start();
    const Outcome whole = take(stream);
    ASSERT_EQ(whole.input, input);
    ASSERT_EQ(callers::told().size.columns, 255);
    ASSERT_EQ(callers::told().size.rows, 0x1ff);
    ASSERT_EQ(callers::told().terminal_name, "ANSI-BBS");
    ASSERT_EQ(whole.replies, iac + wont + "\xc8" + sub(ttype, "\x01") + iac + dont + "\xc8");

    for (size_t i = 0; i <= stream.size(); ++i) {
        for (size_t j = i; j <= stream.size(); ++j) {
            start();
            const Outcome cut =
                take_chunks({stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)});
            ASSERT_EQ(cut.input, input) << "cut at " << i << " and " << j;
            ASSERT_EQ(cut.replies, whole.replies) << "cut at " << i << " and " << j;
            ASSERT_EQ(callers::told().size.rows, 0x1ff) << "cut at " << i << " and " << j;
            ASSERT_EQ(callers::told().terminal_name, "ANSI-BBS");
        }
    }
    start();
    std::vector<std::string> bytes;
    for (const char b : stream) {
        bytes.emplace_back(1, b);
    }
    EXPECT_EQ(take_chunks(bytes).input, input);
}

// A subnegotiation far longer than any the connection needs (libtelnet
// would read on past its buffer's end as data) is cut to its first bytes.
TEST(Telnet, LongSubnegotiationNotData) {
    const std::string flood(40000, 'x');
    struct Case {
        std::string sent, input;
    };
    const Case cases[] = {
        {"a" + sub(naws, flood) + "b", "ab"},
        {"a" + iac + sb + ttype + flood + iac + will + "\xc8" + "b", "ab"},  // ended by a command
        {"a" + iac + sb + naws + flood + iac + iac + flood + iac + se + "b", "ab"},
    };
    for (const Case& c : cases) {
        start();
        EXPECT_EQ(take(c.sent).input, c.input) << c.sent.size() << " bytes";
        start();
        std::vector<std::string> chunks;
        for (size_t i = 0; i < c.sent.size(); i += 1000) {
            chunks.push_back(c.sent.substr(i, 1000));
        }
        EXPECT_EQ(take_chunks(chunks).input, c.input)
            << c.sent.size() << " bytes in chunks of 1000";
        // And the connection reads on as before.
        EXPECT_EQ(take("c" + naws_report(80, 25)).input, "c");
        EXPECT_EQ(callers::told().size.columns, 80);
    }
}

// Wrong subnegotiations end where they end: what follows is the caller's
// again, and the command that cut one short is read as itself (an option
// 0xFF or 0xF4 after it is no data byte and no break key).
TEST(Telnet, WrongSubnegotiationEnds) {
    const std::string cases[] = {
        sub(ttype, "\x05"),                  // neither IS nor SEND
        iac + sb + ttype + "x" + iac + "a",  // IAC and no SE
        iac + sb + naws + "x" + iac + will + "\xc8",
        iac + sb + "\x27" + std::string(1, '\0') + iac + dont + "\xff",  // NEW-ENVIRON IS
        iac + sb + ttype + std::string(1, '\0') + "xterm" + iac + will + "\xf4",
        iac + sb + ttype + "x" + iac + "\xfa" + ttype + "\x00y" + iac + se,
        sub("\x46", "\x07"),  // MSSP, not valid
    };
    for (const std::string& c : cases) {
        start();
        EXPECT_EQ(take("a" + c + "hello").input, "ahello") << testing::PrintToString(c);
    }
}

// Only a server may start a compressed stream: what a client sends after
// starting one is not the caller's typing, whether it is a deflate stream or
// not, read in one piece or cut anywhere.
TEST(Telnet, CompressingClientHungUpOn) {
    const std::string compress2 = sub("\x56", "");
    struct Case {
        const char* name;
        std::string after;
    };
    const Case cases[] = {
        {"not a deflate stream", "bcdef"},
        {"a deflate stream", deflated("bcdef", Z_SYNC_FLUSH)},
        {"a whole deflate stream, then plain", deflated("bc", Z_FINISH) + "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sent = "a" + compress2 + c.after;
        for (size_t cut = 1; cut <= sent.size(); ++cut) {
            start();
            const Outcome o = take_chunks({sent.substr(0, cut), sent.substr(cut)});
            EXPECT_TRUE(o.hang_up) << "cut at " << cut;
            EXPECT_EQ(o.input, "a") << "cut at " << cut;
            // What the screen sends still goes, as before.
            std::string out;
            callers::send_to_client("b\xff", out);
            EXPECT_EQ(out, "b\xff\xff") << "cut at " << cut;
        }
    }
}

// Sends FF doubled and CR as CR NUL until the client takes binary.
TEST(Telnet, FFDoubledCrNulUntilBinary) {
    start();
    std::string out;
    callers::send_to_client("a\rb\r\nc\xff\r", out);
    EXPECT_EQ(out, std::string("a\r\0b\r\nc\xff\xff\r\0", 11));
    take(iac + do_option + binary);
    ASSERT_TRUE(callers::told().binary_output);
    out.clear();
    callers::send_to_client("a\rb\xff\xff", out);
    EXPECT_EQ(out, "a\rb\xff\xff\xff\xff");
    // The client takes it back.
    take(iac + dont + binary);
    out.clear();
    callers::send_to_client("\r", out);
    EXPECT_EQ(out, std::string("\r\0", 2));
}

}  // namespace

namespace {

// A BBS's connection handed to its door: only the size is asked for, CR goes
// out as the network virtual terminal's, and the end gives back what the
// client began because we asked, and nothing it had on before.
TEST(SettledConnection, AsksTheSizeAndGivesItBack) {
    struct Case {
        const char* name;
        std::string answer;  // the client's to our DO NAWS
        std::string given_back;
    };
    const Case cases[] = {
        {"newly agreed", iac + will + naws + naws_report(80, 25), iac + dont + naws},
        {"already on (no answer, as RFC 1143 has it)", naws_report(80, 25), ""},
        {"refused", iac + wont + naws, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string offers;
        callers::init_telnet(offers, true);
        EXPECT_EQ(offers, iac + do_option + naws);
        const Outcome outcome = take(c.answer);
        EXPECT_EQ(outcome.replies, "");
        std::string shown;
        callers::send_to_client("a\rb\xff", shown);
        EXPECT_EQ(shown, std::string("a\r\0b\xff\xff", 6));
        for (int twice = 0; twice < 2; ++twice) {
            std::string given_back;
            callers::give_back_telnet(given_back);
            EXPECT_EQ(given_back, c.given_back);
        }
    }
}

}  // namespace
