#!/usr/bin/env bash
# Installs the Debian packages the build needs: with no argument, what scripts/run.sh needs to build and install the
# plug-in and the app; with --tests, also what scripts/test.sh adds for the tests, the sanitizer builds and the
# benchmarks. Does nothing when they are all there.
set -euo pipefail

case "${1:-}" in
    "") tests=0 ;;
    --tests) tests=1 ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

# The plug-in and the app: compilers and build tools, JUCE, the headers of what JUCE draws and plays with (X11,
# FreeType, ALSA, JACK), the audio codecs, and a font with the configuration file that tells JUCE where fonts live.
packages=(
    build-essential cmake ninja-build pkg-config ccache patch
    juce-modules-source
    libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libasound2-dev libjack-jackd2-dev
    libflac-dev libvorbis-dev libogg-dev libmpg123-dev zlib1g-dev libpng-dev libjpeg-dev
    fontconfig-config fonts-dejavu-core
)
# The tests: GoogleTest and the benchmark library, clang for the sanitizer and fuzzing builds, a virtual display,
# input and window manager for the editor and app tests, a JACK server (its dummy backend) for the app tests, Python
# with its imaging and X libraries for the app harness, and an MP3 encoder that makes test files.
test_packages=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
    clang
    xvfb xauth xdotool openbox jackd2 python3 python3-pil python3-xlib
    lame
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
updated=0
update() {
    if [ "$updated" -eq 0 ]; then
        "${sudo[@]}" apt-get update -qq
        updated=1
    fi
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# Prints the names among those given that this release's apt has a version of (apt-cache is slow to start: one call).
offered() {
    apt-cache policy "$@" 2>/dev/null |
        awk '/^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) } $1 == "Candidate:" && $2 != "(none)" { print name }'
}

# Some names differ between Debian releases: they are looked up in what this release's apt offers, which needs the
# package lists (a fresh machine may have none yet).
found=$(offered fonts-dejavu-core fonts-dejavu-mono clang)
if ! grep -qx fonts-dejavu-core <<<"$found" || { [ "$tests" -eq 1 ] && ! grep -qx clang <<<"$found"; }; then
    update
    found=$(offered fonts-dejavu-core fonts-dejavu-mono clang)
fi
# Debian 13 moved the monospaced faces (the editor's digits and names) out of fonts-dejavu-core.
if grep -qx fonts-dejavu-mono <<<"$found"; then
    packages+=(fonts-dejavu-mono)
fi
if [ "$tests" -eq 1 ]; then
    packages+=("${test_packages[@]}")
    # The sanitizer and fuzzer runtimes of the release's clang: their own package from Debian 12 on (e.g.
    # libclang-rt-14-dev), part of the compiler's before.
    clang_version=$(apt-cache depends clang 2>/dev/null | sed -nE 's/^ *Depends: clang-([0-9]+)$/\1/p' | head -n 1)
    if [ -n "$clang_version" ] && [ -n "$(offered "libclang-rt-$clang_version-dev")" ]; then
        packages+=("libclang-rt-$clang_version-dev")
    fi
fi

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
update
# The front end goes through sudo as part of the command: sudo drops variables set before it, and jackd2 would then
# stop the install to ask about real-time priority.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
