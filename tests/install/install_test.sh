#!/usr/bin/env bash
# make install's work, into a scratch DESTDIR: the program, its speaker's
# process where the program looks for it, the web page's files, the man page,
# which man reads, and the systemd units where systemd finds them, naming the
# installed program.
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /opt/tarnwell-test >/dev/null
for f in bin/tarnwell libexec/tarnwell/tarnwell-speaker libexec/tarnwell/tarnwell-window; do
    [ -x "$dest/opt/tarnwell-test/$f" ] || { echo "not installed: $f"; exit 1; }
done
for f in index.html tarnwell.js xterm-6.0.0.js xterm-6.0.0.css addon-image-0.9.0.js; do
    [ -s "$dest/opt/tarnwell-test/share/tarnwell/web/$f" ] || { echo "not installed: the web page's $f"; exit 1; }
done
page=$dest/opt/tarnwell-test/share/man/man1/tarnwell.1
[ -f "$page" ] || { echo "not installed: the man page"; exit 1; }
"$dest/opt/tarnwell-test/bin/tarnwell" --version | grep -q '^tarnwell 1.00' ||
    { echo "the installed program does not run"; exit 1; }
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' ||
        { echo "the man page does not read"; exit 1; }
fi
units=$dest/opt/tarnwell-test/lib/systemd/system
for unit in tarnwell.socket tarnwell@.service tarnwell-rlogin.socket tarnwell-rlogin@.service \
    tarnwell-web.socket tarnwell-web@.service; do
    [ -f "$units/$unit" ] || { echo "not installed: $unit"; exit 1; }
done
grep -qx 'ExecStart=/opt/tarnwell-test/bin/tarnwell --telnet' "$units/tarnwell@.service" ||
    { echo "the installed service does not start the installed program:"; cat "$units/tarnwell@.service"; exit 1; }
grep -qx 'ExecStart=/opt/tarnwell-test/bin/tarnwell --rlogin' "$units/tarnwell-rlogin@.service" ||
    { echo "the installed rlogin service does not start the installed program:"; cat "$units/tarnwell-rlogin@.service"; exit 1; }
grep -qx 'ExecStart=/opt/tarnwell-test/bin/tarnwell --web' "$units/tarnwell-web@.service" ||
    { echo "the installed web service does not start the installed program:"; cat "$units/tarnwell-web@.service"; exit 1; }
grep -qx 'KeepAlive=yes' "$units/tarnwell.socket" ||
    { echo "the installed socket unit does not keep connections alive"; exit 1; }
echo "installed and runs"
