// Deployment sessions: a product's stored settings under
// HKEY_CURRENT_USER\Software\Corvane\VOXL\<product>\DeploymentSession\<id>,
// and the settings file that points at one. No operation reports an error:
// what cannot be read or written is left out.
#pragma once

#include <string>
#include <vector>

#include "client-runtime/settings/deployment_settings.h"

namespace wexlor {

// Free values read by GetProperty are read into buffers of this size.
inline constexpr unsigned kPropertyValueSize = 520;
// Settings file values are read into buffers of this size.
inline constexpr unsigned kSettingsFileValueSize = 520;
inline constexpr char kSettingsFileSection[] = "VOXL";

// ...\<product>\DeploymentSession, plus "\<session id>" when it is not empty.
// Empty when the product key or the session identifier names more than one
// key (common::IsSingleKeyName): the operations below then touch nothing.
std::string SessionKeyPath(const std::string& product_key, const std::string& session_id);

// Writes the session values of `settings` under its product key and session.
// Ensure entries of an earlier, longer list are removed, so that a later load
// brings back only what the page last asked for.
void SaveDeploymentSettings(const DeploymentSettings& settings);

// Changes nothing for keys that SessionKeyPath refuses. Otherwise sets
// ProductKey and DeploymentSessionID, then reads the session values:
// a string that cannot be read becomes "", a number that cannot be read
// keeps its value. The ensure list is replaced by the stored entries up to
// the first gap in their numbering.
void LoadSettings(const std::string& product_key, const std::string& session_id,
                  DeploymentSettings* settings);

// Reads ProductKey, ProductName and DeploymentSessionID from section VOXL of
// `path` ("" when missing), then loads that session.
void ReadSettingsFromFile(const std::string& path, DeploymentSettings* settings);

// Writes ProductKey, ProductName and DeploymentSessionID into section VOXL.
void WriteSettingsToFile(const std::string& path, const DeploymentSettings& settings);

// A free string value of the current session, created when missing.
void SetProperty(const DeploymentSettings& settings, const std::string& name,
                 const std::string& value);
// "" when the session or the value does not exist.
std::string GetProperty(const DeploymentSettings& settings, const std::string& name);

// Writes the product key and session into section VOXL of `path`, then the
// values a control that loaded that session would write.
void WriteDeploymentSettingsToFile(const std::string& product_key, const std::string& session_id,
                                   const std::string& path);

// Loads session `from_id` and saves it as `to_id`; the free values of
// SetProperty stay behind, and other values of `to_id` stay.
void CopyDeploymentSession(const std::string& product_key, const std::string& from_id,
                           const std::string& to_id);

// The session identifiers of a product, one per call.
class DeploymentSessionEnumeration {
 public:
  // With `*cookie` 0 the identifiers are listed afresh. While `*cookie` is
  // below their number, `*name` becomes the one at `*cookie` and `*cookie`
  // moves on; otherwise `*cookie` becomes 0 and `*name` stays: the end.
  void Next(const std::string& product_key, long* cookie, std::string* name);

 private:
  std::vector<std::string> names_;
};

}  // namespace wexlor
