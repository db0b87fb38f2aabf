#!/usr/bin/env bash
# Measures the CPU the program uses while it waits at a key: starts it in a
# private tmux server at 80 x 25, lets it settle, then reads its user and
# system time from /proc over a window and prints the share of one core.
#   bench/idle_cpu.sh [program] [settle seconds] [window seconds]
set -eu
program=${1:-build/tarnwell}
settle_s=${2:-5}
window_s=${3:-10}
command -v tmux >/dev/null || { echo "idle_cpu: needs tmux" >&2; exit 1; }
[ -x "$program" ] || { echo "idle_cpu: $program not built" >&2; exit 1; }

socket="tarnwell-idle-$$"
config=$(mktemp)
echo "set -g status off" >"$config"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -f "$config"' EXIT
tmux -L "$socket" -f "$config" new-session -d -x 80 -y 25 "exec $program"
pid=$(tmux -L "$socket" display -p '#{pane_pid}')
sleep "$settle_s"

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$window_s"
after=$(cpu_ticks)
end_ns=$(date +%s%N)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v ns=$((end_ns - start_ns)) -v p="$program" 'BEGIN {
    printf "%s idle: %.3f%% of a core (%d ticks in %.1f s)\n", p, 100 * t / hz / (ns / 1e9), t, ns / 1e9 }'
