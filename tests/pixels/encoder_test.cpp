// The sixel and kitty encoders against their protocols' own examples, and
// the sixel images decoded again by libsixel's sixel2png.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/pixels/kitty.h"
#include "host/pixels/picture.h"
#include "host/pixels/sixel.h"

namespace {

using pixels::Picture;

// A picture drawn as rows of palette digits ('0' to '9', then 'a' to 'f').
Picture drawn(const std::vector<std::string>& rows, std::vector<uint32_t> palette) {
    Picture p;
    p.height = static_cast<int>(rows.size());
    p.width = static_cast<int>(rows[0].size());
    for (const std::string& row : rows) {
        for (const char c : row) {
            p.indices.push_back(static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10));
        }
    }
    p.palette = std::move(palette);
    return p;
}

// ---- sixel ----------------------------------------------------------------

// The sixel format's own example: "HI" in green on yellow, 14 x 7, with
// black, yellow and green in registers 0 to 2. Its text is
//   #0;2;0;0;0#1;2;100;100;0#2;2;0;100;0#1~~@@vv@@~~@@~~$#2??}}GG}}??}}??-#1!14@
// ours is the same but for the raster attributes in front and the empty
// sixels at the end of green's line, which draw nothing and are left out.
TEST(Sixel, TheFormatsOwnExample) {
    const Picture hi =
        drawn({"11111111111111", "11221122112211", "11221122112211", "11222222112211",
               "11221122112211", "11221122112211", "11111111111111"},
              {0x000000, 0xFFFF00, 0x00FF00});
    EXPECT_EQ(pixels::encode_sixel(hi),
              "\x1bP0;1;0q\"1;1;14;7#0;2;0;0;0#1;2;100;100;0#2;2;0;100;0"
              "#1~~@@vv@@~~@@~~$#2??}}GG}}??}}-#1!14@\x1b\\");
}

// What follows the palette of a black and white picture, before the ST.
std::string body(const Picture& p) {
    const std::string s = pixels::encode_sixel(p);
    const std::string head = "\x1bP0;1;0q\"1;1;" + std::to_string(p.width) + ";" +
                             std::to_string(p.height) + "#0;2;0;0;0#1;2;100;100;100";
    EXPECT_EQ(s.substr(0, head.size()), head);
    EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
    return s.substr(head.size(), s.size() - 2 - head.size());
}

TEST(Sixel, RunsBandsAndColours) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        const char* body;
    };
    const std::vector<Case> cases = {
        {"three alike are written out, four repeated",
         {"0001111"},
         "#0@@@$#1??"
         "?!4@"},
        {"a colour absent from a band draws nothing there",
         {"0", "0", "0", "0", "0", "0", "1"},
         "#0~-#1@"},
        {"bands of six rows, the top one in the lowest bit",
         {"0", "1", "0", "1", "0", "1"},
         "#0T$#1i"},
        {"a colour's empty end is left out", {"1000"}, "#0?@@@$#1@"},
        {"a run at the end counts to the edge", {"00000", "11111"}, "#0!5@$#1!5A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body(drawn(c.rows, {0x000000, 0xFFFFFF})), c.body) << c.what;
    }
}

TEST(Sixel, RegistersInPercent) {
    // The PC's 0x55 and 0xAA are a third and two thirds.
    EXPECT_EQ(pixels::channel_percent(0x55), 33);
    EXPECT_EQ(pixels::channel_percent(0xAA), 67);
    EXPECT_EQ(pixels::channel_percent(0xFF), 100);
    const Picture p = drawn({"0"}, {0xAA5500});
    EXPECT_NE(pixels::encode_sixel(p).find("#0;2;67;33;0"), std::string::npos);
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Decoded by libsixel's sixel2png, then by libpng: nothing of ours.
bool decode_with_libsixel(const std::string& sixel, Decoded& out) {
    char dir[] = "/tmp/tarnwell-sixel-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return false;
    }
    const std::string in = std::string(dir) + "/in.six", png = std::string(dir) + "/out.png";
    std::ofstream(in, std::ios::binary) << sixel;
    const std::string command = "sixel2png -i " + in + " -o " + png + " 2>&1";
    const bool ran = std::system(command.c_str()) == 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool read = ran && png_image_begin_read_from_file(&image, png.c_str()) != 0;
    if (read) {
        image.format = PNG_FORMAT_RGB;
        out.width = static_cast<int>(image.width);
        out.height = static_cast<int>(image.height);
        out.rgb.resize(PNG_IMAGE_SIZE(image));
        read = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    }
    std::remove(in.c_str());
    std::remove(png.c_str());
    rmdir(dir);
    return read;
}

