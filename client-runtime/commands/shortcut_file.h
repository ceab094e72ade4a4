// One shell link file with its path and a modified flag.
// COM must be initialised on the calling thread.
#pragma once

#include <string>

#include "common/shell_link.h"

namespace wexlor {

class CShortcutFile : public common::ShellLink {
 public:
  // With `load`, reads the existing link; a link that cannot be read leaves
  // the fields empty.
  CShortcutFile(const std::string& link_path, bool load);

  // True when every stored property was read; on failure the fields keep
  // what they had.
  bool Load();
  // Writes the link when modified (true without touching the file
  // otherwise); true when written, and the modified flag is then cleared.
  bool Save();

  bool modified = false;
  std::string link_path;
};

}  // namespace wexlor
