#include "console/machine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>

#include "console/services.h"

namespace console {

namespace {

// B000:0000 to B800:FFFF. The two segments overlap from B800:0000 = B000:8000.
constexpr std::size_t video_bytes = 0x18000;

struct KeyboardBuffer {
    struct Entry {
        uint8_t character = 0, scan_code = 0;
    };
    std::array<Entry, keyboard_capacity_keys> keys{};
    int head = 0;
    int count = 0;
    bool scan_code_next = false;  // the head key's 0 has been read: its scan code follows
};

struct Mouse {
    int x = 320, y = 100;  // pixels
    bool left = false, right = false;
    // A press the program has not yet seen in a state read: the button reads
    // as down until it has, so a click released before the next look (a
    // quick click, a touchpad tap) is still one press.
    bool unseen_left = false, unseen_right = false;
    std::array<uint16_t, 2> presses{};
    uint64_t changes = 0;
};

struct Machine {
    MachineSettings settings;
    std::array<uint8_t, video_bytes> video{};
    Registers registers;
    bool interrupts_on = true;
    uint32_t port_reads = 0;
    uint8_t mode = 3;
    uint8_t rows = 25;
    uint8_t cursor_column = 0, cursor_row = 0;
    uint8_t cursor_start = 6, cursor_end = 7;
    uint64_t video_writes = 0;
    std::vector<TraceEvent>* trace = nullptr;
    KeyboardBuffer keyboard;
    bool break_pending = false;
    Mouse mouse;
    // The heap: a byte budget, with every block owned here so that a reset
    // releases the previous run's slots and windows.
    int32_t heap_free = 0;
    std::map<void*, std::unique_ptr<uint8_t[]>> heap_blocks;
};

// Switched on by reset_machine, which main and the tests call first.
Machine machine;

std::size_t physical(FarAddress at) {
    const std::size_t base = at.segment == mono_segment ? 0 : 0x8000;
    return base + at.offset;
}

void trace(TraceKind kind, uint16_t offset = 0, uint16_t value = 0) {
    if (machine.trace) {
        machine.trace->push_back({kind, machine.interrupts_on, offset, machine.registers, value});
    }
}

int mouse_max_x() {
    return 639;
}
int mouse_max_y() {
    return machine.rows * 8 - 1;
}

void clamp_mouse() {
    machine.mouse.x = std::clamp(machine.mouse.x, 0, mouse_max_x());
    machine.mouse.y = std::clamp(machine.mouse.y, 0, mouse_max_y());
}

bool has_ega_bios() {
    return machine.settings.adapter == Adapter::vga || machine.settings.adapter == Adapter::ega;
}

// ---- The video BIOS, interrupt 10h: one function a service ------------------------

// 00h: set the video mode (AL, bit 7 ignored) at the current row count.
void set_mode_service(Registers& r) {
    set_video_mode(r.al() & 0x7F, machine.rows);
}

// 01h: set the cursor shape, start line CH, end line CL.
void set_cursor_shape_service(Registers& r) {
    machine.cursor_start = r.ch();
    machine.cursor_end = r.cl();
}

// 02h: set the cursor position of page BH to row DH, column DL. One display
// page is emulated; other pages' positions are not kept.
void set_cursor_position_service(Registers& r) {
    if (r.bh() == 0) {
        machine.cursor_row = r.dh();
        machine.cursor_column = r.dl();
    }
}

// 03h: read the cursor of page BH: row DH, column DL, shape CH, CL.
void read_cursor_service(Registers& r) {
    if (r.bh() == 0) {
        r.set_dh(machine.cursor_row);
        r.set_dl(machine.cursor_column);
    } else {
        r.dx = 0;
    }
    r.set_ch(machine.cursor_start);
    r.set_cl(machine.cursor_end);
}

// 0Fh: read the video mode: mode AL, columns AH, active page BH.
void read_mode_service(Registers& r) {
    r.set_al(machine.mode);
    r.set_ah(80);
    r.set_bh(0);
}

// 11h, AL = 30h: font information, DL = rows - 1, on adapters that have it.
void font_information_service(Registers& r) {
    if (has_ega_bios()) {
        r.set_dl(machine.rows - 1);
        r.cx = 16;
    }
}

// 12h, BL = 10h: EGA information, on the EGA and the VGA.
void ega_information_service(Registers& r) {
    if (has_ega_bios()) {
        r.set_bh(0);    // colour
        r.set_bl(3);    // 256 KiB
        r.cx = 0x0009;  // feature bits 0, switches 9
    }
}

// 12h, BL = 32h: video addressing, which only the VGA answers (AL = 12h).
void video_addressing_service(Registers& r) {
    if (machine.settings.adapter == Adapter::vga) {
        r.set_al(0x12);
    }
}

// 1Ch, AL = 00h: the size of the video state buffer, which only the VGA
// answers (AL = 1Ch).
void state_buffer_size_service(Registers& r) {
    if (machine.settings.adapter == Adapter::vga) {
        r.set_al(0x1C);
        r.bx = 0x0020;
    }
}

void video_bios() {
    Registers& r = machine.registers;
    switch (r.ah()) {
        case 0x00:
            set_mode_service(r);
            break;
        case 0x01:
            set_cursor_shape_service(r);
            break;
        case 0x02:
            set_cursor_position_service(r);
            break;
        case 0x03:
            read_cursor_service(r);
            break;
        case 0x0F:
            read_mode_service(r);
            break;
        case 0x11:
            if (r.al() == 0x30) {
                font_information_service(r);
            }
            break;
        case 0x12:
            if (r.bl() == 0x10) {
                ega_information_service(r);
            } else if (r.bl() == 0x32) {
                video_addressing_service(r);
            }
            break;
        case 0x1C:
            if (r.al() == 0x00) {
                state_buffer_size_service(r);
            }
            break;
        default:
            break;
    }
}

// ---- The mouse driver, interrupt 33h: one function a service ----------------------

uint16_t button_bits(const Mouse& m) {
    return static_cast<uint16_t>((m.left || m.unseen_left ? 1 : 0) |
                                 (m.right || m.unseen_right ? 2 : 0));
}

// 0000h: reset: the pointer to the middle of the screen, the press counts
// cleared; AX = FFFFh (installed), BX = 2 buttons.
void reset_service(Registers& r) {
    Mouse& m = machine.mouse;
    m.x = 320;
    m.y = (machine.rows * 8) / 2;
    m.presses = {};
    m.unseen_left = m.unseen_right = false;
    r.ax = 0xFFFF;
    r.bx = 2;
}

// 0003h: the buttons BX and the pointer CX, DX in pixels.
void read_state_service(Registers& r) {
    Mouse& m = machine.mouse;
    r.bx = button_bits(m);
    m.unseen_left = m.unseen_right = false;
    r.cx = static_cast<uint16_t>(m.x);
    r.dx = static_cast<uint16_t>(m.y);
}

// 0004h: the pointer to pixel CX, DX (signed), kept on the screen.
void set_position_service(Registers& r) {
    Mouse& m = machine.mouse;
    m.x = static_cast<int16_t>(r.cx);
    m.y = static_cast<int16_t>(r.dx);
    clamp_mouse();
}

// 0005h: the presses of button BX (0 left, 1 right) since the last call,
// read and cleared, with the buttons AX and the pointer CX, DX.
void button_presses_service(Registers& r) {
    Mouse& m = machine.mouse;
    const int button = r.bx;
    if (button == 0 || button == 1) {
        r.ax = button_bits(m);
        r.bx = m.presses[button];
        m.presses[button] = 0;
        r.cx = static_cast<uint16_t>(m.x);
        r.dx = static_cast<uint16_t>(m.y);
    }
}

void mouse_driver() {
    Registers& r = machine.registers;
    switch (r.ax) {
        case 0x0000:
            reset_service(r);
            break;
        case 0x0003:
            read_state_service(r);
            break;
        case 0x0004:
            set_position_service(r);
            break;
        case 0x0005:
            button_presses_service(r);
            break;
        default:
            break;
    }
}

}  // namespace

void reset_machine(const MachineSettings& settings) {
    std::vector<TraceEvent>* kept_trace = machine.trace;
    // Made anew in place: a temporary of the whole machine would take 96 KiB
    // of stack.
    std::destroy_at(&machine);
    std::construct_at(&machine);
    machine.settings = settings;
    machine.heap_free = settings.heap_free_bytes;
    const bool mono = settings.adapter == Adapter::monochrome;
    set_video_mode(settings.video_mode != 0xFF ? settings.video_mode : (mono ? 7 : 3),
                   settings.rows);
    // Switching on is not a change of the screen the program made.
    machine.video_writes = 0;
    machine.trace = kept_trace;
}

const MachineSettings& machine_settings() {
    return machine.settings;
}

uint8_t read_video_byte(FarAddress at) {
    const uint8_t value = machine.video[physical(at)];
    trace(TraceKind::video_read, at.offset, value);
    return value;
}

uint16_t read_video_word(FarAddress at) {
    const uint8_t low = machine.video[physical(at)];
    const uint8_t high = machine.video[physical(advanced(at, 1))];
    const uint16_t value = word_of(low, high);
    trace(TraceKind::video_read, at.offset, value);
    return value;
}

void copy_video_words(FarAddress at, uint16_t* words, std::size_t count) {
    const std::size_t from = physical(at);
    if (at.offset + count * 2 <= 0x10000 && from + count * 2 <= video_bytes) {
        // No wrap of the offset on the way: the bytes in a row, low first,
        // as a little-endian host holds its words.
        const uint8_t* bytes = &machine.video[from];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(words, bytes, count * 2);
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                words[k] = word_of(bytes[k * 2], bytes[k * 2 + 1]);
            }
        }
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const FarAddress word = advanced(at, static_cast<int>(k * 2));
        words[k] =
            word_of(machine.video[physical(word)], machine.video[physical(advanced(word, 1))]);
    }
}

