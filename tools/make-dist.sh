#!/bin/sh
# Lays out what a user installs: dist/windows-x64 (the DLLs with their
# language modules side by side) and dist/linux (the daemon).
set -e
build=${1:-build}
dist=${2:-dist}

rm -rf "$dist"
mkdir -p "$dist/windows-x64" "$dist/linux"
for f in "$build"/windows/bin/Tarvik.dll "$build"/windows/bin/Tarvik.*.nls \
         "$build"/windows/bin/Wexlor.dll "$build"/windows/bin/Wexlor.*.nls; do
  [ -f "$f" ] && cp "$f" "$dist/windows-x64/"
done
if [ -f "$build/native/ip-discovery-daemon/ostrel" ]; then
  cp "$build/native/ip-discovery-daemon/ostrel" "$dist/linux/"
fi
echo "dist: $(cd "$dist" && find . -type f | sort | tr '\n' ' ')"
