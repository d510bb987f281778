/*
 * Passes rendered frames from workers to one ordered reader. A single mutex guards the map, the
 * count and the stop flag, and one condition variable serves both sides, hence notify_all. A
 * worker calls waitForRoom before rendering and put afterwards; each take advances the window.
 */
#include "cli/frame_queue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace phosmira::cli {
namespace {

// How often a waiter looks at its cancellation test.
constexpr std::chrono::milliseconds kPoll{50};

}  // namespace

FrameQueue::FrameQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

bool FrameQueue::waitForRoom(std::size_t index, const std::function<bool()>& cancelled) {
  std::unique_lock lock(mutex_);
  // With capacity 2 and 3 frames taken, frames 3 and 4 may start and 5 waits.
  while (!stopped_ && index >= taken_ + capacity_) {
    // The test runs with the mutex held, so it must not call back into this queue.
    if (cancelled()) return false;
    changed_.wait_for(lock, kPoll);
  }
  return !stopped_;
}

void FrameQueue::put(std::size_t index, testhost::PixelBuffer frame) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    ready_.insert_or_assign(index, std::move(frame));
  }
  changed_.notify_all();
}

std::optional<testhost::PixelBuffer> FrameQueue::take(const std::function<bool()>& cancelled) {
  std::unique_lock lock(mutex_);
  auto it = ready_.find(taken_);
  while (!stopped_ && it == ready_.end()) {
    if (cancelled()) return std::nullopt;
    changed_.wait_for(lock, kPoll);
    it = ready_.find(taken_);
  }
  if (stopped_) return std::nullopt;
  testhost::PixelBuffer frame = std::move(it->second);
  ready_.erase(it);
  ++taken_;
  lock.unlock();
  changed_.notify_all();
  return frame;
}

void FrameQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace phosmira::cli
