/*
 * Registers a file type whose open command goes through rundll32.exe to the runtime library beside
 * the running module. Names are settled and checked before the classes key is opened, so a refused
 * name leaves the registry as it was. After that the association and its command are written, then
 * the records kept for the product.
 */
#include "client-runtime/control/deployment_file_type.h"

#include "common/file_types.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/module.h"
#include "framework/reg_key.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

// wexlor.dll in the folder of the running module, in its short form when
// there is one (the command is not quoted).
std::string RuntimeShortPath() {
  std::string path = fw::Module::FilePath();
  const size_t slash = path.rfind('\\');
  path = (slash == std::string::npos ? std::string() : path.substr(0, slash)) + "\\wexlor.dll";
  char short_path[MAX_PATH] = {};
  const DWORD length = ::GetShortPathNameA(path.c_str(), short_path, MAX_PATH);
  // GetShortPathNameA returns 0 on failure and the needed size when the buffer is too small; both
  // cases fall back to the long path.
  return length > 0 && length < MAX_PATH ? std::string(short_path, length) : path;
}

// The open command's argument text: " <runtime path>,LaunchDeploymentFileType %1".
std::string DeploymentFileTypeArguments(const std::string& runtime_path) {
  // The doubled percent sign survives formatting as "%1", which the shell replaces with the
  // document's path.
  return fw::FormatText(" %s,LaunchDeploymentFileType %%1", runtime_path.c_str());
}

}  // namespace

bool RegisterDeploymentFileType(HKEY root, const std::string& extension,
                                const std::string& description, const std::string& icon_file,
                                int icon_index, const std::string& target,
                                const std::string& product_key, const std::string& type_name) {
  if (extension.empty()) return false;
  const std::string dotted = extension[0] == '.' ? extension : "." + extension;
  // With no type name, "abc" becomes ".abc" and the type "VOXL.abc".
  const std::string type = type_name.empty() ? "VOXL" + dotted : type_name;
  if (!common::IsRegistrableClassName(dotted) || !common::IsRegistrableClassName(type)) {
    return false;
  }
  fw::RegKey classes;
  if (FAILED(common::OpenClassesKey(root, KEY_READ | KEY_WRITE, &classes))) return false;
  fw::RegKey extension_key;
  const HRESULT created = common::CreateClassKey(classes.get(), dotted, &extension_key);
  if (SUCCEEDED(created)) {
    extension_key.WriteString("", type, false);
    common::WriteTypeCommand(classes.get(), type, "rundll32.exe",
                             DeploymentFileTypeArguments(RuntimeShortPath()), description,
                             fw::FormatText("%s,%d", icon_file.c_str(), icon_index));
    // The class key, and the extension when it is this product's.
    common::RecordTypeRegistration(root, product_key, type, dotted, created);
  }
  // Runs even when the extension key could not be created, so the target is still recorded.
  common::RecordFileType(root, product_key, dotted, target);
  return true;
}

}  // namespace wexlor
