#!/bin/sh
# Builds the banner paint benchmark and runs it under Wine on a virtual
# display.
#   client-runtime/ui/bench/run_banner_bench.sh [build folder] [reports]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ $# -gt 0 ] && shift
cmake --build "$build/windows" --target wexlor_banner_bench
"$root/tools/wine-session.sh" "$build" \
  "$build/windows/wine-run" "$build/windows/bin/wexlor_banner_bench.exe" "$@"
