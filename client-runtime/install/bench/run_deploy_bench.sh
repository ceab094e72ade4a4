#!/bin/sh
# Deploys a generated product of about 200 MB in 8 packages (one object with
# dependencies) from nginx on loopback through RemoteObject, by both routes,
# without and with SHA256 pins in the assembly, against fetching the same
# packages with curl and installing them with the UnPackager alone. Samples
# alternate, every run its own process; prints the rates, the orchestration's
# overhead, the cost of the pins and peak memory. Not a test. With <rate>
# (nginx's limit_rate, e.g. 100m for about a gigabit link) every package is
# served at most that fast.
#   run_deploy_bench.sh [build folder] [samples] [rate]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
samples=${2:-3}
rate=${3:-}
work=$build/deploy-bench
win() { echo "Z:$1" | tr / '\\'; }

if [ -z "${DEPLOY_BENCH_SESSION:-}" ]; then
  cmake --build "$build/windows" -j8 --target deploy_benchmark
  cmake --build "$build/native" -j8 --target tarvik
  tarvik=$build/native/package-handler/cli/tarvik
  site=$work/server/root
  # The product, made once: package, dependencies, then "name:MB of random
  # bytes in how many files:MB of text in how many files".
  if [ ! -f "$site/product-pinned.dga" ]; then
    rm -rf "$work/source" "$site"
    mkdir -p "$work/source" "$site"
    printf '[Version]\r\nAssemblyVersion=1\r\n' > "$site/product.dga"
    for package in "viewer:render,help,samples,fonts:12:2:3:40" "render:core,codecs:30:3:2:20" "core::40:1:4:300" \
                   "codecs::50:5:0:0" "help:lang:0:0:10:1000" "lang::2:1:3:60" \
                   "samples::25:4:5:8" "fonts::20:20:0:0"; do
      IFS=: read -r name depends random_mb random_files text_mb text_files <<PACKAGE
$package
PACKAGE
      dir=$work/source/$name
      mkdir -p "$dir"
      [ "$random_mb" = 0 ] || { head -c $((random_mb << 20)) /dev/urandom |
        split -b $(((random_mb << 20) / random_files)) -a 3 - "$dir/r"; }
      [ "$text_mb" = 0 ] || { base64 /dev/urandom | head -c $((text_mb << 20)) |
        split -b $(((text_mb << 20) / text_files)) -a 4 - "$dir/t"; }
      printf '[Packaging]\r\noutputfilename=%s\r\n[%s]\r\nsourcedir=%s\r\ndestdir=$APPDIR$\\%s\r\nfilename=*\r\nComponentVersion=1.0\r\n' \
        "$name" "$name" "$name" "$name" > "$work/source/$name.dpa"
      "$tarvik" pack "$work/source/$name.dpa" -o "$site"
      # The assembly's section stands for the manifest's.
      printf '[%s]\r\nPackage=%s\r\nComponentVersion=1.0\r\ndestdir=$APPDIR$\\%s\r\nfilename=*\r\n' \
        "$name" "$name" "$name" >> "$site/product.dga"
      n=0
      for dependency in $(echo "$depends" | tr , ' '); do
        n=$((n + 1))
        printf 'DependsOn%d=%s\r\n' "$n" "$dependency" >> "$site/product.dga"
      done
    done
    cp "$site/product.dga" "$site/product-pinned.tmp"
    "$tarvik" pin "$site/product-pinned.tmp" "$site"
    mv "$site/product-pinned.tmp" "$site/product-pinned.dga"
    rm -rf "$work/source"
  fi
  sh "$root/testing/nginx/start.sh" "$work/server" "$rate"
  trap 'sh "$root/testing/nginx/stop.sh" "$work/server"' EXIT
  # An interrupted run stops nginx too.
  trap 'exit 1' INT TERM
  export WINE_TEST_PREFIX="$build/wineprefix-deploy-bench" DEPLOY_BENCH_SESSION=1
  "$root/tools/wine-session.sh" "$build" sh "$0" "$build" "$samples"
  exit
fi

run() { "$root/tools/wine-run.sh" "$@" | tr -d '\r'; }
now() { date +%s.%N; }
site=$work/server/root
base=http://127.0.0.1:$(cat "$work/server/port")/
bench=$build/windows/bin/deploy_benchmark.exe
app=$work/app
product=DeployBench
# Dependencies first, as the install thread orders them.
order="core codecs render lang help samples fonts viewer"
packages=""
for name in $order; do packages="$packages $site/$name.dpf"; done
# shellcheck disable=SC2086
mb=$(du -cb $packages | tail -1 | awk '{ printf "%.1f", $1 / 1e6 }')
# The UnPackager is created through COM, and the sink is marshalled by
# Wexlor's type library.
for dll in Tarvik Wexlor; do run regsvr32 /s "$(win "$build/windows/bin/$dll.dll")"; done
echo "product: 8 packages, $mb MB, deployed as one object with its dependencies"
figures=$work/figures.txt
: > "$figures"
installed=""

