#!/bin/sh
# Builds the assembly lookup benchmark and runs it under Wine.
#   client-runtime/assembly/bench/run_assembly_bench.sh [build folder] [sections]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ $# -gt 0 ] && shift
cmake --build "$build/windows" --target wexlor_assembly_bench
"$root/tools/wine-session.sh" "$build" \
  "$build/windows/wine-run" "$build/windows/bin/wexlor_assembly_bench.exe" "$@"
