/*
 * Computes the values that property setters store, without changing any state of its own.
 */
#include "client-runtime/control/property_rules.h"

#include "client-runtime/settings/deployment_settings.h"
#include "common/language_module.h"
#include "common/platform_family.h"
#include "wexlor.h"

namespace wexlor {

DWORD WithInstallationType(DWORD flags, long type) {
  if (common::IsWindows9x()) return flags;
  const bool per_user = type == DEPLOY_INSTALL_TYPE_PER_USER;
  // Both bits are written together, so switching the type never leaves the earlier choice set
  // beside the new one.
  return WithFlag(WithFlag(flags, kInstallPerUser, per_user), kInstallAllUsers, !per_user);
}

DWORD WithFlag(DWORD flags, DWORD bit, bool set) { return set ? flags | bit : flags & ~bit; }

std::string ChosenLanguageCode(const std::string& requested) {
  char extension[common::kLocaleValueSize] = {};
  if (common::SelectLanguageExtension(extension, sizeof(extension)) != 0) return requested;
  // ".enu" becomes "enu", while an empty extension or a lone "." falls back to the requested code.
  const char* code = extension[0] == '.' ? extension + 1 : extension;
  return *code ? std::string(code) : requested;
}

}  // namespace wexlor
