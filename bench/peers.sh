#!/usr/bin/env bash
# The program beside dialog and whiptail, measured the same way in one run:
# exec to first screen and resident memory with no sound device (with a
# terminal that answers at once, and one that answers after 60 ms), then idle at
# the menu with a PulseAudio server of the benchmark's own (a null sink under
# a private XDG_RUNTIME_DIR, stopped after): the programs' and the server's
# CPU and wake-ups. Needs pulseaudio, dialog and whiptail (make bench installs
# them).
#   bench/peers.sh PEER_BENCH PROGRAM [RUNS]
set -u
peer_bench=$1
program=$2
runs=${3:-10}
for tool in pulseaudio dialog whiptail; do
    command -v "$tool" >/dev/null || { echo "peers: needs $tool" >&2; exit 1; }
done
menu_args=(--menu "The Tarnwell BBS" 15 40 7 H Help R Registering A "Available access"
           I "Information about Tarnwell" C "Contacting the Sysop" Q "About Quartzfeathers" X Quit)
runtime=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$runtime"' EXIT
unset PULSE_SERVER SDL_AUDIODRIVER SSH_CONNECTION SSH_TTY

echo "== no sound device (an empty XDG_RUNTIME_DIR)"
for command in "$program" "dialog ${menu_args[*]@Q}" "whiptail ${menu_args[*]@Q}"; do
    eval "XDG_RUNTIME_DIR=$runtime \"$peer_bench\" start $runs -- $command"
done

echo "== a terminal that answers after 60 ms (a link across a continent), no sound device"
for command in "$program" "dialog ${menu_args[*]@Q}" "whiptail ${menu_args[*]@Q}"; do
    eval "XDG_RUNTIME_DIR=$runtime \"$peer_bench\" start $runs 60 -- $command"
done

echo "== a PulseAudio server (null sink)"
mkdir -p "$runtime/pulse"
XDG_RUNTIME_DIR=$runtime HOME=$runtime pulseaudio --daemonize=no -n --exit-idle-time=-1 \
    --load=module-null-sink --load=module-native-protocol-unix >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -S "$runtime/pulse/native" ] && break; sleep 0.05; done
[ -S "$runtime/pulse/native" ] || { echo "peers: the PulseAudio server did not start" >&2; exit 1; }
for command in "$program" "dialog ${menu_args[*]@Q}" "whiptail ${menu_args[*]@Q}"; do
    eval "XDG_RUNTIME_DIR=$runtime \"$peer_bench\" start $runs -- $command"
done
for command in "$program" "dialog ${menu_args[*]@Q}" "whiptail ${menu_args[*]@Q}"; do
    eval "XDG_RUNTIME_DIR=$runtime \"$peer_bench\" idle 5 10 $server -- $command"
done
