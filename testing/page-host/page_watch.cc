/*
 * Turns a series of looks at the banner into one picture per state, and supplies the thread timer
 * that can drive those looks. Take compares the pixels above the bar with the last state, writes
 * the pending picture when they differ, and otherwise keeps the better of two captures. Finish
 * must follow the last look, or the picture still pending is never written.
 */
#include "testing/page-host/page_watch.h"

#include <commctrl.h>

#include <cmath>

#include "framework/strings.h"
#include "testing/page-host/page_windows.h"

namespace page_host {
namespace {

// How far from half full the bar is: 0 at half, 0.5 when empty, full,
// hidden or without a range.
double DistanceFromHalf(HWND bar) {
  if (!bar || !::IsWindowVisible(bar)) return 0.5;
  const auto range = static_cast<long>(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
  const auto position = static_cast<long>(::SendMessageA(bar, PBM_GETPOS, 0, 0));
  if (range <= 0) return 0.5;
  // A range of 100 at position 30 gives 0.2.
  return std::fabs(static_cast<double>(position) / range - 0.5);
}

// A timer callback without a window gets no pointer of its own, so the ticker is found through
// this.
ThreadTicker* g_ticker = nullptr;

}  // namespace

void BannerFrames::Take() {
  const HWND banner = FindNamedDescendant(site_, kBannerName);
  if (!banner) return;
  auto capture = std::make_unique<testing_support::WindowCapture>(banner);
  if (capture->width() == 0) return;
  const HWND bar = ::FindWindowExA(banner, nullptr, PROGRESS_CLASSA, nullptr);
  RECT above_bar = {0, 0, capture->width(), capture->height()};
  if (bar) {
    RECT bar_area = {};
    ::GetWindowRect(bar, &bar_area);
    ::MapWindowPoints(nullptr, banner, reinterpret_cast<POINT*>(&bar_area), 2);
    // Leaves the bar out of the comparison; otherwise each step of progress would count as a new
    // state.
    if (bar_area.top > 0 && bar_area.top < above_bar.bottom) above_bar.bottom = bar_area.top;
  }
  std::vector<uint32_t> state = capture->Pixels(above_bar);
  const double distance = DistanceFromHalf(bar);
  if (state != state_) {
    Write();
    state_ = std::move(state);
  } else if (best_ && distance >= best_distance_) {
    return;
  }
  best_ = std::move(capture);
  best_distance_ = distance;
}

void BannerFrames::Finish() {
  Take();
  Write();
}

void BannerFrames::Write() {
  if (!best_) return;
  const std::string path = fw::FormatText("%s-%02u.png", prefix_.c_str(),
                                          static_cast<unsigned>(written_.size() + 1));
  // Numbers follow the files written, so a failed write leaves no gap.
  if (best_->WritePng(path)) written_.push_back(path);
  best_.reset();
}

ThreadTicker::ThreadTicker(UINT interval_ms, std::function<void()> tick) : tick_(std::move(tick)) {
  g_ticker = this;
  // Without a window the system picks the timer's id, and KillTimer needs that returned value.
  timer_ = ::SetTimer(nullptr, 0, interval_ms, &ThreadTicker::OnTimer);
}

ThreadTicker::~ThreadTicker() {
  if (timer_) ::KillTimer(nullptr, timer_);
  g_ticker = nullptr;
}

void CALLBACK ThreadTicker::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (g_ticker) g_ticker->tick_();
}

}  // namespace page_host
