// The connection check with a small modal dialog that shows a message while
// a worker thread checks; the user cannot dismiss it.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "framework/dialog.h"
#include "framework/unique_resource.h"

namespace wexlor {

class CConnectCheckDlg : public fw::Dialog {
 public:
  // Caption: `caption`, or string 6003 when empty. Message: string 6002, a
  // blank line and `url`.
  CConnectCheckDlg(const std::string& url, const std::string& caption);
  ~CConnectCheckDlg() override;

  // Shows the dialog while CheckConnection runs on a worker thread with no
  // time limit; true when the connection succeeded.
  bool Run();

 protected:
  BOOL OnInitDialog() override;
  void OnCommand(WORD id, WORD code) override;

 private:
  static DWORD WINAPI CheckMain(void* self);

  std::string url_;
  std::string caption_;
  std::string message_;
  fw::UniqueHandle worker_;
  std::atomic<bool> alive_{false};  // written by the worker before it posts IDOK
};

}  // namespace wexlor
