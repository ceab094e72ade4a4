/*
 * Writes a .lnk file by loading the link already at the path, if there is one, into the shell's
 * link object, overwriting its icon, description, target and arguments, and saving it back to the
 * same path.
 */
#include "control/shell_link.h"

#include <shlobj.h>

#include "common/file_paths.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/hresult.h"

namespace wexlor {

HRESULT SaveShellLink(const std::string& path, const ShellLinkFields& fields) {
  fw::ComPtr<IShellLinkA> link;
  PROPAGATE_HR(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.put_void()));
  fw::ComPtr<IPersistFile> file;
  PROPAGATE_HR(link.Query(&file));
  // IPersistFile takes wide paths only, while the link's fields go through the ANSI interface.
  const std::wstring wide_path = fw::Widen(path);
  // A file there that is no link is replaced.
  if (common::PathExists(path)) file->Load(wide_path.c_str(), STGM_READ);
  PROPAGATE_HR(link->SetIconLocation(fields.icon_path.c_str(), fields.icon_index));
  PROPAGATE_HR(link->SetDescription(fields.description.c_str()));
  PROPAGATE_HR(link->SetPath(fields.target.c_str()));
  PROPAGATE_HR(link->SetArguments(fields.arguments.c_str()));
  return file->Save(wide_path.c_str(), TRUE);
}

}  // namespace wexlor
