#include "commands/shortcut_file.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "framework/bstr.h"
#include "framework/com_ptr.h"

namespace wexlor {
namespace {

constexpr int kFieldSize = MAX_PATH;

HRESULT CreateLink(fw::ComPtr<IShellLinkA>* link, fw::ComPtr<IPersistFile>* file) {
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(link->put()));
  if (FAILED(hr)) return hr;
  return link->Query(file);
}

// Reads one text field through `read`, which fills a kFieldSize buffer.
template <typename Read>
bool ReadField(Read read, std::string* out) {
  char buffer[kFieldSize] = {};
  if (FAILED(read(buffer))) return false;
  buffer[kFieldSize - 1] = '\0';
  *out = buffer;
  return true;
}

}  // namespace

CShortcutFile::CShortcutFile(const std::string& path, bool load) : link_path(path) {
  if (load) Load();
}

bool CShortcutFile::Load() {
  fw::ComPtr<IShellLinkA> link;
  fw::ComPtr<IPersistFile> file;
  if (FAILED(CreateLink(&link, &file)) ||
      FAILED(file->Load(fw::Widen(link_path).c_str(), STGM_READ))) {
    return false;
  }
  CShortcutFile read(link_path, false);
  int index = 0;
  const bool all_read =
      ReadField([&](char* b) { return link->GetPath(b, kFieldSize, nullptr, SLGP_UNCPRIORITY); },
                &read.target) &&
      ReadField([&](char* b) { return link->GetWorkingDirectory(b, kFieldSize); },
                &read.working_directory) &&
      ReadField([&](char* b) { return link->GetDescription(b, kFieldSize); }, &read.description) &&
      ReadField([&](char* b) { return link->GetArguments(b, kFieldSize); }, &read.arguments) &&
      ReadField([&](char* b) { return link->GetIconLocation(b, kFieldSize, &index); },
                &read.icon_path) &&
      SUCCEEDED(link->GetHotkey(&read.hotkey)) && SUCCEEDED(link->GetShowCmd(&read.show_command));
  if (!all_read) return false;
  read.icon_index = index;
  read.modified = modified;
  *this = read;
  return true;
}

bool CShortcutFile::Save() {
  if (!modified) return true;
  fw::ComPtr<IShellLinkA> link;
  fw::ComPtr<IPersistFile> file;
  if (FAILED(CreateLink(&link, &file))) return false;
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(working_directory.c_str());
  link->SetIconLocation(icon_path.c_str(), icon_index);
  link->SetDescription(description.c_str());
  link->SetArguments(arguments.c_str());
  link->SetHotkey(hotkey);
  link->SetShowCmd(show_command);
  if (FAILED(file->Save(fw::Widen(link_path).c_str(), TRUE))) return false;
  modified = false;
  return true;
}

}  // namespace wexlor
