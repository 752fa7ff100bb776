// A one-line progress bar on a terminal, redrawn in place with a carriage return.
#pragma once

#include <cstdio>
#include <string>

namespace smtpqel::cli {

// The text of one bar: label, bar of kBarWidth cells, percentage (clamped to 0..100).
std::string ProgressLine(const std::string& label, int percent);

class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* terminal) : terminal_(terminal) {}
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() { Clear(); }

  // Draws the bar; nothing is written when the text would not change.
  void Show(const std::string& label, int percent);
  // Erases the bar, so that the next line starts on a clean line.
  void Clear();

  static constexpr int kBarWidth = 30;

 private:
  std::FILE* terminal_;
  std::string shown_;
};

}  // namespace smtpqel::cli
