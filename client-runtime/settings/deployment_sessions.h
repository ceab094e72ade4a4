// DeploymentSessions: lists, copies and exports a product's stored sessions.
#pragma once

#include "client-runtime/settings/session_store.h"
#include "framework/com_object.h"
#include "wexlor.h"

namespace wexlor {

class CDeploymentSessions : public fw::ComObject<CDeploymentSessions, IDeploymentSessions> {
 public:
  HRESULT STDMETHODCALLTYPE WriteDeploymentSettingsToFile(BSTR product_key, BSTR session_id,
                                                          BSTR path) override;
  // Start with `*cookie` 0 and call until it comes back 0; `*name` is then
  // empty. The cookie is any number type and comes back as VT_I4;
  // DISP_E_TYPEMISMATCH when it is no number.
  HRESULT STDMETHODCALLTYPE GetNextDeploymentSessionID(BSTR product_key, VARIANT* cookie,
                                                       BSTR* name) override;
  HRESULT STDMETHODCALLTYPE CopyDeploymentSession(BSTR product_key, BSTR from_id,
                                                  BSTR to_id) override;

 private:
  DeploymentSessionEnumeration sessions_;
};

}  // namespace wexlor
