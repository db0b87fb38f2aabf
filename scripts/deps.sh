#!/usr/bin/env bash
# Checks that what the build and the tests need is there: the commands, and
# the libraries by their headers and pkg-config modules, wherever they came
# from. Where something is missing and the machine takes Debian packages
# (apt-get, as root or through sudo -n), installs the packages that bring it;
# otherwise names what is missing and exits 1.
#   deps.sh run  only what building and running the program need (make run,
#                make install): no test tools.
#   TARNWELL_FUZZ_DEPS=1 also checks clang's libFuzzer and the style tools.
#   TARNWELL_BENCH_DEPS=1 also checks the benchmarks' peers and sound server.
set -u
for_tests=1
[ "${1:-}" = run ] && for_tests=0

missing=()   # what is missing, as the user would look for it
packages=()  # the Debian packages that bring it

need_command() {  # command package
    command -v "$1" >/dev/null 2>&1 || { missing+=("$1"); packages+=("$2"); }
}
need_module() {  # pkg-config module package
    pkg-config --exists "$1" 2>/dev/null || { missing+=("$1 (pkg-config)"); packages+=("$2"); }
}
need_header() {  # header package
    echo "#include <$1>" | c++ -x c++ -fsyntax-only - >/dev/null 2>&1 ||
        { missing+=("<$1>"); packages+=("$2"); }
}

need_command cmake cmake
need_command make make
need_command c++ g++
need_command pkg-config pkg-config
# The web page's xterm.js, fetched by npm ci at build time.
need_command node nodejs
need_command npm npm
if command -v pkg-config >/dev/null 2>&1; then
    need_module tinfo libncurses-dev
    need_module sdl2 libsdl2-dev
    need_module libpng libpng-dev
    need_module zlib zlib1g-dev
    need_module libtelnet libtelnet-dev
    need_module x11 libx11-dev
    need_module nettle nettle-dev
else
    packages+=(libncurses-dev libsdl2-dev libpng-dev zlib1g-dev libtelnet-dev libx11-dev nettle-dev)
fi
# A browser's WebSocket framing (wslay has no pkg-config module).
if command -v c++ >/dev/null 2>&1; then
    need_header wslay/wslay.h libwslay-dev
else
    packages+=(libwslay-dev)
fi
# The window's glyphs: console fonts read at run time, the VGA's 16-line
# one of console-data and the 14- and 8-line ones of console-setup-linux,
# with what those lack from console-data's 14- and 8-line fonts of the PC's
# design (iso03.f14, iso01.f08: the menu's pointer).
[ -f /usr/share/consolefonts/default8x16.psf.gz ] &&
    [ -f /usr/share/consolefonts/iso03.f14.psf.gz ] && [ -f /usr/share/consolefonts/iso01.f08.psf.gz ] ||
    { missing+=("the console fonts default8x16, iso03.f14 and iso01.f08"); packages+=(console-data); }
[ -f /usr/share/consolefonts/Uni2-VGA14.psf.gz ] && [ -f /usr/share/consolefonts/Uni2-VGA8.psf.gz ] ||
    { missing+=("the console fonts Uni2-VGA14 and Uni2-VGA8"); packages+=(console-setup-linux); }
if [ "$for_tests" = 1 ]; then
    need_command tmux tmux
    # GNU screen's terminfo entry, for the writer's tests of its line drawing.
    if command -v infocmp >/dev/null 2>&1; then
        infocmp screen >/dev/null 2>&1 || { missing+=("the terminfo entry for screen"); packages+=(ncurses-base); }
    else
        [ -f /lib/terminfo/s/screen ] || [ -f /usr/share/terminfo/s/screen ] ||
            { missing+=("the terminfo entry for screen"); packages+=(ncurses-base); }
    fi
    # The callers' tests: Debian's telnet client, and systemd's socket
    # activation that hands it the program as inetd would.
    need_command telnet telnet
    need_command systemd-socket-activate systemd
    need_command haproxy haproxy
    if command -v c++ >/dev/null 2>&1; then
        need_header gtest/gtest.h libgtest-dev
        need_header gmock/gmock.h libgmock-dev
    fi
    if command -v pkg-config >/dev/null 2>&1; then
        need_module vterm libvterm-dev
        need_module xtst libxtst-dev
    else
        packages+=(libvterm-dev libxtst-dev)
    fi
    need_command xvfb-run xvfb
    need_command xterm xterm
    # xterm's own font ("fixed") on the virtual X server.
    [ -f /usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz ] ||
        { missing+=("the X fonts"); packages+=(xfonts-base); }
    need_command xauth xauth
    # A sixel decoder that is not ours, for the sixel encoder's tests; kitty
    # for --pixels through its graphics protocol on the virtual X server, and
    # xwininfo for the terminals' window sizes there.
    need_command sixel2png libsixel-bin
    need_command kitty kitty
    need_command xwininfo x11-utils
    # The page in a real browser: Debian's chromium, headless (no display).
    need_command chromium chromium
fi
if [ "${TARNWELL_FUZZ_DEPS:-0}" = 1 ]; then
    need_command clang++ clang
    need_command clang-format clang-format
    need_command clang-tidy clang-tidy
    need_command run-clang-tidy clang-tidy
    if command -v clang++ >/dev/null 2>&1; then
        echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
            clang++ -fsanitize=fuzzer,address -x c++ - -o /dev/null >/dev/null 2>&1 ||
            { missing+=("clang's libFuzzer runtime"); packages+=(libclang-rt-14-dev); }
    fi
fi
if [ "${TARNWELL_BENCH_DEPS:-0}" = 1 ]; then
    need_command dialog dialog
    need_command whiptail whiptail
    need_command pulseaudio pulseaudio
    # dialog behind script's own pseudo-terminal, as a caller's relay carries it.
    need_command script bsdutils
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "tarnwell: missing: ${missing[*]}" >&2
    exit 1
fi
if [ "$(id -u)" = 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
else
    echo "tarnwell: missing ${missing[*]}; run: sudo apt-get install -y ${packages[*]}" >&2
    exit 1
fi
echo "tarnwell: installing ${packages[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >&2 || true
if ! "${sudo[@]}" apt-get install -y -qq "${packages[@]}" >&2; then
    echo "tarnwell: could not install packages; run: sudo apt-get install -y ${packages[*]}" >&2
    exit 1
fi
