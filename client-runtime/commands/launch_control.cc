/*
 * Drives the deployment control for the launch commands and decides whether a program may start.
 * EnsureComponentsBeforeStart relies on CheckRuntimeVersion, which has the control fetch the
 * assembly before the local copy is read for the version it asks for. StartFile is the common way
 * out to the shell, for the browser as well as for programs.
 */
#include "client-runtime/commands/launch_control.h"

#include <shellapi.h>

#include "client-runtime/commands/command_line.h"
#include "client-runtime/settings/assembly_location.h"
#include "client-runtime/transfer/connection_check.h"
#include "common/profile_values.h"
#include "common/version.h"
#include "framework/bstr.h"

namespace wexlor {
namespace {

// Fetches the assembly whatever version is installed.
constexpr char kAnyAssemblyVersion[] = "99.0.0.0";

}  // namespace

HRESULT CreateDeploymentControl(fw::ComPtr<IDeploymentSetup>* control) {
  return ::CoCreateInstance(CLSID_DeploymentSetup, nullptr, kAnyClassContext,
                            IID_IDeploymentSetup, control->put_void());
}

std::string ControlText(IDeploymentSetup* control,
                        HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*get)(BSTR*)) {
  fw::UniqueBstr text;
  if (FAILED((control->*get)(text.put()))) return "";
  return fw::FromBstr(text.get());
}

RuntimeCheck CheckRuntimeVersion(IDeploymentSetup* control, bool check_connection,
                                 bool open_browser) {
  if (!control) return RuntimeCheck::kCurrent;
  // An unreachable server counts as current, so being offline does not block the start; the fetch
  // below is then not tried.
  if (check_connection &&
      !CheckConnection(ControlText(control, &IDeploymentSetup::get_PackageBaseURL), 0)) {
    return RuntimeCheck::kCurrent;
  }
  // S_FALSE is the control's failed status.
  if (control->GetAssembly(fw::ToBstr(kAnyAssemblyVersion).get()) != S_OK) {
    return RuntimeCheck::kNoAssembly;
  }
  DeploymentSettings settings;
  settings.ApplicationPath = ControlText(control, &IDeploymentSetup::get_ApplicationPath);
  settings.DeploymentAssemblyURL = ControlText(control, &IDeploymentSetup::get_DeploymentAssemblyURL);
  std::string assembly;
  const std::string required =
      LocalAssemblyPath(settings, &assembly)
          ? common::ReadProfileString(assembly, "Version", "VOXLVersion", "0.0.0.0")
          : "0.0.0.0";
  if (common::CompareVersions(kRuntimeVersion, required, common::EmptyVersionRule::kAsZero) >= 0) {
    return RuntimeCheck::kCurrent;
  }
  const std::string launch_url = ControlText(control, &IDeploymentSetup::get_LaunchURL);
  // Another kind of address opens nothing, but the result is still kTooOld.
  if (open_browser && IsWebAddress(launch_url)) StartFile("iexplore.exe", launch_url);
  return RuntimeCheck::kTooOld;
}

bool EnsureComponentsBeforeStart(IDeploymentSetup* control) {
  switch (CheckRuntimeVersion(control, false, true)) {
    case RuntimeCheck::kTooOld:
      return false;
    case RuntimeCheck::kCurrent:
      // The result is not looked at: a failed component check does not keep the program from
      // starting.
      control->RunDoesObjectExistList();
      return true;
    case RuntimeCheck::kNoAssembly:
      return true;
  }
  return true;
}

bool StartFile(const std::string& file, const std::string& parameters) {
  // Zeroing leaves the verb null, which selects the default one. SEE_MASK_NOASYNC makes the call
  // finish its work before returning, which matters when the process may end straight afterwards.
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  // A missing target must not leave rundll32 waiting on the shell's box.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ::ShellExecuteExA(&info) != FALSE;
}

}  // namespace wexlor
