// Interrupt requests (Ctrl-C, a termination request) during a render. While a guard lives, the
// first request is only recorded, so that the render stops between frames and removes its
// temporary files (the sound file, the unfinished video); the handler then steps aside, and a
// second request ends the program at once as usual.
#pragma once

#include <signal.h>

namespace phosmira::cli {

// Exit status of a render stopped by an interrupt request (128 + SIGINT, as shells report it).
inline constexpr int kExitInterrupted = 130;

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // True once a request has arrived while this guard lives.
  static bool requested();

 private:
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

}  // namespace phosmira::cli
