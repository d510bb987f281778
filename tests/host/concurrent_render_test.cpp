// Many renders at once through EffectMain, as a host with threaded rendering sends them: renders
// of one pre-render record, whole frames of separate records, CPU and emulated GPU mixed, and
// host failures that hit some threads and not others. `make test-tsan` runs these under
// ThreadSanitizer; here they check that every render agrees with the same frame rendered alone
// and that everything taken is given back.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "beam/gpu/emulated_device.h"
#include "host/effect_main.h"
#include "testhost/gpu_device.h"
#include "tests/common/frame_sources.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 128;
constexpr A_long kHeight = 72;
constexpr int kThreads = 8;

class ConcurrentRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in driver library serves the CUDA device of the GPU renders.
    ASSERT_NO_FATAL_FAILURE(setUpHost(host, kWidth, kHeight, HostDevice::cuda));
    useSource(host, SourceKind::allLayers);
  }

  void TearDown() override {
    EXPECT_EQ(heldByEffect(host.counters()), "");
    EXPECT_EQ(emulated::liveAllocations(), 0u);
  }

  static FrameRequest request(int frame, int depth) {
    FrameRequest r;
    r.currentTime = 3 * frame;
    r.depth = depth;
    r.rowPadding = 16 * (frame % 3);
    return r;
  }

  ReferenceHost host{&EffectMain};
};

bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
  for (A_long y = 0; y < a.height(); ++y) {
    for (A_long x = 0; x < a.width(); ++x) {
      const PF_PixelFloat p = a.get(x, y);
      const PF_PixelFloat q = b.get(x, y);
      if (p.alpha != q.alpha || p.red != q.red || p.green != q.green || p.blue != q.blue) return false;
    }
  }
  return true;
}

TEST_F(ConcurrentRender, RendersOfOnePreRenderRecordOnCpuAndGpuAgree) {
  for (int depth : {8, 32}) {
    SCOPED_TRACE(depth);
    std::unique_ptr<PreparedFrame> frame = host.preRender(request(5, depth));
    ASSERT_EQ(frame->err(), PF_Err_NONE);
    const RenderOutcome alone = host.render(*frame);
    ASSERT_EQ(alone.err, PF_Err_NONE);
    std::vector<RenderOutcome> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // At 32 bits every other thread renders the same record on the GPU.
      const bool gpu = depth == 32 && t % 2 == 1;
      threads.emplace_back([&, t, gpu] {
        outcomes[t] = gpu ? static_cast<RenderOutcome>(renderOnGpu(*frame)) : host.render(*frame);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_EQ(outcomes[t].err, PF_Err_NONE) << t;
      EXPECT_TRUE(fullyWritten(outcomes[t].output)) << t;
      if (!(depth == 32 && t % 2 == 1)) {
        EXPECT_TRUE(samePixels(outcomes[t].output, alone.output)) << t;
      }
    }
    // The GPU renders agree with each other byte for byte.
    if (depth == 32) {
      for (int t = 3; t < kThreads; t += 2) EXPECT_TRUE(samePixels(outcomes[t].output, outcomes[1].output)) << t;
    }
  }
}

TEST_F(ConcurrentRender, WholeFramesOfSeparateRecordsMatchTheSameFramesRenderedAlone) {
  constexpr int kFrames = 24;
  // Frame f: time 3f, depth 8, 16 or 32 in turn, every third 32-bit frame on the GPU.
  auto depthOf = [](int f) { return 8 << (f % 3); };
  auto onGpu = [](int f) { return f % 6 == 5; };
  auto run = [&](int f) {
    return onGpu(f) ? renderFrameOnGpu(host, request(f, 32)) : host.renderFrame(request(f, depthOf(f)));
  };
  std::vector<FrameResult> alone;
  for (int f = 0; f < kFrames; ++f) alone.push_back(run(f));

  std::vector<FrameResult> together(kFrames);
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int f = next++; f < kFrames; f = next++) together[f] = run(f);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(alone[f].err, PF_Err_NONE);
    ASSERT_EQ(together[f].err, PF_Err_NONE);
    EXPECT_TRUE(samePixels(together[f].render.output, alone[f].render.output));
  }
}

TEST_F(ConcurrentRender, FailuresOnSomeThreadsLeaveTheOthersWhole) {
  // After the first few calls succeed, picture pixels and then output worlds are refused: the
  // threads that come later render without the picture or fail, the earlier ones are unaffected.
  struct Case {
    const char* call;
    int succeedFirst;
  };
  for (const Case& c : {Case{"checkout_layer_pixels", 4}, Case{"checkout_output", 5},
                        Case{"checkout_layer_audio", 6}, Case{"AEGP_GetNewStreamValue", 40},
                        Case{"AcquireSuite", 30}}) {
    SCOPED_TRACE(c.call);
    host.faults().clear();
    host.faults().failCall(c.call, PF_Err_OUT_OF_MEMORY, c.succeedFirst);
    std::vector<FrameResult> results(2 * kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        results[2 * t] = host.renderFrame(request(t, 8 << (t % 3)));
        results[2 * t + 1] = renderFrameOnGpu(host, request(t, 32));
      });
    }
    for (std::thread& t : threads) t.join();
    for (const FrameResult& r : results) {
      if (r.err == PF_Err_NONE && r.rendered) {
        EXPECT_TRUE(fullyWritten(r.render.output));
      }
      EXPECT_TRUE(r.render.notCheckedIn.empty());
    }
    EXPECT_EQ(heldByEffect(host.counters()), "");
  }
  host.faults().clear();
}

}  // namespace
}  // namespace phosmira::testhost
