// Which entry names may be used as paths below an install directory.
#pragma once

#include <string_view>

namespace package_format {

// True when `name` is a relative path of one or more components separated
// by `\` or `/` that names a plain file below its destination on Windows:
// no empty component, no leading separator, no `:` (drives, streams), no
// component of only dots and blanks nor one ending in a dot or blank (Windows
// drops those, so "..." acts as ".."), no character invalid in file names
// (control characters, `< > " | ? *`), no device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, in any case, with or without an
// extension), at most 259 characters.
bool IsSafeEntryName(std::string_view name);

}  // namespace package_format
