// The deployment control's script utilities: start a program, test and read
// registry values, create directories and shortcuts that the uninstaller
// removes later. Every path a page passes is expanded with the control's
// path variables first.
#pragma once

#include <windows.h>

#include <string>

#include "client-runtime/settings/deployment_settings.h"
#include "common/path_variables.h"

namespace wexlor {

// Bound of each environment expansion in Run.
inline constexpr DWORD kRunExpansionSize = MAX_PATH;  // characters, NUL included

// What the utilities take from the control.
struct ControlContext {
  common::PathVariableContext paths;
  HKEY product_root = nullptr;  // HKEY_LOCAL_MACHINE for an all-users product
  std::string product_key;
  std::string session_id;
};

// The context of a control with `settings` and the profile directory it last
// derived ("" before any installation).
ControlContext MakeControlContext(const DeploymentSettings& settings,
                                  const std::string& profile_directory);

// `text` with the control's path variables expanded.
std::string Expanded(const ControlContext& context, std::string text);

// Expands environment variables, then path variables, in `path` and in
// `command_line`, and has the shell start `path` with `command_line` as its
// parameters: the two stay apart, so no part of the command line can become
// another program. Starts nothing when an environment expansion does not fit
// in kRunExpansionSize (a cut path could name another program). A failure to
// start is not reported and shows nothing.
void RunProgram(const ControlContext& context, std::string path, std::string command_line);

// `*exists`: whether the key root\path (root names HKLM, HKCU, HKCR and their
// long forms, exact case) opens for reading; false for an unknown root.
// E_INVALIDARG, with `*exists` false, when `key` holds no backslash.
HRESULT RegistryKeyExists(const std::string& key, bool* exists);

// The leading decimal number of the text that GetRegistryStringByPath reads
// at `path` (blanks and a sign allowed, 0 without digits, clamped to the
// range of long). The read's result when not 0; `*value` is then left alone.
HRESULT ReadRegistryNumber(const std::string& path, long* value);

// Creates the expanded `path` with all its parents. Unless `uninstall` is
// DEPLOY_UNINSTALL_TYPE_NEVER records it (with "\*" for
// DEPLOY_UNINSTALL_TYPE_RECURSIVE) under HKEY_CURRENT_USER when `for_who` is
// DEPLOY_INSTALL_TYPE_PER_USER, else under the product root; a directory that
// cannot be created is still recorded. False, with nothing created or
// recorded, for a path that the uninstaller would refuse
// (common::RefusedRecordPath).
bool CreateRecordedDirectory(const ControlContext& context, const std::string& path, long for_who,
                             long uninstall);

struct ShortcutRequest {
  long type = 0;  // VOXL_SHORTCUT_TYPE: 1 runs the target through the launcher
  std::string location;
  std::string target;
  std::string parameters;
  std::string description;
  std::string icon_path;
  int icon_index = 0;
};

// Writes the shortcut at the expanded location (keeping an existing one's
// working directory, hotkey and show command) and records it in the
// product's Files key. Neither the save nor the record is checked. False,
// with nothing written, for a location that the uninstaller would refuse.
bool CreateRecordedShortcut(const ControlContext& context, const ShortcutRequest& request);

}  // namespace wexlor
