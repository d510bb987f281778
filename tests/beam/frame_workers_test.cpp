#include "beam/frame_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "beam/parallel_bands.h"

namespace phosmira {
namespace {

TEST(FrameWorkers, RunEveryShareOnceStageAfterStage) {
  FrameWorkers workers(3);
  const std::thread::id caller = std::this_thread::get_id();
  // Stages of every size back to back, and some after a pause longer than the workers spin, when
  // they have gone to sleep.
  for (int stage = 0; stage < 200; ++stage) {
    const int n = 1 + stage % 4;
    if (stage % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::atomic<int>> runs(static_cast<size_t>(n));
    std::atomic<bool> firstOnCaller{false};
    ASSERT_TRUE(workers.run(n, [&](int k) {
      ++runs[static_cast<size_t>(k)];
      if (k == 0) firstOnCaller = std::this_thread::get_id() == caller;
    }));
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1) << "stage " << stage << " share " << k;
    }
    EXPECT_TRUE(firstOnCaller.load());
  }
}

TEST(FrameWorkers, RefuseNestedStagesAndMoreSharesThanHelpers) {
  FrameWorkers workers(1);
  EXPECT_FALSE(workers.run(3, [](int) { FAIL() << "nothing runs"; }));
  std::atomic<int> nested{0};
  std::atomic<bool> refused{false};
  ASSERT_TRUE(workers.run(2, [&](int k) {
    if (k != 0) return;
    refused = !workers.run(2, [](int) {});
    // A stage started from inside a share runs on threads of its own.
    runOnThreads(2, [&](int, int) { ++nested; }, &workers);
  }));
  EXPECT_TRUE(refused.load());
  EXPECT_EQ(nested.load(), 2);
}

TEST(FrameWorkers, RunOnThreadsRethrowsAfterEveryShare) {
  FrameWorkers workers(2);
  std::atomic<int> ran{0};
  EXPECT_THROW(runOnThreads(
                   3,
                   [&](int k, int) {
                     ++ran;
                     if (k == 1) throw std::runtime_error("share failed");
                   },
                   &workers),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 3);
  // The workers take the next stage as usual.
  std::atomic<int> next{0};
  runOnThreads(3, [&](int, int) { ++next; }, &workers);
  EXPECT_EQ(next.load(), 3);
}

}  // namespace
}  // namespace phosmira