void write_video_byte(FarAddress at, uint8_t value) {
    machine.video[physical(at)] = value;
    ++machine.video_writes;
    trace(TraceKind::video_write, at.offset, value);
}

void write_video_word(FarAddress at, uint16_t value) {
    machine.video[physical(at)] = low_byte(value);
    machine.video[physical(advanced(at, 1))] = high_byte(value);
    ++machine.video_writes;
    trace(TraceKind::video_write, at.offset, value);
}

uint16_t read_mouse_vector_offset() {
    // A resident driver's handler offset; any non-zero value does.
    return machine.settings.mouse_attached ? 0x0110 : 0;
}

Registers& registers() {
    return machine.registers;
}

void interrupt(uint8_t number) {
    trace(TraceKind::software_interrupt, number);
    if (number == 0x10) {
        video_bios();
    } else if (number == 0x33 && machine.settings.mouse_attached) {
        if (machine.settings.mouse_answers) {
            mouse_driver();
        } else if (machine.registers.ax == 0x0000) {
            machine.registers.ax = 0;  // a handler with no mouse behind it
        }
    }
}

uint8_t read_port(uint16_t port) {
    if (port != 0x3DA) {
        trace(TraceKind::port_read, port, 0xFF);
        return 0xFF;
    }
    // A scan line every 8 reads, the last 2 of them in horizontal retrace; the
    // last 16 reads of every 256 in vertical retrace.
    const uint32_t n = machine.port_reads++;
    const bool vertical = (n % 256) >= 240;
    const bool horizontal = (n % 8) >= 6;
    const auto status =
        static_cast<uint8_t>(((vertical || horizontal) ? 0x01 : 0) | (vertical ? 0x08 : 0));
    trace(TraceKind::port_read, port, status);
    return status;
}

