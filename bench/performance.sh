#!/usr/bin/env bash
# Reads the outputs one run of the benchmarks kept (run_benchmarks keeps
# each in OUT/NAME.txt) into the README's table of figures: one row a
# figure, | figure | measured | beside | what it means |, then the goals and
# whether this run met them. A figure whose benchmark failed or printed
# nothing reads "not measured", so the table shows what the run lacked, and
# the script names those figures and exits 1.
#   bench/performance.sh OUT
out=${1:?usage: performance.sh OUT}

# The numbers of the first line of NAME's output that matches ERE, one a
# word: "2994 kB resident, 373 kB" gives "2994 373".
nums() {  # name ere
    grep -m1 -E -- "$2" "$out/$1.txt" 2>/dev/null | grep -oE '[0-9]+(\.[0-9]+)?' | tr '\n' ' '
}
# The first line of NAME's output that matches the sed ERE, as REPLACEMENT
# makes it.
pick() {  # name ere replacement
    local d=$'\001'  # not in any output, so the ERE may hold a slash
    sed -nE "s$d$2$d$3${d}p" "$out/$1.txt" 2>/dev/null | head -1
}
# The lines of NAME's output from the one that matches ERE to the next "=="
# heading.
section() {  # name ere
    awk -v start="$2" '$0 ~ start { on = 1; print; next } on && /^== / { exit } on' \
        "$out/$1.txt" 2>/dev/null
}
# A number with a comma between thousands, to DECIMALS places.
n() {  # number [decimals]
    awk -v x="$1" -v d="${2:-0}" 'BEGIN {
        s = sprintf("%." d "f", x); sign = ""
        if (substr(s, 1, 1) == "-") { sign = "-"; s = substr(s, 2) }
        point = index(s, "."); whole = point ? substr(s, 1, point - 1) : s
        rest = point ? substr(s, point) : ""
        while (length(whole) > 3) { rest = "," substr(whole, length(whole) - 2) rest; whole = substr(whole, 1, length(whole) - 3) }
        print sign whole rest }'
}
# Every number of four or five digits in the text (or standard input) with
# its thousands' comma.
commas() {
    if [ $# -gt 0 ]; then printf '%s\n' "$1"; else cat; fi |
        sed -E 's/(^|[^0-9.,])([0-9]{1,2})([0-9]{3})([^0-9]|$)/\1\2,\3\4/g; s/(^|[^0-9.,])([0-9]{1,2})([0-9]{3})([^0-9]|$)/\1\2,\3\4/g'
}
# a / b to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
# How many hundredths fewer a is than b.
fewer() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", 100 * (1 - a / b) }'; }
# Whether a <= b * factor.
within() { awk -v a="$1" -v b="$2" -v f="${3:-1}" 'BEGIN { exit !(a != "" && b != "" && a <= b * f) }'; }
# TEXT where VALUE was measured, nothing where it was not.
when() { [ -n "$1" ] && printf '%s' "$2"; }
unmeasured=()
row() {
    [ -n "$2" ] || unmeasured+=("$1")
    printf '| %s | %s | %s | %s |\n' "$1" "${2:-not measured}" "$3" "$4"
}
goals=()
goal() {  # name measured beside factor whose: a line for the goals' summary, and in $verdict its cell's text
    local met="NOT met"
    within "$2" "$3" "$4" && met=met
    if [ -z "$2" ] || [ -z "$3" ]; then
        met="not measured"
        unmeasured+=("the goal: $1")
    fi
    goals+=("$1: $(ratio "$2" "$3") x (at most $4 x): $met")
    verdict="$(ratio "$2" "$3") x $5 (the goal: at most $4 x): $met"
}
# The median of the numbers on standard input (the upper one of an even count).
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int(NR / 2) + 1] }'; }
lowest() { sort -g | head -1; }
highest() { sort -g | tail -1; }

echo "| figure | measured | beside | what it means |"
echo "|---|---|---|---|"

# ---- the session: bytes, frames, timings (pty_bench session, bytes, pixels)
read -ra s < <(nums session 'sent to the terminal')
synchronized=$(pick bytes '^  xterm-256color \+ truecolor, UTF-8 +[0-9]+ frames, ([0-9]+) synchronized.*' '\1')
row "output of a whole session (start, the six pages by their hot letters, Quit)" \
    "$(when "${s[0]}" "$(n "${s[0]}") bytes in ${s[1]} frames")" \
    "87,127 bytes before the shortest moves, ECH and REP$(when "${s[0]}" " ($(fewer "${s[0]}" 87127) % fewer)")" \
    "everything the terminal received, from switching to the alternate screen to giving it back; ${synchronized:-?} frames wrapped in synchronized output, the others short enough to come in one piece"
read -ra text < <(nums pixels '^  text ')
read -ra kitty < <(nums pixels '^  kitty ')
read -ra sixel < <(nums pixels '^  sixel ')
row "the same session with \`--pixels\` (\`pty_bench pixels\`: the pretend terminal takes kitty graphics, or sixel, with cells of 9 x 16)" \
    "$(when "${kitty[0]}" "kitty $(n "${kitty[0]}") bytes in ${kitty[1]} frames ($(n "${kitty[2]}") of pictures); sixel $(n "${sixel[0]}") bytes in ${sixel[1]} frames")" \
    "$(when "${text[0]}" "the text session's $(n "${text[0]}") in the same run")" \
    "within the 1 MB the session may take in pictures; kitty's are PNGs of their palettes, placed again where the same cells show again"
