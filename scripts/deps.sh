#!/bin/sh
# Installs every Debian 12 package the project needs to build, test and run.
set -e
PACKAGES="build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
  libpci-dev libsdl2-dev libx11-dev libpng-dev zlib1g-dev xvfb xdotool x11-xkb-utils evilwm ncompress gzip bc time
  mtools dosfstools groff-base file strace nasm dosbox fuse3 libfuse3-dev adduser"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