void disable_interrupts() {
    machine.interrupts_on = false;
    trace(TraceKind::interrupts_off);
}

void enable_interrupts() {
    machine.interrupts_on = true;
    trace(TraceKind::interrupts_on);
}

uint8_t video_mode() {
    return machine.mode;
}

uint8_t screen_rows_of_mode() {
    return machine.rows;
}

uint16_t visible_segment() {
    return machine.mode == 7 ? mono_segment : colour_segment;
}

FarAddress visible_cell(int column, int row) {
    return cell_address({visible_segment(), 0}, column, row);
}

uint8_t cursor_column() {
    return machine.cursor_column;
}
uint8_t cursor_row() {
    return machine.cursor_row;
}
uint8_t cursor_start_line() {
    return machine.cursor_start;
}
uint8_t cursor_end_line() {
    return machine.cursor_end;
}

void set_cursor(uint8_t column, uint8_t row) {
    machine.cursor_column = column;
    machine.cursor_row = row;
}

void set_video_mode(uint8_t mode, uint8_t rows) {
    machine.mode = mode;
    machine.rows = rows;
    machine.cursor_column = 0;
    machine.cursor_row = 0;
    // The BIOS's cursor of the mode: lines 6 and 7 of the CGA's 8 (which
    // the EGA and the VGA scale to their cell), 11 and 12 of the monochrome
    // adapter's 14.
    const bool mono_mode = mode == 7;
    machine.cursor_start = mono_mode ? 11 : 6;
    machine.cursor_end = mono_mode ? 12 : 7;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 80; ++column) {
            write_video_word(visible_cell(column, row), 0x0720);
        }
    }
}

