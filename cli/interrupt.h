// Interrupt requests (Ctrl-C, a termination request) during a render. While a guard lives, the
// first request is only recorded, so that the render stops between frames and removes its
// temporary files (the sound file, the unfinished video); a second request ends the program at
// once, but first ends the helper processes and removes the temporary files that exist, which
// are registered here for that.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace phosmira::cli {

// Exit status of a render stopped by an interrupt request: 128 + the signal, as shells report it
// (130 for Ctrl-C, 143 for a termination request).
inline constexpr int kExitInterrupted = 128 + SIGINT;
inline constexpr int kExitTerminated = 128 + SIGTERM;

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // True once a request has arrived while this guard lives.
  static bool requested();
  // The exit status the first request calls for (kExitInterrupted or kExitTerminated).
  static int exitStatus();

 private:
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

// A temporary file of this process, removed by a second request; unregistered when it is renamed
// into place or removed. Paths longer than the registry holds, or beyond its 64 places, are
// only removed the ordinary way.
class RegisteredTemporaryFile {
 public:
  RegisteredTemporaryFile() = default;
  explicit RegisteredTemporaryFile(const std::string& path);
  ~RegisteredTemporaryFile();
  RegisteredTemporaryFile(const RegisteredTemporaryFile&) = delete;
  RegisteredTemporaryFile& operator=(const RegisteredTemporaryFile&) = delete;

 private:
  int slot_ = -1;
};

// Helper processes (encoders, decoders): registered when started, unregistered once waited for.
void registerChild(pid_t pid);
void unregisterChild(pid_t pid);

}  // namespace phosmira::cli
