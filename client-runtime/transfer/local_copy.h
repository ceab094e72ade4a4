// The local copy of a transfer: a file:// URL or a \\ path copied by the
// shell to the target file.
#pragma once

#include <string>

namespace wexlor {

// Copies what `url` names to `target_path`. False when the copy failed, or
// when a path does not fit or holds a wildcard, which would make the shell
// copy other files.
bool CopyLocalFile(const std::string& url, const std::string& target_path);

}  // namespace wexlor
