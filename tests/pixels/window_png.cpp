// Writes an X window's pixels as a PNG: the terminal's window as the X
// server shows it, for the tests that look for the PC's picture in it.
//   window_png WINDOW-ID FILE.png
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_png WINDOW-ID FILE.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_png: no X display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        std::fprintf(stderr, "window_png: no window %s\n", argv[1]);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "window_png: the window's pixels cannot be read\n");
        return 1;
    }
    std::vector<png_byte> rgb(static_cast<size_t>(attributes.width) *
                              static_cast<size_t>(attributes.height) * 3);
    size_t at = 0;
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb[at++] = static_cast<png_byte>((pixel >> 16) & 0xFF);
            rgb[at++] = static_cast<png_byte>((pixel >> 8) & 0xFF);
            rgb[at++] = static_cast<png_byte>(pixel & 0xFF);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(attributes.width);
    out.height = static_cast<png_uint_32>(attributes.height);
    out.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&out, argv[2], 0, rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "window_png: %s\n", out.message);
        return 1;
    }
    return 0;
}
