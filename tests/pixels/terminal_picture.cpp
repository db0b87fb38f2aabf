// The terminal's window on the virtual X server, for the tests that look
// for the PC's picture in it:
//   terminal_picture shot WINDOW-ID FILE.png    the window's pixels as a PNG
//   terminal_picture key WINDOW-ID KEYSYM       a key typed into it (XTest)
//   terminal_picture compare SCREENSHOT.png WINDOW.png COLUMNS ROWS [ROW...]
//   terminal_picture blank WINDOW.png           nothing but the background
// compare finds the PC's 720 x (16 x rows) screenshot in the window's top
// left corner, each 9 x 16 cell scaled (nearest-neighbour) to the
// terminal's cells, which are the window's size over COLUMNS x ROWS; the
// PC's rows named (0-based) are left out. It passes when no cell has more
// than 2 % of its pixels off by more than 6 in a channel (the sixel
// registers round the PC's colours to percents) and says which cells fail.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int width = 0, height = 0;
    std::vector<png_byte> bytes;
    unsigned at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
        return static_cast<unsigned>(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    }
};

bool read_png(const char* path, Rgb& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.width = static_cast<int>(image.width);
    rgb.height = static_cast<int>(image.height);
    rgb.bytes.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.bytes.data(), 0, nullptr) != 0;
}

int shot(Display* display, Window window, const char* path) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        std::fprintf(stderr, "terminal_picture: no such window\n");
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "terminal_picture: the window's pixels cannot be read\n");
        return 1;
    }
    Rgb rgb;
    rgb.width = attributes.width;
    rgb.height = attributes.height;
    for (int y = 0; y < rgb.height; ++y) {
        for (int x = 0; x < rgb.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb.bytes.push_back(static_cast<png_byte>((pixel >> 16) & 0xFF));
            rgb.bytes.push_back(static_cast<png_byte>((pixel >> 8) & 0xFF));
            rgb.bytes.push_back(static_cast<png_byte>(pixel & 0xFF));
        }
    }
    XDestroyImage(image);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(rgb.width);
    out.height = static_cast<png_uint_32>(rgb.height);
    out.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&out, path, 0, rgb.bytes.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "terminal_picture: %s\n", out.message);
        return 1;
    }
    return 0;
}

int key(Display* display, Window window, const char* name) {
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
        std::fprintf(stderr, "terminal_picture: no key %s\n", name);
        return 1;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    return 0;
}

bool near(unsigned a, unsigned b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 6) {
            return false;
        }
    }
    return true;
}

int compare(int argc, char** argv) {
    Rgb pc, window;
    if (!read_png(argv[2], pc) || !read_png(argv[3], window)) {
        std::fprintf(stderr, "terminal_picture: cannot read %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    const int columns = std::atoi(argv[4]), rows = std::atoi(argv[5]);
    std::set<int> left_out;
    for (int i = 6; i < argc; ++i) {
        left_out.insert(std::atoi(argv[i]));
    }
    const int cell_width = window.width / columns, cell_height = window.height / rows;
    const int pc_rows = pc.height / 16;
    int failed = 0, compared = 0;
    for (int row = 0; row < pc_rows; ++row) {
        if (left_out.count(row) != 0) {
            continue;
        }
        for (int column = 0; column < pc.width / 9; ++column) {
            int off = 0;
            for (int y = 0; y < cell_height; ++y) {
                for (int x = 0; x < cell_width; ++x) {
                    const unsigned want =
                        pc.at(column * 9 + x * 9 / cell_width, row * 16 + y * 16 / cell_height);
                    const unsigned got = window.at(column * cell_width + x, row * cell_height + y);
                    off += near(want, got) ? 0 : 1;
                }
            }
            ++compared;
            if (off * 50 > cell_width * cell_height) {
                if (++failed <= 10) {
                    std::printf("cell %d,%d: %d of %d pixels differ\n", column, row, off,
                                cell_width * cell_height);
                }
            }
        }
    }
    std::printf("%d of %d cells differ (terminal cells of %d x %d)\n", failed, compared, cell_width,
                cell_height);
    return failed == 0 && compared > 0 ? 0 : 1;
}

// Nothing of the pictures left: all but a cell's worth of pixels (the
// terminal's own cursor) are the colour of the bottom right corner.
int blank(const char* path) {
    Rgb window;
    if (!read_png(path, window)) {
        std::fprintf(stderr, "terminal_picture: cannot read %s\n", path);
        return 1;
    }
    const unsigned background = window.at(window.width - 1, window.height - 1);
    int other = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            other += window.at(x, y) != background ? 1 : 0;
        }
    }
    std::printf("%d pixels other than the background %06X\n", other, background);
    return other <= 400 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "compare" && argc >= 6) {
        return compare(argc, argv);
    }
    if (command == "blank" && argc == 3) {
        return blank(argv[2]);
    }
    if ((command != "shot" && command != "key") || argc != 4) {
        std::fprintf(stderr,
                     "usage: terminal_picture shot|key WINDOW-ID FILE|KEYSYM, or\n"
                     "       terminal_picture compare SHOT.png WINDOW.png COLUMNS ROWS "
                     "[ROW...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "terminal_picture: no X display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const int code =
        command == "shot" ? shot(display, window, argv[3]) : key(display, window, argv[3]);
    XCloseDisplay(display);
    return code;
}
