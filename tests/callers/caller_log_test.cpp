// The line a caller's session leaves in the log, and its values quoted so
// that no caller's bytes split a pair or reach the console.
#include <gtest/gtest.h>

#include <string>

#include "host/callers/caller_log.h"

namespace {

TEST(CallerLog, OneLineOfPairs) {
    callers::CallerSummary s;
    s.address = "203.0.113.7:4242";
    s.transport = "telnet";
    s.terminal = "cterm";
    s.columns = 80;
    s.rows = 25;
    s.bytes_in = 120;
    s.bytes_out = 40213;
    s.duration_us = 62'499'999;
    s.end = "quit";
    EXPECT_EQ(callers::caller_log_line(s),
              "tarnwell: caller address=203.0.113.7:4242 transport=telnet terminal=cterm "
              "size=80x25 in=120 out=40213 seconds=62.4 end=quit\n");
    // Nothing known yet: empty values quoted, no size, no time.
    EXPECT_EQ(callers::caller_log_line({}),
              "tarnwell: caller address=\"\" transport=\"\" terminal=\"\" size=\"\" in=0 out=0 "
              "seconds=0.0 end=\"\"\n");
}

TEST(CallerLog, ValuesQuotedWhereTheyMustBe) {
    const std::pair<std::string, std::string> cases[] = {
        {"utf-8", "utf-8"},
        {"[2001:db8::1]:23", "[2001:db8::1]:23"},
        {"", "\"\""},
        {"hang up", "\"hang up\""},
        {"a=b", "\"a=b\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"\x1b]0;x\x07\n", "\"\\x1b]0;x\\x07\\x0a\""},
        {"caf\xc3\xa9\x7f", "\"caf\\xc3\\xa9\\x7f\""},
    };
    for (const auto& [value, written] : cases) {
        EXPECT_EQ(callers::log_value(value), written) << testing::PrintToString(value);
    }
}

}  // namespace
