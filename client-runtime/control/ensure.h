// What the control's ensure and download methods derive from its settings:
// the local assembly path, the profile directory, error texts, ensure-list
// entries, and the wait for an installation.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "settings/deployment_settings.h"

namespace wexlor {

// Status code of an object that no package carries.
inline constexpr long kStatusObjectNotInPackage = 5003;
// Error code meaning that there is no underlying error.
inline constexpr long kNoUnderlyingError = 5000;
// Value of the product's legacy key that holds the local assembly path.
inline constexpr char kAssemblyPathValue[] = "KVB";
// Class context of the RemoteObject: in-process server or handler, local or
// remote server.
inline constexpr DWORD kRemoteObjectContext = 0x17;

// ApplicationPath, a backslash when needed, and the part of
// DeploymentAssemblyURL after its last "/"; false when the URL has no "/".
bool LocalAssemblyPath(const DeploymentSettings& settings, std::string* path);

// UserDirectory without one trailing backslash, its last part replaced by
// "Profile"; the rest itself when it holds no backslash.
std::string ComputeProfileDir(const std::string& user_directory);

// The text of `code`: -1 stands for the last error; 5000 to 5999 come from
// the runtime module's message table, others from the system's;
// "<Unknown Error>" when there is none.
std::string DescribeError(long code);

// String `message_id`, formatted with `argument` when there is one, then,
// unless `error_code` is kNoUnderlyingError, "\n\n" and string 6000 formatted
// with the code's description.
std::string BuildErrorText(UINT message_id, const std::string* argument, long error_code);

// "<object>*<version>" split at its first "*"; no "*" gives an empty version.
void SplitEnsureEntry(const std::string& entry, std::string* object, std::string* version);

// Dispatches the thread's messages until `finished` answers true. A waiting
// WM_QUIT, WM_DESTROY, WM_NCDESTROY or SC_CLOSE command ends the wait and
// stays in the queue for the host's own loop.
void WaitForInstallation(const std::function<bool()>& finished);

}  // namespace wexlor
