/*
 * Parses the command line, refuses a product that is not a single key name, asks for confirmation
 * and then takes one of two ways: the runtime's own removal for its product key, or the general
 * engine for other products. The quiet flag suppresses the boxes shown here, while a refusal is
 * still logged. Both ways yield a restart count, which picks the closing message.
 */
#include "client-runtime/commands/uninstall_product.h"

#include "client-runtime/commands/command_line.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/add_remove_entry.h"
#include "client-runtime/ui/banner_text.h"
#include "client-runtime/uninstall/runtime_removal.h"
#include "client-runtime/uninstall/uninstall_engine.h"
#include "common/key_names.h"
#include "common/log_file.h"
#include "framework/message_box.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

// String `id` with every "$PRODUCT$" replaced by `product`.
std::string ProductText(UINT id, const std::string& product) {
  return WithProductName(fw::LoadResourceString(id), product);
}

}  // namespace

void RunUninstallProduct(const std::string& command_line, HRESULT (*unregister_runtime)()) {
  const UninstallCommandLine command = ParseUninstallCommandLine(command_line);
  // The check comes before the display name is looked up and before anything is removed, because
  // the product serves as a registry key name.
  if (!common::IsSingleKeyName(command.product, true)) {
    common::LogLine(OpenUninstallLog().get(), "Refused: [%s] is not a product key.\r\n",
                    command.product.c_str());
    if (!command.quiet) {
      fw::ShowMessageBox(nullptr, ProductText(IDS_INVALID_PRODUCT_KEY, command.product),
                         fw::LoadResourceString(IDS_UNINSTALL_CAPTION), MB_OK | MB_ICONERROR);
    }
    return;
  }
  const std::string display = GetProductDisplayName(nullptr, command.product) +
                              fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX);
  const std::string caption = fw::LoadResourceString(IDS_UNINSTALL_CAPTION);
  // In quiet mode the left side is false, so no question is asked and the removal goes ahead.
  // Otherwise an answer other than Yes leaves everything untouched.
  if (!command.quiet &&
      fw::ShowMessageBox(nullptr, ProductText(IDS_UNINSTALL_QUESTION, display), caption,
                         MB_YESNO) != IDYES) {
    return;
  }
  // Stays true for ordinary products, whose removal returns just a restart count.
  bool removed = true;
  int restart_count = 0;
  if (command.product == kRuntimeProductKey) {
    // The machine-wide flag matters in this branch alone, where it selects the registry root; the
    // general engine is given the product key and nothing else.
    const RuntimeRemoval runtime =
        RemoveRuntime(command.machine_wide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                      !command.quiet, unregister_runtime);
    removed = runtime.removed;
    restart_count = runtime.restart_count;
  } else {
    restart_count = RemoveInstalledProduct(command.product);
  }
  if (command.quiet) return;
  const std::string done = ProductText(IDS_UNINSTALL_DONE, display);
  // A pending restart takes precedence and is shown together with the closing text. With no
  // restart and `removed` false, no closing box appears.
  if (restart_count != 0) {
    fw::ShowMessageBox(nullptr, fw::LoadResourceString(IDS_RESTART_NEEDED) + "\n\n" + done,
                       caption, MB_OK);
  } else if (removed) {
    fw::ShowMessageBox(nullptr, done, caption, MB_OK);
  }
}

}  // namespace wexlor
