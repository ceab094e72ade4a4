// The directive processors of a manifest's directive sections. Each reads
// its keys from `profile` (the manifest or the global assembly), acts on the
// machine and records what it did; every failure is silent.
#pragma once

#include <windows.h>

#include <string>

#include "common/log_file.h"
#include "common/path_variables.h"
#include "package-handler/manifest.h"

namespace tarvik {

// Trigger keys, in the order in which the unpack run calls the processors.
inline constexpr char kKeyRegRoot[] = "regroot";
inline constexpr char kKeyCreateDirectory[] = "createdirectory";
inline constexpr char kKeyCreateShortcut[] = "createshortcut";
inline constexpr char kKeyRegisterActiveDocument[] = "RegisterActiveDocument";
inline constexpr char kKeyRegisterFileType[] = "RegisterFileType";

// The unpack run calls a processor only when its trigger key is present and
// not empty.

// What the processors take from the UnPackager.
struct DirectiveContext {
  common::PathVariableContext paths;
  std::string product_key;
  std::string deployment_session_id;
  HKEY install_root = HKEY_LOCAL_MACHINE;  // also the automatic root "HKAR"
  common::LogFile* log = nullptr;         // the run's trace; null: none
  // The UnPackager's CanInstallCode: without it nothing is placed where the
  // system starts it (autostart keys, Startup folders).
  bool can_install_code = true;
};

// `regroot`, `key`, `name`, `value`, `valuetype`, `ReplaceType`, `uninstall`:
// writes one registry value and its Registry Entries record. A DWORD value is
// read as an unsigned 32-bit number; a negative one as its two's complement.
// Without code rights a key at or below an autostart key is refused (traced).
void ApplyRegistryDirective(const DirectiveContext& context, const std::string& section,
                            const PrivateProfile& profile);

// `createdirectory`, `ForWho`, `uninstall`: creates one directory (its
// parent must exist) and records it only when this call created it, so that
// removal never takes a folder that was there before. A path that is not
// absolute and normalised after expansion is refused (traced).
void ApplyDirectoryDirective(const DirectiveContext& context, const std::string& section,
                             const PrivateProfile& profile);

// `createshortcut` and its keys: saves a shell link (keeping an existing
// link's working directory, hot key and show command) and records it, also
// when it could not be saved. A link path that is not an absolute,
// normalised folder and a plain name is refused (traced). With `VOXLEnable` the link starts the runtime's
// LaunchShortcut command through rundll32. Without code rights a link in a
// Startup folder is refused (traced).
void ApplyShortcutDirective(const DirectiveContext& context, const std::string& section,
                            const PrivateProfile& profile);

// `RegisterActiveDocument`: marks that class as safe to open. No record.
void ApplyActiveDocumentDirective(const DirectiveContext& context, const std::string& section,
                                  const PrivateProfile& profile);

// `RegisterFileType` and its keys: an ordinary file association under
// Software\Classes of the install root, recorded under File Types. Without
// `Extension` the section is refused (traced), since the association would
// land on Software\Classes itself.
void ApplyFileTypeDirective(const DirectiveContext& context, const std::string& section,
                            const PrivateProfile& profile);

}  // namespace tarvik
