#!/bin/sh
# Fetches a 256 MiB file from nginx on loopback with both routes of the
# transfer job (digesting as a pinned package does, "+sha", and not) and with
# curl, in alternating samples, and prints the rates and the ratios to curl.
# Not a test.
#   run_fetch_bench.sh [build folder] [samples]
set -eu
build=$(cd "${1:-build}" && pwd)
samples=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$build/fetch-bench
cmake --build "$build/windows" --target fetch_benchmark
mkdir -p "$work/server/root"
[ -f "$work/server/root/big.bin" ] ||
  head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/server/root/big.bin"
sh "$root/testing/nginx/start.sh" "$work/server"
trap 'sh "$root/testing/nginx/stop.sh" "$work/server"' EXIT
# An interrupted run stops nginx too.
trap 'exit 1' INT TERM
url=http://127.0.0.1:$(cat "$work/server/port")/big.bin

"$root/tools/wine-session.sh" "$build" sh -c '
  set -eu
  build=$1 url=$2 work=$3 samples=$4
  i=0
  while [ $i -lt "$samples" ]; do
    i=$((i + 1))
    curl_rate=$(curl -s -o "$work/curl.bin" -w "%{speed_download}" "$url")
    echo "curl     $(echo "$curl_rate" | awk "{printf \"%.1f\", \$1 / 1048576}") MiB/s"
    "$build/windows/wine-run" "$build/windows/bin/fetch_benchmark.exe" "$url" \
      "Z:$(echo "$work/job.bin" | tr / \\\\)" | tr -d "\r" | tee "$work/job.txt"
    cmp -s "$work/job.bin" "$work/server/root/big.bin" || echo "job bytes differ"
    awk -v c="$curl_rate" "/MiB\/s/ { for (f = 1; f <= NF; ++f) if (\$(f) == \"MiB/s\") \
      printf \"  %s / curl = %.2f\n\", \$1, \$(f - 1) * 1048576 / c }" "$work/job.txt"
  done
' sh "$build" "$url" "$work" "$samples"
