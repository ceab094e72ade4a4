// A shell link file (.lnk) written through the shell's link object.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

struct ShellLinkFields {
  std::string target;
  std::string arguments;
  std::string description;
  std::string icon_path;
  int icon_index = 0;
};

// Loads the link at `path` when one exists there, so that its working
// directory, hotkey and show command stay; sets `fields` and saves it.
// Needs COM on the calling thread. Returns the first failing call's HRESULT.
HRESULT SaveShellLink(const std::string& path, const ShellLinkFields& fields);

}  // namespace wexlor
