#include "beam/frame_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace phosmira {

namespace {

// How long a waiting thread checks for its signal before it sleeps: the gaps between the stages
// of a frame are mostly shorter.
constexpr std::chrono::microseconds kSpinTime{1000};

// Waits until value differs from `old`: spinning, yielding the processor, for kSpinTime, then
// sleeping until notified.
template <class T>
T awaitChange(const std::atomic<T>& value, T old) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (uint32_t spins = 1;; ++spins) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    if (spins % 64 == 0) {
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::yield();
    }
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace

struct FrameWorkers::State {
  int most = 0;
  std::vector<std::thread> threads;
  // A stage: its shares and how many there are, published by a new generation; pending counts
  // the helpers' shares not yet done.
  std::atomic<uint32_t> generation{0};
  const std::function<void(int)>* share = nullptr;
  int count = 0;
  bool quit = false;
  std::atomic<int> pending{0};
  std::atomic<bool> busy{false};

  // Helper k, started when the generation was `seen`.
  void serve(int k, uint32_t seen) {
    for (;;) {
      seen = awaitChange(generation, seen);
      if (quit) return;
      if (k < count) {
        (*share)(k);
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.notify_one();
      }
    }
  }
};

FrameWorkers::FrameWorkers(int helpers) : state_(std::make_unique<State>()) {
  state_->most = helpers > 0 ? helpers : 0;
}

FrameWorkers::~FrameWorkers() {
  State& s = *state_;
  s.quit = true;
  s.generation.fetch_add(1, std::memory_order_acq_rel);
  s.generation.notify_all();
  for (std::thread& t : s.threads) t.join();
}

bool FrameWorkers::run(int n, const std::function<void(int)>& share) {
  State& s = *state_;
  if (n - 1 > s.most || s.busy.exchange(true, std::memory_order_acquire)) return false;
  // Helpers are started as the stages first need them; one the system refuses leaves its share
  // to the calling thread.
  while (static_cast<int>(s.threads.size()) < n - 1) {
    const int k = static_cast<int>(s.threads.size()) + 1;
    const uint32_t now = s.generation.load(std::memory_order_relaxed);
    try {
      s.threads.emplace_back([&s, k, now] { s.serve(k, now); });
    } catch (const std::system_error&) {
      s.most = static_cast<int>(s.threads.size());
      break;
    }
  }
  const int helped = std::min(n - 1, static_cast<int>(s.threads.size()));
  s.share = &share;
  s.count = helped + 1;
  s.pending.store(helped, std::memory_order_relaxed);
  if (helped > 0) {
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    s.generation.notify_all();
  }
  share(0);
  for (int k = helped + 1; k < n; ++k) share(k);
  for (int left = s.pending.load(std::memory_order_acquire); left != 0;) left = awaitChange(s.pending, left);
  s.share = nullptr;
  s.busy.store(false, std::memory_order_release);
  return true;
}

}  // namespace phosmira