row "\`--pixels\`: banner, quit effect" \
    "$(when "${kitty[0]}" "kitty ${kitty[5]} ms, ${kitty[6]} ms; sixel ${sixel[5]} ms, ${sixel[6]} ms")" \
    "$(when "${text[0]}" "text ${text[3]} ms, ${text[4]} ms")" \
    "the banner from the first frame to the menu's, the quit from the first wipe frame to the terminal given back"
read -ra neither < <(nums pixels '^  neither ')
read -ra silent < <(nums pixels '^  silent ')
row "\`--pixels\`: exec to first frame (median of 20)" \
    "$(when "${kitty[0]}" "kitty ${kitty[3]} ms, sixel ${sixel[3]} ms; a terminal that takes neither ${neither[0]} ms, one that never answers ${silent[0]} ms")" \
    "$(when "${text[0]}" "text ${text[2]} ms (${kitty[7]} x, ${sixel[7]} x, ${neither[1]} x, ${silent[1]} x)")" \
    "the first frame in text, the answers not waited for (before, when it waited for them: kitty 15.7 ms, sixel 12.7 ms, drawn in pictures; 505 ms where the terminal never answers)"
row "\`--pixels\`: exec to the first picture (median of 20)" \
    "$(when "${kitty[0]}" "kitty ${kitty[4]} ms, sixel ${sixel[4]} ms")" "" \
    "the answers taken, the font read, the whole screen drawn, scaled, encoded and sent"
# "kitty  0 context switches (0.00 wake-ups a second), 0 CPU ticks, 0.000 ms ..., 0 bytes sent"
idle=$(section pixels 'idle at the menu over' | awk '$1 ~ /^(kitty|sixel)$/ && /context switches/ { s += $2; t += $9; b += $17; k++ }
    END { if (k == 2) printf "%d context switches, %d CPU ticks, %d bytes (kitty and sixel together)", s, t, b }')
row "\`--pixels\`: idle at the menu, 5 s (\`pty_bench pixels\`)" "$idle" \
    "$(section pixels 'idle at the menu over' | awk '$1 == "text" && /context switches/ { printf "text: %d context switches, %d CPU ticks, %d bytes", $2, $9, $17 }')" \
    "nothing blinks at the menu: no frame is due"

# The bytes' table: | TERM, locale | bytes | bound | ratio | held | no switch |
bound() {  # locale: "xterm-256color with direct colour a / b = r; ..." of that locale's rows
    awk -F' *\\| *' -v locale="$1" '$2 ~ (", " locale "$") {
        name = $2; sub(/ \+ truecolor/, " with direct colour", name); sub(", " locale, "", name)
        printf "%s%s %s / %s = %s", sep, name, $3, $4, $5; sep = "; " }' "$out/bytes.txt" 2>/dev/null |
        commas
}
cells=$(pick bytes '.*UTF-8 .* ([0-9]+) cells changed' '\1')
row "the session against its least bytes (\`pty_bench bytes\`), UTF-8" "$(bound UTF-8)" "" \
    "the bound: the fewest bytes that bring each frame's screen, as libvterm reads it back, from the one before ($(when "${cells}" "$(n "$cells") ")changed cells in all), with the terminal's own moves, pens (black and white in direct colour as the 256-colour cube's entries), ECH and REP, and synchronized output only where the writer takes it"
held=$(awk -F' *\\| *' '$2 ~ /, C$/ { printf "%s%s", sep, $6; sep = ", " }' "$out/bytes.txt" 2>/dev/null)
free=$(awk -F' *\\| *' '$2 ~ /, C$/ { printf "%s%s", sep, $7; sep = ", " }' "$out/bytes.txt" 2>/dev/null)
row "the same in the C locale (one byte a cell, the line-drawing set switched in and out)" "$(bound C)" \
    "$(when "$held" "the set held between frames: $(commas "$held"); no switch counted at all: $(commas "$free")")" \
    "the same $(when "${cells}" "$(n "$cells") ")changed cells; the bound follows the writer in switching the set out before each frame ends, so the terminal is in its ordinary set whenever it could be given back (below)"
read -ra glyphs < <(nums session "changed cells' glyphs alone")
row "against the changed cells' glyph bytes alone" "$(when "${glyphs[0]}" "${glyphs[1]} ($(n "${glyphs[0]}") bytes)")" "1.93 before" \
    "cursor moves and colours add a twentieth to the bare glyphs; the lower bound counts every cell of the first frame and every changed cell after it"
read -ra back < <(nums session 'pictures read back')
row "frames read back" "$(when "${back[0]}" "${back[0]} of ${back[1]}")" "" \
    "each frame's picture, read back from libvterm, re-renders to exactly the size sent, so the comparisons are made on the screens the program showed"

