// The PC's own pixels on a terminal that shows pictures (--pixels): the
// screen as the program's renderer draws it, sent as pictures of the cells
// that changed, scaled to the terminal's cells, through the kitty graphics
// protocol or sixel, whichever the terminal said it takes (kitty first).
//
// The host draws no pixels itself: it is handed the drawing (DrawPc) when it
// starts, the picture room's (host/picture/machine.h) or a test's, the PC's
// palette indices a pixel. Where the terminal takes neither, did not answer,
// or did not say how large its cells are, or said a size no terminal's cell
// has (pixels::is_terminal_cell: then or later), the PC is shown in text as
// ever and one line at the end says why. While the terminal is too small for the picture
// (sixel needs a row below it too: an image on the last row scrolls the
// screen) the text frames show the size notice; the pictures come back whole
// once it fits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/picture/machine.h"
#include "host/pixels/frames.h"

namespace terminal {

// Draws the machine's visible screen as it shows at now_us (the host's
// clock). False when it cannot.
using DrawPc = bool (*)(int64_t now_us, picture::PcPicture& pc);

enum class PictureProtocol : uint8_t { none, kitty, sixel };

// A picture the kitty terminal keeps, to be placed again wherever the same
// cells show again.
struct KeptPicture {
    uint32_t id = 0;
    int columns = 0, rows = 0;
    std::vector<uint32_t> looks;
    uint64_t used = 0;  // the frame it was last placed in
    int64_t pixel_count = 0;
};

// One placement of a kept picture on the terminal's screen.
struct Placed {
    uint32_t id = 0, placement = 0;
    pixels::CellRect cells;  // in the PC's cells
};

struct Pictures {
    DrawPc draw = nullptr;                             // set: the pictures were asked for
    bool decided = false;                              // the terminal's answers have come
    PictureProtocol offered = PictureProtocol::none;   // what the terminal said it takes
    PictureProtocol protocol = PictureProtocol::none;  // what the pictures go by
    pixels::CellSize terminal_cell;                    // the terminal's cell in pixels
    pixels::CellSize refused_cell;  // a size said that is no terminal's cell: text since
    bool undrawable = false;        // the drawing failed: text since
    bool shown = false;             // the last frame was pictures
    std::vector<uint32_t> shown_looks;
    int shown_columns = 0, shown_rows = 0;  // the terminal's size for them
    picture::PcPicture pc;
    uint64_t frame = 0;
    uint32_t next_id = 1;
    std::vector<KeptPicture> kept;
    std::vector<Placed> placed;
    int64_t kept_pixels = 0;
};

// Takes the terminal's answers once they are complete: the protocol, the
// cell size (its answer, else the window's pixels from TIOCGWINSZ), and the
// leave bytes that clear the pictures. A sixel terminal of the PC's rows
// exactly is asked for one more.
void decide_pictures();

// A cell size the terminal said later (asked again after a resize): true
// when it is new, and the next frame is sent whole at that size.
bool note_cell_size();

// The frame as pictures, when they are shown: true when it was (or nothing
// needed sending); false leaves the frame to the text writer. force sends
// the whole screen again.
bool present_pictures(bool force);

// The pictures taken off the screen for a text frame drawn whole in their
// place (the host's notice on the bottom row); the next frame sends them
// whole again. Nothing where none are shown.
void set_pictures_aside();

// When the pictures next change by themselves (a blink): host::forever when
// they do not.
int64_t pictures_deadline();

// The one line that says why the PC was shown in text after all; empty when
// it was shown in pictures or they were not asked for.
std::string pictures_note();

}  // namespace terminal
