#!/bin/sh
# Packs the example product with the native tarvik and with Tarvik.Packager
# under Wine from the same files, times and manifest, compares the bytes,
# then installs tarvik's package with Tarvik.UnPackager.
#   pack_matches_dll_test.sh <wine-run> <tarvik> <examples folder> <scratch folder> <bin folder>
# Exits 77 (skipped) when the native build has no tarvik.
set -e
run=$1 tarvik=$2 examples=$3 scratch=$4 bin=$5
[ -x "$tarvik" ] || { echo "no native tarvik at $tarvik"; exit 77; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "FAILED: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/cli" "$scratch/dll" "$scratch/installed"
cp -R "$examples/product" "$scratch/product"
product=$scratch/product
# Names whose order shows how a folder is listed: case, digits, "_".
# Names outside ASCII are held in the ANSI code page.
for name in Zeta.txt _under.txt a10.txt a9.txt bin/B.txt café.txt Éclair.txt €uro.txt; do
  echo "$name" > "$product/program/$name"
done
# Executables with and without a version resource.
for name in Tarvik.dll tarvik_test_register.dll tarvik_test_no_export.dll; do
  cp "$bin/$name" "$product/program/bin/"
done
# Fixed write times with sub-second parts; access times an hour ahead, so
# that reading the files (relatime) leaves them as they are.
find "$product" -type f -exec touch -m -d '2024-05-06 07:08:09.123456789' {} +
touch -m -d '2023-01-02 03:04:05.987654321' "$product/license.txt"
ahead=$(( $(date +%s) + 3600 ))
set_access_times() { find "$product" -type f -exec touch -a -d "@$ahead.5" {} +; }

set_access_times
"$tarvik" pack "$product/example.dpa" -o "$scratch/cli" -j 3 --map Z:=/ --app-dir "$(winpath "$product")" ||
  fail "tarvik pack"
set_access_times
"$run" cscript //nologo "$(winpath "$examples/package.js")" "$(winpath "$product")" \
  "$(winpath "$scratch/dll")" > "$scratch/dll.log" 2>&1 || true
[ -f "$scratch/dll/example.dpf" ] || { cat "$scratch/dll.log"; fail "Tarvik.Packager wrote no package"; }

"$tarvik" list "$scratch/cli/example.dpf" | tee "$scratch/list.txt"
grep -q ' 1\.2\.3\.4 .*bin\\tarvik_test_register.dll$' "$scratch/list.txt" ||
  fail "the version of an executable is missing"
cmp "$scratch/cli/example.dpf" "$scratch/dll/example.dpf" || fail "the packages differ"
"$tarvik" manifest "$scratch/cli/example.dpf" | cmp - "$product/example.dpa" ||
  fail "the embedded manifest differs"

"$run" cscript //nologo "$(winpath "$examples/install.js")" "$(winpath "$scratch/cli/example.dpf")" \
  "$(winpath "$scratch/installed")" > "$scratch/install.log" 2>&1 || true
for file in readme.txt license.txt viewer.txt bin/viewer.ini; do
  source=$product/$file
  [ "$file" = viewer.txt ] || [ "$file" = bin/viewer.ini ] && source=$product/program/$file
  cmp "$source" "$scratch/installed/$file" || { cat "$scratch/install.log"; fail "installed $file"; }
done
[ "$(stat -c %Y "$scratch/installed/license.txt")" = "$(stat -c %Y "$product/license.txt")" ] ||
  fail "the installed licence lost its write time"
echo "PASSED: tarvik's package is Tarvik.Packager's, byte for byte, and installs"