# Every run must leave the same files: the bytes below the app folder.
check_installed() {
  bytes=$(du -sb "$app" 2>/dev/null | cut -f1)
  [ -n "$installed" ] || installed=$bytes
  [ "$bytes" = "$installed" ] || { echo "$1: installed $bytes bytes, not $installed"; exit 1; }
}

# deploy <route> <assembly>: one deployment; records "<label> <seconds> <peak
# MiB> <fetching> <installing>" (installing: the rest, with the test for
# locked files before each package).
deploy() {
  rm -rf "$app"
  line=$(run "$bench" deploy "$1" "$base" "$(win "$site/$2.dga")" viewer "$product" "$(win "$app")")
  [ "${line#deploy }" != "$line" ] || { echo "$1 $2: $line"; exit 1; }
  label="$1"
  [ "$2" = product ] || label="$1+pins"
  check_installed "$label"
  echo "$line" | awk -v l="$label" -v mb="$mb" '{ i = $2 - $10
    printf "%-16s %6.1f MB/s  %6.2f s  (fetching %.2f s, installing %.2f s, peak working set %.1f MiB, %d sink calls)\n",
      l, mb / $2, $2, $10, i, $7, $14; print l, $2, $7, $10, i >> "'"$figures"'" }'
}

# The yardstick: curl fetches every package, the UnPackager installs them.
baseline() {
  rm -rf "$app" "$work/fetched"
  mkdir -p "$work/fetched"
  args=""
  for name in $order; do args="$args -o $work/fetched/$name.dpf $base$name.dpf"; done
  start=$(now)
  # shellcheck disable=SC2086
  curl -s --fail $args
  fetched=$(now)
  unpacked=""
  for name in $order; do unpacked="$unpacked $(win "$work/fetched/$name.dpf")"; done
  # shellcheck disable=SC2086
  line=$(run "$bench" unpack "$product" "$(win "$site/product.dga")" "$(win "$app")" $unpacked)
  [ "${line#unpack }" != "$line" ] || { echo "baseline: $line"; exit 1; }
  check_installed curl+unpack
  echo "$line" | awk -v f="$(echo "$start $fetched" | awk '{ print $2 - $1 }')" -v mb="$mb" '{ t = f + $2;
    printf "%-16s %6.1f MB/s  %6.2f s  (curl %.2f s %.1f MB/s, unpack %.2f s, peak working set %.1f MiB)\n",
      "curl+unpack", mb / t, t, f, mb / f, $2, $7; print "curl+unpack", t, $7, f, $2 >> "'"$figures"'" }'
  rm -rf "$work/fetched"
}

i=0
while [ $i -lt "$samples" ]; do
  i=$((i + 1))
  echo "sample $i"
  baseline
  deploy socket product
  deploy socket product-pinned
  baseline
  deploy wininet product
  deploy wininet product-pinned
done
rm -rf "$app"

# Medians of the samples, and the ratios.
awk -v mb="$mb" '
  { t[$1] = t[$1] " " $2; f[$1] = f[$1] " " $4; n[$1] = n[$1] " " $5; if ($3 > peak[$1]) peak[$1] = $3 }
  function median(list,   n, v, i, j, x) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END {
    print "medians:"
    b = median(t["curl+unpack"])
    printf "  %-16s %6.1f MB/s  %6.2f s  (curl %.2f s, unpack %.2f s)  peak %.1f MiB (unpack)\n", "curl+unpack",
      mb / b, b, median(f["curl+unpack"]), median(n["curl+unpack"]), peak["curl+unpack"]
    split("socket wininet", routes, " ")
    for (r = 1; r <= 2; ++r) {
      plain = median(t[routes[r]]); pinned = median(t[routes[r] "+pins"])
      printf "  %-16s %6.1f MB/s  %6.2f s  (fetching %.2f s, installing %.2f s)  overhead %+.1f%% of curl+unpack (goal < 10%%)  peak %.1f MiB\n",
        routes[r], mb / plain, plain, median(f[routes[r]]), median(n[routes[r]]), (plain / b - 1) * 100, peak[routes[r]]
      printf "  %-16s %6.1f MB/s  %6.2f s  (fetching %.2f s, installing %.2f s)  pins cost %+.1f%% of the deployment (goal < 5%%)  peak %.1f MiB\n",
        routes[r] "+pins", mb / pinned, pinned, median(f[routes[r] "+pins"]), median(n[routes[r] "+pins"]), (pinned / plain - 1) * 100, peak[routes[r] "+pins"]
    }
  }' "$figures"
