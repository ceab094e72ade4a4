/*
 * Walks the subkeys of the web-deployment key and, for those with a readable UserDir, stores the
 * derived company directory in CompanyPath before starting the company command. A last command
 * then handles the program files, its section chosen by whether the local form's class is
 * registered. The started programs are not waited for.
 */
#include "client-runtime/commands/launch_inf_section.h"

#include <windows.h>

#include "client-runtime/commands/command_line.h"
#include "common/registry_paths.h"
#include "framework/reg_key.h"

namespace wexlor {
namespace {

constexpr DWORD kNameSize = 260;

void Run(const std::string& command) { ::WinExec(command.c_str(), SW_SHOWNORMAL); }

}  // namespace

void RunLaunchINFSection(const std::string& command_line) {
  fw::RegKey deployment;
  if (FAILED(deployment.Open(HKEY_CURRENT_USER, kWebDeploymentKey, KEY_ALL_ACCESS))) return;
  const std::string company_command = WithUninstallSection(command_line, "UninstallCompany");
  std::string subkey;
  for (DWORD index = 0; deployment.EnumSubkey(index, &subkey) == S_OK; ++index) {
    if (subkey.size() >= kNameSize) continue;
    char user_dir[kNameSize] = {};
    if (common::GetRegistryString(HKEY_CURRENT_USER, std::string(kWebDeploymentKey) + "\\" + subkey,
                                  "UserDir", user_dir, kNameSize) != S_OK) {
      continue;
    }
    // CompanyPath is one value on the parent key, so a later installation overwrites it.
    // "C:\Data\Company\First\" gives "C:\Data\Company". If the write fails, the command is not
    // run.
    if (SUCCEEDED(deployment.WriteString("CompanyPath", CompanyPathOf(user_dir)))) {
      Run(company_command);
    }
  }
  fw::RegKey fat_client;
  const bool fat = SUCCEEDED(fat_client.Open(HKEY_CLASSES_ROOT, kFatClientClassKey, KEY_READ));
  Run(WithUninstallSection(command_line,
                           fat ? "UninstallProgramFilesFromFat" : "UninstallProgramFiles"));
}

}  // namespace wexlor
