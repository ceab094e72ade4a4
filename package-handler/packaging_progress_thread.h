// The progress window of a packaging run, on a user-interface thread of its
// own: dialog 202 of the language module with a bar and a line of text.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "framework/dialog.h"
#include "framework/ui_thread.h"
#include "framework/unique_resource.h"

namespace tarvik {

class CPackagingProgressThread : public fw::UiThread {
 public:
  // Texts are cut to this many characters.
  static constexpr size_t kMaxTextLength = 519;

  CPackagingProgressThread() = default;
  // NOTE: call Close() first when the thread was started.
  ~CPackagingProgressThread() override = default;

  // The dialog's window once it exists; null before and after.
  HWND window() const { return window_.load(); }
  // After Start(): blocks until the window exists or the thread has ended
  // without one; true in the first case.
  bool WaitForWindow();

  // Stores the text, position and total and asks the window to show them.
  void Update(const std::string& text, int position, int total);

  // Hides or shows the window again (no effect without one).
  void Hide();
  void Show();

  // Asks the window to close and waits for the thread: up to `timeout_ms`,
  // then on until it has ended (it ends as soon as its window has closed).
  void Close(DWORD timeout_ms);

 protected:
  bool InitInstance() override;

 private:
  class ProgressDialog : public fw::Dialog {
   public:
    explicit ProgressDialog(CPackagingProgressThread* owner);

   protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* answer) override;

   private:
    CPackagingProgressThread* owner_;
  };

  // Shows the stored text, position and total (window thread).
  void ShowProgress(HWND dialog);

  // Set once the window exists or will never exist.
  const fw::UniqueHandle window_ready_{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> close_requested_{false};
  std::mutex progress_mutex_;
  std::string text_;
  int position_ = 0;
  int total_ = 0;
};

}  // namespace tarvik
