// The uninstall progress window on a user-interface thread of its own. The
// engine only posts to it and never waits, except for the thread's end in
// Close().
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "framework/dialog.h"
#include "framework/ui_thread.h"

namespace wexlor {

class CUninstallUIThread : public fw::UiThread {
 public:
  CUninstallUIThread() = default;
  ~CUninstallUIThread() override;

  // Shows dialog 102 with `title` on a new thread; false when the thread
  // could not be started (the run goes on without a window).
  bool Open(const std::string& title);
  // Each a no-op while the window does not exist.
  void Advance();
  void Finished();
  // Closes the window, also one still being created, and waits up to five
  // seconds for the thread to end.
  void Close();

  // The dialog window, null before it exists and after it closed.
  HWND window() const { return window_.load(); }

 protected:
  bool InitInstance() override;

 private:
  class ProgressDialog : public fw::Dialog {
   public:
    explicit ProgressDialog(CUninstallUIThread* owner);

   protected:
    BOOL OnInitDialog() override;
    void OnCommand(WORD id, WORD code) override;

   private:
    CUninstallUIThread* owner_;
  };

  void Post(WORD command) const;

  std::string title_;  // written before the thread starts
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> closing_{false};
};

}  // namespace wexlor
