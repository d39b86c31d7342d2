#!/usr/bin/env bash
# Installs the build's dependencies: Debian packages by name, and the libraries Debian 12 lacks
# built from newer Debian source packages into the user's cache folder. Idempotent and quiet when
# everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 dpkg-dev
  zlib1g-dev libzstd-dev libtoml11-dev libfmt-dev libstb-dev libgtest-dev libgmock-dev
  tcc gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu mame-tools genisoimage xdelta3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "install_deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
