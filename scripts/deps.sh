#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, when any is missing.
# Exits non-zero, naming the command to run, when it cannot install them itself.
set -u
packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libncurses-dev libsdl2-dev
          libvterm-dev tmux libpng-dev zlib1g-dev console-data xvfb xauth libx11-dev libxtst-dev)
if [ "${TARNWELL_FUZZ_DEPS:-0}" = 1 ]; then
    packages+=(clang libclang-rt-14-dev clang-format clang-tidy)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
else
    echo "tarnwell: missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "tarnwell: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >&2 || true
if ! "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2; then
    echo "tarnwell: could not install packages; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
