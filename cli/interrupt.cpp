#include "cli/interrupt.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace phosmira::cli {
namespace {

// Set by the handler to the first request's signal: the one thing a signal handler may safely
// do besides what the second request does below.
volatile std::sig_atomic_t gRequest = 0;

// The registries are fixed arrays of lock-free atomics, so that the handler reads them without
// locks or allocation. A file slot is 0 (free), 1 (being filled) or 2 (holds a path).
constexpr int kPlaces = 64;
constexpr std::size_t kPathBytes = 4096;
std::atomic<pid_t> gChildren[kPlaces];
std::atomic<int> gFileState[kPlaces];
char gFilePaths[kPlaces][kPathBytes];

// The second request: only async-signal-safe calls (kill, waitpid, unlink, _exit).
void endNow(int signal) {
  for (std::atomic<pid_t>& child : gChildren) {
    const pid_t pid = child.load();
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  for (int i = 0; i < kPlaces; ++i) {
    if (gFileState[i].load() == 2) ::unlink(gFilePaths[i]);
  }
  static const char kLine[] = "phosmira: stopped at once by a second request; nothing was left half-written\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  ::_exit(128 + signal);
}

extern "C" void onRequest(int signal) {
  if (gRequest == 0) {
    gRequest = signal;
    return;
  }
  endNow(signal);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  gRequest = 0;
  struct sigaction action {};
  action.sa_handler = onRequest;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls restart, so file and pipe writes in flight complete; the handler
  // stays for the second request.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previousInterrupt_);
  ::sigaction(SIGTERM, &action, &previousTerminate_);
}

InterruptGuard::~InterruptGuard() {
  ::sigaction(SIGINT, &previousInterrupt_, nullptr);
  ::sigaction(SIGTERM, &previousTerminate_, nullptr);
}

bool InterruptGuard::requested() { return gRequest != 0; }

int InterruptGuard::exitStatus() { return gRequest == SIGTERM ? kExitTerminated : kExitInterrupted; }

RegisteredTemporaryFile::RegisteredTemporaryFile(const std::string& path) {
  if (path.size() >= kPathBytes) return;
  for (int i = 0; i < kPlaces; ++i) {
    int expected = 0;
    if (gFileState[i].compare_exchange_strong(expected, 1)) {
      std::memcpy(gFilePaths[i], path.c_str(), path.size() + 1);
      gFileState[i].store(2);
      slot_ = i;
      return;
    }
  }
}

RegisteredTemporaryFile::~RegisteredTemporaryFile() {
  if (slot_ >= 0) gFileState[slot_].store(0);
}

void registerChild(pid_t pid) {
  for (std::atomic<pid_t>& child : gChildren) {
    pid_t expected = 0;
    if (child.compare_exchange_strong(expected, pid)) return;
  }
}

void unregisterChild(pid_t pid) {
  for (std::atomic<pid_t>& child : gChildren) {
    pid_t expected = pid;
    if (child.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace phosmira::cli
