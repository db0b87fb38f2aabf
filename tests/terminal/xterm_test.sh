#!/usr/bin/env bash
# The program in a real xterm (run under xvfb-run), told nothing of the
# terminal's colours (TERM=xterm, no COLORTERM or XTERM_VERSION, as over SSH),
# in a C locale: xterm is asked and answers that it takes direct colour, so
# the screen comes in the VGA's own colours, its frames from the line-drawing
# set, no byte above 127; the cursor style xterm had (4, set just before) is
# the one SIGTERM leaves it with. xterm's log holds all the program wrote.
set -eu
program=$1
work=$(mktemp -d)
xterm_pid=
trap '[ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The shell's pid is the program's once it has exec'd.
xterm -l -lf "$work/log" -geometry 80x25 -e sh -c '
    printf "\033[4 q"
    echo $$ > "$1/pid"
    exec env -u COLORTERM -u XTERM_VERSION LC_ALL=C TERM=xterm "$2" --no-sound
' sh "$work" "$program" &
xterm_pid=$!

has() { grep -q -F -e "$1" "$work/log" 2>/dev/null; }
for _ in $(seq 1 300); do
    has $'\e[?2026l' && [ -s "$work/pid" ] && break
    sleep 0.05
done
has $'\e[?2026l' || { echo "no frame in xterm"; exit 1; }
kill -TERM "$(cat "$work/pid")"
for _ in $(seq 1 100); do
    kill -0 "$xterm_pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$xterm_pid" 2>/dev/null; then
    echo "xterm still open after SIGTERM"
    exit 1
fi
xterm_pid=

fail() { echo "$1"; od -c "$work/log" | head -20; exit 1; }
has $'\eP$q q\e\\' || fail "the cursor style not asked"
has $'\eP+q524742\e\\' || fail "direct colour not asked"
has '48;2;0;0;170m' || fail "not in the VGA's own colours: xterm's answer not taken"
has $'\e(0' || fail "no line-drawing set"
has $'\e[4 q\e[?25h\e[?1049l' || fail "not left with the cursor style it had"
if LC_ALL=C grep -q -P '[\x80-\xff]' "$work/log"; then
    fail "a byte above 127 in a C locale"
fi
echo "asked, answered, and left as found"
