// The modeless download dialog: a picture from the runtime's folder, a
// message, a progress bar with its text, and a Cancel button that only
// raises a flag; the owner ends the install and closes the dialog.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "client-runtime/ui/gdi_objects.h"
#include "framework/dialog.h"

namespace wexlor {

class CDownloadProgressDlg : public fw::Dialog {
 public:
  static constexpr char kPictureName[] = "connect.bmp";
  static constexpr UINT kTimerId = 1;
  static constexpr UINT kTimerPeriodMs = 500;

  // `picture`: the bitmap file to show; connect.bmp beside the runtime
  // module when empty.
  explicit CDownloadProgressDlg(std::string picture = std::string());
  ~CDownloadProgressDlg() override;

  // Creates dialog 201 with no owner, centred and shown, on the calling
  // thread, which must pump its messages (through IsDialogMessage for the
  // keyboard). When `notify` is given, each Cancel also posts WM_COMMAND
  // IDCANCEL to it. False when it cannot be created. Open, Close and the
  // destructor belong to that thread.
  bool Open(HWND notify = nullptr);
  void Close() { End(IDCANCEL); }

  // Callable from any thread while the dialog is open: each sends to the
  // dialog's window (from another thread it waits until the dialog's thread
  // takes the message). No-ops before Open and after the window went.
  void SetText(const std::string& text) const;          // heading, control 203
  void SetMessageText(const std::string& text) const;   // control 204
  void SetProgressText(const std::string& text) const;  // control 205
  void SetBar(LONG progress, LONG total) const;         // range 0..total

  // Byte counts that the timer shows in control 205 and on the bar when
  // they changed; until the first call the timer leaves both alone.
  void SetByteCounts(LONG progress, LONG total);
  // The dialog ends itself (IDOK) at the first tick after *done is true;
  // `done` must outlive the window.
  void CloseWhen(const std::atomic<bool>* done) { done_ = done; }

  // Set by Cancel (the button, Escape or the close box); the dialog stays.
  bool cancelled() const { return cancelled_; }
  // The picture shown, null when none could be loaded.
  HBITMAP picture() const { return bitmap_.get(); }

 protected:
  BOOL OnInitDialog() override;
  void OnCommand(WORD id, WORD code) override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* answer) override;

 private:
  void OnTimer();

  std::string picture_path_;
  UniqueBitmap bitmap_;
  UniqueBrush background_;
  HWND notify_ = nullptr;
  const std::atomic<bool>* done_ = nullptr;
  std::atomic<bool> counting_{false};
  std::atomic<LONG> total_{0};
  std::atomic<LONG> progress_{0};
  LONG shown_total_ = -1;
  LONG shown_progress_ = -1;
  std::atomic<bool> cancelled_{false};
};

}  // namespace wexlor
