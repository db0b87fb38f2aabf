// The adapter detection and the screen writers.
#include "screen/output.h"

#include <gtest/gtest.h>

#include <string>

#include "console/services.h"
#include "host/virtual/virtual_host.h"

namespace {

using console::Adapter;
using console::TraceKind;

std::vector<uint16_t> bios_functions(const std::vector<console::TraceEvent>& trace) {
    std::vector<uint16_t> ax;
    for (const auto& e : trace) {
        if (e.kind == TraceKind::software_interrupt && e.offset == 0x10) {
            ax.push_back(e.registers.ah());
        }
    }
    return ax;
}

struct Detection {
    Adapter adapter;
    uint16_t base;
    uint8_t snow;
    std::vector<uint16_t> calls;  // AH of each video BIOS call, in order
};

class Detecting : public testing::TestWithParam<Detection> {};

TEST_P(Detecting, ScreenAndSnow) {
    const Detection d = GetParam();
    virtual_host::reset({.adapter = d.adapter});
    console::start_console();
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    screen::init_screen_output();
    console::set_trace(nullptr);
    EXPECT_EQ(screen::screen_base, d.base);
    EXPECT_EQ(screen::snow_check, d.snow);
    EXPECT_EQ(screen::write_target.segment, d.base);
    EXPECT_EQ(screen::write_target.offset, 0);
    EXPECT_EQ(screen::grow_delay, 200);
    EXPECT_EQ(bios_functions(trace), d.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, Detecting,
    testing::Values(Detection{Adapter::monochrome, 0xB000, 0, {0x0F}},
                    Detection{Adapter::vga, 0xB800, 0, {0x0F, 0x1C}},
                    Detection{Adapter::ega, 0xB800, 0, {0x0F, 0x1C, 0x12, 0x12}},
                    Detection{Adapter::cga, 0xB800, 1, {0x0F, 0x1C, 0x12, 0x12}}));

TEST(Detecting, ThirdTestKeepsRegisters) {
    virtual_host::reset({.adapter = Adapter::cga});
    console::start_console();
    console::registers().cx = 0x5555;
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    EXPECT_FALSE(screen::detect_ega_or_vga());
    console::set_trace(nullptr);
    std::vector<console::Registers> calls;
    for (const auto& e : trace) {
        if (e.kind == TraceKind::software_interrupt) {
            calls.push_back(e.registers);
        }
    }
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].cx, 0x0007) << "CX of the first test is still there";
    EXPECT_EQ(calls[1].bl(), 0x32);
    EXPECT_EQ(calls[2].bl(), 0x10);
    EXPECT_EQ(calls[2].cx, 0xFFFF);
}

TEST(Attributes, MakeAttributeClipsNothing) {
    EXPECT_EQ(screen::make_attribute(15, 1), 0x1F);
    EXPECT_EQ(screen::make_attribute(7, 0), 0x07);
    EXPECT_EQ(screen::make_attribute(14, 9), 0x9E);
    EXPECT_EQ(screen::make_attribute(15, 7), 0x7F);
    EXPECT_EQ(screen::make_attribute(0x12, 0), 0x12)
        << "a foreground above 15 falls into the background";
}

// A machine with the writers initialised; CGA turns snow checking on.
void start(Adapter adapter = Adapter::vga) {
    virtual_host::reset({.adapter = adapter});
    console::start_console();
    screen::init_screen_output();
}

TEST(Writers, WrapPast80CutAt80) {
    start();
    screen::put_text(80, 5, 0x1F, "ab");
    EXPECT_EQ(virtual_host::char_at(80, 5), 'a');
    EXPECT_EQ(virtual_host::char_at(1, 6), 'b');
    EXPECT_EQ(virtual_host::attribute_at(1, 6), 0x1F);

    const std::string hundred(100, 'x');
    screen::write_at(1, 10, 14, 1, hundred);
    EXPECT_EQ(virtual_host::row_text(10), std::string(80, 'x'));
    EXPECT_EQ(virtual_host::char_at(1, 11), ' ') << "the 20 characters past 80 are not written";
}

TEST(Writers, Centring) {
    struct Case {
        std::string text;
        int left, right;  // 0, 0: write_centered
        int first_column;
    };
    const Case cases[] = {
        {"H E L P", 0, 0, 37},
        {"ab", 0, 0, 39},
        {std::string(41, 'y'), 0, 0, 20},
        {std::string(80, 'z'), 0, 0, 1},  // would start at column 0
        {std::string(90, 'w'), 0, 0, 1},
        {"ab", 1, 80, 40},
        {"abcdefgh", 10, 14, 10},  // wider than the gap: from left, uncut
        {"abc", 10, 20, 14},
    };
    for (const Case& c : cases) {
        start();
        if (c.left == 0) {
            screen::write_centered(3, 15, 1, c.text);
        } else {
            screen::write_centered_between(c.left, c.right, 3, 15, 1, c.text);
        }
        const std::string row = virtual_host::row_text(3);
        const std::size_t shown = std::min<std::size_t>(c.text.size(), 80);
        EXPECT_EQ(row.find_first_not_of(' ') + 1, static_cast<std::size_t>(c.first_column))
            << c.text;
        EXPECT_EQ(row.substr(c.first_column - 1, shown), c.text.substr(0, shown)) << c.text;
    }
}