// What a terminal makes of a palette entry: its percentages back in 0 to 255.
uint32_t as_registered(uint32_t rgb) {
    const auto back = [](uint32_t channel) {
        return static_cast<uint32_t>(
            pixels::percent_channel(pixels::channel_percent(static_cast<int>(channel))));
    };
    return back((rgb >> 16) & 0xFF) << 16 | back((rgb >> 8) & 0xFF) << 8 | back(rgb & 0xFF);
}

TEST(Sixel, DecodedByLibsixelPixelForPixel) {
    const std::vector<uint32_t> pc = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    std::mt19937 random(27);
    struct Shape {
        int width, height, colours;
        bool runs;
    };
    // Sizes off the bands' six rows, one colour to all sixteen, noise and runs.
    for (const Shape shape : {Shape{1, 1, 1, false}, Shape{37, 23, 16, false},
                              Shape{90, 48, 16, true}, Shape{9, 13, 3, true}}) {
        Picture p;
        p.width = shape.width;
        p.height = shape.height;
        p.palette.assign(pc.begin(), pc.begin() + shape.colours);
        uint8_t colour = 0;
        for (int i = 0; i < p.width * p.height; ++i) {
            if (!shape.runs || random() % 7 == 0) {
                colour = static_cast<uint8_t>(random() % static_cast<unsigned>(shape.colours));
            }
            p.indices.push_back(colour);
        }
        Decoded d;
        ASSERT_TRUE(decode_with_libsixel(pixels::encode_sixel(p), d)) << shape.width;
        ASSERT_EQ(d.width, p.width);
        ASSERT_EQ(d.height, p.height);
        int wrong = 0;
        for (size_t i = 0; i < p.indices.size(); ++i) {
            const uint32_t got = static_cast<uint32_t>(d.rgb[i * 3] << 16 | d.rgb[i * 3 + 1] << 8 |
                                                       d.rgb[i * 3 + 2]);
            wrong += got != as_registered(p.palette[p.indices[i]]);
        }
        EXPECT_EQ(wrong, 0) << shape.width << " x " << shape.height;
    }
}

// ---- the palette picture --------------------------------------------------

TEST(PalettePicture, OrderMetAtMostSixteen) {
    std::vector<uint32_t> rgb = {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF,
                                 0x00FF00, 0x00FF00, 0xFF0000, 0x123456};
    Picture p;
    ASSERT_TRUE(pixels::palette_picture(rgb, 4, 1, 0, 3, 2, p));
    EXPECT_EQ(p.palette, (std::vector<uint32_t>{0x00FF00, 0xFF0000, 0x0000FF, 0x123456}));
    EXPECT_EQ(p.indices, (std::vector<uint8_t>{0, 1, 2, 0, 1, 3}));
    EXPECT_FALSE(pixels::palette_picture(rgb, 4, 2, 0, 3, 1, p)) << "past the right edge";
    EXPECT_FALSE(pixels::palette_picture(rgb, 4, 0, 1, 4, 2, p)) << "past the foot";
    std::vector<uint32_t> seventeen(17);
    for (uint32_t i = 0; i < 17; ++i) {
        seventeen[i] = i;
    }
    EXPECT_FALSE(pixels::palette_picture(seventeen, 17, 0, 0, 17, 1, p));
    EXPECT_TRUE(pixels::palette_picture(seventeen, 17, 1, 0, 16, 1, p));
}

// ---- kitty ----------------------------------------------------------------

// One escape code: its keys, and its payload.
struct Code {
    std::map<std::string, std::string> keys;
    std::string payload;
};

std::vector<Code> codes_of(const std::string& s) {
    std::vector<Code> codes;
    size_t at = 0;
    while (at < s.size()) {
        EXPECT_EQ(s.compare(at, 3, "\x1b_G"), 0) << "at " << at;
        const size_t end = s.find("\x1b\\", at);
        const std::string inside = s.substr(at + 3, end - at - 3);
        const size_t semicolon = inside.find(';');
        const std::string keys = inside.substr(0, semicolon);
        Code code;
        if (semicolon != std::string::npos) {
            code.payload = inside.substr(semicolon + 1);
        }
        size_t k = 0;
        while (k < keys.size()) {
            size_t comma = keys.find(',', k);
            comma = comma == std::string::npos ? keys.size() : comma;
            const std::string kv = keys.substr(k, comma - k);
            code.keys[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
            k = comma + 1;
        }
        codes.push_back(code);
        at = end + 2;
    }
    return codes;
}

std::string from_base64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int have = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        bits = bits << 6 | static_cast<uint32_t>(alphabet.find(c));
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return out;
}

TEST(Kitty, Base64AsRfc4648Has) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(pixels::base64(bytes), text) << bytes;
    }
}

