// The question shown after a test unpack found files in use: their names,
// a details dialog with the full paths, and OK (retry) or Cancel.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarvik {

// Shows dialog 129 of the language module modally, without owner: list box
// 1000 holds the file name part of each of `locked_files`, control 1001 its
// template text followed by `package_name` ("<>" when empty); button 201
// opens dialog 201 with the full paths and the package name. Occupies a
// slot of the instance table while open. Returns the button that closed it
// (IDOK, IDCANCEL), -1 when the dialog could not be created.
INT_PTR ShowLockedFilesQuestion(const std::vector<std::string>& locked_files,
                                const std::string& package_name);

}  // namespace tarvik
