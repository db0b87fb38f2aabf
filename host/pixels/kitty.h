// The kitty graphics protocol: pictures as APC escape codes (ESC _ G keys ;
// payload ESC \) that kitty, WezTerm, Konsole and others show at the cursor.
// Pure.
//
// The payload is the picture's pixels as RGB (f=24) or its palette expanded
// to RGBA (f=32), zlib-compressed where asked (o=z), or the picture as a PNG
// of its palette, four bits a pixel (f=100: the terminal reads the size
// from it, and it is compressed already), in base64, sent in
// chunks of 4096 bytes: every chunk but the last says m=1, the last m=0, and
// only the first carries the other keys. A picture is transmitted and placed
// at once (a=T), or transmitted under an id (a=t) and placed by that id again
// and again (a=p). Placements keep the cursor where it is (C=1), so that no
// picture at the screen's foot scrolls it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/pixels/picture.h"

namespace pixels {

constexpr size_t kitty_chunk_bytes = 4096;

enum class KittyAction : uint8_t {
    transmit_and_place,  // a=T
    transmit,            // a=t: kept by the terminal under the id, not shown
    query,               // a=q: the terminal answers whether it would take it
};

enum class KittyFormat : uint8_t { rgb, rgba, png };

struct KittyImage {
    KittyAction action = KittyAction::transmit_and_place;
    KittyFormat format = KittyFormat::rgb;
    bool compress = false;   // o=z (not for a PNG)
    uint32_t id = 0;         // i=; 0 leaves it out (the terminal picks none)
    uint32_t placement = 0;  // p= of its placement (a=T); 0 leaves it out
    // z= of its placement: of two that overlap the higher is drawn on top
    // (with equal ones the picture of the higher id); 0 leaves it out.
    int32_t z = 0;
    bool cursor_stays = true;  // C=1 (placements only)
    int quiet = 2;             // q=: 0 every answer, 1 errors only, 2 none
};

// The escape codes that transmit (and perhaps place) the picture.
std::string encode_kitty(const Picture& picture, const KittyImage& image);

// Places the picture kept under `id` again at the cursor (a=p), as
// placement `placement` of it at height z (0: neither named), the cursor
// left where it is.
std::string place_kitty(uint32_t id, uint32_t placement = 0, int32_t z = 0, int quiet = 2);

// Deletes one placement of a picture, keeping the picture to be placed again
// (a=d, d=i), or the picture with every placement of it (d=I).
std::string delete_kitty_placement(uint32_t id, uint32_t placement, int quiet = 2);
std::string delete_kitty_image(uint32_t id, int quiet = 2);

// Deletes every picture the terminal shows and frees what it keeps of them
// (a=d, d=A).
std::string delete_all_kitty(int quiet = 2);

// The question whether the terminal takes the protocol: a one-pixel picture
// to check and not keep (a=q, id 31). A terminal that takes it answers
// ESC _ G i=31;OK ESC \ (and one that does not, nothing or an error).
std::string kitty_query();
constexpr uint32_t kitty_query_id = 31;

// Whether an APC reply (its text between ESC _ and ST) is the query's OK.
bool is_kitty_query_ok(std::string_view reply);

// The picture as a PNG: its palette (at most 16 colours), four bits a
// pixel, each row unfiltered, deflated at zlib's fastest. Empty for a
// picture without pixels or palette.
std::string palette_png(const Picture& picture);

// Base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

}  // namespace pixels
