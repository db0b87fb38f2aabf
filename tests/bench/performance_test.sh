#!/usr/bin/env bash
# The table make bench prints: each goal read from the benchmarks' outputs
# as they print them, its ratio, and whether it was met, where the program's
# figure beats its peer's, ties with it, or loses to it; a goal whose
# benchmark printed nothing is named as not measured.
#   tests/bench/performance_test.sh SOURCE_DIR
set -u
performance=$1/bench/performance.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# One run's outputs, as the benchmarks print them, with the figures the
# goals are read from set: the cold first screens (the program, dialog), the
# resident memory at the menu (the program, dialog), a key to its frame
# (the program, dialog, whiptail), the PSS (the window, xterm), the script
# relay's processor time and the lone callers' (one a run).
outputs() {  # dir cold_p cold_d rss_p rss_d key_p key_d key_w pss_w pss_x script caller...
    local dir=$1 i=0
    mkdir -p "$dir"
    cat >"$dir/peers.txt" <<EOF
== no sound device (an empty XDG_RUNTIME_DIR)
/build/tarnwell: 20 runs
  exec to first screen   min 1.3 ms, median 1.6 ms, max 2.0 ms
  resident at its menu   min 2700.0 kB, median $4.0 kB, max 3100.0 kB
dialog: 20 runs
  exec to first screen   min 2.0 ms, median 2.3 ms, max 2.9 ms
  resident at its menu   min 3200.0 kB, median $5.0 kB, max 3300.0 kB
whiptail: 20 runs
  exec to first screen   min 2.0 ms, median 2.3 ms, max 2.9 ms
  resident at its menu   min 3900.0 kB, median 3944.0 kB, max 3990.0 kB
== the programs' own files out of the page cache, no sound device
/build/tarnwell: 20 runs, turn about, each with its own files out of the page cache
  exec to first screen   min 1.9 ms, median $2 ms, max 3.2 ms
dialog: 20 runs, turn about, each with its own files out of the page cache
  exec to first screen   min 2.6 ms, median $3 ms, max 5.6 ms
whiptail: 20 runs, turn about, each with its own files out of the page cache
  exec to first screen   min 4.7 ms, median 4.9 ms, max 7.4 ms
== the processor to the first screen: dialog behind script, as a caller's relay would carry it
script: 30 runs, the processor time of it and all it started
  exec to first screen   min 3.5 ms, median 4.3 ms, max 4.7 ms
  CPU to first screen    min 3.57 ms, median ${11} ms, max 9.59 ms
== a key: the highlight moved at the menu, no sound device
/build/tarnwell: 200 moves of the highlight, 0 with no output
  key to frame           min 0.120 ms, median $6 ms, max 0.378 ms
  bytes a move           min 86 B, median 124 B, max 131 B
dialog: 200 moves of the highlight, 0 with no output
  key to frame           min 0.120 ms, median $7 ms, max 0.378 ms
  bytes a move           min 150 B, median 159 B, max 170 B
whiptail: 200 moves of the highlight, 0 with no output
  key to frame           min 0.120 ms, median $8 ms, max 0.378 ms
  bytes a move           min 90 B, median 92 B, max 95 B
EOF
    [ "$9" = - ] || cat >"$dir/window.txt" <<EOF
window_light: under Xvfb with no window manager, 10 runs each, turn about; medians (min to max), after 3000 ms settled
                     resident memory (kB)         PSS (kB)                     threads  processes  first picture (ms)
tarnwell --window    13700 (13528 to 13756)       $9 (6713 to 9867)          2        1          27.9 (25.0 to 31.0)
xterm (bash)         14670 (14548 to 14860)       ${10} (6859 to 8956)          2        2          42.1 (38.7 to 75.3)
EOF
    shift 11
    for cpu in "$@"; do
        i=$((i + 1))
        echo "  CPU a caller to the menu: median $cpu ms ($cpu to $cpu); wake-ups median 36 (36 to 36); read calls median 10 (10 to 10)" \
            >"$dir/caller-$i.txt"
    done
}

