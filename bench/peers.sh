#!/usr/bin/env bash
# The program beside dialog and whiptail, measured the same way in one run:
# exec to first screen and resident memory with no sound device (with a
# terminal that answers at once, and one that answers after 60 ms), then idle at
# the menu with a PulseAudio server of the benchmark's own (a null sink under
# a private XDG_RUNTIME_DIR, stopped after): the programs' and the server's
# CPU and wake-ups. Needs pulseaudio, dialog, whiptail and script (make bench
# installs them). Then exec to first screen again, each run with the programs' own
# files out of the page cache (peer_bench cold): the executable, the shared
# libraries it loads but the C library and the loader (which every process
# has mapped, so they stay cached), and for the program its companions
# beside it (the speaker's and window's programs, their debug files). And
# dialog behind script, as a caller's relay would carry it: the processor
# time of both to the first screen (peer_bench cpu), RUNS x 1.5 times. And a
# key at the menu: the highlight moved, RUNS x 10 times, the three by turns
# (peer_bench keys).
#   bench/peers.sh PEER_BENCH PROGRAM [RUNS]
set -u
peer_bench=$1
program=$2
runs=${3:-10}
for tool in pulseaudio dialog whiptail script; do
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

echo "== the programs' own files out of the page cache, no sound device"
own_files() {  # executable [companion...]
    local executable
    executable=$(command -v "$1")
    shift
    printf '%s\n' "$executable" "$@"
    ldd "$executable" | awk '$3 ~ /^\// { print $3 }' | grep -Ev '/(libc|ld-linux[^/]*)\.so'
}
program_companions=()
for companion in "$program".debug "$program"-speaker "$program"-speaker.debug \
                 "$program"-window "$program"-window.debug; do
    [ -e "$companion" ] && program_companions+=("$companion")
done
mapfile -t program_files < <(own_files "$program" "${program_companions[@]}")
mapfile -t dialog_files < <(own_files dialog)
mapfile -t whiptail_files < <(own_files whiptail)
# Turn about, one run of each at a time: how fast the disk answers drifts
# (on a virtual machine, with what its host has cached), and a slow moment
# falls on all three alike.
first_screen() {  # the milliseconds of one cold start's first screen
    XDG_RUNTIME_DIR=$runtime "$peer_bench" cold 1 "$@" | awk '/exec to first screen/ { print $9 }'
}
cold=$(mktemp)
for _ in $(seq "$runs"); do
    echo "$program $(first_screen "${program_files[@]}" -- "$program")"
    echo "dialog $(first_screen "${dialog_files[@]}" -- dialog "${menu_args[@]}")"
    echo "whiptail $(first_screen "${whiptail_files[@]}" -- whiptail "${menu_args[@]}")"
done >"$cold"
for name in "$program" dialog whiptail; do
    echo "$name: $runs runs, turn about, each with its own files out of the page cache"
    awk -v name="$name" '$1 == name && $2 != "" { print $2 }' "$cold" | sort -n | awk '
        { v[NR] = $1 }
        END { printf "  exec to first screen   min %.1f ms, median %.1f ms, max %.1f ms\n", v[1], v[int(NR / 2) + 1], v[NR] }'
done
rm -f "$cold"
echo "  evicted: ${program_files[*]##*/}; dialog's ${dialog_files[*]##*/}; whiptail's ${whiptail_files[*]##*/}"
echo "  the program's file: $(stat -c %s "${program_files[0]}") bytes"

echo "== the processor to the first screen: dialog behind script, as a caller's relay would carry it"
# The same menu, script's own pseudo-terminal between it and the caller's;
# beside the program's own caller (pty_bench callers 1).
SHELL=/bin/sh XDG_RUNTIME_DIR=$runtime "$peer_bench" cpu $((runs * 3 / 2)) -- \
    script -qfec "dialog ${menu_args[*]@Q}" /dev/null

echo "== a key: the highlight moved at the menu, no sound device (the three by turns)"
XDG_RUNTIME_DIR=$runtime "$peer_bench" keys $((runs * 10)) -- "$program" \
    -- dialog "${menu_args[@]}" -- whiptail "${menu_args[@]}"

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
