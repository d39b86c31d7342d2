#!/usr/bin/env bash
# Installs the build's dependencies: Debian packages by name, and the libraries Debian 12 lacks
# built from newer Debian source packages into the user's cache folder. Idempotent and quiet when
# everything is present.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config python3 dpkg-dev
  zlib1g-dev libzstd-dev libtoml11-dev libfmt-dev libstb-dev libgtest-dev libgmock-dev
  tcc gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu mame-tools genisoimage xdelta3
  # Window, GL and Vulkan headers; also what the SDL3 build below compiles its back ends against.
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxtst-dev
  libxfixes-dev libxkbcommon-dev libgl-dev libegl-dev libgles-dev libvulkan-dev
  libwayland-dev wayland-protocols libdecor-0-dev
  libasound2-dev libpulse-dev libudev-dev libdbus-1-dev
  # Shader compilers for the embedded SPIR-V.
  glslang-tools glslc spirv-tools
  # The Vulkan validation layers the renderer tests run under, and vulkaninfo.
  vulkan-validationlayers vulkan-tools
  # Software GL (llvmpipe) and Vulkan (lavapipe), and a virtual X server for headless windows.
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-vulkan-drivers xvfb xauth
  # The clang build of the fuzz targets, with libFuzzer's runtime and the symboliser for reports.
  clang libclang-rt-14-dev llvm
  # The layout check of the C and C++ sources.
  clang-format
  # The setup host: toolchain downloads and archives, and the tests' fake pack (clang with lld).
  curl unzip lld
  # The launcher's fonts (made at build time) and the tools that draw its pictures and subset its
  # Japanese font.
  fonts-lato fonts-noto-cjk fonts-noto-core fonttools python3-fonttools python3-pil
  # Unpacking the source packages below.
  xz-utils debian-archive-keyring
)

say() { echo "install_deps: $*"; }
die() { echo "install_deps: $*" >&2; exit 1; }

as_root=()
need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "$1 needs root: run as root or install sudo"
    as_root=(sudo)
  fi
}

# --- Debian packages ------------------------------------------------------------------------------
# One dpkg-query for the whole list keeps the common case (all installed) fast.
missing=()
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  need_root "installing ${missing[*]}"
  say "installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- Libraries built from source packages ---------------------------------------------------------
# name, source package, upstream version, SHA-256 of its .orig tarball. The source index is signed
# by the archive; the pinned digest also holds the build to the exact code that was reviewed.
# SDL3 comes first: the ImGui build finds it.
libraries=(
  "sdl3    libsdl3 3.2.10  dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335"
  "imgui   imgui   1.92.2b e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48"
  "libchdr libchdr 0.3.0   4990520ed8859855f3e35121d5ea8fc0faf041487de87e04770b9e4fa0fcf99c"
)
# Suites searched for those versions: SDL3 3.2 is in the stable release (the development suite's
# SDL3 is a newer series); ImGui and libchdr at these versions only in the development suite.
source_suites=(trixie sid)
deps_root="${XDG_CACHE_HOME:-${HOME:?HOME is not set}/.cache}/zandrel-deps"
stamp_name=".zandrel-stamp"

prefix_of() { # name
  local entry n p v rest
  for entry in "${libraries[@]}"; do
    read -r n p v rest <<<"$entry"
    [ "$n" != "$1" ] || { echo "$deps_root/$n-$v"; return; }
  done
}

# Each recipe chains its steps with &&: it runs as a condition, where set -e does not stop it.
build_sdl3() { # src build prefix version
  cmake -S "$1" -B "$2" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$3" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_INSTALL_DOCS=OFF -DSDL_RPATH=OFF -DSDL_DEPS_SHARED=ON \
    -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_KMSDRM=OFF \
    -DSDL_OPENGL=ON -DSDL_OPENGLES=ON -DSDL_VULKAN=ON \
    -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF \
    -DSDL_OSS=OFF -DSDL_LIBUDEV=ON -DSDL_DBUS=ON -DSDL_IBUS=OFF -DSDL_LIBURING=OFF \
    -DSDL_HIDAPI_LIBUSB=OFF &&
  cmake --build "$2" -j "$jobs"
}

build_imgui() { # src build prefix version
  # Its SDL3 back end builds against the SDL3 built here, or the system's when that provides it.
  cmake -S "$root/scripts/deps/imgui" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$3" -DCMAKE_INSTALL_LIBDIR=lib \
    -DIMGUI_SOURCE_DIR="$1" -DIMGUI_VERSION="$4" -DCMAKE_PREFIX_PATH="$(prefix_of sdl3)" &&
  cmake --build "$2" -j "$jobs"
}

