#!/usr/bin/env bash
# Runs every benchmark and prints its figures; made by the build into
# build/bench/run_benchmarks. About twenty minutes in all.
set -u
bench=@CMAKE_CURRENT_BINARY_DIR@
program=@CMAKE_BINARY_DIR@/tarnwell
source_dir=@CMAKE_SOURCE_DIR@
status=0
run() {
    echo
    "$@" || { echo "(failed: $*)"; status=1; }
}
run "$bench/pty_bench" session "$program"
run "$bench/pty_bench" bytes "$program"
run "$bench/pty_bench" pixels "$program"
run "$bench/pty_bench" latency "$program"
run "$bench/pty_bench" load "$program" 200
run "$bench/pty_bench" callers "$program" 200
run "$bench/pty_bench" web "$program" 200
run "$bench/haproxy_bench" "$program" 400
run "$bench/pty_bench" storm "$program" 20
run "$bench/pty_bench" flood "$program" 3
run bash "$source_dir/bench/idle_cpu.sh" "$program" 3 10
run bash "$source_dir/bench/window_idle.sh" "$program" 3 10
run xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" \
    "$bench/window_light" "$program" 10 3000
run "$bench/speaker_bench" 512 "@CMAKE_BINARY_DIR@/tarnwell-speaker"
run bash "$source_dir/bench/peers.sh" "$bench/peer_bench" "$program" 20
exit $status
