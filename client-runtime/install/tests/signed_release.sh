#!/bin/sh
# Publishes the releases of the signed-assembly tests with the native tarvik,
# the way an administrator does: keys, packages, pins, signatures, check.
#   signed_release.sh <tarvik> <folder>
# <folder>/release holds the packages signed_viewer.dpf and
# signed_runtime.dpf and these assemblies, each with its .sig:
#   v2      version 2.0, every package pinned, signed by "release"
#   v1      the same at version 1.0
#   unpinned  v2 without the pin of Runtime, signed by "release"
#   other   v2's bytes signed by "other"
#   imposter  v2's bytes signed by another key that is also named "release"
# <folder>/keys holds the keys; only release.pub is listed by the tests.
set -eu
tarvik=$1 folder=$2
fail() { echo "FAILED: $*"; exit 1; }
[ -x "$tarvik" ] || fail "no native tarvik at $tarvik"
rm -rf "$folder"
mkdir -p "$folder/source" "$folder/keys/imposter"
cd "$folder"
"$tarvik" keygen keys/release
"$tarvik" keygen keys/other
"$tarvik" keygen keys/imposter/release

for component in Viewer Runtime; do
  name=$(echo "$component" | tr 'A-Z' 'a-z')
  printf '%s 1' "$component" >"source/$name.txt"
  printf '[Packaging]\r\noutputfilename=signed_%s.dpf\r\n[%s]\r\nsourcedir=.\r\ndestdir=$APPDIR$\r\nfilename=%s.txt\r\nComponentVersion=1.0\r\nPer-User=1\r\n' \
    "$name" "$component" "$name" >"source/$name.dpa"
  "$tarvik" pack --reproducible "source/$name.dpa" -o release
done

section() {  # component, extra lines
  name=$(echo "$1" | tr 'A-Z' 'a-z')
  printf '[%s]\r\nPackage=signed_%s\r\nComponentVersion=1.0\r\ndestdir=$APPDIR$\r\nfilename=%s.txt\r\n%b' \
    "$1" "$name" "$name" "$2"
}
for version in 1 2; do
  { printf '[Version]\r\nAssemblyVersion=%s.0\r\n' "$version"
    section Viewer 'DependsOn1=Runtime\r\n'
    section Runtime ''
  } >"release/v$version.dga"
  "$tarvik" pin "release/v$version.dga" release
  "$tarvik" sign "release/v$version.dga" --key keys/release.key
  "$tarvik" check "release/v$version.dga" release || fail "check of v$version"
done
# The pin of Runtime is its section's last line.
awk 'BEGIN { section = "" } /^\[/ { section = $0 }
     !(section ~ /^\[Runtime\]/ && $0 ~ /^SHA256=/) { print }' "release/v2.dga" >release/unpinned.dga
grep -q 'SHA256=' release/unpinned.dga || fail "the Viewer pin went too"
"$tarvik" sign release/unpinned.dga --key keys/release.key
if "$tarvik" check release/unpinned.dga release >/dev/null; then fail "check passed an unpinned signed release"; fi
cp release/v2.dga release/other.dga
"$tarvik" sign release/other.dga --key keys/other.key
cp release/v2.dga release/imposter.dga
"$tarvik" sign release/imposter.dga --key keys/imposter/release.key
echo "PUBLISHED"
