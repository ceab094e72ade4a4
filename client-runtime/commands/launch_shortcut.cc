/*
 * Checks the two key names from the command line, loads that session into a fresh deployment
 * control and, if the assembly's server answers, lets the component check decide about the start.
 * A server that does not answer, or a control that cannot be created, does not hold the target
 * back. The target itself starts last, once the control is released.
 */
#include "client-runtime/commands/launch_shortcut.h"

#include "client-runtime/commands/command_line.h"
#include "client-runtime/commands/launch_control.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/trace/install_log.h"
#include "client-runtime/ui/banner_text.h"
#include "common/key_names.h"
#include "framework/apartment.h"
#include "framework/bstr.h"
#include "framework/message_box.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

// Only an automation true from the fetcher counts.
bool IsServerReachable(const std::string& url, const std::string& product_name) {
  fw::ComPtr<IDeploymentHTTPFetcher> fetcher;
  if (FAILED(::CoCreateInstance(CLSID_DeploymentHTTPFetcher, nullptr, kAnyClassContext,
                                IID_IDeploymentHTTPFetcher, fetcher.put_void()))) {
    return false;
  }
  fetcher->put_ApplicationName(fw::ToBstr(product_name).get());
  VARIANT_BOOL alive = VARIANT_FALSE;
  return SUCCEEDED(fetcher->IsURLAlive(fw::ToBstr(url).get(), &alive)) && alive == VARIANT_TRUE;
}

// Loads the session's settings and ensures the product's components; false
// when the target must not start.
bool EnsureProduct(IDeploymentSetup* control, const LaunchShortcutCommandLine& command) {
  control->LoadSettings(fw::ToBstr(command.product_key).get(),
                        fw::ToBstr(command.session_id).get());
  // Both values come from the session, so LoadSettings has to run before they are read.
  const std::string assembly_url = ControlText(control, &IDeploymentSetup::get_DeploymentAssemblyURL);
  const std::string product_name = ControlText(control, &IDeploymentSetup::get_ProductName);
  // With an unreachable server the left side is true and the component check is skipped, so an
  // offline user can still start the target.
  return !IsServerReachable(assembly_url, product_name) || EnsureComponentsBeforeStart(control);
}

}  // namespace

void RunLaunchShortcut(const std::string& command_line) {
  const LaunchShortcutCommandLine command = ParseLaunchShortcutCommandLine(command_line);
  // Both names are checked before COM is entered or settings are loaded; a bad one ends the
  // command without starting the target.
  if (!common::IsSingleKeyName(command.product_key, true) ||
      !common::IsSingleKeyName(command.session_id, true)) {
    WriteTraceLine(OpenInstallLog().get(), "LaunchShortcut refused: [%s] is not a product key.\r\n",
                   command.product_key.c_str());
    const std::string text = WithProductName(fw::LoadResourceString(IDS_INVALID_PRODUCT_KEY), command.product_key);
    fw::ShowMessageBox(nullptr, text, fw::LoadResourceString(IDS_LAUNCH_CAPTION),
                       MB_OK | MB_ICONERROR);
    return;
  }
  const fw::ApartmentScope apartment;
  bool start = true;
  {
    // The inner block releases the control before the target starts, and before the apartment
    // declared above it is left.
    fw::ComPtr<IDeploymentSetup> control;
    if (SUCCEEDED(CreateDeploymentControl(&control))) start = EnsureProduct(control.get(), command);
  }
  if (start) StartFile(command.target, command.parameters);
}

}  // namespace wexlor
