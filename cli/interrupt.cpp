#include "cli/interrupt.h"

#include <csignal>

namespace phosmira::cli {
namespace {

// Set by the handler: the one thing a signal handler may safely do.
volatile std::sig_atomic_t gInterruptRequested = 0;

extern "C" void recordInterrupt(int) { gInterruptRequested = 1; }

}  // namespace

InterruptGuard::InterruptGuard() {
  gInterruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = recordInterrupt;
  sigemptyset(&action.sa_mask);
  // One-shot (the default action returns for a second request); interrupted system calls
  // restart, so file and pipe writes in flight complete.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigaction(SIGINT, &action, &previousInterrupt_);
  ::sigaction(SIGTERM, &action, &previousTerminate_);
}

InterruptGuard::~InterruptGuard() {
  ::sigaction(SIGINT, &previousInterrupt_, nullptr);
  ::sigaction(SIGTERM, &previousTerminate_, nullptr);
}

bool InterruptGuard::requested() { return gInterruptRequested != 0; }

}  // namespace phosmira::cli
