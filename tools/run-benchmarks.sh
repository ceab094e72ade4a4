#!/bin/sh
# Builds every benchmark and runs each with its defaults, one after another:
# those with a script (*/bench/run_<name>.sh) through it, the others as they
# are (Windows ones under Wine). What each prints, its figures, also goes to
# <build>/bench-figures/<name>.txt. Exit status 1 when one failed.
#   tools/run-benchmarks.sh <build folder> <jobs> [regex of names]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=$2
only=${3:-}
cmake --build "$build/windows" --target benchmarks || exit 1
cmake --build "$build/native" --target benchmarks || exit 1
figures=$build/bench-figures
mkdir -p "$figures"
failed=0
summary=

# run_one <name> <command...>
run_one() {
  name=$1
  shift
  if [ -n "$only" ] && ! echo "$name" | grep -Eq -- "$only"; then return 0; fi
  out=$figures/$name.txt
  echo "== $name: figures in $out"
  { "$@"; echo $? >"$out.status"; } 2>&1 | tee "$out"
  status=$(cat "$out.status")
  rm -f "$out.status"
  [ "$status" = 0 ] || failed=1
  summary="$summary
  $name: $out (exit status $status)"
}

for script in $(cd "$root" && find . -path ./build -prune -o -path '*/bench/run_*.sh' -print | sort); do
  name=$(basename "$script" .sh)
  run_one "${name#run_}" sh "$root/$script" "$build"
done
run_one assembly_lookup_bench "$root/tools/wine-session.sh" "$build" \
  "$build/windows/wine-run" "$build/windows/bin/wexlor_assembly_bench.exe"
run_one banner_paint_bench "$root/tools/wine-session.sh" "$build" \
  "$build/windows/wine-run" "$build/windows/bin/wexlor_banner_bench.exe"
run_one package_format_bench "$build/native/package-handler/format/package_format_bench"
run_one ostrel_bench "$build/native/ip-discovery-daemon/ostrel_bench"
echo "== figures:$summary"
exit $failed
