#!/usr/bin/env bash
# Installs everything the launcher's build and tests need on a Debian bookworm
# machine, and prints the raylib install prefix as the only line on standard output:
#
#     export VOSTREL_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh)"
#
# With --windows it also prepares the 64-bit Windows cross build (mingw-w64, Wine
# for its tests, a raylib built for Windows) and prints that raylib's prefix
# instead, for the `windows` CMake preset:
#
#     export VOSTREL_WINDOWS_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh --windows)"
#
# Safe to run again: each step checks first and does nothing when its result is
# already there, so a second run takes a second or two. Runs as root (CI) or as a
# user with sudo.
#
#   1. Debian packages (compilers, ccache, X11/GL headers, Xvfb, test tools,
#      references). The CMake presets compile through ccache, whose cache lies in
#      ${XDG_CACHE_HOME:-~/.cache}/vostrel/ccache.
#   2. raylib 6.x: source package from Debian's unstable suite, fetched with a
#      private apt configuration (the system's sources stay untouched; apt checks
#      the download against the signed archive), built with the RGFW backend and
#      mended (scripts/raylib) and installed into
#      ${XDG_CACHE_HOME:-~/.cache}/vostrel/raylib-<version>-<our build revision>.
#      With --windows the same source is also cross built with cmake/mingw-w64.cmake
#      into .../raylib-windows-<version>-<our build revision> (about a minute).
#   3. libsodium for Windows (--windows only): Debian's source package of the
#      version installed for Linux, fetched the same way, cross built static with
#      mingw-w64 and installed into the Windows raylib prefix (a minute or two).
#   4. Fonts: the pinned npm packages in scripts/fonts, copied to assets/fonts.
set -euo pipefail

windows=false
case "${1:-}" in
"") ;;
--windows) windows=true ;;
*)
    printf 'usage: bootstrap.sh [--windows]\n' >&2
    exit 2
    ;;
esac

# Everything chatty goes to standard error; standard output carries the prefix.
exec 3>&1 1>&2

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VOSTREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vostrel}"
mkdir -p "$cache"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

say() { printf 'bootstrap: %s\n' "$*"; }

# --- 1. Debian packages ------------------------------------------------------------

packages=(
    pkg-config git xz-utils dpkg-dev debian-archive-keyring gpgv ccache
    googletest libgtest-dev libbenchmark-dev
    libx11-dev libxrandr-dev libxi-dev libxcursor-dev libxinerama-dev libgl-dev
    xvfb xauth xdotool strace
    curl openssl ca-certificates python3
    zip unzip gzip tar libarchive-tools
    zlib1g-dev libdeflate-dev libssl-dev
    clang libclang-rt-14-dev
    libsodium-dev minisign nginx-light
)
if $windows; then
    # The cross compiler with std::thread (posix thread model), the Windows zlib the
    # package tests compare with, and Wine to run the Windows test programs (wine64
    # is Wine itself; the wine, wineboot and wineserver commands come with wine).
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine)
    # Debian's libsodium source has no configure script of its own: autoreconf makes it.
    packages+=(autoconf automake libtool)
fi
# Tools that may come from elsewhere on a developer's machine: only install the
# Debian package when the command itself is missing.
declare -A tool_packages=(
    [g++]=build-essential [make]=build-essential [cmake]=cmake
    [clang-format-14]=clang-format-14 [node]=nodejs [npm]=npm
)

missing=()
# One dpkg query for the whole list: it names every package that is installed.
installed=" $({ dpkg-query -W -f='${Package}:${db:Status-Status} ' "${packages[@]}" 2>/dev/null || true; } |
    tr ' ' '\n' | sed -n 's/:installed$//p' | tr '\n' ' ') "
for package in "${packages[@]}"; do
    if [[ "$installed" != *" $package "* ]]; then
        missing+=("$package")
    fi
done
for tool in "${!tool_packages[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        missing+=("${tool_packages[$tool]}")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    say "installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update
    as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- 2. raylib 6.x -----------------------------------------------------------------

# Our build of raylib differs from upstream by the mends in scripts/raylib; the
# revision names the prefix, so a cache built before a mend was added is rebuilt.
raylib_build="b4"

# find_raylib NAME: an earlier run's build $cache/NAME-<version>-<revision>, newest
# version first. The marker is written last, so a build that was interrupted is
# never taken.
find_raylib() {
    local candidate
    for candidate in $(ls -d "$cache/$1"-6.*-"$raylib_build" 2>/dev/null | sort -rV); do
        if [ -f "$candidate/.complete" ]; then
            printf '%s\n' "$candidate"
            return
        fi
    done
}

# build_raylib NAME [CMAKE ARGUMENTS...]: fetches and mends the source package,
# builds it with the arguments given and installs it into
# $cache/NAME-<version>-<revision>, which it leaves in built_prefix.
# private_apt ARGUMENTS...: apt-get with a configuration of its own that knows only
# Debian's source packages of unstable (raylib 6) and bookworm (libsodium), so the
# system's sources stay untouched; apt checks every download against the signed
# archive. The package lists are fetched once per run.
apt_dir="$cache/apt"
apt_lists_fresh=false
private_apt() {
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
    local suite
    for suite in unstable bookworm; do
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$suite" >"$apt_dir/sources/$suite-source.sources"
    done
    local apt=(apt-get
        -o Dir::Etc::sourcelist=/dev/null
        -o "Dir::Etc::sourceparts=$apt_dir/sources"
        -o "Dir::State::Lists=$apt_dir/lists")
    if ! $apt_lists_fresh; then
        say "fetching the source package lists"
        "${apt[@]}" update
        apt_lists_fresh=true
    fi
    "${apt[@]}" "$@"
}

