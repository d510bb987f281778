// Progress of a long render on a terminal: one line on stderr, rewritten as frames finish, with
// the frames done of the total, the frames per second so far and the time left at that pace.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace phosmira::cli {

// "rendered 12 of 300 frames (4 %), 2.5 frames/s, 1:55 left" for done frames after seconds; verb
// says what was done to them ("encoded" for a video's frames the encoder has taken).
std::string progressLine(int64_t done, int64_t total, double seconds, const std::string& verb = "rendered");

class Progress {
 public:
  // Shows nothing unless enabled (a terminal and more than one frame).
  Progress(std::ostream& out, int64_t total, bool enabled, std::string verb = "rendered");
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
  std::string verb_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace phosmira::cli