build_libchdr() { # src build prefix version
  # Debian strips the bundled zlib and zstd from the source package: use the system ones.
  cmake -S "$1" -B "$2" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$3" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=ON -DWITH_SYSTEM_ZLIB=ON -DWITH_SYSTEM_ZSTD=ON &&
  cmake --build "$2" -j "$jobs" --target chdr
}

# What the recipe of one library is: its build function and the files it reads from the repo. A
# prefix built by another recipe is rebuilt.
recipe_digest() {
  {
    declare -f "build_$1"
    [ "$1" != imgui ] || cat "$root/scripts/deps/imgui/CMakeLists.txt" \
      "$root/scripts/deps/imgui/imguiConfig.cmake.in"
  } | sha256sum | cut -c1-16
}

cmake_package_on_system() { # package-name
  local d
  for d in /usr/lib /usr/lib/*-linux-gnu /usr/local/lib /usr/local/lib/*-linux-gnu /usr/share \
           /usr/local/share; do
    [ -e "$d/cmake/$1/$1Config.cmake" ] || [ -e "$d/cmake/$1/$1-config.cmake" ] && return 0
  done
  return 1
}

system_provides() { # name
  case "$1" in
    sdl3) pkg-config --exists 'sdl3 >= 3.2' || cmake_package_on_system SDL3 ;;
    imgui)
      cmake_package_on_system imgui && return 0
      # A packaged ImGui counts only with both back ends the launcher uses.
      local inc
      inc="$(pkg-config --variable=includedir imgui 2>/dev/null)" || return 1
      [ -e "$inc/imgui_impl_sdl3.h" ] && [ -e "$inc/imgui_impl_opengl3.h" ] ;;
    libchdr) pkg-config --exists libchdr || cmake_package_on_system libchdr ;;
  esac
}

prefix_current() { # prefix digest
  [ -f "$1/$stamp_name" ] && [ "$(cat "$1/$stamp_name")" = "$2" ]
}

# The Debian main archive's address, as the machine's own apt sources name it.
debian_archive_uri() {
  if [ -n "${ZANDREL_DEBIAN_ARCHIVE:-}" ]; then
    echo "$ZANDREL_DEBIAN_ARCHIVE"
    return
  fi
  local codename
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || return 1
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  local f
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  ((${#files[@]})) || return 1
  # One-line entries: "deb [options] URI suite components..."; deb822 stanzas: fields per line,
  # blank line between stanzas. The main archive is the entry that serves the release's own suite
  # (not -updates or -security) with its main component.
  awk -v want="$codename" '
    function has(list, word,   n, i, a) { n = split(list, a, /[ \t]+/)
      for (i = 1; i <= n; i++) if (a[i] == word) return 1; return 0 }
    function stanza() {
      if (types ~ /deb/ && enabled != "no" && has(suites, want) && has(comps, "main") &&
          uris != "") {
        split(uris, u, /[ \t]+/); print u[1]; found = 1; exit }
      types = uris = suites = comps = enabled = "" }
    FNR == 1 { if (deb822) stanza(); deb822 = FILENAME ~ /\.sources$/ }
    /^[ \t]*#/ { next }
    deb822 && /^[ \t]*$/ { stanza(); next }
    deb822 {
      key = tolower($1); sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
      if (key == "types") types = val; else if (key == "uris") uris = val
      else if (key == "suites") suites = val; else if (key == "components") comps = val
      else if (key == "enabled") enabled = tolower(val)
      next }
    $1 == "deb" || $1 == "deb-src" {
      i = 2
      if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) == want)
        for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i; found = 1; exit } }
    END { if (!found && deb822) stanza() }
  ' "${files[@]}" | head -n1 | grep -E '^https?://' || return 1
}

work=""
stage=""
cleanup() {
  [ -z "$work" ] || rm -rf "$work"
  [ -z "$stage" ] || rm -rf "$stage"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

apt_opts=()
# A private apt state: its own sources file, lists and cache, so that the machine's apt
# configuration and package lists are left as they are.
fetch_setup() {
  [ -z "$work" ] || return 0
  local uri
  uri="$(debian_archive_uri)" ||
    die "found no Debian main archive in the apt sources; set ZANDREL_DEBIAN_ARCHIVE to its URI"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -r "$keyring" ] || die "$keyring is missing (package debian-archive-keyring)"
  work="$(mktemp -d "${TMPDIR:-/tmp}/zandrel-deps.XXXXXXXX")"
  # As root, apt downloads as its unprivileged user: it must reach the state and download folders.
  chmod 755 "$work"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download" "$work/src"
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$work/download"
  fi
  local s
  for s in "${source_suites[@]}"; do
    echo "deb-src [signed-by=$keyring] $uri $s main"
  done >"$work/sources.list"
  apt_opts=(-o "Dir::State::Lists=$work/lists" -o "Dir::Etc::sourcelist=$work/sources.list"
            -o "Dir::Etc::sourceparts=-" -o "Dir::Cache=$work/cache" -o "APT::Get::List-Cleanup=0")
  apt-get "${apt_opts[@]}" -q update >"$work/apt-update.log" 2>&1 ||
    { cat "$work/apt-update.log" >&2; die "could not read the source package index"; }
}

upstream_of() { # debian-version
  local v="${1#*:}"
  v="${v%-*}"
  echo "${v%%+*}"
}

# Fetches one source package at the pinned upstream version and unpacks its .orig tarball;
# prints the unpacked folder.
fetch_source() { # name srcpkg version sha256
  local srcpkg="$2" want="$3" digest="$4" v found=""
  for v in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$srcpkg" 2>/dev/null |
             sed -n 's/^Version: //p'); do
    if [ "$(upstream_of "$v")" = "$want" ]; then found="$v"; break; fi
  done
  if [ -z "$found" ]; then
    local have
    have="$(apt-cache "${apt_opts[@]}" showsrc --only-source "$srcpkg" 2>/dev/null |
            sed -n 's/^Version: //p' | tr '\n' ' ')"
    die "$1: no source package $srcpkg $want in ${source_suites[*]} (there: ${have:-none})"
  fi
  local dl="$work/download"
  (cd "$dl" && apt-get "${apt_opts[@]}" -q source --download-only --only-source "$srcpkg=$found") \
    >"$work/$1-fetch.log" 2>&1 || { cat "$work/$1-fetch.log" >&2; die "$1: download failed"; }
  local origs=("$dl/${srcpkg}_"*.orig.tar.*)
  local orig="${origs[0]}"
  [ -f "$orig" ] || die "$1: the source package has no .orig tarball"
  local got
  got="$(sha256sum "$orig" | cut -d' ' -f1)"
  [ "$got" = "$digest" ] || die "$1: $(basename "$orig") has SHA-256 $got, expected $digest"
  local into="$work/src/$1"
  mkdir -p "$into"
  tar -xf "$orig" -C "$into"
  local top=("$into"/*)
  [ ${#top[@]} -eq 1 ] && [ -d "${top[0]}" ] || die "$1: unexpected layout of $(basename "$orig")"
  echo "${top[0]}"
}

# Builds one library into a staging folder beside its prefix and moves it into place whole, so a
# failed or interrupted build never leaves a prefix that looks complete.
build_library() { # name srcpkg version sha256 digest prefix
  local name="$1" version="$3" digest="$5" prefix="$6"
  say "building $name $version into $prefix"
  [ -z "${SUDO_USER:-}" ] || [ "$(id -u)" -ne 0 ] ||
    say "note: run through sudo, this builds into root's cache folder, not $SUDO_USER's"
  fetch_setup
  local src
  src="$(fetch_source "$1" "$2" "$3" "$4")"
  stage="$(mktemp -d "$deps_root/.stage.XXXXXXXX")"
  local build="$work/build-$name" log="$work/$name-build.log"
  if ! { "build_$name" "$src" "$build" "$prefix" "$version" &&
         DESTDIR="$stage" cmake --install "$build"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    local kept
    kept="$(mktemp "${TMPDIR:-/tmp}/zandrel-deps-$name-build.XXXXXXXX.log")" && cp "$log" "$kept" &&
      die "$name: build failed; the whole log is in $kept"
    die "$name: build failed"
  fi
  local staged="$stage$prefix"
  [ -d "$staged" ] || die "$name: the install put nothing under $prefix"
  echo "$digest" >"$staged/$stamp_name"
  if [ -e "$prefix" ]; then
    mv "$prefix" "$stage/old"
  fi
  mv "$staged" "$prefix"
  rm -rf "$stage"
  stage=""
}

jobs="$(nproc 2>/dev/null || echo 4)"
mkdir -p "$deps_root"
locked=0
for entry in "${libraries[@]}"; do
  read -r name srcpkg version sha <<<"$entry"
  prefix="$deps_root/$name-$version"
  digest="$(recipe_digest "$name") $version $sha"
  prefix_current "$prefix" "$digest" && continue
  system_provides "$name" && continue
  if [ "$locked" -eq 0 ]; then
    # One build at a time per cache folder; whoever waited finds the work done.
    exec 9>"$deps_root/.lock"
    flock 9
    locked=1
    # Staging folders left by an interrupted run: no other run is building now.
    rm -rf "$deps_root"/.stage.*
    prefix_current "$prefix" "$digest" && continue
  fi
  build_library "$name" "$srcpkg" "$version" "$sha" "$digest" "$prefix"
done
