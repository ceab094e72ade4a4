// The Add/Remove Programs entry of a product and its display name.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

// Product key of the runtime's own entry; its display name gets no suffix.
inline constexpr char kRuntimeProductKey[] = "Corvane Component Deployment";

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\VOXL.<product>".
std::string AddRemoveKeyPath(const std::string& product);

// "Product Name" of the product's record root (HKEY_CURRENT_USER, then
// HKEY_LOCAL_MACHINE) when `root` is null; otherwise of `root`\<product>,
// where `root` is an open parent key. The product key when none is found.
std::string GetProductDisplayName(HKEY root, const std::string& product);

// Writes DisplayName (plus string 121 unless it is the runtime's entry),
// UninstallString, QuietUninstallString and DisplayIcon for `product` under
// `root`, the uninstall commands naming `wexlor_path` in quotes. Returns false when the
// key could not be created; an empty product writes nothing. In every case
// marks the control's own distribution-unit entry as a system component.
bool WriteAddRemoveEntry(HKEY root, const std::string& product, const std::string& display_name,
                         const std::string& wexlor_path);

// Deletes the product's entry under `root`, or under both roots when null.
void RemoveAddRemoveEntry(HKEY root, const std::string& product);

// "SOFTWARE\Microsoft\Code Store Database\Distribution Units\{<control>}".
std::string ControlDistributionUnitPath();

}  // namespace wexlor
