#!/usr/bin/env bash
# Installs what is missing, builds the release with the install prefix the
# packages need (/usr), makes the Debian packages with CPack, checks them
# with lintian and prints their paths. Packages: zopra, libzopra0,
# libzopra-dev (and one per further install component; see
# packaging/Packaging.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# CPack's Debian generator reads the binaries with file and finds their
# dependencies with dpkg-shlibdeps (dpkg-dev).
missing=()
for p in lintian dpkg-dev file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

debs=("$build"/*.deb)
echo "== lintian"
# Errors fail the script; warnings are shown (lintian-explain-tags TAG
# explains one).
lintian "${debs[@]}" || { echo "lintian reported errors" >&2; exit 1; }
echo "== packages"
for d in "${debs[@]}"; do realpath "$d"; done
