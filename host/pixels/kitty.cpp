#include "host/pixels/kitty.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace pixels {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string raw_pixels(const Picture& picture, KittyFormat format) {
    const size_t channels = format == KittyFormat::rgb ? 3 : 4;
    // Each palette entry's bytes once; an index outside the palette is black.
    std::array<std::array<char, 4>, 256> bytes{};
    for (size_t i = 0; i < picture.palette.size() && i < bytes.size(); ++i) {
        const uint32_t rgb = picture.palette[i];
        bytes[i] = {static_cast<char>((rgb >> 16) & 0xFF), static_cast<char>((rgb >> 8) & 0xFF),
                    static_cast<char>(rgb & 0xFF), static_cast<char>(0xFF)};
    }
    for (size_t i = picture.palette.size(); i < bytes.size(); ++i) {
        bytes[i][3] = static_cast<char>(0xFF);
    }
    std::string out(picture.indices.size() * channels, '\0');
    char* at = out.data();
    for (const uint8_t index : picture.indices) {
        std::memcpy(at, bytes[index].data(), channels);
        at += channels;
    }
    return out;
}

std::string deflated(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_SPEED) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

void append_u32(std::string& out, uint32_t v) {
    out += static_cast<char>((v >> 24) & 0xFF);
    out += static_cast<char>((v >> 16) & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// One PNG chunk: its length, type, data and the CRC of type and data.
void append_chunk(std::string& out, const char* type, std::string_view data) {
    append_u32(out, static_cast<uint32_t>(data.size()));
    const size_t from = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + from),
                            static_cast<uInt>(out.size() - from));
    append_u32(out, static_cast<uint32_t>(crc));
}

const char* format_key(KittyFormat format) {
    switch (format) {
        case KittyFormat::rgba:
            return ",f=32";
        case KittyFormat::png:
            return ",f=100";
        case KittyFormat::rgb:
            break;
    }
    return ",f=24";
}

char action_key(KittyAction action) {
    switch (action) {
        case KittyAction::transmit:
            return 't';
        case KittyAction::query:
            return 'q';
        case KittyAction::transmit_and_place:
            break;
    }
    return 'T';
}

}  // namespace

std::string base64(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* at = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        *at++ = alphabet[(v >> 18) & 63];
        *at++ = alphabet[(v >> 12) & 63];
        *at++ = alphabet[(v >> 6) & 63];
        *at++ = alphabet[v & 63];
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (left == 2) {
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        }
        *at++ = alphabet[(v >> 18) & 63];
        *at++ = alphabet[(v >> 12) & 63];
        if (left == 2) {
            *at = alphabet[(v >> 6) & 63];
        }
    }
    return out;
}

std::string palette_png(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0 || picture.palette.empty() ||
        picture.palette.size() > max_colours ||
        picture.indices.size() !=
            static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        return {};
    }
    const auto width = static_cast<size_t>(picture.width);
    const size_t row_bytes = 1 + (width + 1) / 2;  // the filter type (none), then the pixels
    std::string rows(row_bytes * static_cast<size_t>(picture.height), '\0');
    const uint8_t* index = picture.indices.data();
    for (size_t row = 0; row < static_cast<size_t>(picture.height); ++row) {
        auto* out = reinterpret_cast<uint8_t*>(rows.data() + row * row_bytes + 1);
        size_t x = 0;
        for (; x + 2 <= width; x += 2, index += 2) {
            *out++ = static_cast<uint8_t>((index[0] & 15) << 4 | (index[1] & 15));
        }
        if (x < width) {
            *out = static_cast<uint8_t>((*index++ & 15) << 4);
        }
    }
    std::string header;
    append_u32(header, static_cast<uint32_t>(picture.width));
    append_u32(header, static_cast<uint32_t>(picture.height));
    header += std::string("\x04\x03\x00\x00\x00", 5);  // 4 bits, palette, deflate, no interlace
    std::string palette;
    for (const uint32_t rgb : picture.palette) {
        palette += static_cast<char>((rgb >> 16) & 0xFF);
        palette += static_cast<char>((rgb >> 8) & 0xFF);
        palette += static_cast<char>(rgb & 0xFF);
    }
    const std::string data = deflated(rows);
    if (data.empty()) {
        return {};
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    append_chunk(png, "IHDR", header);
    append_chunk(png, "PLTE", palette);
    append_chunk(png, "IDAT", data);
    append_chunk(png, "IEND", {});
    return png;
}