# Each case: its outputs' figures, then a goal's line as the summary must
# print it.
while IFS='|' read -r name figures expected; do
    [ -n "$name" ] || continue
    dir=$scratch/$name
    # shellcheck disable=SC2086  # the figures are words
    outputs "$dir" $figures
    printed=$(bash "$performance" "$dir" 2>"$dir/stderr")
    if ! grep -qxF -- "- $expected" <<<"$printed"; then
        echo "FAIL $name: no line \"- $expected\" among:"
        grep '^- ' <<<"$printed"
        failures=$((failures + 1))
    fi
done <<'CASES'
cold, faster|2.0 3.0 3000 3224 0.170 0.187 0.172 6682 7809 5.87 5.19|first screen, own files out of the page cache, beside dialog's: 0.67 x (at most 1 x): met
cold, a tie|3.0 3.0 3000 3224 0.170 0.187 0.172 6682 7809 5.87 5.19|first screen, own files out of the page cache, beside dialog's: 1.00 x (at most 1 x): met
cold, slower|3.3 3.0 3000 3224 0.170 0.187 0.172 6682 7809 5.87 5.19|first screen, own files out of the page cache, beside dialog's: 1.10 x (at most 1 x): NOT met
resident, above dialog's|2.0 3.0 3300 3224 0.170 0.187 0.172 6682 7809 5.87 5.19|resident memory at the menu beside dialog's: 1.02 x (at most 1 x): NOT met
keys, beside whiptail not dialog|2.0 3.0 3000 3224 0.180 0.100 0.200 6682 7809 5.87 5.19|key to frame beside whiptail's: 0.90 x (at most 1 x): met
keys, slower than whiptail|2.0 3.0 3000 3224 0.180 0.300 0.150 6682 7809 5.87 5.19|key to frame beside whiptail's: 1.20 x (at most 1 x): NOT met
pss, at one and a half|2.0 3.0 3000 3224 0.170 0.187 0.172 12000 8000 5.87 5.19|the window's PSS beside an idle xterm's: 1.50 x (at most 1.5 x): met
pss, above|2.0 3.0 3000 3224 0.170 0.187 0.172 12100 8000 5.87 5.19|the window's PSS beside an idle xterm's: 1.51 x (at most 1.5 x): NOT met
pss, no window run|2.0 3.0 3000 3224 0.170 0.187 0.172 - - 5.87 5.19|the window's PSS beside an idle xterm's: - x (at most 1.5 x): not measured
caller, the median of the runs|2.0 3.0 3000 3224 0.170 0.187 0.172 6682 7809 5.50 9.0 4.0 5.0 4.5 8.0|a caller's CPU to the menu beside dialog behind script's to its first screen: 0.91 x (at most 1 x): met
caller, a slow median|2.0 3.0 3000 3224 0.170 0.187 0.172 6682 7809 5.50 9.0 4.0 6.0 7.0 8.0|a caller's CPU to the menu beside dialog behind script's to its first screen: 1.27 x (at most 1 x): NOT met
CASES

# A run that lacks a benchmark's figures says so and fails.
outputs "$scratch/lacking" 2.0 3.0 3000 3224 0.170 0.187 0.172 - - 5.87 5.19
if bash "$performance" "$scratch/lacking" >/dev/null 2>"$scratch/lacking.err"; then
    echo "FAIL a run lacking figures: exit status 0"
    failures=$((failures + 1))
fi
for lacking in "the goal: the window's PSS beside an idle xterm's" "output of a whole session"; do
    grep -qF "not measured: $lacking" "$scratch/lacking.err" || {
        echo "FAIL a run lacking figures: \"$lacking\" not named as not measured"
        failures=$((failures + 1))
    }
done
[ "$failures" = 0 ] && echo "performance table: all cases pass"
[ "$failures" = 0 ]
