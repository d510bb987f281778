#include "beam/frame_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "beam/parallel_bands.h"

namespace phosmira {

namespace {

// How long a waiting thread checks for its signal before it sleeps: the gaps between the stages
// of a frame are mostly shorter.
constexpr std::chrono::microseconds kSpinTime{1000};

// Where threads that have spun long enough sleep: on a mutex and condition variable rather than
// std::atomic::wait, whose fallback without futexes (the Windows build's library) can miss a
// wake-up. Values are changed by sequentially consistent operations before wake(), and a sleeper
// is counted before it looks at its value: either the changer sees the sleeper and wakes it under
// the mutex, or the sleeper sees the change and does not sleep.
struct Sleepers {
  std::mutex mutex;
  std::condition_variable woken;
  std::atomic<int> count{0};

  template <class T>
  T sleepWhile(const std::atomic<T>& value, T old) {
    std::unique_lock<std::mutex> lock(mutex);
    count.fetch_add(1);
    T now;
    while ((now = value.load()) == old) woken.wait(lock);
    count.fetch_sub(1);
    return now;
  }

  void wake() {
    if (count.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(mutex); }
    woken.notify_all();
  }
};

// Waits until value differs from `old`: spinning, yielding the processor, for kSpinTime, then
// sleeping until woken.
template <class T>
T awaitChange(const std::atomic<T>& value, T old, Sleepers& sleepers) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (uint32_t spins = 1;; ++spins) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    if (spins % 64 == 0) {
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::yield();
    }
  }
  return sleepers.sleepWhile(value, old);
}

}  // namespace

struct FrameWorkers::State {
  // A helper thread and its signal: raised once for every stage that has a share for it (and at
  // the end), so that only helpers with a share read the stage.
  struct Helper {
    std::atomic<uint32_t> signal{0};
    std::thread thread;
  };

  int most = 0;
  std::vector<std::unique_ptr<Helper>> helpers;
  // The stage's shares, read by the helpers it signals; pending counts their shares not yet done.
  const std::function<void(int)>* share = nullptr;
  bool quit = false;
  std::atomic<int> pending{0};
  std::atomic<bool> busy{false};
  Sleepers sleepers;

  // Helper k (1, 2, ...): share k of every stage it is signalled for.
  void serve(int k, std::atomic<uint32_t>& signal) {
    for (uint32_t seen = 0;;) {
      seen = awaitChange(signal, seen, sleepers);
      if (quit) return;
      (*share)(k);
      if (pending.fetch_sub(1) == 1) sleepers.wake();
    }
  }

  void raise(Helper& h) {
    h.signal.fetch_add(1);
    sleepers.wake();
  }
};

FrameWorkers::FrameWorkers() : FrameWorkers(mostBandThreads() - 1) {}

FrameWorkers::FrameWorkers(int helpers) : state_(std::make_unique<State>()) {
  state_->most = helpers > 0 ? helpers : 0;
  state_->helpers.reserve(static_cast<size_t>(state_->most));
}

FrameWorkers::~FrameWorkers() {
  State& s = *state_;
  s.quit = true;
  for (const std::unique_ptr<State::Helper>& h : s.helpers) s.raise(*h);
  for (const std::unique_ptr<State::Helper>& h : s.helpers) h->thread.join();
}

bool FrameWorkers::run(int n, const std::function<void(int)>& share) {
  State& s = *state_;
  if (n - 1 > s.most || s.busy.exchange(true, std::memory_order_acquire)) return false;
  // Helpers are started as the stages first need them; one the system refuses leaves its share
  // to the calling thread.
  while (static_cast<int>(s.helpers.size()) < n - 1) {
    const int k = static_cast<int>(s.helpers.size()) + 1;
    try {
      auto h = std::make_unique<State::Helper>();
      std::atomic<uint32_t>& signal = h->signal;
      h->thread = std::thread([&s, k, &signal] { s.serve(k, signal); });
      s.helpers.push_back(std::move(h));  // room reserved: does not throw
    } catch (...) {
      s.most = static_cast<int>(s.helpers.size());
      break;
    }
  }
  const int helped = std::min(n - 1, static_cast<int>(s.helpers.size()));
  s.share = &share;
  s.pending.store(helped, std::memory_order_relaxed);
  for (int k = 1; k <= helped; ++k) s.raise(*s.helpers[static_cast<size_t>(k) - 1]);
  share(0);
  for (int k = helped + 1; k < n; ++k) share(k);
  for (int left = s.pending.load(std::memory_order_acquire); left != 0;) {
    left = awaitChange(s.pending, left, s.sleepers);
  }
  s.share = nullptr;
  s.busy.store(false, std::memory_order_release);
  return true;
}

}  // namespace phosmira
