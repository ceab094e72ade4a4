// The default progress sink: accepts every call and does nothing.
#pragma once

#include "framework/com_object.h"
#include "tarvik.h"

class CKELDEvents : public fw::ComObject<CKELDEvents, IKELDEvents> {
 public:
  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress,
                                     LONG total) override;
  // Always true: the default sink never asks to stop.
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE Finished() override;
  // Always 0: the default sink keeps no status.
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override;
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override;
};
