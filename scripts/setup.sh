#!/usr/bin/env bash
# Installs what Zopra needs to build, run and test on Debian, and nothing
# that is already there. Runs as root, or through sudo.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # window and image formats
  qt6-base-dev qt6-image-formats-plugins qt6-qpa-plugins
  # video input
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # tests: GoogleTest, giflib as an independent decoder, libFuzzer, the
  # playback comparison tool (python3 with numpy and giflib), a display,
  # strace to see that files reach the disk
  libgtest-dev libgif-dev libgif7 clang-14 libfuzzer-14-dev python3 python3-numpy xvfb xauth strace
  # the Dask module's tests: a LocalCluster
  python3-distributed
  # tests: the desktop entry and the AppStream data checked by their tools
  desktop-file-utils appstream
  # benchmarks: peers measured in the same run
  gifsicle imagemagick pngquant ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
