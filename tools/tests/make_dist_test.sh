#!/bin/sh
# make-dist.sh names every missing deliverable, fails and leaves no dist;
# with all of them present it lays them out.
#   make_dist_test.sh <make-dist.sh> <scratch>
make_dist=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
build=$scratch/release dist=$scratch/dist
fail() { echo "FAILED: $*"; exit 1; }

# An empty build: every deliverable is named.
sh "$make_dist" "$build" "$dist" 2>"$scratch/err" && fail "dist made from an empty build"
[ -e "$dist" ] && fail "a dist was left behind"
wanted=$(sed -n 's/^make-dist: missing deliverable //p' "$scratch/err")
echo "$wanted" | grep -q '/Tarvik.dll$' || fail "Tarvik.dll not named: $(cat "$scratch/err")"
echo "$wanted" | grep -q '/ostrel$' || fail "ostrel not named: $(cat "$scratch/err")"
echo "$wanted" | grep -q '/connect.bmp$' || fail "connect.bmp not named: $(cat "$scratch/err")"

for file in $wanted; do
  mkdir -p "$(dirname "$file")" && echo "$file" >"$file"
done
sh "$make_dist" "$build" "$dist" >/dev/null || fail "dist failed with every deliverable present"
[ -f "$dist/windows-x64/Tarvik.dll" ] && [ -f "$dist/linux/ostrel" ] || fail "deliverables not laid out"

# One missing deliverable among the others.
rm "$build/windows/bin/Tarvik.eng.nls"
sh "$make_dist" "$build" "$dist" 2>"$scratch/err" && fail "dist made without Tarvik.eng.nls"
[ "$(cat "$scratch/err")" = "make-dist: missing deliverable $build/windows/bin/Tarvik.eng.nls" ] ||
  fail "unexpected message: $(cat "$scratch/err")"
[ -e "$dist" ] && fail "a partial dist was left behind"
echo "make-dist: all cases passed"
