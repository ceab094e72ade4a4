/*
 * Reads and writes a shell link with the object itself as the field record; a failed save leaves
 * the modified flag set, so a later Save tries again.
 */
#include "client-runtime/commands/shortcut_file.h"

namespace wexlor {

CShortcutFile::CShortcutFile(const std::string& path, bool load) : link_path(path) {
  if (load) Load();
}

bool CShortcutFile::Load() { return common::ReadShellLink(link_path, this); }

bool CShortcutFile::Save() {
  if (!modified) return true;
  if (FAILED(common::SaveShellLink(link_path, *this, common::LinkFields::kAll))) return false;
  modified = false;
  return true;
}

}  // namespace wexlor