TEST(Writers, EmptyChangesNothing) {
    start();
    const std::string before = virtual_host::screen_text();
    const uint64_t writes = console::video_write_count();
    screen::write_at(5, 5, 15, 1, "");
    screen::write_centered(5, 15, 1, "");
    screen::put_chars(5, 5, "");
    screen::put_attribute(5, 5, 0x4E, 0);
    EXPECT_EQ(console::video_write_count(), writes);
    EXPECT_EQ(virtual_host::screen_text(), before);
}

class CellWriters : public testing::TestWithParam<Adapter> {};

TEST_P(CellWriters, OwnBytesOnly) {
    start(GetParam());
    screen::put_text(1, 2, 0x1F, "abcd");
    screen::put_chars(2, 2, "XY");
    EXPECT_EQ(virtual_host::row_text(2).substr(0, 4), "aXYd");
    EXPECT_EQ(virtual_host::attribute_at(2, 2), 0x1F);
    screen::put_attribute(3, 2, 0x4E, 2);
    EXPECT_EQ(virtual_host::row_text(2).substr(0, 4), "aXYd");
    EXPECT_EQ(virtual_host::attribute_at(2, 2), 0x1F);
    EXPECT_EQ(virtual_host::attribute_at(3, 2), 0x4E);
    EXPECT_EQ(virtual_host::attribute_at(4, 2), 0x4E);
    EXPECT_EQ(virtual_host::attribute_at(5, 2), 0x07);
}

INSTANTIATE_TEST_SUITE_P(Snow, CellWriters, testing::Values(Adapter::vga, Adapter::cga));

// How many status reads the retrace wait makes on these answers of the port:
// done at once in vertical retrace (bit 3); otherwise it waits out a retrace
// under way (bit 0), stopping should bit 3 come up, then reads until bit 0
// comes back, without looking at bit 3: the start of the next retrace.
std::size_t reads_of_the_wait(const std::vector<uint8_t>& status) {
    const std::size_t more = status.size() + 1;  // the wait had not ended yet
    std::size_t i = 0;
    if (status.empty()) {
        return more;
    }
    if (status[0] & 0x08) {
        return 1;
    }
    while (status[i] & 0x01) {
        if (++i == status.size()) {
            return more;
        }
        if (status[i] & 0x08) {
            return i + 1;
        }
    }
    do {
        if (++i == status.size()) {
            return more;
        }
    } while (!(status[i] & 0x01));
    return i + 1;
}

// Each store: interrupts off, the status reads of one retrace wait, the store
// right after the wait's last read, interrupts on; nothing between cells.
void expect_each_store_guarded(const std::vector<console::TraceEvent>& trace, int stores) {
    int seen = 0;
    bool waiting = false;
    std::vector<uint8_t> status;
    for (const auto& e : trace) {
        switch (e.kind) {
            case TraceKind::interrupts_off:
                EXPECT_FALSE(waiting);
                waiting = true;
                status.clear();
                break;
            case TraceKind::port_read:
                EXPECT_TRUE(waiting);
                EXPECT_FALSE(e.interrupts_on);
                EXPECT_EQ(e.offset, 0x3DA);
                status.push_back(static_cast<uint8_t>(e.value));
                break;
            case TraceKind::video_write:
                EXPECT_TRUE(waiting) << "store without a retrace wait";
                EXPECT_FALSE(e.interrupts_on);
                EXPECT_EQ(status.size(), reads_of_the_wait(status))
                    << "store " << seen + 1 << " after " << status.size() << " status reads";
                status.clear();  // a second store under the same wait has none
                ++seen;
                break;
            case TraceKind::interrupts_on:
                EXPECT_TRUE(waiting);
                waiting = false;
                break;
            default:
                break;
        }
    }
    EXPECT_FALSE(waiting);
    EXPECT_EQ(seen, stores);
}

TEST(Snow, StoresWaitForRetrace) {
    start(Adapter::cga);
    ASSERT_EQ(screen::snow_check, 1);
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    screen::put_text(1, 1, 0x1F, "abc");
    screen::put_chars(1, 1, "de");
    screen::put_attribute(1, 1, 0x70, 4);
    // Enough cells for the port to pass through every phase of its retraces.
    screen::put_text(1, 2, 0x1F, std::string(80, 'x'));
    console::set_trace(nullptr);
    expect_each_store_guarded(trace, 3 + 2 + 4 + 80);

    start(Adapter::vga);
    console::set_trace(&trace);
    trace.clear();
    screen::put_text(1, 1, 0x1F, "abc");
    console::set_trace(nullptr);
    for (const auto& e : trace) {
        EXPECT_EQ(e.kind, TraceKind::video_write) << "no retrace wait without snow checking";
    }
}

TEST(Snow, OnlyOneChecksAttributes) {
    start(Adapter::cga);
    screen::snow_check = 3;  // bit 0 set, but not exactly 1
    std::vector<console::TraceEvent> trace;
    console::set_trace(&trace);
    screen::put_attribute(1, 1, 0x70, 2);
    console::set_trace(nullptr);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].kind, TraceKind::video_write);
    console::set_trace(&trace);
    trace.clear();
    screen::put_chars(1, 1, "ab");
    console::set_trace(nullptr);
    expect_each_store_guarded(trace, 2);
}

}  // namespace
