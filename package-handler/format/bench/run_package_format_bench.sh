#!/bin/sh
# Builds and runs the native format benchmark: writing and reading a mixed
# tree against plain zlib on the same bytes, and the memory of a package of
# huge entries.
#   package-handler/format/bench/run_package_format_bench.sh [build folder] [threads]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ $# -gt 0 ] && shift
cmake --build "$build/native" --target package_format_bench
"$build/native/package-handler/format/package_format_bench" "$@"
