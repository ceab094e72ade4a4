/*
 * Answers the progress interface without keeping state: the getters give constants and the setters
 * drop their argument.
 */
#include "package-handler/keld_events.h"

HRESULT CKELDEvents::Progress(ENUM_KELD_PROGRESS_TYPES, BSTR, LONG, LONG) { return S_OK; }

// A null `value` is skipped and still gives S_OK.
HRESULT CKELDEvents::get_CanContinue(VARIANT_BOOL* value) {
  if (value) *value = VARIANT_TRUE;
  return S_OK;
}

HRESULT CKELDEvents::Finished() { return S_OK; }

HRESULT CKELDEvents::get_StatusCode(LONG* value) {
  if (value) *value = 0;
  return S_OK;
}

HRESULT CKELDEvents::put_StatusCode(LONG) { return S_OK; }

HRESULT CKELDEvents::put_StatusText(BSTR) { return S_OK; }