std::string encode_kitty(const Picture& picture, const KittyImage& image) {
    const bool png = image.format == KittyFormat::png;
    std::string keys = "a=";
    keys += action_key(image.action);
    keys += format_key(image.format);
    if (!png) {
        keys += ",s=" + std::to_string(picture.width) + ",v=" + std::to_string(picture.height);
    }
    if (image.action == KittyAction::query) {
        keys += ",t=d";
    }
    if (image.compress && !png) {
        keys += ",o=z";
    }
    if (image.id != 0) {
        keys += ",i=" + std::to_string(image.id);
    }
    if (image.action == KittyAction::transmit_and_place && image.placement != 0) {
        keys += ",p=" + std::to_string(image.placement);
    }
    if (image.action == KittyAction::transmit_and_place && image.z != 0) {
        keys += ",z=" + std::to_string(image.z);
    }
    if (image.action == KittyAction::transmit_and_place && image.cursor_stays) {
        keys += ",C=1";
    }
    if (image.quiet != 0) {
        keys += ",q=" + std::to_string(image.quiet);
    }
    std::string data;
    if (png) {
        data = palette_png(picture);
    } else {
        data = raw_pixels(picture, image.format);
        if (image.compress) {
            data = deflated(data);
        }
    }
    const std::string payload = base64(data);
    if (payload.size() <= kitty_chunk_bytes) {
        return "\x1b_G" + keys + ";" + payload + "\x1b\\";
    }
    std::string out;
    out.reserve(payload.size() + payload.size() / kitty_chunk_bytes * 16 + keys.size() + 16);
    for (size_t at = 0; at < payload.size(); at += kitty_chunk_bytes) {
        const bool last = at + kitty_chunk_bytes >= payload.size();
        out += "\x1b_G";
        if (at == 0) {
            out += keys + ",";
        }
        out += last ? "m=0;" : "m=1;";
        out.append(payload, at, kitty_chunk_bytes);
        out += "\x1b\\";
    }
    return out;
}

std::string place_kitty(uint32_t id, uint32_t placement, int32_t z, int quiet) {
    std::string keys = "a=p,i=" + std::to_string(id);
    if (placement != 0) {
        keys += ",p=" + std::to_string(placement);
    }
    if (z != 0) {
        keys += ",z=" + std::to_string(z);
    }
    keys += ",C=1";
    if (quiet != 0) {
        keys += ",q=" + std::to_string(quiet);
    }
    return "\x1b_G" + keys + "\x1b\\";
}

std::string delete_kitty_placement(uint32_t id, uint32_t placement, int quiet) {
    std::string keys = "a=d,d=i,i=" + std::to_string(id) + ",p=" + std::to_string(placement);
    if (quiet != 0) {
        keys += ",q=" + std::to_string(quiet);
    }
    return "\x1b_G" + keys + "\x1b\\";
}

std::string delete_kitty_image(uint32_t id, int quiet) {
    std::string keys = "a=d,d=I,i=" + std::to_string(id);
    if (quiet != 0) {
        keys += ",q=" + std::to_string(quiet);
    }
    return "\x1b_G" + keys + "\x1b\\";
}

std::string delete_all_kitty(int quiet) {
    std::string keys = "a=d,d=A";
    if (quiet != 0) {
        keys += ",q=" + std::to_string(quiet);
    }
    return "\x1b_G" + keys + "\x1b\\";
}

std::string kitty_query() {
    // The protocol's own probe: one black RGB pixel, sent direct, under id 31.
    Picture black;
    black.width = black.height = 1;
    black.indices = {0};
    black.palette = {0x000000};
    KittyImage image;
    image.action = KittyAction::query;
    image.id = kitty_query_id;
    image.quiet = 0;
    return encode_kitty(black, image);
}

bool is_kitty_query_ok(std::string_view reply) {
    if (!reply.starts_with('G')) {
        return false;
    }
    const size_t semicolon = reply.find(';');
    if (semicolon == std::string_view::npos || reply.substr(semicolon + 1) != "OK") {
        return false;
    }
    const std::string_view keys = reply.substr(1, semicolon - 1);
    // The id asked with, among the keys (kitty sends only i=31).
    size_t at = 0;
    while (at <= keys.size()) {
        size_t end = keys.find(',', at);
        if (end == std::string_view::npos) {
            end = keys.size();
        }
        if (keys.substr(at, end - at) == "i=" + std::to_string(kitty_query_id)) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace pixels
