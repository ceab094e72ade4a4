// What the launch commands share: the deployment control they drive as a
// page would, the runtime version check and the start of the real program.
#pragma once

#include <windows.h>

#include <string>

#include "framework/com_ptr.h"
#include "wexlor.h"

namespace wexlor {

// The runtime's own file version, which an assembly's "VOXLVersion" must not
// exceed.
inline constexpr char kRuntimeVersion[] = "10.0.0.1";

// In-process server or handler, local or remote server.
inline constexpr DWORD kAnyClassContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// A DeploymentSetup from the registered server.
HRESULT CreateDeploymentControl(fw::ComPtr<IDeploymentSetup>* control);

// A text property of `control`; "" when it cannot be read.
std::string ControlText(IDeploymentSetup* control,
                        HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*get)(BSTR*));

enum class RuntimeCheck {
  kTooOld,      // the assembly needs a newer runtime: start nothing
  kCurrent,     // check the components, then start
  kNoAssembly,  // the assembly could not be fetched: start without the check
};

// Fetches the assembly and compares its "VOXLVersion" with kRuntimeVersion.
// With `check_connection`, an unreachable package base URL counts as
// current; with `open_browser`, a too old runtime sends the browser to the
// control's LaunchURL (http and https addresses only).
RuntimeCheck CheckRuntimeVersion(IDeploymentSetup* control, bool check_connection,
                                 bool open_browser);

// The runtime version check, browser on, then the component check when the
// assembly came: false when the program must not start.
bool EnsureComponentsBeforeStart(IDeploymentSetup* control);

// Starts `file` with `parameters` through the shell's default verb, shown
// normally; false when it could not be started.
bool StartFile(const std::string& file, const std::string& parameters);

}  // namespace wexlor
