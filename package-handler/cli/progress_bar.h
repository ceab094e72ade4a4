// A one-line progress bar on a terminal; silent when the output is no
// terminal. Redrawn at most every 100 ms.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvik {

class ProgressBar {
 public:
  // Draws on `out` only when it is a terminal.
  explicit ProgressBar(FILE* out);
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool active() const { return active_; }
  // Shows `done` of `total` with `label`.
  void Show(size_t done, size_t total, const std::string& label);
  // Removes the bar, so that a message can follow on a clean line.
  void Clear();

 private:
  FILE* out_;
  bool active_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tarvik
