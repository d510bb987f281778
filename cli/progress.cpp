#include "cli/progress.h"

#include <unistd.h>

namespace phosmira::cli {

Progress::Progress(std::ostream& out, int64_t total, bool enabled)
    : out_(out), total_(total), enabled_(enabled && total > 1) {}

Progress::~Progress() {
  if (enabled_ && done_ > 0) out_ << "\n" << std::flush;
}

void Progress::frameDone() {
  std::lock_guard lock(mutex_);
  ++done_;
  if (!enabled_) return;
  out_ << "\rrendered " << done_ << " of " << total_ << " frames (" << (done_ * 100 / total_) << " %)"
       << std::flush;
}

bool Progress::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace phosmira::cli
