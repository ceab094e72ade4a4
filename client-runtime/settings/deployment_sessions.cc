/*
 * Exposes the session store to COM callers, converting BSTR arguments and calling the store's
 * functions, qualified with the namespace because the methods share their names. The only state is
 * the enumeration's list of names, which lasts between calls.
 */
#include "client-runtime/settings/deployment_sessions.h"

#include <string>

#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/variant.h"

namespace wexlor {

HRESULT CDeploymentSessions::WriteDeploymentSettingsToFile(BSTR product_key, BSTR session_id,
                                                           BSTR path) {
  COM_METHOD_GUARD_BEGIN
  wexlor::WriteDeploymentSettingsToFile(fw::FromBstr(product_key), fw::FromBstr(session_id),
                                        fw::FromBstr(path));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSessions::GetNextDeploymentSessionID(BSTR product_key, VARIANT* cookie,
                                                        BSTR* name) {
  COM_METHOD_GUARD_BEGIN
  if (!cookie || !name) return E_POINTER;
  *name = nullptr;
  // A script variable can arrive as a reference to another VARIANT; the new cookie must go into
  // that one to reach the caller.
  VARIANT* target = V_VT(cookie) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(cookie) : cookie;
  fw::UniqueVariant number;
  // Converts into a separate variant, so a cookie that is no number is returned unchanged.
  PROPAGATE_HR(::VariantChangeType(number.get(), target, 0, VT_I4));
  long position = V_I4(number.get());
  std::string next;
  sessions_.Next(fw::FromBstr(product_key), &position, &next);
  ::VariantClear(target);
  V_VT(target) = VT_I4;
  V_I4(target) = position;
  // Position 0 means the end, and `*name` stays null as set above.
  return position == 0 ? S_OK : fw::ReturnBstr(next, name);
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSessions::CopyDeploymentSession(BSTR product_key, BSTR from_id, BSTR to_id) {
  COM_METHOD_GUARD_BEGIN
  wexlor::CopyDeploymentSession(fw::FromBstr(product_key), fw::FromBstr(from_id),
                                fw::FromBstr(to_id));
  return S_OK;
  COM_METHOD_GUARD_END
}

}  // namespace wexlor
