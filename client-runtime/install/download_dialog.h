// The modeless download progress dialog (template 201) of an install that
// has no caller's sink: texts, progress bar, and a Cancel that only asks.
#pragma once

#include <windows.h>

#include <string>

#include "framework/dialog.h"

namespace wexlor {

class DownloadDialog : public fw::Dialog {
 public:
  DownloadDialog();

  void SetMessage(const std::string& text);
  void SetProgressText(const std::string& text);
  // The bar's range and position, each sent only when it changed.
  void SetProgress(long progress, long total);
  // Cancel was pressed; the dialog stays open.
  bool cancelled() const { return cancelled_; }

 protected:
  BOOL OnInitDialog() override;
  void OnCommand(WORD id, WORD code) override;

 private:
  long last_progress_ = 0;
  long last_total_ = 0;
  bool cancelled_ = false;
};

}  // namespace wexlor