uint64_t video_write_count() {
    return machine.video_writes;
}

void set_trace(std::vector<TraceEvent>* sink) {
    machine.trace = sink;
}

bool keyboard_put_key(uint8_t character, uint8_t scan_code) {
    KeyboardBuffer& k = machine.keyboard;
    if (k.count == keyboard_capacity_keys) {
        return false;
    }
    k.keys[static_cast<size_t>((k.head + k.count) % keyboard_capacity_keys)] = {character,
                                                                                scan_code};
    ++k.count;
    return true;
}

int keyboard_free_keys() {
    return keyboard_capacity_keys - machine.keyboard.count;
}

bool keyboard_has_bytes() {
    return machine.keyboard.count > 0;
}

uint8_t keyboard_take_byte() {
    KeyboardBuffer& k = machine.keyboard;
    if (k.count == 0) {
        return 0;
    }
    const KeyboardBuffer::Entry& e = k.keys[static_cast<size_t>(k.head)];
    if (e.character == 0 && !k.scan_code_next) {
        k.scan_code_next = true;
        return 0;
    }
    const uint8_t b = k.scan_code_next ? e.scan_code : e.character;
    k.scan_code_next = false;
    k.head = (k.head + 1) % keyboard_capacity_keys;
    --k.count;
    return b;
}

void keyboard_clear() {
    machine.keyboard.head = 0;
    machine.keyboard.count = 0;
    machine.keyboard.scan_code_next = false;
}

void press_break() {
    machine.break_pending = true;
}

bool break_pending() {
    return machine.break_pending;
}

void clear_break() {
    machine.break_pending = false;
}

void mouse_move(int dx_pixels, int dy_pixels) {
    machine.mouse.x += dx_pixels;
    machine.mouse.y += dy_pixels;
    clamp_mouse();
    ++machine.mouse.changes;
}

void mouse_set_buttons(bool left, bool right) {
    Mouse& m = machine.mouse;
    if (left && !m.left) {
        ++m.presses[0];
        m.unseen_left = true;
    }
    if (right && !m.right) {
        ++m.presses[1];
        m.unseen_right = true;
    }
    if (left != m.left || right != m.right) {
        ++m.changes;
    }
    m.left = left;
    m.right = right;
}

int mouse_x() {
    return machine.mouse.x;
}
int mouse_y() {
    return machine.mouse.y;
}
uint64_t mouse_change_count() {
    return machine.mouse.changes;
}

int32_t largest_free_block() {
    return machine.heap_free;
}

void* heap_allocate(uint16_t size) {
    if (machine.heap_free < size) {
        return nullptr;
    }
    auto block = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    void* p = block.get();
    machine.heap_blocks.emplace(p, std::move(block));
    machine.heap_free -= size;
    return p;
}

void heap_release(void* block, uint16_t size) {
    if (machine.heap_blocks.erase(block) != 0) {
        machine.heap_free += size;
    }
}

}  // namespace console
