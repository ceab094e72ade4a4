/*
 * Loads and saves .lnk files through the shell's COM link object, and builds the argument text of
 * a launcher shortcut. Loading and saving both start from CreateLink, which hands out two
 * interfaces of one object: IShellLinkA carries the fields, IPersistFile moves them from and to
 * disk. The setters change the object in memory, and the file changes only when Save runs.
 */
#include "common/shell_link.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/hresult.h"

namespace common {
namespace {

constexpr int kFieldSize = MAX_PATH;

// Both pointers refer to one object, so what `file` loads is what the getters of `shell` return,
// and what `shell` sets is what `file` saves.
HRESULT CreateLink(fw::ComPtr<IShellLinkA>* link, fw::ComPtr<IPersistFile>* file) {
  PROPAGATE_HR(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link->put_void()));
  return link->Query(file);
}

// Reads one text field through `read`, which fills a kFieldSize buffer.
template <typename Read>
bool ReadField(Read read, std::string* out) {
  char buffer[kFieldSize] = {};
  if (FAILED(read(buffer))) return false;
  // Ends the text even if the getter filled the whole buffer without a terminator; the copy below
  // stops at the first NUL.
  buffer[kFieldSize - 1] = '\0';
  *out = buffer;
  return true;
}

}  // namespace

bool ReadShellLink(const std::string& path, ShellLink* link) {
  fw::ComPtr<IShellLinkA> shell;
  fw::ComPtr<IPersistFile> file;
  if (FAILED(CreateLink(&shell, &file)) || FAILED(file->Load(fw::Widen(path).c_str(), STGM_READ))) {
    return false;
  }
  // Collected in a local and copied out at the end, so a getter that fails halfway cannot leave
  // the caller with a mix of old and new fields.
  ShellLink read;
  const bool all_read =
      ReadField([&](char* b) { return shell->GetPath(b, kFieldSize, nullptr, SLGP_UNCPRIORITY); },
                &read.target) &&
      ReadField([&](char* b) { return shell->GetWorkingDirectory(b, kFieldSize); },
                &read.working_directory) &&
      ReadField([&](char* b) { return shell->GetDescription(b, kFieldSize); }, &read.description) &&
      ReadField([&](char* b) { return shell->GetArguments(b, kFieldSize); }, &read.arguments) &&
      ReadField([&](char* b) { return shell->GetIconLocation(b, kFieldSize, &read.icon_index); },
                &read.icon_path) &&
      SUCCEEDED(shell->GetHotkey(&read.hotkey)) && SUCCEEDED(shell->GetShowCmd(&read.show_command));
  if (!all_read) return false;
  *link = read;
  return true;
}

HRESULT SaveShellLink(const std::string& path, const ShellLink& link, LinkFields fields) {
  fw::ComPtr<IShellLinkA> shell;
  fw::ComPtr<IPersistFile> file;
  PROPAGATE_HR(CreateLink(&shell, &file));
  const std::wstring wide_path = fw::Widen(path);
  // With kAll the old file is never loaded, so nothing of it survives the save.
  if (fields == LinkFields::kAll) {
    PROPAGATE_HR(shell->SetWorkingDirectory(link.working_directory.c_str()));
    PROPAGATE_HR(shell->SetHotkey(link.hotkey));
    PROPAGATE_HR(shell->SetShowCmd(link.show_command));
  } else if (::GetFileAttributesW(wide_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The result is left unchecked on purpose of the contract: a file that is no link must not
    // stop the save. The three layout fields then keep the values of a fresh link object.
    file->Load(wide_path.c_str(), STGM_READ);
  }
  PROPAGATE_HR(shell->SetPath(link.target.c_str()));
  PROPAGATE_HR(shell->SetArguments(link.arguments.c_str()));
  PROPAGATE_HR(shell->SetDescription(link.description.c_str()));
  PROPAGATE_HR(shell->SetIconLocation(link.icon_path.c_str(), link.icon_index));
  // The first step that touches the disk; a setter that fails earlier leaves the existing file as
  // it was.
  return file->Save(wide_path.c_str(), TRUE);
}

std::string LaunchShortcutArguments(const std::string& session_id, const std::string& product_key,
                                    const std::string& target, const std::string& parameters) {
  return "$WEXLORPATH$,LaunchShortcut -DSID " + session_id + " -PK " + product_key + " -TARGET " +
         target + " -PARAM " + parameters;
}

}  // namespace common
