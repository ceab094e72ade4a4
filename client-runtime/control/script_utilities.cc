/*
 * Does the work behind script calls that start programs, query the registry and create directories
 * or shortcuts. MakeControlContext gathers the paths and product identity from the settings, and
 * the other functions expand path variables against that context. Directories and shortcuts are
 * first checked against the record rules, then created, then recorded under the product, so a
 * refused path leaves neither a file nor a record.
 */
#include "client-runtime/control/script_utilities.h"

#include <shellapi.h>
#include <dbghelp.h>

#include <cstdlib>

#include "common/install_records.h"
#include "common/registry_paths.h"
#include "common/removal_rules.h"
#include "common/shell_link.h"
#include "framework/reg_key.h"
#include "wexlor.h"

namespace wexlor {
namespace {

// Expands %NAME% variables in place; false when the result does not fit in
// kRunExpansionSize.
bool ExpandEnvironment(std::string* text) {
  char buffer[kRunExpansionSize] = {};
  const DWORD length = ::ExpandEnvironmentStringsA(text->c_str(), buffer, kRunExpansionSize);
  // The returned length counts the terminating null, and exceeds the buffer size when the text did
  // not fit. "a%X%b" with X set to "12" returns 5, of which 4 characters are kept.
  if (length == 0 || length > kRunExpansionSize) return false;
  text->assign(buffer, length - 1);
  return true;
}

}  // namespace

ControlContext MakeControlContext(const DeploymentSettings& settings,
                                  const std::string& profile_directory) {
  ControlContext context;
  context.paths.AppDir = settings.ApplicationPath;
  context.paths.Organization = settings.Organization;
  context.paths.UserDir = settings.UserDirectory;
  context.paths.ProfileDir = profile_directory;
  context.paths.LanguageCode = settings.LanguageCode;
  context.product_root = ProductRoot(settings.InstallFlags);
  context.product_key = settings.ProductKey;
  context.session_id = settings.DeploymentSessionID;
  return context;
}

std::string Expanded(const ControlContext& context, std::string text) {
  common::ExpandPathVariables(context.paths, &text);
  return text;
}

void RunProgram(const ControlContext& context, std::string path, std::string command_line) {
  // If either text cannot be expanded, nothing is started. Environment variables go first, so path
  // variables that arrive inside their values are expanded by the next step.
  if (!ExpandEnvironment(&path) || !ExpandEnvironment(&command_line)) return;
  path = Expanded(context, std::move(path));
  command_line = Expanded(context, std::move(command_line));
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  // Suppresses the shell's own error boxes and makes the call finish the launch before it returns;
  // it does not wait for the program to end.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = path.c_str();
  info.lpParameters = command_line.c_str();
  info.nShow = SW_SHOWNORMAL;
  ::ShellExecuteExA(&info);
}

HRESULT RegistryKeyExists(const std::string& key, bool* exists) {
  *exists = false;
  // "HKEY_CLASSES_ROOT\.txt" splits into the root's name and the subkey ".txt". Text without a
  // backslash is an invalid argument, while an unknown root only counts as a key that does not
  // exist.
  const size_t slash = key.find('\\');
  if (slash == std::string::npos) return E_INVALIDARG;
  const HKEY root = common::RootFromName(key.substr(0, slash));
  if (!root) return S_OK;
  // A key that exists but may not be opened for reading is reported as absent.
  fw::RegKey opened;
  *exists = SUCCEEDED(opened.Open(root, key.substr(slash + 1), KEY_READ));
  return S_OK;
}

HRESULT ReadRegistryNumber(const std::string& path, long* value) {
  std::string text;
  const HRESULT hr = common::GetRegistryStringByPath(path, &text);
  // Tests for exactly S_OK, so other success codes are also passed on with *value untouched. The
  // conversion reads leading digits: "42abc" gives 42 and "abc" gives 0.
  if (hr != S_OK) return hr;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return S_OK;
}

bool CreateRecordedDirectory(const ControlContext& context, const std::string& path, long for_who,
                             long uninstall) {
  const std::string expanded = Expanded(context, path);
  std::string resolved;
  // An empty answer means the path is accepted. Recursive removal is checked as its own kind of
  // record, because it covers the directory's contents too.
  if (!common::RefusedRecordPath(expanded,
                                 uninstall == DEPLOY_UNINSTALL_TYPE_RECURSIVE
                                     ? common::PathRecord::kRecursiveDirectory
                                     : common::PathRecord::kDirectory,
                                 &resolved)
           .empty()) {
    return false;
  }
  // MakeSureDirectoryPathExists takes the text after the last backslash for a file name, so
  // "C:\App\Data" without a closing one would create only "C:\App".
  const std::string with_slash =
      !expanded.empty() && expanded.back() == '\\' ? expanded : expanded + "\\";
  ::MakeSureDirectoryPathExists(with_slash.c_str());
  // A directory that is never to be uninstalled gets no record.
  if (uninstall == DEPLOY_UNINSTALL_TYPE_NEVER) return true;
  const HKEY root = for_who == DEPLOY_INSTALL_TYPE_PER_USER ? HKEY_CURRENT_USER
                                                            : context.product_root;
  common::RecordDirectory(root, context.product_key, expanded,
                          uninstall == DEPLOY_UNINSTALL_TYPE_RECURSIVE);
  return true;
}

bool CreateRecordedShortcut(const ControlContext& context, const ShortcutRequest& request) {
  const std::string location = Expanded(context, request.location);
  std::string resolved;
  if (!common::RefusedRecordPath(location, common::PathRecord::kFile, &resolved).empty()) {
    return false;
  }
  common::ShellLink link;
  link.icon_path = Expanded(context, request.icon_path);
  link.icon_index = request.icon_index;
  link.description = Expanded(context, request.description);
  const std::string parameters = Expanded(context, request.parameters);
  if (request.type == VOXL_SHORTCUT_TYPE_VOXL) {
    link.target = Expanded(context, "$RUNDLL32PATH$");
    // The request's target becomes part of the argument string, so its path variables are expanded
    // here with the rest of that string.
    link.arguments = Expanded(context, common::LaunchShortcutArguments(
                                           context.session_id, context.product_key,
                                           request.target, parameters));
  } else {
    link.target = Expanded(context, request.target);
    link.arguments = Expanded(context, parameters);
  }
  common::SaveShellLink(location, link, common::LinkFields::kKeepExistingLayout);
  common::RecordShortcut(context.product_root, context.product_key, location);
  return true;
}

}  // namespace wexlor
