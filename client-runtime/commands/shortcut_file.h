// One shell link file, read and written through the shell's link object.
// COM must be initialised on the calling thread.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

class CShortcutFile {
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
  std::string target;
  std::string working_directory;
  std::string description;
  std::string icon_path;
  std::string arguments;
  int icon_index = 0;
  WORD hotkey = 0;
  // NOTE: Wine's links do not keep the show command; they load it as 1.
  int show_command = 0;
};

}  // namespace wexlor
