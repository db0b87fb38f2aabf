#!/usr/bin/env bash
# The systemd units the README gives sysops, as written there: the same text
# as docs/systemd, and units systemd takes without a word (the program at the
# path it is built at, in place of /usr/local/bin/tarnwell).
#   units_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in tarnwell.socket tarnwell@.service tarnwell-rlogin.socket tarnwell-rlogin@.service \
    tarnwell-web.socket tarnwell-web@.service; do
    file="$source_dir/docs/systemd/$unit"
    # Every line of the unit in the README, in one block, in order.
    python3 - "$source_dir/README.md" "$file" <<'PY'
import sys
readme = open(sys.argv[1]).read()
unit = open(sys.argv[2]).read()
if unit not in readme:
    sys.exit(f"README.md does not give {sys.argv[2]} as it is")
PY
    sed "s|/usr/local/bin/tarnwell|$program|" "$file" >"$work/$unit"
done
out=$(cd "$work" && systemd-analyze verify ./tarnwell.socket ./tarnwell@.service \
    ./tarnwell-rlogin.socket ./tarnwell-rlogin@.service ./tarnwell-web.socket \
    ./tarnwell-web@.service 2>&1) || {
    echo "$out"; exit 1; }
if [ -n "$out" ]; then
    echo "systemd-analyze verify: $out"
    exit 1
fi
# A caller who vanishes without a word is found by TCP's keepalive; one
# address cannot take every process there is.
for socket in tarnwell.socket tarnwell-rlogin.socket; do
    for line in KeepAlive=yes 'MaxConnectionsPerSource=[0-9]*'; do
        grep -qx "$line" "$source_dir/docs/systemd/$socket" ||
            { echo "$socket has no $line"; exit 1; }
    done
done
echo "units: as in the README, verified"