TEST(Kitty, TheProtocolsOwnQuery) {
    // Its text: <ESC>_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA<ESC>\ .
    const std::vector<Code> codes = codes_of(pixels::kitty_query());
    ASSERT_EQ(codes.size(), 1U);
    EXPECT_EQ(codes[0].keys,
              (std::map<std::string, std::string>{
                  {"i", "31"}, {"s", "1"}, {"v", "1"}, {"a", "q"}, {"t", "d"}, {"f", "24"}}));
    EXPECT_EQ(codes[0].payload, "AAAA");
    EXPECT_TRUE(pixels::is_kitty_query_ok("Gi=31;OK"));
    EXPECT_FALSE(pixels::is_kitty_query_ok("Gi=31;EINVAL:unknown"));
    EXPECT_FALSE(pixels::is_kitty_query_ok("Gi=30;OK"));
    EXPECT_FALSE(pixels::is_kitty_query_ok("Gi=310;OK"));
    EXPECT_FALSE(pixels::is_kitty_query_ok("i=31;OK"));
}

TEST(Kitty, SmallPictureInOneCode) {
    // <ESC>_Gf=24,s=10,v=20;<payload><ESC>\ with a=T, C=1 and q=2 beside.
    Picture p = drawn(std::vector<std::string>(20, std::string(10, '1')), {0x000000, 0x123456});
    p.indices[0] = 0;
    const std::vector<Code> codes = codes_of(pixels::encode_kitty(p, {}));
    ASSERT_EQ(codes.size(), 1U);
    EXPECT_EQ(codes[0].keys,
              (std::map<std::string, std::string>{
                  {"a", "T"}, {"f", "24"}, {"s", "10"}, {"v", "20"}, {"C", "1"}, {"q", "2"}}));
    std::string rgb = std::string(3, '\0');
    for (int i = 1; i < 200; ++i) {
        rgb += "\x12\x34\x56";
    }
    EXPECT_EQ(from_base64(codes[0].payload), rgb);
}

TEST(Kitty, ChunkedAt4096) {
    // 100 x 30 RGB is 9,000 bytes, 12,000 in base64: the protocol's example
    // of three chunks, only the first with the keys, m=1, m=1, m=0.
    Picture p;
    p.width = 100;
    p.height = 30;
    p.palette = {0x010203, 0xFFEEDD, 0x808080};
    for (int i = 0; i < 3000; ++i) {
        p.indices.push_back(static_cast<uint8_t>(i % 3));
    }
    pixels::KittyImage image;
    image.quiet = 0;
    const std::vector<Code> codes = codes_of(pixels::encode_kitty(p, image));
    ASSERT_EQ(codes.size(), 3U);
    EXPECT_EQ(codes[0].keys.at("s"), "100");
    EXPECT_EQ(codes[0].keys.at("v"), "30");
    EXPECT_EQ(codes[0].keys.at("m"), "1");
    EXPECT_EQ(codes[1].keys, (std::map<std::string, std::string>{{"m", "1"}}));
    EXPECT_EQ(codes[2].keys, (std::map<std::string, std::string>{{"m", "0"}}));
    EXPECT_EQ(codes[0].payload.size(), 4096U);
    EXPECT_EQ(codes[1].payload.size(), 4096U);
    EXPECT_EQ(codes[2].payload.size(), 12000U - 8192U);
    const std::string rgb = from_base64(codes[0].payload + codes[1].payload + codes[2].payload);
    ASSERT_EQ(rgb.size(), 9000U);
    EXPECT_EQ(rgb.substr(0, 9), "\x01\x02\x03\xFF\xEE\xDD\x80\x80\x80");
    EXPECT_EQ(rgb.substr(8991), "\x01\x02\x03\xFF\xEE\xDD\x80\x80\x80");
}

// Payloads at and about whole multiples of the chunk (an RGB pixel is four
// characters of base64): one code up to 4096 bytes, beyond that chunks of
// 4096 with the last, however short or full, the one that says m=0.
TEST(Kitty, LastChunkSaysSoAtEveryLength) {
    struct Case {
        int width, height;
        size_t codes;
    };
    const Case cases[] = {
        {32, 32, 1},  // 4096: one code
        {41, 25, 2},  // 4100: a full chunk and 4 bytes
        {64, 32, 2},  // 8192: two full chunks
        {89, 23, 2},  // 8188
        {64, 48, 3},  // 12288: three full chunks
    };
    for (const Case& c : cases) {
        const size_t payload = 4U * static_cast<size_t>(c.width * c.height);
        SCOPED_TRACE(testing::Message() << payload << " bytes of payload");
        Picture p;
        p.width = c.width;
        p.height = c.height;
        p.palette = {0x102030, 0xF0E0D0};
        for (int i = 0; i < c.width * c.height; ++i) {
            p.indices.push_back(static_cast<uint8_t>(i % 7 == 0));
        }
        const std::vector<Code> codes = codes_of(pixels::encode_kitty(p, {}));
        ASSERT_EQ(codes.size(), c.codes);
        std::string joined;
        for (size_t i = 0; i < codes.size(); ++i) {
            joined += codes[i].payload;
            const bool last = i + 1 == codes.size();
            EXPECT_EQ(codes[i].payload.size(), last ? payload - i * 4096 : 4096U) << "code " << i;
            if (codes.size() == 1) {
                EXPECT_EQ(codes[i].keys.count("m"), 0U);
            } else if (i == 0) {
                EXPECT_EQ(codes[i].keys.at("m"), "1");
                EXPECT_EQ(codes[i].keys.at("s"), std::to_string(c.width));
            } else {
                EXPECT_EQ(codes[i].keys,
                          (std::map<std::string, std::string>{{"m", last ? "0" : "1"}}))
                    << "code " << i;
            }
        }
        const std::string rgb = from_base64(joined);
        ASSERT_EQ(rgb.size(), 3U * static_cast<size_t>(c.width * c.height));
        EXPECT_EQ(rgb.substr(rgb.size() - 3), (c.width * c.height - 1) % 7 == 0
                                                  ? std::string("\xF0\xE0\xD0")
                                                  : std::string("\x10\x20\x30"));
    }
}

