// Deployment document types: extensions whose documents open through the
// runtime's LaunchDeploymentFileType command, which brings the product up to
// date before it starts the application recorded for the extension.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

// Under Software\Classes of `root` associates `extension` (a "." is put in
// front when missing) with `type_name` ("VOXL<extension>" when empty), whose
// open command runs rundll32.exe with the short path of wexlor.dll beside the
// running module; records the extension with `target` in the product's File
// Types key, and the type key with the extension when this run created it.
// False, with nothing written, for an empty extension or a name that is not
// registrable (a shared class key, or more than one key). Best effort beyond
// that; without the classes key there is no record either.
bool RegisterDeploymentFileType(HKEY root, const std::string& extension,
                                const std::string& description, const std::string& icon_file,
                                int icon_index, const std::string& target,
                                const std::string& product_key, const std::string& type_name);

}  // namespace wexlor
