#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: does nothing (quickly) when everything is present.
set -e

PACKAGES="cmake ninja-build make g++ clang libclang-rt-14-dev \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools \
  libz-mingw-w64-dev zlib1g-dev libssl-dev googletest libgtest-dev \
  wine wine64 libwine-dev xvfb xauth nginx openssl util-linux"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" != 0 ]; then
  echo "Missing packages; run as root or install them:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q $missing
