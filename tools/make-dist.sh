#!/bin/sh
# Lays out what a user installs from a release build: dist/windows-x64 (the
# DLLs with their language modules side by side) and dist/linux (the daemon).
# Fails, naming each one, when a deliverable is missing, and leaves no dist.
#   make-dist.sh <release build> <dist>
set -e
build=${1:-build/release}
dist=${2:-dist}

# <dist folder> <build folder> <file>...: add a deliverable here.
deliver() {
  to=$dist/$1 from=$build/$2
  shift 2
  mkdir -p "$to"
  for name; do
    if [ -f "$from/$name" ]; then
      cp "$from/$name" "$to/"
    else
      echo "make-dist: missing deliverable $from/$name" >&2
      missing=1
    fi
  done
}

rm -rf "$dist"
missing=
deliver windows-x64 windows/bin Tarvik.dll Wexlor.dll Tarvik.eng.nls Tarvik.deu.nls Wexlor.eng.nls Wexlor.deu.nls connect.bmp
deliver linux native/ip-discovery-daemon ostrel
if [ -n "$missing" ]; then
  rm -rf "$dist"
  exit 1
fi
echo "dist (bytes):"
(cd "$dist" && find . -type f -printf '  %p %s\n' | sort)
