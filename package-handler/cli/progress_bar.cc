/*
 * Draws one line over itself by returning to its start: Show draws and notes the time, and Clear
 * blanks only what Show has drawn.
 */
#include "package-handler/cli/progress_bar.h"

#include <unistd.h>

namespace tarvik {
namespace {

constexpr size_t kBarWidth = 30;
constexpr size_t kLabelWidth = 40;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressBar::ProgressBar(FILE* out) : out_(out), active_(::isatty(fileno(out)) == 1) {}

void ProgressBar::Show(size_t done, size_t total, const std::string& label) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first bar, and the first after Clear, is drawn without waiting.
  if (drawn_ && now - last_ < kRedrawInterval) return;
  last_ = now;
  // 5 of 20 fills 5 * 30 / 20 = 7 places; a total of 0 shows a full bar and avoids the division.
  const size_t filled = total == 0 ? kBarWidth : done * kBarWidth / total;
  std::string bar(filled, '#');
  bar.resize(kBarWidth, '.');
  // The end of a long label is the part that tells files apart.
  const std::string shown =
      label.size() > kLabelWidth ? "..." + label.substr(label.size() - kLabelWidth + 3) : label;
  // Padding the label to its full width covers a longer one drawn before.
  std::fprintf(out_, "\r[%s] %zu/%zu %-*s", bar.c_str(), done, total,
               static_cast<int>(kLabelWidth), shown.c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  std::fprintf(out_, "\r%*s\r", static_cast<int>(kBarWidth + kLabelWidth + 30), "");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace tarvik
