// Frames rendered ahead of a video encoder: workers finish frames in any order, the encoder takes
// them in order, and no frame is started more than `capacity` places ahead of the next one the
// encoder takes, so at most `capacity` frames are rendering or waiting at once (plus the one the
// encoder is reading).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

class FrameQueue {
 public:
  // capacity: at least 1.
  explicit FrameQueue(std::size_t capacity);

  // Waits until frame `index` may be started. False when the queue was stopped or `cancelled`
  // turned true (checked every few tens of milliseconds: a signal wakes nobody).
  bool waitForRoom(std::size_t index, const std::function<bool()>& cancelled);
  // Hands over finished frame `index`; dropped once the queue is stopped.
  void put(std::size_t index, testhost::PixelBuffer frame);
  // Waits for the next frame in order and takes it; nothing when the queue was stopped or
  // `cancelled` turned true first.
  std::optional<testhost::PixelBuffer> take(const std::function<bool()>& cancelled);
  // Wakes every waiter for good: the run ends.
  void stop();

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, testhost::PixelBuffer> ready_;
  std::size_t taken_ = 0;  // frames taken so far: the next one to take
  bool stopped_ = false;
};

}  // namespace phosmira::cli
