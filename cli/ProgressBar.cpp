/*
 * Draws a bar over itself on one terminal line. The text last drawn is kept, and it decides
 * whether a redraw is needed, how far to pad and how much to erase.
 */
#include "cli/ProgressBar.h"

#include <algorithm>

namespace smtpqel::cli {

std::string ProgressLine(const std::string& label, int percent) {
  percent = std::clamp(percent, 0, 100);
  // Rounds down: 50 gives 15 cells and 99 gives 29, so the bar is full only at 100.
  const int filled = percent * ProgressBar::kBarWidth / 100;
  std::string line = label + " [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(ProgressBar::kBarWidth - filled), '.');
  line += "] " + std::to_string(percent) + "%";
  return line;
}

void ProgressBar::Show(const std::string& label, int percent) {
  std::string line = ProgressLine(label, percent);
  if (line == shown_) return;
  // Pad over the rest of a longer previous line.
  const std::size_t width = std::max(line.size(), shown_.size());
  std::fprintf(terminal_, "\r%-*s", static_cast<int>(width), line.c_str());
  std::fflush(terminal_);
  shown_ = std::move(line);
}

void ProgressBar::Clear() {
  if (shown_.empty()) return;
  std::fprintf(terminal_, "\r%*s\r", static_cast<int>(shown_.size()), "");
  std::fflush(terminal_);
  // With no text kept, a second Clear writes nothing and the next Show draws again.
  shown_.clear();
}

}  // namespace smtpqel::cli
