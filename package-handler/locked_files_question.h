// The question shown after a test unpack found files in use: their names,
// a details dialog with the full paths, and OK (retry) or Cancel.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarvik {

// Shows dialog IDD_LOCKED_FILES of the language module modally, without
// owner: IDC_FILE_LIST holds the file name part of each of `locked_files`,
// IDC_QUESTION_TEXT its template text followed by `package_name` ("<>" when
// empty); IDC_DETAILS_BUTTON opens IDD_LOCKED_FILES_DETAILS with the full
// paths and the package name (resource_ids.h). Occupies a slot of the
// instance table while open. Returns the button that closed it
// (IDOK, IDCANCEL), -1 when the dialog could not be created.
INT_PTR ShowLockedFilesQuestion(const std::vector<std::string>& locked_files,
                                const std::string& package_name);

}  // namespace tarvik
