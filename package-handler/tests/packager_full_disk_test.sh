#!/bin/sh
# Packaging onto a full disk: mounts a small tmpfs (needs root), runs the
# packager tests that write there, and unmounts it again.
#   packager_full_disk_test.sh <wine-run> <packager_test.exe> <mount folder>
run=$1
tests=$2
folder=$3
mkdir -p "$folder"
if ! mount -t tmpfs -o size=512k tmpfs "$folder" 2>/dev/null; then
  echo "cannot mount a tmpfs here; skipped"
  exit 77
fi
trap 'umount -l "$folder"' EXIT
TARVIK_FULL_DISK_DIR=$(printf 'Z:%s' "$folder" | tr / '\\') \
  "$run" "$tests" --gtest_filter='PackagerFullDiskTest.*'
