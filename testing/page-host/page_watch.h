// What the page host watches while a page's script runs, from a thread
// timer: the timer fires whenever the page's thread dispatches messages, so
// also inside the control's waits and inside modal loops.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/window_capture.h"

namespace page_host {

// Pictures of the control's banner (its "SetupView" window under `site`):
// one PNG for every state the banner shows, <prefix>-01.png, -02.png, ...
// A state is what the banner shows above its progress bar (its texts); of
// the pictures of one state the one kept has its bar closest to half full.
class BannerFrames {
 public:
  BannerFrames(HWND site, std::string prefix) : site_(site), prefix_(std::move(prefix)) {}

  // Looks at the banner now; a new state writes the picture of the last one.
  void Take();
  // Writes the picture of the current state.
  void Finish();
  // The files written so far.
  const std::vector<std::string>& written() const { return written_; }

 private:
  void Write();

  const HWND site_;
  const std::string prefix_;
  std::vector<uint32_t> state_;
  std::unique_ptr<testing_support::WindowCapture> best_;
  double best_distance_ = 0;
  std::vector<std::string> written_;
};

// Runs `tick` every `interval_ms` while the thread dispatches messages, for
// its lifetime. One at a time per process.
class ThreadTicker {
 public:
  ThreadTicker(UINT interval_ms, std::function<void()> tick);
  ~ThreadTicker();
  ThreadTicker(const ThreadTicker&) = delete;
  ThreadTicker& operator=(const ThreadTicker&) = delete;

 private:
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);

  std::function<void()> tick_;
  UINT_PTR timer_ = 0;
};

}  // namespace page_host
