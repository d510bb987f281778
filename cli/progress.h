// Progress of a long render on a terminal: one line on stderr, rewritten as frames finish.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>

namespace phosmira::cli {

class Progress {
 public:
  // Shows nothing unless enabled (a terminal and more than one frame).
  Progress(std::ostream& out, int64_t total, bool enabled);
  ~Progress();
  void frameDone();

  // Whether stderr is a terminal.
  static bool stderrIsTerminal();

 private:
  std::ostream& out_;
  std::mutex mutex_;
  int64_t total_;
  int64_t done_ = 0;
  bool enabled_;
};

}  // namespace phosmira::cli
