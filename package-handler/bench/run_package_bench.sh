#!/bin/sh
# Builds and runs the packing and installing benchmark under Wine, in a
# prefix of its own, on a virtual display, then `tarvik pack` natively on
# the same product; each side also sets packing against zlib on one thread.
#   package-handler/bench/run_package_bench.sh [build folder] [benchmark arguments...]
# Arguments after the build folder go to package_bench after its work
# folder: "files 2000" (default), "single 300" (one 300 MiB file), "large 64"
# (one 64 MiB file besides the others), "samples 3", "threads 1,8" (the
# thread counts; default 1 and one per core).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ $# -gt 0 ] && shift
cmake --build "$build/windows" -j8 --target package_bench
cmake --build "$build/native" -j8 --target tarvik tarvik_pack_bench
work="$build/package-bench"
mkdir -p "$work"
export WINE_TEST_PREFIX="$build/wineprefix-bench"
win_work="Z:$(echo "$work" | tr / '\\')"
"$root/tools/wine-session.sh" "$build" \
  "$root/tools/wine-run.sh" "$build/windows/bin/package_bench.exe" run "$win_work" "$@"
"$build/native/package-handler/cli/tarvik_pack_bench" \
  "$build/native/package-handler/cli/tarvik" "$work" "$@"
