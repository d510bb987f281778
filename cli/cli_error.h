// Failures the command-line renderer reports as one line on stderr, and notes: one line about
// something a run did that its user may not expect, after which it goes on.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace phosmira::cli {

// Exit status of a run: 0 success, 1 a frame the effect could not render, 2 bad input (missing
// or unreadable file, unknown parameter, bad value, bad size, bad option).
inline constexpr int kExitOk = 0;
inline constexpr int kExitRenderFailed = 1;
inline constexpr int kExitBadInput = 2;

// An error whose message names the cause; what() is the whole line, without a trailing newline.
class CliError : public std::runtime_error {
 public:
  explicit CliError(const std::string& message, int exitStatus = kExitBadInput)
      : std::runtime_error(message), status_(exitStatus) {}
  int exitStatus() const { return status_; }

 private:
  int status_;
};

inline void printNote(std::ostream& err, const std::string& text) { err << "phosmira: note: " << text << "\n"; }

}  // namespace phosmira::cli
