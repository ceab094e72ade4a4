#!/bin/sh
# Builds and runs the Ostrel benchmark against nginx on loopback.
#   ip-discovery-daemon/bench/run_ostrel_bench.sh [build folder] [--nginx path] [--samples n] [--seconds s]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ $# -gt 0 ] && shift
cmake --build "$build/native" --target ostrel_bench
"$build/native/ip-discovery-daemon/ostrel_bench" "$@"
