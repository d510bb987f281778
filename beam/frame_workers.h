// Helper threads kept for the stages of one frame. Starting a thread and waking it on another core
// costs tens of microseconds, and a frame splits several stages over threads; a frame's workers
// are started once, when a stage first needs them, take each stage's shares as it comes and wait
// for the next one, spinning (and yielding the processor) for a while before they sleep. They end
// with the frame.
#pragma once

#include <functional>
#include <memory>

namespace phosmira {

class FrameWorkers {
 public:
  // At most `helpers` threads beside the calling one; by default as many as a frame's stages split
  // their work over (mostBandThreads) beside the calling one.
  explicit FrameWorkers(int helpers);
  FrameWorkers();
  ~FrameWorkers();
  FrameWorkers(const FrameWorkers&) = delete;
  FrameWorkers& operator=(const FrameWorkers&) = delete;

  // Runs share(k) for k = 1 .. n - 1 on the helpers and share(0) on the calling thread, and returns
  // when all have returned; shares for which no helper could be started run on the calling thread
  // after share(0). share must not throw. False, with nothing run, when the workers are busy with
  // another stage (a stage started from inside a share) or n - 1 is beyond their number.
  bool run(int n, const std::function<void(int)>& share);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace phosmira