// A picture as a PNG of its palette: read back by libpng, pixel for pixel,
// at an odd width (the last pixel of a row alone in its byte) and with all
// sixteen colours; the keys say PNG and leave the size to it.
TEST(Kitty, PaletteAsPngReadByLibpng) {
    Picture p;
    p.width = 37;
    p.height = 5;
    for (uint32_t i = 0; i < 16; ++i) {
        p.palette.push_back(0x010101 * (i * 17) ^ (i << 20));
    }
    for (int i = 0; i < p.width * p.height; ++i) {
        p.indices.push_back(static_cast<uint8_t>((i * 7 + i / p.width) % 16));
    }
    pixels::KittyImage image;
    image.format = pixels::KittyFormat::png;
    image.compress = true;
    image.id = 3;
    const std::vector<Code> codes = codes_of(pixels::encode_kitty(p, image));
    ASSERT_EQ(codes.size(), 1U);
    EXPECT_EQ(codes[0].keys, (std::map<std::string, std::string>{
                                 {"a", "T"}, {"f", "100"}, {"i", "3"}, {"C", "1"}, {"q", "2"}}));
    const std::string png = from_base64(codes[0].payload);
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&read, png.data(), png.size()), 0) << read.message;
    read.format = PNG_FORMAT_RGB;
    ASSERT_EQ(read.width, 37U);
    ASSERT_EQ(read.height, 5U);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(read));
    ASSERT_NE(png_image_finish_read(&read, nullptr, rgb.data(), 0, nullptr), 0) << read.message;
    for (size_t i = 0; i < p.indices.size(); ++i) {
        const uint32_t want = p.palette[p.indices[i]];
        const uint32_t got = static_cast<uint32_t>(rgb[i * 3]) << 16 |
                             static_cast<uint32_t>(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        ASSERT_EQ(got, want) << "pixel " << i;
    }
    EXPECT_EQ(pixels::palette_png(Picture{}), "") << "no pixels";
}

TEST(Kitty, KeptUnderAnIdPlacedAgain) {
    Picture p = drawn({"0110", "1001"}, {0xAA5500, 0x5555FF});
    pixels::KittyImage image;
    image.action = pixels::KittyAction::transmit;
    image.format = pixels::KittyFormat::rgba;
    image.compress = true;
    image.id = 7;
    const std::vector<Code> codes = codes_of(pixels::encode_kitty(p, image));
    ASSERT_EQ(codes.size(), 1U);
    EXPECT_EQ(
        codes[0].keys,
        (std::map<std::string, std::string>{
            {"a", "t"}, {"f", "32"}, {"s", "4"}, {"v", "2"}, {"o", "z"}, {"i", "7"}, {"q", "2"}}));
    const std::string deflated = from_base64(codes[0].payload);
    std::string rgba(32, '\0');
    uLongf size = 32;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rgba.data()), &size,
                         reinterpret_cast<const Bytef*>(deflated.data()), deflated.size()),
              Z_OK);
    ASSERT_EQ(size, 32U);
    const std::string a("\xAA\x55\x00\xFF", 4), b("\x55\x55\xFF\xFF", 4);
    EXPECT_EQ(rgba, a + b + b + a + b + a + a + b);
    const std::vector<Code> placed = codes_of(pixels::place_kitty(7));
    ASSERT_EQ(placed.size(), 1U);
    EXPECT_EQ(placed[0].keys,
              (std::map<std::string, std::string>{{"a", "p"}, {"i", "7"}, {"C", "1"}, {"q", "2"}}));
    EXPECT_EQ(codes_of(pixels::delete_all_kitty())[0].keys,
              (std::map<std::string, std::string>{{"a", "d"}, {"d", "A"}, {"q", "2"}}));
}

}  // namespace
