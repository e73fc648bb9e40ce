// Progress of a batch on standard error: on a terminal one line redrawn in
// place (images done of total, the image under way, elapsed and remaining
// time); elsewhere one plain line per finished image, for logs.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "analyse/summary.h"

namespace strialis::analyse {

class Progress {
 public:
  // For total images; silent when quiet. Redraws in place when terminal.
  Progress(int total, bool quiet, bool terminal);
  // An image (named name) is under way. Safe from any thread, as are the others.
  void Started(const std::string& name);
  // Slice done of depth of a volume (named name) is finished.
  void Slice(const std::string& name, int done, int depth);
  // An image is finished; skipped when a previous run had completed it.
  void Finished(const std::string& name, const SummaryRow& row, bool skipped);
  // Redraws the line so that the clock moves during long images.
  void Tick();
  // True when the line is redrawn in place (and Tick is worth calling).
  bool Redraws() const { return !quiet_ && terminal_; }
  // Ends the redrawn line.
  void Close();

  // "m:ss" or "h:mm:ss".
  static std::string Clock(double seconds);

 private:
  void Redraw();
  // "[done/total] ".
  std::string Counter() const;

  std::mutex mutex_;
  int total_;
  int done_ = 0;
  int analysed_ = 0;
  bool quiet_;
  bool terminal_;
  bool drawn_ = false;
  std::string current_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace strialis::analyse
