/*
 * Counts finished frames and redraws one status line for them. frameDone raises the count under a
 * lock and has progressLine build the text from that count and the time since construction; the
 * destructor ends the line.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace phosmira::cli {

std::string progressLine(int64_t done, int64_t total, double seconds, const std::string& verb) {
  std::string line = verb + " " + std::to_string(done) + " of " + std::to_string(total) + " frames (" +
                     std::to_string(total > 0 ? done * 100 / total : 0) + " %)";
  if (done > 0 && seconds > 0.0) {
    const double rate = static_cast<double>(done) / seconds;
    char text[64];
    std::snprintf(text, sizeof text, ", %.3g frames/s", rate);
    line += text;
    // Seconds left at the average pace so far: 12 of 300 frames in 4.8 s is 2.5 frames/s, so 288 /
    // 2.5 rounds to 115 s, shown as 1:55.
    const auto left = static_cast<int64_t>(std::llround(static_cast<double>(total - done) / rate));
    if (left >= 3600) {
      std::snprintf(text, sizeof text, ", %lld:%02lld:%02lld left", static_cast<long long>(left / 3600),
                    static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
    } else {
      std::snprintf(text, sizeof text, ", %lld:%02lld left", static_cast<long long>(left / 60),
                    static_cast<long long>(left % 60));
    }
    line += text;
  }
  return line;
}

Progress::Progress(std::ostream& out, int64_t total, bool enabled, std::string verb)
    : out_(out), total_(total), enabled_(enabled && total > 1), verb_(std::move(verb)) {}

Progress::~Progress() {
  // Without the newline, later output would continue on the status line.
  if (enabled_ && done_ > 0) out_ << "\n" << std::flush;
}

void Progress::frameDone() {
  // Held through the write too, so frames finishing on several threads cannot mix their lines.
  std::lock_guard lock(mutex_);
  ++done_;
  if (!enabled_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Erases the rest of the previous line, which may have been longer.
  out_ << "\r" << progressLine(done_, total_, seconds, verb_) << "\x1b[K" << std::flush;
}

bool Progress::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace phosmira::cli
