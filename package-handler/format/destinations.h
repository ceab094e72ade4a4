// Which expanded destinations an unpack run may write to.
#pragma once

#include <string>
#include <string_view>

namespace package_format {

// True when `folder` (a section's `destdir` after path-variable expansion)
// is an absolute, normalised Windows folder: a drive ("C:\...") or a UNC
// share ("\\server\share\..."), at most one trailing separator, no empty,
// "." or ".." component, no component that Windows would change (trailing
// dots or blanks), no device name, no `:` past the drive (streams), no
// character invalid in file names, no `\\?\` or `\\.\` prefix, and no
// placeholder left unexpanded (`$NAME$` or `%NAME%`).
bool IsSafeDestinationFolder(std::string_view folder);

// True when `name` (a section's `filename` after expansion) is one plain
// file name with the same rules: no separator, nothing unexpanded.
bool IsPlainFileName(std::string_view name);

// True when `path` is a file in a safe destination folder: its part before
// the last separator passes IsSafeDestinationFolder, the rest IsPlainFileName.
bool IsSafeDestinationFile(std::string_view path);

// `folder` and `relative` joined by one backslash; a trailing separator of
// `folder` is not doubled.
std::string JoinDestination(std::string_view folder, std::string_view relative);

// True when `path` is `folder` or lies below it, comparing whole components
// without regard to ASCII case and taking `/` as `\`. Both must already be
// normalised.
bool IsAtOrBelow(std::string_view path, std::string_view folder);

}  // namespace package_format
