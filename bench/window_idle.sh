#!/usr/bin/env bash
# Measures the window host at rest: starts the program with --window on a
# virtual X server (xvfb-run), lets it settle at the menu, then reads its
# user and system time and its threads' context switches (each one a
# wake-up) from /proc over a window; prints the share of one core and the
# wake-ups a second of the program's own thread and of all its threads (the
# GL driver's among them).
#   bench/window_idle.sh [program] [settle seconds] [window seconds]
set -eu
if [ "${1:-}" = --inside ]; then
    shift
    program=$1 settle_s=$2 window_s=$3
    "$program" --window &
    pid=$!
    trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
    sleep "$settle_s"
    main_switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$pid/status"; }
    all_switches() { cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
    threads=$(ls /proc/"$pid"/task | wc -l)
    before=$(cpu_ticks) main_before=$(main_switches) all_before=$(all_switches)
    start_ns=$(date +%s%N)
    sleep "$window_s"
    after=$(cpu_ticks) main_after=$(main_switches) all_after=$(all_switches)
    end_ns=$(date +%s%N)
    awk -v t=$((after - before)) -v m=$((main_after - main_before)) \
        -v a=$((all_after - all_before)) -v hz="$(getconf CLK_TCK)" -v ns=$((end_ns - start_ns)) \
        -v p="$program" -v n="$threads" 'BEGIN {
        s = ns / 1e9
        printf "%s --window idle at the menu under Xvfb: %.3f%% of a core (%d ticks in %.1f s), %.2f wake-ups a second of its own thread, %.2f of all %d threads\n",
               p, 100 * t / hz / s, t, s, m / s, a / s, n }'
    exit 0
fi
program=${1:-build/tarnwell}
settle_s=${2:-5}
window_s=${3:-10}
command -v xvfb-run >/dev/null || { echo "window_idle: needs xvfb-run (Debian's xvfb)" >&2; exit 1; }
[ -x "$program" ] || { echo "window_idle: $program not built" >&2; exit 1; }
exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" \
    bash "$0" --inside "$program" "$settle_s" "$window_s"
