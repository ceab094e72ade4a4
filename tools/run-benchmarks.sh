#!/bin/sh
# Builds every benchmark and runs each one's script (*/bench/run_*.sh) with
# its defaults, one after another. What a script prints, its figures, also
# goes to <build>/bench-figures/<name>.txt. Exit status 1 when a script
# failed.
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
for script in $(cd "$root" && find . -path ./build -prune -o -path '*/bench/run_*.sh' -print | sort); do
  name=$(basename "$script" .sh)
  name=${name#run_}
  if [ -n "$only" ] && ! echo "$name" | grep -Eq -- "$only"; then continue; fi
  out=$figures/$name.txt
  echo "== $name ($script): figures in $out"
  { sh "$root/$script" "$build"; echo $? >"$out.status"; } 2>&1 | tee "$out"
  status=$(cat "$out.status")
  rm -f "$out.status"
  [ "$status" = 0 ] || failed=1
  summary="$summary
  $name: $out (exit status $status)"
done
echo "== figures:$summary"
exit $failed
