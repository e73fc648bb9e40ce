// Progress lines. The remaining time is extrapolated from the images analysed
// so far (skipped ones took no time), so it settles after the first few.
#include "analyse/progress.h"

#include "analyse/text_files.h"
#include "system/terminal.h"

namespace strialis::analyse {

Progress::Progress(int total, bool quiet, bool terminal)
    : total_(total), quiet_(quiet), terminal_(terminal) {}

std::string Progress::Clock(double seconds) {
  long s = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
  const long h = s / 3600, m = s / 60 % 60;
  s %= 60;
  auto two = [](long v) { return std::string(v < 10 ? "0" : "").append(std::to_string(v)); };
  return h > 0 ? std::to_string(h) + ":" + two(m) + ":" + two(s) : std::to_string(m) + ":" + two(s);
}

void Progress::Started(const std::string& name) {
  if (quiet_ || !terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = name;
  Redraw();
}

// Replaces the label of the image under way, so a volume shows, say, "scan (slice 3 of 40)" until
// its next slice or Finished.
void Progress::Slice(const std::string& name, int done, int depth) {
  if (quiet_ || !terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = name + " (slice " + std::to_string(done) + " of " + std::to_string(depth) + ")";
  Redraw();
}

void Progress::Finished(const std::string& name, const SummaryRow& row, bool skipped) {
  if (quiet_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  // Skipped images count towards done_ but not analysed_, so they neither shorten nor lengthen the
  // per-image estimate in Redraw.
  if (!skipped) ++analysed_;
  if (terminal_) {
    // Failures stay on screen above the redrawn line.
    if (row.status != "ok")
      platform::WriteToStderr(std::string("\r\x1b[K").append(name).append(": ").append(row.status) +
                              "\n");
    Redraw();
    return;
  }
  // Without a terminal the counter has already been advanced, so the first finished image reads
  // "[1/total] ".
  std::string line = Counter() + name;
  if (skipped)
    line += ": already done";
  else if (row.status == "ok")
    line += ": ok, " + FormatFixed(row.seconds, 2) + " s" +
            (row.note.empty() ? "" : " (" + row.note + ")");
  else
    line += ": " + row.status;
  platform::WriteToStderr(line + "\n");
}

std::string Progress::Counter() const {
  return std::string("[").append(std::to_string(done_)).append("/").append(std::to_string(total_)) +
         "] ";
}

void Progress::Tick() {
  if (!Redraws()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Redraw();
}

// Callers must hold mutex_. The "\r\x1b[K" prefix returns to the line start and clears it before
// writing the new line. As a worked estimate, 10 analysed images in 50 s with 30 still to do gives
// 5 s each, so "2:30 left".
void Progress::Redraw() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = Counter() + Clock(elapsed) + " elapsed";
  if (analysed_ > 0 && done_ < total_) {
    // Wall time per analysed image already accounts for images run at once;
    // skipped images took none.
    const double per_image = elapsed / analysed_;
    line += ", " + Clock(per_image * (total_ - done_)) + " left";
  }
  if (done_ < total_ && !current_.empty()) line += "  " + current_;
  platform::WriteToStderr(std::string("\r\x1b[K").append(line));
  drawn_ = true;
}

// Ends the line only if one was drawn, so later output starts on a fresh line.
void Progress::Close() {
  if (quiet_ || !terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (drawn_) platform::WriteToStderr("\n");
  drawn_ = false;
}

}  // namespace strialis::analyse
