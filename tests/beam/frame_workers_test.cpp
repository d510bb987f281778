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

TEST(FrameWorkers, PiecesAreTakenOnceEachWhicheverThreadIsHeldUp) {
  FrameWorkers workers(1);
  // On the workers and on threads of their own; one thread held up at its first piece, so that
  // the others take the rest.
  for (FrameWorkers* on : {&workers, static_cast<FrameWorkers*>(nullptr)}) {
    for (int threads : {1, 2, 3}) {
      const int pieces = piecesForThreads(threads) + 3;
      std::vector<std::atomic<int>> done(static_cast<size_t>(pieces));
      std::vector<std::atomic<int>> byThread(static_cast<size_t>(threads));
      std::atomic<int> thread{0};
      runOnThreadsByPiece(threads, pieces, [&](auto next) {
        const int me = thread++;
        for (int piece; (piece = next()) >= 0;) {
          if (me == 0 && threads > 1 && byThread[0] == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          ++done[static_cast<size_t>(piece)];
          ++byThread[static_cast<size_t>(me)];
        }
        EXPECT_EQ(next(), -1);
      }, on);
      for (int piece = 0; piece < pieces; ++piece) EXPECT_EQ(done[static_cast<size_t>(piece)].load(), 1) << piece;
      if (threads > 1) {
        EXPECT_LT(byThread[0].load(), pieces / 2) << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace phosmira
