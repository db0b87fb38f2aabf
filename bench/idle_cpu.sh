#!/usr/bin/env bash
# Measures the CPU the program uses while it waits at a key: starts it in a
# private tmux server at 80 x 25, lets it settle, then reads its user and
# system time and every thread's context switches (each one a wake-up) from
# /proc over a window and prints the share of one core and the wake-ups a second.
#   bench/idle_cpu.sh [program] [settle seconds] [window seconds]
set -eu
program=${1:-build/tarnwell}
settle_s=${2:-5}
window_s=${3:-10}
command -v tmux >/dev/null || { echo "idle_cpu: needs tmux" >&2; exit 1; }
[ -x "$program" ] || { echo "idle_cpu: $program not built" >&2; exit 1; }

# The server's socket and its configuration in a folder of their own, gone
# with it: a killed tmux server leaves its socket behind.
scratch=$(mktemp -d)
socket=$scratch/tmux
config=$scratch/tmux.conf
echo "set -g status off" >"$config"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT
tmux -S "$socket" -f "$config" new-session -d -x 80 -y 25 "exec $program"
pid=$(tmux -S "$socket" display -p '#{pane_pid}')
sleep "$settle_s"

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
switches() { cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
before=$(cpu_ticks)
switches_before=$(switches)
start_ns=$(date +%s%N)
sleep "$window_s"
after=$(cpu_ticks)
switches_after=$(switches)
end_ns=$(date +%s%N)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v w=$((switches_after - switches_before)) -v hz="$hz" \
    -v ns=$((end_ns - start_ns)) -v p="$program" 'BEGIN {
    printf "%s idle in tmux: %.3f%% of a core (%d ticks in %.1f s), %.2f wake-ups a second\n",
           p, 100 * t / hz / (ns / 1e9), t, ns / 1e9, w / (ns / 1e9) }'
