// A progress sink for tests that records every call: progress reports,
// status codes and texts in order. Header-only: it needs the package
// handler's generated interface header (tarvik.h) of the test that uses it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/bstr.h"
#include "framework/com_object.h"
#include "tarvik.h"

namespace testing_support {

class RecordingSink : public fw::ComObject<RecordingSink, IKELDEvents> {
 public:
  struct Report {
    ENUM_KELD_PROGRESS_TYPES type;
    std::string message;
    long progress;
    long total;
  };
  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress,
                                     LONG total) override {
    if (only_type) {
      EXPECT_EQ(type, *only_type);
    }
    reports.push_back({type, fw::FromBstr(message), progress, total});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override {
    *value = can_continue ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Finished() override {
    finished = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override {
    *value = codes.empty() ? 0 : codes.back();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override {
    codes.push_back(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override {
    texts.push_back(fw::FromBstr(value));
    return S_OK;
  }

  // The reports of progress type `type`.
  std::vector<Report> ReportsOf(ENUM_KELD_PROGRESS_TYPES type) const {
    std::vector<Report> found;
    for (const Report& r : reports) {
      if (r.type == type) found.push_back(r);
    }
    return found;
  }

  // When set, every progress report is expected to be of this type.
  std::optional<ENUM_KELD_PROGRESS_TYPES> only_type;
  std::vector<Report> reports;
  std::vector<LONG> codes;
  std::vector<std::string> texts;
  // What CanContinue answers; whether Finished was called.
  bool can_continue = true;
  bool finished = false;
};

}  // namespace testing_support
