#!/bin/sh
# Builds the unpack benchmark and runs it under Wine, in a prefix of its own:
# a package of <count> small files (default 2000) is written once, then
# listed, installed by the UnPackager and written by a plain loop; prints the
# time and peak memory of each.
#   package-handler/bench/run_unpack_bench.sh [build folder] [count]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-2000}
cmake --build "$build/windows" --target unpack_bench
work=$build/unpack-bench
rm -rf "$work/installed" "$work/plain"
mkdir -p "$work"
export WINE_TEST_PREFIX="$build/wineprefix-bench"
"$root/tools/wine-session.sh" "$build" sh -c '
  set -eu
  run="$5/tools/wine-run.sh" bench="$1/windows/bin/unpack_bench.exe" work=$2 count=$3
  [ -f "$4/many.dpf" ] || "$run" "$bench" many "$work\\many.dpf" "$count"
  "$run" "$bench" list "$work\\many.dpf"
  "$run" "$bench" install "$work\\many.dpf" "$work\\installed"
  "$run" "$bench" plain "$work\\many.dpf" "$work\\plain"
' sh "$build" "Z:$(echo "$work" | tr / '\\')" "$count" "$work" "$root"