# ---- the program beside dialog and whiptail (bench/peers.sh)
# "min median max" of FIGURE for WHO (tarnwell, dialog, whiptail, script) in
# the peers' section whose heading matches ERE.
peer() {  # ere who figure
    awk -v start="$1" -v who="$2" -v what="$3" '
        /^== / { on = ($0 ~ start); next }
        on && /^[^ ]/ { name = $1; sub(/:$/, "", name); sub(/.*\//, "", name); next }
        on && name == who && index($0, what) {
            line = substr($0, index($0, what) + length(what)); gsub(/[^0-9.]+/, " ", line)
            sub(/^ +/, "", line); print line; exit }' "$out/peers.txt" 2>/dev/null
}
# "median ms (min to max)" of one peer's exec to first screen.
spread() { [ $# -ge 3 ] && printf 'median %s %s (%s to %s)' "$2" "$4" "$1" "$3"; }
first_screens() {  # ere: the program's row cells, measured then beside
    local p d w
    read -ra p < <(peer "$1" tarnwell "exec to first screen")
    read -ra d < <(peer "$1" dialog "exec to first screen")
    read -ra w < <(peer "$1" whiptail "exec to first screen")
    measured=$(when "${p[0]:-}" "$(spread "${p[@]}" ms)")
    beside=$(when "${d[0]:-}" "dialog ${d[1]} ms, whiptail ${w[1]:-?} ms")
    program_median=${p[1]:-} dialog_median=${d[1]:-}
    dialog_spread=$(when "${d[0]:-}" "${d[1]} ms (${d[0]} to ${d[2]})")
    whiptail_spread=$(when "${w[0]:-}" "${w[1]} ms (${w[0]} to ${w[2]})")
}
runs=$(pick peers '^[^ ]*tarnwell: ([0-9]+) runs$' '\1')
first_screens '^== no sound device'
row "exec to first screen, no sound device (${runs:-20} runs)" "$measured" "$beside" \
    "the end of the first frame, drawn without waiting for the terminal's answers to the start's questions; the peers' last byte before 50 ms of quiet"
first_screens '^== the programs. own files out of the page cache'
goal "first screen, own files out of the page cache, beside dialog's" "$program_median" "$dialog_median" 1 "dialog's"
cold_goal=$verdict
evicted=$(pick peers '^  evicted: (.*)' '\1')
program_bytes=$(pick peers "^  the program's file: ([0-9]+) bytes" '\1')
row "exec to first screen, each program's own files out of the page cache (\`peer_bench cold\`, ${runs:-20} runs each, turn about)" \
    "$measured" "$(when "$dialog_spread" "dialog $dialog_spread, whiptail $whiptail_spread; $cold_goal")" \
    "the program read from the disk is its executable ($(when "$program_bytes" "$(awk -v b="$program_bytes" 'BEGIN { printf "%.2f", b / 1e6 }') MB: ")its debug information is in \`tarnwell.debug\` beside it, not read); evicted: ${evicted:-?} (see above for what stays cached)"
first_screens '^== a terminal that answers after 60 ms'
row "exec to first screen, a terminal that answers after 60 ms" "$measured" "$beside" \
    "as over a link with a 60 ms round trip: the answers are acted on when they come (a direct-colour answer redraws)"
first_screens '^== a PulseAudio server'
row "exec to first screen, PulseAudio" "$measured" "$beside" \
    "the speaker's process is spawned and not waited for"
resident() {  # ere
    local p d w
    read -ra p < <(peer "$1" tarnwell "resident at its menu")
    read -ra d < <(peer "$1" dialog "resident at its menu")
    read -ra w < <(peer "$1" whiptail "resident at its menu")
    measured=$(when "${p[1]:-}" "$(n "${p[1]}") kB")
    beside=$(when "${d[1]:-}" "dialog $(n "${d[1]}") kB, whiptail $(n "${w[1]:-0}") kB")
    program_median=${p[1]:-} dialog_median=${d[1]:-}
}
resident '^== no sound device'
goal "resident memory at the menu beside dialog's" "$program_median" "$dialog_median" 1 "dialog's"
resident_goal=$verdict
row "resident memory at the menu, no sound device" "$measured" "$(when "$beside" "$beside; $resident_goal")" \
    "the program maps no library but the C library and wslay (a browser caller's WebSocket framing): the C++ run-time, telnet, zlib and terminfo linked in from their archives, and nothing of \`libm\` called; SDL is never mapped into the program"
resident '^== a PulseAudio server'
row "resident memory at the menu, PulseAudio" "$measured" "$beside" \
    "after the banner the speaker's process has ended: the sound libraries' memory went with it"
# "NAME idle 10 s: 0.000% of a core, 0.00 wake-ups/s, 0 bytes written; sound server 0.000% of a core, 0.50 wake-ups/s"
peer_idle() {  # who: "cpu wakes server_cpu server_wakes"
    awk -v who="$1" '/ idle [0-9]+ s: / { name = $1; sub(/.*\//, "", name)
        if (name == who) { line = substr($0, index($0, ": ") + 2); gsub(/[^0-9.]+/, " ", line)
        sub(/^ +/, "", line); print line; exit } }' "$out/peers.txt" 2>/dev/null
}
read -ra pi < <(peer_idle tarnwell)
read -ra di < <(peer_idle dialog)
read -ra wi < <(peer_idle whiptail)
row "idle at the menu with PulseAudio, 10 s" \
    "$(when "${pi[0]:-}" "${pi[0]} % of a core, ${pi[1]} wake-ups/s; the server ${pi[3]} %, ${pi[4]} wake-ups/s")" \
    "$(when "${di[0]:-}" "dialog ${di[0]} %, ${di[1]} wake-ups/s (the server ${di[4]:-?} wake-ups/s); whiptail ${wi[0]:-?} %, ${wi[1]:-?} wake-ups/s (${wi[4]:-?})")" \
    "no sound device is held open while the speaker is silent, so the server is as idle as with the peers"

# ---- idle (pty_bench latency, idle_cpu.sh, window_idle.sh, window_light)
cpu=$(pick latency '^\(2\) CPU ([0-9.]+) s a second.*' '\1')
read -ra wake < <(nums latency '^    wake-ups ')
row "idle at the menu, 10 s (pty)" "$(when "$cpu" "$cpu CPU s/s, ${wake[0]} wake-ups/s, ${wake[3]} thread$([ "${wake[3]:-1}" = 1 ] || echo s)")" "" \
    "waiting for a key the program sleeps in \`ppoll\` with no timeout"
tmux=$(pick idle-tmux '.* idle in tmux: ([0-9.]+)% of a core .*, ([0-9.]+) wake-ups a second' '\1 % of a core, \2 wake-ups/s')
row "idle in tmux (\`bench/idle_cpu.sh\`)" "$tmux" "" "the same under tmux"
window_idle=$(pick idle-window '.* under Xvfb: ([0-9.]+)% of a core .*, ([0-9.]+) wake-ups a second of its own thread, ([0-9.]+) of all ([0-9]+) threads' '\1 % of a core, \2 wake-ups/s of its own thread, \3 of all \4')
row "idle window at the menu, 10 s (\`bench/window_idle.sh\`)" "$window_idle" "" \
    "\`--window\` under Xvfb: nothing blinks, so the host sleeps in SDL's event wait with no timeout; the other thread is the host's signal watcher, asleep (SDL's software renderer: no GL driver is loaded)"
# "tarnwell --window  RSS (lo to hi)  PSS (lo to hi)  threads  processes  first (lo to hi)"
read -ra ww < <(nums window '^tarnwell --window ')
read -ra xt < <(nums window '^xterm \(bash\) ')
window_runs=$(pick window '.* ([0-9]+) runs each.*' '\1')
goal "the window's PSS beside an idle xterm's" "${ww[3]:-}" "${xt[3]:-}" 1.5 "xterm's"
pss_goal=$verdict
row "the window beside an idle xterm under Xvfb (\`window_light\`, ${window_runs:-10} runs each)" \
    "$(when "${ww[0]:-}" "$(n "${ww[0]}") kB resident, $(n "${ww[3]}") kB PSS ($(n "${ww[4]}") to $(n "${ww[5]}")), ${ww[6]} threads, ${ww[7]} process$([ "${ww[7]}" = 1 ] || echo es); first picture median ${ww[8]} ms (${ww[9]} to ${ww[10]})")" \
    "$(when "${xt[0]:-}" "xterm and its bash: $(n "${xt[0]}") kB, $(n "${xt[3]}") kB PSS ($(n "${xt[4]}") to $(n "${xt[5]}")), ${xt[6]} threads, ${xt[7]} processes; ${xt[8]} ms (${xt[9]} to ${xt[10]}); PSS $pss_goal")" \
    "$(when "${xt[0]:-}" "$(ratio "${ww[0]}" "${xt[0]}") times xterm's resident memory (the goal: at most twice), $(ratio "${ww[3]}" "${xt[3]}") times its PSS (at most 1.5 times; it moves with what other processes map of the same libraries), ${ww[6]} threads (at most 4), the first picture $(awk -v a="${ww[8]}" -v b="${xt[8]}" 'BEGIN { printf "%.0f ms %s", a < b ? b - a : a - b, a <= b ? "before" : "after" }') xterm's: ")SDL's software renderer, no GL driver loaded, one copy of the picture (the texture at its whole factors), no surface converted for each frame"

# ---- keys (pty_bench latency, peer_bench keys)
read -ra lat < <(nums latency '^\(3\) median')
moves=$(pick latency '.* to the end of its frame, ([0-9]+) moves' '\1')
row "key to frame, ${moves:-500} cursor-down moves" \
    "$(when "${lat[0]:-}" "median ${lat[1]} ms, p99 ${lat[3]} ms, max ${lat[4]} ms")" "" \
    "from writing \`ESC [ B\` to the pty to the end of the frame that moves the highlight"
read -ra pk < <(peer '^== a key' tarnwell "key to frame")
read -ra pb < <(peer '^== a key' tarnwell "bytes a move")
read -ra dk < <(peer '^== a key' dialog "key to frame")
read -ra db < <(peer '^== a key' dialog "bytes a move")
read -ra wk < <(peer '^== a key' whiptail "key to frame")
read -ra wb < <(peer '^== a key' whiptail "bytes a move")
key_moves=$(pick peers '^[^ ]*tarnwell: ([0-9]+) moves of the highlight.*' '\1')
goal "key to frame beside whiptail's" "${pk[1]:-}" "${wk[1]:-}" 1 "whiptail's"
keys_goal=$verdict
row "key to frame beside the peers (\`peer_bench keys\`: ${key_moves:-200} moves of the highlight each, down six and up six)" \
    "$(when "${pk[1]:-}" "median ${pk[1]} ms (${pk[0]} to ${pk[2]}); ${pb[1]:-?} bytes a move (${pb[0]:-?} to ${pb[2]:-?})")" \
    "$(when "${dk[1]:-}" "dialog ${dk[1]} ms, ${db[1]:-?} bytes; whiptail ${wk[1]:-?} ms, ${wb[1]:-?} bytes; $keys_goal")" \
    "the key's write to the last byte it brings, read as \`peer_bench\` reads every program (a wait on the pty), the three by turns: a move goes unwrapped, in one piece, from where the last frame left the cursor: the bar's two rows, each pen changed only where what shows differs (the blanks of the bar take no foreground of their own, the three before the hot letter take its foreground with their background), black and white as the cube's entries 16 and 231, the bar's blue and green in direct colour (\`48;2;0;0;170\`), or the cube's nearest in 256 colours, where whiptail sends ANSI colours (\`47\`), which a terminal's theme sets"

# ---- the session's timings and start (pty_bench session)
read -ra banner < <(nums session '^  banner ')
row "banner" "$(when "${banner[0]:-}" "${banner[0]} ms / ${banner[1]} = ${banner[2]}")" "" \
    "first character's frame to the menu's frame: 34 steps of 50 ms"
pages=$(awk '/^  page / && / ms = / { for (i = 1; i <= NF; i++) if ($i == "=") { r = $(i + 1); t = $(i - 5); w = $(i - 2) }
    if (lo == "" || t < lo) lo = t; if (t > hi) hi = t; if (rlo == "" || r < rlo) rlo = r; if (r > rhi) rhi = r; k++ }
    END { if (k) printf "%s to %s ms / %s = %s to %s", lo, hi, w, rlo, rhi }' "$out/session.txt" 2>/dev/null)
row "page window growth (each of six pages)" "$pages" "" "21 frames: 20 busy-waits of 3,392 counts at 3 us a count"
read -ra quit < <(nums session '^  quit effect ')
row "quit effect" "$(when "${quit[0]:-}" "${quit[0]} ms / ${quit[1]} = ${quit[2]}")" "" \
    "first wipe frame to the terminal given back: 50 steps of 50 ms"
byte1=$(pick session '^  start to first byte +([0-9.]+) ms' '\1')
frame1=$(pick session '^  start to first frame +([0-9.]+) ms' '\1')
row "start-up in the session pty" "$(when "$byte1" "$byte1 ms to the first byte, $frame1 ms to the first frame")" "" \
    "the first frame waits for nothing: the terminal's answers are acted on when they come"
read -ra peak < <(nums session '^  peak resident memory')
row "peak resident memory of a session" "$(when "${peak[0]:-}" "$(n "${peak[0]}") kB (getrusage), $(n "${peak[1]}") kB (VmHWM before Quit)")" "" ""

# ---- many at once (pty_bench load, callers, web, storm, flood)
read -ra la < <(nums load '^  [0-9]+ of [0-9]+ at the menu after')
load_cpu=$(pick load '^  idle CPU of all together: ([0-9.]+) of one core.*' '\1')
load_wakes=$(pick load '^  wake-ups of all together: ([0-9.]+) a second' '\1')
row "${la[1]:-200} sessions at once, all at the menu" \
    "$(when "${la[0]:-}" "${la[0]} of ${la[1]} there ${la[2]} s after start; $load_cpu cores, $load_wakes wake-ups/s together")" "" \
    "an idle session costs nothing but memory"
read -ra lm < <(nums load '^  memory a session:')
row "memory a session among ${la[1]:-200}" \
    "$(when "${lm[0]:-}" "$(n "${lm[0]}") kB resident, $(n "${lm[1]}") kB proportional share (${lm[2]} MB for all)")" "" \
    "the libraries' pages are shared"
read -ra lk < <(nums load '^  keys pressed at once:')
row "all ${la[1]:-200} pressing cursor down at once" \
    "$(when "${lk[0]:-}" "${lk[0]} of ${lk[1]} answered; median ${lk[2]} ms, p99 ${lk[4]} ms, max ${lk[5]} ms")" "" \
    "each from its own key's write (the keys go out one after another) to its frame"
callers_line() {  # name: "at count seconds cores wakes window" of a callers or web run
    local at idle
    at=$(pick "$1" '^  ([0-9]+) of ([0-9]+) at the menu .* ([0-9.]+) s after the first connect.*' '\1 \2 \3')
    idle=$(pick "$1" '^  idle CPU of all together: ([0-9.]+) of one core, [0-9.]+ ms in ([0-9.]+) s; ([0-9.]+) wake-ups.*' '\1 \3 \2')
    [ -n "$at" ] && echo "$at ${idle:-? ? ?}"
}
read -ra ca < <(callers_line callers)
row "${ca[1]:-200} callers at once over telnet (\`pty_bench callers\`)" \
    "$(when "${ca[0]:-}" "${ca[0]} of ${ca[1]} at the menu, each with the banner's 34 tones as ANSI music, ${ca[2]} s after the first connect; ${ca[3]} cores, ${ca[4]} wake-ups/s together over ${ca[5]} s$(grep -q '; 0 bytes sent meanwhile' "$out/callers.txt" && echo ", nothing sent")")" \
    "$(when "${la[0]:-}" "the ${la[1]} local sessions: ${la[2]} s")" \
    "one \`systemd-socket-activate --inetd\` listener hands each connection to a \`tarnwell --telnet\` of its own; the clients answer as SyncTERM's CTerm"
# One caller alone, ten runs: the medians over the runs of each run's figures.
caller_runs=$(ls "$out"/caller-*.txt 2>/dev/null | wc -l)
caller_figures() {  # the numbers of each run's "CPU a caller to the menu" line, one run a line
    for file in "$out"/caller-*.txt; do
        [ -e "$file" ] && grep -m1 'CPU a caller to the menu' "$file" | grep -oE '[0-9]+(\.[0-9]+)?' | tr '\n' ' ' && echo
    done
}
caller_cpu=$(caller_figures | awk '{ print $1 }' | median)
caller_low=$(caller_figures | awk '{ print $1 }' | lowest)
caller_high=$(caller_figures | awk '{ print $1 }' | highest)
caller_wakes=$(caller_figures | awk '{ print $4 }' | median)
caller_reads=$(caller_figures | awk 'NF >= 9 { print $7 }' | median)
read -ra sc < <(peer '^== the processor to the first screen' script "CPU to first screen")
script_runs=$(pick peers '^script: ([0-9]+) runs.*' '\1')
goal "a caller's CPU to the menu beside dialog behind script's to its first screen" "$caller_cpu" "${sc[1]:-}" 1 "dialog's behind script"
caller_goal=$verdict
row "a caller to the menu (\`pty_bench callers 1\`, CTerm's answers, the banner's tones as ANSI music; median of $caller_runs runs)" \
    "$(when "$caller_cpu" "$caller_cpu ms on the processor ($caller_low to $caller_high), $caller_wakes wake-ups: one a banner step$(when "$caller_reads" "; $caller_reads read calls")")" \
    "$(when "${sc[1]:-}" "dialog behind \`script\`, the same menu, to its first screen: ${sc[1]} ms (median of ${script_runs:-30}, ${sc[0]} to ${sc[2]}); $caller_goal")" \
    "a pause after which nothing shows (the tone's 20 ms, its end the music's own) is slept with the next, and the terminal and the wake pipe are read only when \`ppoll\` says they have something (before: 8.27 ms, 70 wake-ups, 288 reads of which 278 found nothing)"
read -ra cm < <(nums callers '^  memory a caller:')
row "memory a caller among ${ca[1]:-200}" \
    "$(when "${cm[0]:-}" "$(n "${cm[0]}") kB resident ($(n "${cm[1]}") to $(n "${cm[2]}")), $(n "${cm[3]}") kB proportional share (${cm[4]} MB for all)")" \
    "$(when "${lm[0]:-}" "a local session's $(n "${lm[0]}") kB and $(n "${lm[1]}") kB")" \
    "one thread each, no speaker's process"
read -ra st < <(nums storm '^  [0-9]+ size changes in')
storm_s=$(pick storm '.* every millisecond for ([0-9]+) s.*' '\1')
row "a caller's window resized every millisecond for ${storm_s:-20} s (\`pty_bench storm\`: $(n "${st[0]:-20000}") NAWS reports, 80 x 25 and 81 x 26 by turns)" \
    "$(when "${st[0]:-}" "$(n "${st[2]}") bytes sent")" "$(when "${st[0]:-}" "one size change alone: $(n "${st[3]}") bytes")" \
    "a burst of size changes is drawn once, whole, at the size it ends at, once none has come for 100 ms (before: a whole redraw for each, 98.5 MB)"
read -ra ft < <(nums flood '^  typing:')
read -ra fq < <(nums flood '^  not typing:')
flood_s=$(pick flood '.* from the first byte for ([0-9]+) s.*' '\1')
row "a caller who types from the first byte for ${flood_s:-3} s and never answers the start's questions (\`pty_bench flood\`)" \
    "$(when "${ft[0]:-}" "${ft[0]} MB of keys sent: peak resident memory $(n "${ft[1]}") kB, ${ft[2]} s of the processor")" \
    "$(when "${fq[0]:-}" "a caller who does not type: $(n "${fq[0]}") kB, ${fq[1]} s")" \
    "what the start keeps while it waits for the answers is bounded, and only new bytes are read (before: every byte kept and scanned again at each read, about 126 MB at the peak); keys beyond the PC's 15 are dropped as it dropped them"
hung=$(pick callers '^  all hung up at once: the last process gone ([0-9.]+) ms after; none left, and 0 processes of theirs' '\1')
row "all ${ca[1]:-200} callers hanging up at once" \
    "$(when "$hung" "the last process gone $hung ms after; none left, nothing of theirs left")$(grep -m1 '^  all hung up at once: [0-9]* processes still' "$out/callers.txt" 2>/dev/null | sed 's/^  all hung up at once: //')" "" \
    "the bench is the subreaper: anything a process left behind would come to it"
read -ra wa < <(callers_line web)
read -ra w20 < <(callers_line web-20)
accepts=$(pick web '.* connect; ([0-9]+) upgrades answered with the key.s accept; ([0-9]+) with faults.*' '\1 \2')
row "${wa[1]:-200} browser callers at once over WebSocket (\`pty_bench web\`: each upgrades with its own random key and an Origin of the Host, sends \`{\"cols\":80,\"rows\":25}\`, and reads the binary messages into libvterm)" \
    "$(when "${wa[0]:-}" "${wa[0]} of ${wa[1]} at the menu (its bar shown, the banner's 34 tones come as \`{\"tone\":[...]}\` messages) ${wa[2]} s after the first connect, ${accepts%% *} of ${wa[1]} accepts the key's, ${accepts##* } with faults; ${wa[3]} cores, ${wa[4]} wake-ups/s together over ${wa[5]} s$(grep -q '; 0 bytes sent meanwhile' "$out/web.txt" && echo ", nothing sent")")" \
    "$(when "${ca[0]:-}" "the ${ca[1]} telnet callers: ${ca[2]} s")" \
    "one \`systemd-socket-activate --inetd\` listener hands each connection to a \`tarnwell --web\` of its own$(when "${w20[0]:-}" "; ${w20[1]} at once: ${w20[0]} there ${w20[2]} s after, ${w20[3]} cores, ${w20[4]} wake-ups/s")"
read -ra ha < <(nums haproxy '^  [0-9]+ of [0-9]+ at the menu .* on a, ')
read -ra hm < <(nums haproxy '^  memory a caller:')
ha_left=$(pick haproxy '^  all hung up at once: ([0-9]+) processes left ([0-9.]+) ms after' '\1 \2')
row "${ha[1]:-400} callers at once through HAProxy to two listeners (\`haproxy_bench\`: TCP, round robin, version 1 of the PROXY header to one, 2 to the other)" \
    "$(when "${ha[0]:-}" "${ha[0]} of ${ha[1]} at the menu, the banner's 34 tones each, ${ha[2]} s after the first connect, ${ha[3]} and ${ha[4]} on the two listeners; all hung up at once: $(when "$ha_left" "the last process gone ${ha_left##* } ms after, ${ha_left%% *} left")")" \
    "$(when "${ca[0]:-}" "${ca[1]} callers on one listener: ${ca[2]} s")" \
    "$(when "${hm[0]:-}" "a caller's process $(n "${hm[0]}") kB resident, $(n "${hm[1]}") kB proportional share (${hm[3]} MB for all ${hm[2]}); HAProxy $(n "${hm[4]}") kB resident")"
read -ra wm < <(nums web '^  memory a browser caller:')
read -ra wm20 < <(nums web-20 '^  memory a browser caller:')
row "memory a browser caller among ${wa[1]:-200}" \
    "$(when "${wm[0]:-}" "$(n "${wm[0]}") kB resident ($(n "${wm[1]}") to $(n "${wm[2]}")), $(n "${wm[3]}") kB proportional share (${wm[4]} MB for all)")" \
    "$(when "${wm[0]:-}" "a telnet caller at the menu beside them: $(n "${wm[5]}") kB resident, $(n "${wm[6]}") kB proportional share")" \
    "the page's files are let go once the WebSocket opens (before: 3,731 kB and 1,013 kB)$(when "${wm20[0]:-}" "; among ${w20[1]:-20}: $(n "${wm20[0]}") kB and $(n "${wm20[3]}") kB")"
read -ra wq < <(nums web '^  all Quit at once:')
row "all ${wa[1]:-200} browser callers pressing Q at once" \
    "$(when "${wq[0]:-}" "$(n "${wq[0]}") closes (${wq[1]}) answered; $(grep -q 'the last process gone' "$out/web.txt" && echo "the last process gone" || echo "processes still there") $(n "${wq[2]}") ms after (the quit effect's 2,500 ms); ${wq[3]} processes of theirs left")" "" ""

# ---- the speaker (speaker_bench)
# The beats' table: "  1.067  0-5 ms late   51.163 .. 53.859   2.695   1.428  3.700"
beats() {  # callbacks' name: "least median to most median (widest)" over the cards
    awk -v kind="$1" '/^  [0-9.]+  / && index($0, kind) && NF >= 8 && $0 !~ / s  / {
        m = $(NF - 1); w = $NF
        if (lo == "" || m < lo) lo = m; if (m > hi) hi = m; if (w > wide) wide = w }
        END { if (lo != "") printf "%.2f to %.2f ms median (%.1f widest)", lo, hi, wide }' "$out/speaker.txt" 2>/dev/null
}
draws=$(pick speaker '.*The first of ([0-9]+) *$' '\1')
rates=$(awk '/callbacks +first run/ { on = 1; next } on && /^  [0-9.]+  on time/ { printf "%s%s", sep, $1; sep = ", " } on && /^$/ { exit }' "$out/speaker.txt" 2>/dev/null)
on_time=$(awk '/^  [0-9.]+  on time/ { if ($NF > w) w = $NF; k++ } END { if (k) printf "%.2f", w }' "$out/speaker.txt" 2>/dev/null)
row "speaker's beats on a card whose clock runs off (rates ${rates:-1.067, 1.000, 0.955}; ${draws:-50} draws each)" \
    "$(when "$on_time" "every tone 20 ms to a sample; the beats' spread: callbacks on time $on_time ms at most, stalling 20 ms now and then $(beats '20 ms stalls'), 0 to 5 ms late $(beats '0-5 ms late'), in bursts of two $(beats 'bursts of 2'), of four $(beats 'bursts of 4')")" "" \
    "the card's clock read from two seconds of its blocks, each change placed as the block it falls in is rendered; the second tone is placed when only about eight blocks have been read, which is what the first beat's length rests on"
# The stalls' table: "  1.067   0.7 s  20 .. 20 (due 20)  first lo .. hi  others lo .. hi (spread)  length lo .. hi  lag lo .. hi"
stalls=$(awk '/^  [0-9.]+ +[0-9.]+ s  / {
        line = $0; gsub(/\.\./, " ", line); gsub(/[^0-9.-]+/, " ", line); sub(/^ +/, "", line); n = split(line, v, " ")
        # v: rate stall heard_lo heard_hi due [first lo hi, others lo hi, spread, length lo hi, lag lo hi]
        if (!(v[2] in heard)) { heard[v[2]] = v[4]; order[++k] = v[2] }
        if (n >= 14) { if (lag_lo == "" || v[13] < lag_lo) lag_lo = v[13]; if (v[14] > lag_hi) lag_hi = v[14]
                       if (s_lo == "" || v[10] < s_lo) s_lo = v[10]; if (v[10] > s_hi) s_hi = v[10] } }
    END { if (k) { for (i = 1; i <= k; i++) h = h (i > 1 ? (i == k ? " and " : ", ") : "") heard[order[i]]
          stall = ""; for (i = 1; i <= k; i++) stall = stall (i > 1 ? (i == k ? " or " : ", ") : "") order[i]
          printf "%s|%s|%+.1f to %+.1f ms|%.2f to %.2f ms", stall, h, lag_lo, lag_hi, s_lo, s_hi } }' "$out/speaker.txt" 2>/dev/null)
IFS='|' read -r stall_s heard lag spread_s <<<"$stalls"
row "speaker's banner on a sound server that stalls as the card starts (its first block, then ${stall_s:-0.7, 1.4 or 2.0} s of nothing, then blocks 0 to 1 ms late; rates ${rates:-1.067, 1.000, 0.955}; ${draws:-50} draws each)" \
    "$(when "$heard" "every tone due once the card runs heard ($heard of the 34), each 20 ms to a sample, within $lag of its stamp plus the latency; the beats' spread $spread_s")" \
    "before: 22, 8 and 0 heard, the first 81 to 88 ms late and catching up 6 ms a beat (beats of 41 to 47 ms)" \
    "the tones that fell due in the stall are left out, the rest placed on the card's clock read afresh after it; recorded apart (not by \`make bench\`) from a PulseAudio null sink's monitor, the banner's beats were 50.00 to 50.13 ms after at most one odd first beat (before: 44.0 ms every beat)"
disk=$(pick speaker '.*beat [0-9.]+ \.\. [0-9.]+ ms on the card.s clock \(spread ([0-9.]+), want under 1.5\)' '\1')
row "speaker's beats through SDL's disk driver (6.7 % fast)" "$(when "$disk" "spread $disk ms")" "" \
    "\`speaker_bench\` with the card's process"
played=$(awk '/^48000 Hz, through the cone/ { on = 1; next } on && /^  length / { l = $2 } on && /^  gap / { g = $2 }
    on && /^  tone  / && / Hz \(want/ { h = $2; t = $(NF); sub(/\)/, "", t); printf "tones %s ms, gaps %s ms, %s Hz (the timer gives %s)", l, g, h, t; exit }' "$out/speaker.txt" 2>/dev/null)
speed=$(pick speaker '^render speed: ([0-9]+) x real time.*' '\1')
row "speaker, as played (48 kHz through the cone)" "$played" "" \
    "the sound's last 3 us sliver of a half cycle is what the measured 19.994 ms leaves out; renderer $(when "$speed" "$(n "$speed") ")x real time (the machine shared)"

echo
echo "Goals of this run:"
printf -- '- %s\n' "${goals[@]}"
if [ ${#unmeasured[@]} -gt 0 ]; then
    printf 'performance: not measured: %s\n' "${unmeasured[@]}" >&2
    exit 1
fi
