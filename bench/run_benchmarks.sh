#!/usr/bin/env bash
# Runs every benchmark and prints its figures; made by the build into
# build/bench/run_benchmarks. About twenty minutes in all. Each benchmark's
# output is kept in build/bench/out/, and at the end performance.sh reads
# them into the README's table: build/bench/performance.md, printed too.
set -u
bench=@CMAKE_CURRENT_BINARY_DIR@
program=@CMAKE_BINARY_DIR@/tarnwell
source_dir=@CMAKE_SOURCE_DIR@
out=$bench/out
rm -rf "$out"
mkdir -p "$out"
status=0
run() {  # name command...
    local name=$1
    shift
    echo
    "$@" 2>&1 | tee "$out/$name.txt"
    [ "${PIPESTATUS[0]}" = 0 ] || { echo "(failed: $*)" | tee -a "$out/$name.txt"; status=1; }
}
started=$(date +%s)
run session "$bench/pty_bench" session "$program"
run bytes "$bench/pty_bench" bytes "$program"
run pixels "$bench/pty_bench" pixels "$program"
run latency "$bench/pty_bench" latency "$program"
run load "$bench/pty_bench" load "$program" 200
run callers "$bench/pty_bench" callers "$program" 200
# One caller alone, ten times: what bringing a caller to the menu takes on
# the processor, with nobody else's work in it.
for i in $(seq 10); do
    run "caller-$i" "$bench/pty_bench" callers "$program" 1
done
run web "$bench/pty_bench" web "$program" 200
run web-20 "$bench/pty_bench" web "$program" 20
run haproxy "$bench/haproxy_bench" "$program" 400
run storm "$bench/pty_bench" storm "$program" 20
run flood "$bench/pty_bench" flood "$program" 3
run idle-tmux bash "$source_dir/bench/idle_cpu.sh" "$program" 3 10
run idle-window bash "$source_dir/bench/window_idle.sh" "$program" 3 10
run window xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" \
    "$bench/window_light" "$program" 10 3000
run speaker "$bench/speaker_bench" 512 "@CMAKE_BINARY_DIR@/tarnwell-speaker"
run peers bash "$source_dir/bench/peers.sh" "$bench/peer_bench" "$program" 20
echo
echo "== the figures, as the README's table ($(( ($(date +%s) - started) / 60 )) minutes)"
bash "$source_dir/bench/performance.sh" "$out" | tee "$bench/performance.md"
[ "${PIPESTATUS[0]}" = 0 ] || status=1
exit $status
