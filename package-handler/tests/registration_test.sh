#!/bin/sh
# regsvr32 registers every class of Tarvik.dll and its type library, and
# regsvr32 /u removes all of it again. Uses a Wine prefix of its own.
#   registration_test.sh <wine-run.sh> <prefix> <Tarvik.dll>
set -e
run=$1
export WINE_TEST_PREFIX=$2
dll=$(printf 'Z:%s' "$3" | tr / '\\')
classes="KELDEvents Packager PackageUtil UnPackager"
# The output of the last `has` goes with a failure.
fail() { echo "FAILED: $*"; printf '%s\n' "$last_query" | sed 's/^/  reg query: /'; exit 1; }
has() { last_query=$("$run" reg query "$@" 2>&1); }
value() { "$run" reg query "$@" 2>/dev/null | tr -d '\r' | sed -n "s/.*REG_SZ[[:space:]]*//p" | head -n 1; }

"$run" regsvr32 /s "$dll" || fail "regsvr32 returned $?"
library='HKCR\TypeLib\{612A806F-6471-4898-86B2-21C48686029C}'
has "$library\\1.0" || fail "type library TarvikLib not registered"
[ "$(value "$library\\1.0" /ve)" = "Tarvik 1.0 Type Library" ] || fail "type library help string"
for class in $classes; do
  progid="HKCR\\Tarvik.$class"
  has "$progid" || fail "$class: ProgID Tarvik.$class not registered"
  clsid=$(value "$progid\\CLSID" /ve)
  [ "$(value "$progid\\CurVer" /ve)" = "Tarvik.$class.1" ] || fail "$class CurVer"
  [ "$(value "$progid.1\\CLSID" /ve)" = "$clsid" ] || fail "$class versioned ProgID"
  [ "$(value "$progid.1" /ve)" = "$class Class" ] || fail "$class description"
  key="HKCR\\CLSID\\$clsid"
  [ "$(value "$key\\ProgID" /ve)" = "Tarvik.$class.1" ] || fail "$class ProgID key"
  [ "$(value "$key\\VersionIndependentProgID" /ve)" = "Tarvik.$class" ] || fail "$class VersionIndependentProgID"
  has "$key\\Programmable" || fail "$class Programmable"
  [ "$(value "$key\\InprocServer32" /v ThreadingModel)" = "Apartment" ] || fail "$class ThreadingModel"
  [ "$(value "$key\\InprocServer32" /ve)" = "$dll" ] || fail "$class InprocServer32"
  [ "$(value "$key\\TypeLib" /ve)" = "{612A806F-6471-4898-86B2-21C48686029C}" ] || fail "$class TypeLib"
  echo "  $class: registered as Tarvik.$class and Tarvik.$class.1, $clsid"
  eval "clsid_$class=\$clsid"
done

"$run" regsvr32 /u /s "$dll" || fail "regsvr32 /u returned $?"
has "$library" && fail "type library left registered"
for class in $classes; do
  eval "clsid=\$clsid_$class"
  has "HKCR\\Tarvik.$class" && fail "$class ProgID left"
  has "HKCR\\Tarvik.$class.1" && fail "$class versioned ProgID left"
  has "HKCR\\CLSID\\$clsid" && fail "$class CLSID key left"
done
echo "unregistered: nothing left"
