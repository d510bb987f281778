// Access to the host's suites for the duration of one command. A suite is acquired through the
// host's basic suite the first time the command asks for it and then kept; every suite acquired
// is released when the access ends, whether the command finishes normally, returns early or
// stops with an error.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "host/interrupts.h"
#include "platform/host_api.h"

namespace phosmira {

class SuiteAccess {
 public:
  // Without in_data or a basic suite every suite counts as missing.
  explicit SuiteAccess(const PF_InData* in_data) noexcept;
  ~SuiteAccess();
  SuiteAccess(const SuiteAccess&) = delete;
  SuiteAccess& operator=(const SuiteAccess&) = delete;

  // The suite table; a suite the host cannot supply stops the command by throwing the integer
  // error PF_Err_BAD_CALLBACK_PARAM, which EffectMain returns.
  template <class Suite>
  const Suite& get() {
    const Suite* suite = find<Suite>();
    if (!suite) throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    return *suite;
  }

  // The suite table, or null when the host cannot supply it (for callers that report a missing
  // suite their own way). The user's interrupt stops the command.
  template <class Suite>
  const Suite* find() {
    return static_cast<const Suite*>(acquire(Suite::kSuiteName, Suite::kSuiteVersion));
  }

  // Suites currently held.
  std::size_t heldCount() const noexcept { return count_; }

 private:
  struct Held {
    const char* name;
    A_long version;
    const void* suite;
  };

  const void* acquire(const char* name, A_long version);

  const SPBasicSuite* basic_ = nullptr;
  // A command uses at most a handful of suites; the table has room for every suite the module
  // knows, so it never allocates.
  std::array<Held, 16> held_{};
  std::size_t count_ = 0;
};

// Calls a host function, treating a function the host left null as a failing call. The user's
// interrupt (PF_Interrupt_CANCEL) stops the command (host/interrupts.h).
template <class R, class... Params, class... Args>
A_Err hostCall(R (*fn)(Params...), Args&&... args) {
  if (!fn) return A_Err_GENERIC;
  const auto err = static_cast<A_Err>(fn(std::forward<Args>(args)...));
  stopIfInterrupted(err);
  return err;
}

// Gives something back to the host (a disposal, a release): never stops the command, so that it
// can run while the command is already stopping.
template <class R, class... Params, class... Args>
A_Err hostGiveBack(R (*fn)(Params...), Args&&... args) noexcept {
  if (!fn) return A_Err_GENERIC;
  return static_cast<A_Err>(fn(std::forward<Args>(args)...));
}

}  // namespace phosmira
