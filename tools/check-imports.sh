#!/bin/sh
# Fails when a DLL imports anything but Windows system DLLs (for example a
# compiler runtime or zlib DLL that a clean Windows machine does not have).
set -e
status=0
for dll in "$@"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
  for name in $imports; do
    case $(echo "$name" | tr 'A-Z' 'a-z') in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|\
      comctl32.dll|comdlg32.dll|version.dll|msvcrt.dll|ws2_32.dll|shlwapi.dll|imagehlp.dll|\
      dbghelp.dll|wininet.dll|uuid.dll|rpcrt4.dll|winmm.dll|bcrypt.dll|secur32.dll|\
      crypt32.dll) ;;
      *) echo "$dll imports $name, which is not a system DLL"; status=1 ;;
    esac
  done
  echo "$dll: $(echo $imports)"
done
exit $status