build_raylib() {
    local name=$1
    shift

    work="$(mktemp -d "$cache/raylib-build.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && private_apt source --download-only raylib/unstable)
    local dsc version upstream
    dsc="$(ls "$work"/raylib_*.dsc | head -n 1)"
    version="$(sed -n 's/^Version: *//p' "$dsc" | head -n 1)"
    upstream="${version#*:}"
    upstream="${upstream%%-*}"
    upstream="${upstream%%+*}"
    case "$upstream" in
    6.*) ;;
    *)
        say "Debian's raylib source is version $version; the launcher needs raylib 6.x"
        exit 1
        ;;
    esac
    # apt already checked the files against the signed archive index; dpkg-source
    # only warns that it has no keyring for the uploader's signature.
    (cd "$work" && dpkg-source -x "$dsc" source)
    python3 "$repo/scripts/raylib/terminate_clipboard_text.py" "$work/source"
    python3 "$repo/scripts/raylib/raise_input_queues.py" "$work/source"
    python3 "$repo/scripts/raylib/refuse_missing_display.py" "$work/source"

    built_prefix="$cache/$name-$upstream-$raylib_build"
    rm -rf "$built_prefix"
    say "building raylib $version into $built_prefix"
    cmake -S "$work/source" -B "$work/build" "$@" \
        -DPLATFORM=RGFW -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$built_prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib
    cmake --build "$work/build" -j "$(nproc)"
    cmake --install "$work/build"
    printf '%s\n' "$version" >"$built_prefix/.complete"
    rm -rf "$work"
    trap - EXIT
}

raylib_prefix="$(find_raylib raylib)"
if [ -z "$raylib_prefix" ]; then
    build_raylib raylib
    raylib_prefix="$built_prefix"
fi

if $windows; then
    windows_raylib_prefix="$(find_raylib raylib-windows)"
    if [ -z "$windows_raylib_prefix" ]; then
        build_raylib raylib-windows -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake"
        windows_raylib_prefix="$built_prefix"
    fi
fi

# --- 3. libsodium for Windows --------------------------------------------------------

# The release lists' signatures are checked with libsodium: Debian's libsodium-dev on
# Linux, and for Windows the same version's source, cross built. It goes into the
# Windows raylib prefix, where the windows preset looks for both; a marker names the
# version, so a newer Debian libsodium is built again.
if $windows; then
    sodium_version="$(dpkg-query -W -f='${Version}' libsodium-dev)"
    sodium_marker="$windows_raylib_prefix/.libsodium-$sodium_version"
    if [ ! -f "$sodium_marker" ]; then
        work="$(mktemp -d "$cache/libsodium-build.XXXXXX")"
        trap 'rm -rf "$work"' EXIT
        (cd "$work" && private_apt source --download-only "libsodium=$sodium_version")
        (cd "$work" && dpkg-source -x "$(ls "$work"/libsodium_*.dsc | head -n 1)" source)
        say "cross building libsodium $sodium_version into $windows_raylib_prefix"
        (cd "$work/source" && autoreconf -fi >/dev/null 2>&1 &&
            ./configure --host=x86_64-w64-mingw32 --prefix="$windows_raylib_prefix" \
                --disable-shared --enable-static --disable-dependency-tracking >/dev/null &&
            make -j "$(nproc)" >/dev/null && make install >/dev/null)
        rm -f "$windows_raylib_prefix"/.libsodium-*
        touch "$sodium_marker"
        rm -rf "$work"
        trap - EXIT
    fi
fi

# --- 4. Fonts ----------------------------------------------------------------------

fonts_cache="$cache/fonts"
if ! cmp -s "$repo/scripts/fonts/package-lock.json" "$fonts_cache/package-lock.json" ||
    [ ! -d "$fonts_cache/node_modules/@expo-google-fonts" ]; then
    say "installing the pinned font packages"
    rm -rf "$fonts_cache"
    mkdir -p "$fonts_cache"
    cp "$repo/scripts/fonts/package.json" "$repo/scripts/fonts/package-lock.json" "$fonts_cache/"
    (cd "$fonts_cache" && npm ci --ignore-scripts --no-audit --no-fund)
fi
font_packages="$fonts_cache/node_modules/@expo-google-fonts"
mkdir -p "$repo/assets/fonts"
install_font() {
    if ! cmp -s "$1" "$2"; then
        cp "$1" "$2"
    fi
}
install_font "$font_packages/barlow/400Regular/Barlow_400Regular.ttf" \
    "$repo/assets/fonts/Barlow-Regular.ttf"
install_font "$font_packages/barlow-condensed/600SemiBold/BarlowCondensed_600SemiBold.ttf" \
    "$repo/assets/fonts/BarlowCondensed-SemiBold.ttf"

if $windows; then
    say "ready; raylib prefix: $raylib_prefix; Windows raylib prefix: $windows_raylib_prefix"
    printf '%s\n' "$windows_raylib_prefix" >&3
else
    say "ready; raylib prefix: $raylib_prefix"
    printf '%s\n' "$raylib_prefix" >&3
fi
