/*
 * Opens a document with the application recorded for its extension. The control first reads its
 * settings from the document itself, and these supply the base URL, the timeout and the product
 * key used afterwards. Only a reachable server leads to the version and component checks.
 */
#include "client-runtime/commands/launch_file_type.h"

#include "client-runtime/commands/command_line.h"
#include "client-runtime/commands/launch_control.h"
#include "client-runtime/transfer/connection_check.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/apartment.h"
#include "framework/bstr.h"

namespace wexlor {
namespace {

// The application recorded for `extension` of `product`, the user's record
// first; false when neither root has one.
bool RecordedApplication(const std::string& product, const std::string& extension,
                         std::string* application) {
  const std::string path = common::RecordRootPath(product) + "\\File Types\\" + extension;
  // The machine's record is read only when the user's cannot be.
  return common::GetRegistryStringByPath("HKEY_CURRENT_USER\\" + path, application) == S_OK ||
         common::GetRegistryStringByPath("HKEY_LOCAL_MACHINE\\" + path, application) == S_OK;
}

// A path holding blanks reaches the application as one argument.
std::string AsArgument(const std::string& path) {
  // An already quoted path stays as it is. front() is reached only after a blank was found, so the
  // path is not empty there.
  if (path.find(' ') == std::string::npos || path.front() == '"') return path;
  return "\"" + path + "\"";
}

}  // namespace

void RunLaunchDeploymentFileType(const std::string& document) {
  if (document.empty()) return;
  // Declared before the control so that the control is released before the apartment is left.
  const fw::ApartmentScope apartment;
  fw::ComPtr<IDeploymentSetup> control;
  if (FAILED(CreateDeploymentControl(&control))) return;
  control->ReadSettingsFromFile(fw::ToBstr(document).get());
  long timeout = 0;
  control->get_ConnectionTimeout(&timeout);
  // A timeout that is negative or could not be read is passed as 0. Without a connection the
  // checks are skipped and the document still opens.
  if (CheckConnection(ControlText(control.get(), &IDeploymentSetup::get_PackageBaseURL),
                      timeout > 0 ? static_cast<unsigned>(timeout) : 0) &&
      !EnsureComponentsBeforeStart(control.get())) {
    return;
  }
  std::string application;
  if (RecordedApplication(ControlText(control.get(), &IDeploymentSetup::get_ProductKey),
                          DocumentExtension(document), &application)) {
    StartFile(application, AsArgument(document));
  }
}

}  // namespace wexlor
