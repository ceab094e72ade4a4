#!/bin/sh
# Install, then quiet removal, through the real objects and commands in a
# Wine prefix of its own: Tarvik.UnPackager installs a product with a
# wildcard tree two folders deep, a shortcut, a directory, a registry value
# and a file type; rundll32 Wexlor.dll,UninstallProduct -QUIET removes it.
# The registry export and the file tree afterwards equal those before, apart
# from the parents of the product's records, which no record names.
#   round_trip_test.sh <wine-run.sh> <prefix> <bin folder>
set -u
run=$1
export WINE_TEST_PREFIX=$2
bin=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAILED: $*"; exit 1; }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
has() { "$run" reg query "$@" >/dev/null 2>&1; }

"$run" cmd /c exit 0
drive=$WINE_TEST_PREFIX/drive_c
runtime=$drive/round-trip-runtime
work=$drive/round-trip-work
rm -rf "$runtime" "$work" "$drive/Round Trip"
mkdir -p "$runtime" "$work/source/tree/program/bin" "$work/packages" "$drive/Round Trip/Links"
cp "$bin"/Wexlor.dll "$bin"/Tarvik.dll "$bin"/Wexlor.*.nls "$bin"/Tarvik.*.nls "$runtime"/
"$run" regsvr32 /s 'C:\round-trip-runtime\Tarvik.dll' || fail "regsvr32 Tarvik returned $?"
"$run" regsvr32 /s 'C:\round-trip-runtime\Wexlor.dll' || fail "regsvr32 Wexlor returned $?"

product=RoundTrip
app='C:\Round Trip\App'
vendor='HKCU\Software\Round Trip Vendor'
# The vendor's key was there before; so were the user's classes, as on
# every Windows machine.
for key in "$vendor" 'HKCU\Software\Classes'; do
  "$run" reg add "$key" /f >/dev/null || fail "reg add $key"
done
printf 'main' >"$work/source/main.txt"
printf 'read me' >"$work/source/tree/readme.txt"
printf 'viewer' >"$work/source/tree/program/viewer.txt"
printf '[viewer]' >"$work/source/tree/program/bin/viewer.ini"
# Directive sections stand before the wildcard section, the last one read.
printf '%s\r\n' '[Packaging]' 'outputfilename=round_trip.dpf' \
  '[Main]' 'sourcedir=$APPDIR$' 'destdir=$APPDIR$' 'filename=main.txt' \
  '[Settings]' 'regroot=HKAR' 'key=Software\Round Trip Vendor\Product' 'name=Home' \
  'value=$APPDIR$' 'uninstall=1' \
  '[Data]' 'createdirectory=$APPDIR$\data' \
  '[Link]' 'createshortcut=C:\Round Trip\Links\Round Trip.lnk' 'Target=$APPDIR$\main.txt' \
  '[Type]' 'RegisterFileType=RoundTrip.Document' 'Extension=.roundtrip' \
  'Description=Round trip document' 'Application=$APPDIR$\main.txt' \
  '[Tree]' "sourcedir=$(windows_path "$work/source/tree")" 'destdir=$APPDIR$\tree' 'filename=*.*' \
  >"$work/source/round_trip.dpa"
"$run" cscript //nologo "$(windows_path "$here/../deployment/publish.js")" \
  "$(windows_path "$work/source")" "$(windows_path "$work/packages")" \
  "$(windows_path "$work/source/round_trip.dpa")" | grep -q PUBLISHED || fail "packaging"

# The machine as it is: both roots exported, the drive's files listed with
# their sizes; the runtime's and the test's own folders left out.
snapshot() {
  for root in HKCU HKLM; do
    rm -f "$work/$root.reg"
    "$run" reg export "$root" "$(windows_path "$work/$root.reg")" >"$work/export.log" 2>&1 ||
      fail "reg export $root: $(cat "$work/export.log")"
    iconv -f UTF-16LE -t UTF-8 "$work/$root.reg" 2>/dev/null | tr -d '\r' |
      awk '/^\[/ { keep = $0 !~ /^\[HKEY_CURRENT_USER\\Software\\Corvane(\\VOXL)?\]$/ &&
                          $0 !~ /^\[HKEY_LOCAL_MACHINE\\Software\\Corvane(\\VOXL)?\]$/ }
           keep' >"$work/$1.$root.txt"
  done
  (cd "$drive" && find . -path ./round-trip-work -prune -o -path ./round-trip-runtime -prune -o \
     -path './users/*/Temp' -prune -o -printf '%y %s %p\n' | sort) >"$work/$1.files.txt"
}
snapshot before

"$run" cscript //nologo "$(windows_path "$here/install.js")" \
  "$(windows_path "$work/packages/round_trip.dpf")" "$app" "$product" | grep -q INSTALLED ||
  fail "install"
app_unix="$drive/Round Trip/App"
for file in main.txt tree/readme.txt tree/program/viewer.txt tree/program/bin/viewer.ini; do
  [ -f "$app_unix/$file" ] || fail "$file not installed"
done
[ -d "$app_unix/data" ] || fail "directory not created"
[ -f "$drive/Round Trip/Links/Round Trip.lnk" ] || fail "shortcut not created"
has "$vendor\\Product" /v Home || fail "registry value not written"
has 'HKCU\Software\Classes\.roundtrip' || fail "file type not registered"
echo "  installed"

# The quiet command as the product's Add/Remove entry words it; the runtime's
# path holds no blank, so it needs no quotes. Wine returns when it has ended.
"$run" rundll32 'C:\round-trip-runtime\Wexlor.dll,UninstallProduct' -QUIET -HKEYROOT HKCU \
  -PRODUCT "$product" || fail "UninstallProduct returned $?"
snapshot after

status=0
for part in HKCU HKLM files; do
  if ! diff -u "$work/before.$part.txt" "$work/after.$part.txt" >"$work/$part.diff"; then
    echo "FAILED: $part differs after the removal:"
    head -n 60 "$work/$part.diff"
    status=1
  fi
done
[ $status -eq 0 ] || exit 1
rm -rf "$work" "$drive/Round Trip"
echo "ROUND TRIP PASSED"
