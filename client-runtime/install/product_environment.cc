/*
 * Settles a product's folders and package address in the registry: a folder or URL already
 * recorded wins, and a missing one is worked out and written. The steps build on each other, so
 * their order matters: the home folder comes first, the install directory is taken from it, and
 * the user folder is expanded once that directory is known. The control's entry point fills a
 * request from its settings, repeats the setup on each call until one has succeeded, and copies
 * the settled folders back.
 */
#include "client-runtime/install/product_environment.h"

#include <shlobj.h>
#include <dbghelp.h>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/add_remove_entry.h"
#include "common/error_box.h"
#include "common/install_records.h"
#include "common/path_variables.h"
#include "common/registry_paths.h"
#include "framework/module.h"
#include "framework/strings.h"
#include "framework/test_seam.h"

namespace wexlor {
namespace {

fw::TestSeam<FolderChoice> folder_choice_seam;

// The folder browser: file-system folders only, with an edit box.
bool ChooseFolder(const std::string& title, std::string* folder) {
  // Without a test's answer the seam holds an empty function, which counts as false here, and the
  // real browser opens.
  if (const FolderChoice choice = folder_choice_seam.Get()) return choice(title, folder);
  BROWSEINFOA browse = {};
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  // Null when the user cancels. Otherwise the returned list belongs to this function and has to be
  // freed on both outcomes of the path lookup.
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderA(&browse);
  if (!chosen) return false;
  char path[MAX_PATH] = {};
  const bool found = ::SHGetPathFromIDListA(chosen, path) && path[0];
  ::CoTaskMemFree(chosen);
  if (found) *folder = path;
  return found;
}

// An empty path becomes a lone "\", which is why the home folder is tested for empty before it
// gets here. "C:\" stays as it is and "C:\Apps" becomes "C:\Apps\".
std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// A value of the legacy key; empty when missing.
std::string ReadValue(HKEY root, const std::string& product, const std::string& subkey, const char* name) {
  // The result code is dropped on purpose of the callers: a value that is missing and one that is
  // stored empty look the same to them, and both are filled in again.
  std::string value;
  common::GetLegacyProductString(root, product, subkey, name, &value);
  return value;
}

bool WriteValue(HKEY root, const std::string& product, const std::string& subkey, const char* name,
                const std::string& value) {
  return common::SetLegacyProductString(root, product, subkey, name, value) == S_OK;
}

}  // namespace

void SetFolderChoiceForTesting(FolderChoice choice) { folder_choice_seam.Set(std::move(choice)); }

bool SetupProductEnvironment(const ProductEnvironmentRequest& request, ProductEnvironment* out) {
  const HKEY root = ProductRoot(request.install_flags);
  const std::string& product = request.product_key;
  common::PathVariableContext context;
  context.Organization = request.organization;

  out->home_dir = ReadValue(root, product, "", "HomeDir");
  if (out->home_dir.empty()) {
    std::string home = request.application_path;
    if (request.prompt_for_application_path) {
      std::string chosen;
      // A cancelled choice leaves before this function has written anything, so the next call asks
      // again.
      if (!ChooseFolder(fw::LoadResourceString(IDS_CHOOSE_APPLICATION_FOLDER), &chosen)) return false;
      // The user picks the parent, not the home folder itself: "C:\Apps" gives
      // "C:\Apps\Ferroview", and a drive's root, "C:\", gives "C:\Ferroview".
      home = WithBackslash(chosen) + kHomeFolderName;
    }
    // Only the organization is known to the context here. AppDir is set further down because it is
    // derived from this very folder.
    common::ExpandPathVariables(context, &home);
    // No folder at all would make the drive's root the install directory.
    if (home.empty()) return false;
    out->home_dir = WithBackslash(home);
    if (!WriteValue(root, product, "", "HomeDir", out->home_dir)) return false;
  }

  std::string install_dir = ReadValue(root, product, "", "InstallDir");
  if (install_dir.empty()) {
    // The last character is dropped as the closing backslash, then the last folder:
    // "C:\Apps\Ferroview\" becomes "C:\Apps\Ferroview" and gives "C:\Apps\". A home of "D:\"
    // leaves "D:" with nothing to cut and gives "D:\".
    const std::string home = out->home_dir.substr(0, out->home_dir.size() - 1);
    const size_t cut = home.rfind('\\');
    install_dir = (cut == std::string::npos ? home : home.substr(0, cut)) + "\\";
    if (!WriteValue(root, product, "", "InstallDir", install_dir)) return false;
  }
  context.AppDir = install_dir;

  // Unlike the folders, the company name is written on every run and under the current user,
  // whatever root the flags select.
  if (!WriteValue(HKEY_CURRENT_USER, product, "", "CompanyName", request.organization)) return false;

  out->user_dir = ReadValue(HKEY_CURRENT_USER, product, request.organization, "UserDir");
  if (out->user_dir.empty()) {
    std::string user_dir = request.user_dir.empty() ? "$USERWINAPPDATA$" : request.user_dir;
    common::ExpandPathVariables(context, &user_dir);
    out->user_dir = WithBackslash(user_dir);
    // The closing backslash matters: without it this call takes the last part for a file name and
    // does not create that folder.
    if (!::MakeSureDirectoryPathExists(out->user_dir.c_str())) {
      common::ShowSystemErrorBox(::GetLastError(), out->user_dir);
      return false;
    }
    WriteValue(root, product, "", "UserDir", out->user_dir);
    if (!WriteValue(root, product, request.organization, "UserDir", out->user_dir)) return false;
  }

  // A recorded URL is kept even when the request brings a different one.
  out->package_base_url = ReadValue(root, product, "", "PackageURLBase");
  if (out->package_base_url.empty()) {
    out->package_base_url = request.package_base_url;
    if (!WriteValue(root, product, "", "PackageURLBase", out->package_base_url)) return false;
  }
  return true;
}

namespace {

// "$USERWINAPPDATA$\" and the last part of the product key, without blanks around.
std::string DefaultUserDirectory(const std::string& product_key) {
  // Blanks are trimmed before the cut at the last backslash. In " Vendor\Tool " the text runs from
  // index 1 to 11, which gives "Vendor\Tool" and then "Tool". A key of blanks alone gives an empty
  // name.
  const size_t first = product_key.find_first_not_of(' ');
  std::string name =
      first == std::string::npos ? "" : product_key.substr(first, product_key.find_last_not_of(' ') - first + 1);
  const size_t slash = name.rfind('\\');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return "$USERWINAPPDATA$\\" + name;
}

}  // namespace

bool MakeSureEnvironmentIsSetup(DeploymentSettings* settings, bool* environment_ready) {
  if (*environment_ready) return true;
  // From here on the request has a user folder, so the plain "$USERWINAPPDATA$" fallback in
  // SetupProductEnvironment does not come into play for the control.
  if (settings->UserDirectory.empty()) settings->UserDirectory = DefaultUserDirectory(settings->ProductKey);
  ProductEnvironmentRequest request;
  request.product_key = settings->ProductKey;
  request.package_base_url = settings->PackageBaseURL;
  request.application_path = settings->ApplicationPath;
  request.install_flags = settings->InstallFlags;
  request.user_dir = settings->UserDirectory;
  request.organization = settings->Organization;
  request.prompt_for_application_path = (settings->InstallFlags & kPromptForApplicationPath) != 0;
  ProductEnvironment environment;
  *environment_ready = SetupProductEnvironment(request, &environment);
  // A setup that failed before settling a folder leaves the control's own.
  if (!environment.home_dir.empty()) settings->ApplicationPath = environment.home_dir;
  // Replaces the text with variables by the expanded folder. A setup that stopped before that step
  // leaves the setting as it was.
  if (!environment.user_dir.empty()) settings->UserDirectory = environment.user_dir;

  const HKEY root = ProductRoot(settings->InstallFlags);
  if (settings->SupportUninstall) {
    WriteAddRemoveEntry(root, settings->ProductKey, settings->ProductName, fw::Module::FilePath());
  }
  common::SetRegistryString(root, common::RecordRootPath(settings->ProductKey), "Product Name",
                            settings->ProductName);
  return *environment_ready;
}

}  // namespace wexlor
