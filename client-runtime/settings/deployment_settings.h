// The deployment control's stored properties: what sessions save and load,
// what installations are given. Plain data with the control's initial values.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "client-runtime/settings/install_flags.h"

namespace wexlor {

// Values of ComponentUpdateMode; only kUpdateWhenDifferent asks for an exact
// version match.
inline constexpr long kUpdateWhenNewer = 1;
inline constexpr long kUpdateAlways = 2;
inline constexpr long kUpdateWhenDifferent = 3;

// Initial values of a product's settings and of an install request.
inline constexpr char kDefaultProductName[] = "Ferroview";
inline constexpr char kDefaultProductKey[] = "Ferroview Web Deployment";
inline constexpr DWORD kDefaultInstallFlags = kInstallAllUsers;

struct DeploymentSettings {
  std::string ApplicationPath;  // saved as InstallDir
  std::string UserDirectory;    // saved as UserDir
  std::string Organization = "Corvane";
  std::string ProductName = kDefaultProductName;
  std::string ProductKey = kDefaultProductKey;
  std::string Name;
  std::string DeploymentSessionID;
  std::string DeploymentAssemblyURL;
  std::string PackageBaseURL;
  std::string LaunchURL;
  std::string LanguageCode;
  std::string TraceFile;
  long ComponentUpdateMode = kUpdateWhenNewer;
  DWORD InstallFlags = kDefaultInstallFlags;
  bool FullScreenGUI = true;
  bool DeleteTempFiles = true;
  bool CanInstallCode = true;
  bool SupportUninstall = true;
  bool SetupIsComplete = false;
  long ConnectionTimeout = 0;
  // Every object the page made sure of, as "<object>*<version>".
  std::vector<std::string> EnsureList;
};

}  // namespace wexlor
