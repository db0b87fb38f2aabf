#!/usr/bin/env bash
# tarnwell --pixels in a real terminal on the virtual X server (run under
# xvfb-run): xterm as a VT340, which takes sixel, or kitty, which takes its
# graphics protocol (on Mesa's software GL); or xterm as it comes, which
# takes neither. In the first two the window holds the PC's own picture at
# the menu and on a page, cell for cell as --screenshot draws it (the date
# row left out: the terminal's is today's), and once the program has quit
# nothing of the pictures is left. In the third the program runs in text and
# says so in one line at the end.
#   pixels_test.sh xterm|kitty|xterm-text PROGRAM TERMINAL_PICTURE
set -eu
terminal=$1 program=$2 picture=$3
work=$(mktemp -d)
terminal_pid=
trap '[ -n "$terminal_pid" ] && kill "$terminal_pid" 2>/dev/null; [ -n "${KEEP:-}" ] && cp -r "$work" "$KEEP"; rm -rf "$work"' EXIT

"$program" --screenshot "$work/pc.png" --keys "wait-menu a wait-page" --at menu,page

# The program's shell writes the window's id, runs it, says it is done and
# keeps the window open to be looked at.
run='echo $WINDOWID > "$1/window"; "$2" --pixels --no-sound 2>"$1/err"; echo done > "$1/done"; sleep 60'
columns=80 rows=25
case $terminal in
    xterm|xterm-text)
        vt=vt340
        # Quit by its key, and wait for the program's shell to say it has ended.
quit() {
    "$picture" key "$window" q
    for _ in $(seq 1 80); do
        [ -s "$work/done" ] && return 0
        sleep 0.1
    done
    echo "the program did not quit"
    exit 1
}

if [ "$terminal" = xterm-text ]; then
            vt=vt420
        fi
        # 80 x 25: the program asks for the row below the picture that sixel needs.
        xterm -ti $vt -fn 10x20 -geometry 80x25 -bw 0 -b 0 -l -lf "$work/log" \
            -e sh -c "$run" sh "$work" "$program" &
        ;;
    kitty)
        LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=12 -o window_padding_width=0 \
            -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no \
            -o placement_strategy=top-left -o enable_audio_bell=no \
            sh -c "$run" sh "$work" "$program" >"$work/kitty.log" 2>&1 &
        ;;
esac
terminal_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/window" ] && break
    sleep 0.1
done
window=$(cat "$work/window")
[ -n "$window" ] || { echo "no $terminal window"; cat "$work/kitty.log" 2>/dev/null; exit 1; }

size() {  # the window's columns and rows: xterm may have grown by a row
    local geometry
    geometry=$(xwininfo -id "$window" | sed -n 's/.*-geometry \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    if [ "$terminal" = kitty ]; then
        columns=80 rows=25
    elif [ -n "$geometry" ]; then
        read -r columns rows <<<"$geometry"
    fi
}

# Polls the window until it holds the moment's picture (8 s at most).
shows() {  # moment
    local tries
    for tries in $(seq 1 40); do
        size
        "$picture" shot "$window" "$work/window.png"
        if "$picture" compare "$work/pc-$1.png" "$work/window.png" "$columns" "$rows" 23 \
            >"$work/compare.txt"; then
            return 0
        fi
        sleep 0.2
    done
    echo "the $terminal window does not hold the PC's $1 picture:"
    cat "$work/compare.txt"
    return 1
}

# Quit by its key, and wait for the program's shell to say it has ended.
quit() {
    "$picture" key "$window" q
    for _ in $(seq 1 80); do
        [ -s "$work/done" ] && return 0
        sleep 0.1
    done
    echo "the program did not quit"
    exit 1
}

if [ "$terminal" = xterm-text ]; then
    for _ in $(seq 1 50); do
        grep -q -F $'\e[?2026l' "$work/log" 2>/dev/null && break
        sleep 0.1
    done
    sleep 2
    quit
    if grep -q -a -F $'\eP0;1;0q' "$work/log"; then
        echo "sixel sent to a terminal that does not take it"
        exit 1
    fi
    grep -q -a -F "the terminal takes neither the kitty graphics protocol nor sixel" "$work/log" ||
        { echo "no line saying the PC was shown in text"; exit 1; }
    grep -q -a -F "egistering" "$work/log" || { echo "no menu in text"; exit 1; }
    echo "text, and one line saying so"
    exit 0
fi

shows menu
"$picture" key "$window" a
shows page
"$picture" key "$window" space
sleep 0.5
quit
[ -s "$work/err" ] && { echo "the program said:"; cat "$work/err"; exit 1; }
sleep 0.3
"$picture" shot "$window" "$work/window.png"
"$picture" blank "$work/window.png" || { echo "pictures left behind in $terminal"; exit 1; }
echo "the PC's picture in $terminal at the menu and on a page, nothing left after"
