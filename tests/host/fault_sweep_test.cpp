// A fault at every host call of a frame: for each source kind and depth, on the CPU and on the
// GPU, the frame is rendered once to count the calls it makes, then once per call with that call
// failing (suite acquisitions and releases, parameter and layer checkouts, AEGP calls, audio
// callbacks, GPU suite calls), and on the GPU once per device call with that call failing.
// Whatever fails, the effect gives back everything it took and either reports an error or
// succeeds with every output pixel written. EffectMain is linked into this program so that the
// emulated device is the one the test fails calls on, and LeakSanitizer sees the effect's heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include <memory>

#include "beam/gpu/emulated_device.h"
#include "host/effect_main.h"
#include "host/param_table.h"
#include "testhost/gpu_device.h"
#include "tests/common/frame_sources.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 96;
constexpr A_long kHeight = 54;

struct SweepFigures {
  int frames = 0;
  int errors = 0;
};

class FaultSweep : public ::testing::Test {
 protected:
  void prepareHost(SourceKind kind, int depth, HostApp app = HostApp::AfterEffects) {
    host = std::make_unique<ReferenceHost>(&EffectMain);
    host->setHostApp(app);
    editor = app == HostApp::PremierePro;
    // The stand-in driver library serves the CUDA device; set up before the sweep, so that every
    // swept frame makes the same calls. The editing application sends no GPU command.
    ASSERT_NO_FATAL_FAILURE(setUpHost(*host, kWidth, kHeight, editor ? HostDevice::none : HostDevice::cuda));
    useSource(*host, kind, depth);
    // Short traces: the host calls of a frame do not depend on them, and the sweep renders
    // thousands of frames (also under the sanitizers).
    host->setParam(param::stepsPerLoop, ParamValue::constant(500));
    host->setParam(param::signalResolution, ParamValue::constant(256));
    emulated::resetDevice();
  }

  FrameResult frame(bool gpu, int depth) {
    FrameRequest request;
    request.currentTime = 20;
    request.depth = depth;
    request.rowPadding = 16;
    if (editor) {
      // The editing application's frame in the registered format of the depth, rows upwards.
      request.pixelFormat = depth == 32 ? PrPixelFormat_BGRA_4444_32f
                            : depth == 16 ? PrPixelFormat_BGRA_4444_16u
                                          : PrPixelFormat_BGRA_4444_8u;
      request.bottomUp = true;
      FrameResult r;
      r.render = host->renderWithoutSmartRender(request);
      r.err = r.render.err;
      r.rendered = true;
      return r;
    }
    return gpu ? renderFrameOnGpu(*host, request) : host->renderFrame(request);
  }

  // The frame after a failure: nothing held, and an error or a fully written output.
  void expectSound(const FrameResult& r, SweepFigures& figures) {
    ++figures.frames;
    EXPECT_EQ(heldByEffect(host->counters()), "");
    EXPECT_TRUE(r.render.notCheckedIn.empty());
    EXPECT_EQ(emulated::liveAllocations(), 0u);
    if (r.err != PF_Err_NONE) {
      ++figures.errors;
      return;
    }
    if (!r.rendered) return;  // an empty result area: nothing to draw
    ASSERT_FALSE(r.render.output.empty()) << "success without an output world";
    EXPECT_TRUE(fullyWritten(r.render.output)) << "success with pixels left unwritten";
  }

  // Fails host call k of the frame for every k the clean frame makes. With the user's interrupt
  // (PF_Interrupt_CANCEL) the frame stops with it and asks nothing more of the host than to take
  // back what it holds; only an interrupt answered to a give-back call may let it finish.
  SweepFigures sweepHostCalls(bool gpu, int depth, A_Err error = A_Err_GENERIC) {
    SweepFigures figures;
    host->logCalls(error == PF_Interrupt_CANCEL);
    host->resetHostCalls();
    const FrameResult clean = frame(gpu, depth);
    EXPECT_EQ(clean.err, PF_Err_NONE);
    EXPECT_TRUE(fullyWritten(clean.render.output));
    const int calls = host->hostCalls();
    EXPECT_GT(calls, editor ? 2 : 20);
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE(::testing::Message() << "host call " << k << " of " << calls);
      host->faults().failCallNumber(k, error);
      host->resetHostCalls();
      const FrameResult r = frame(gpu, depth);
      EXPECT_GE(host->hostCalls(), k);
      expectSound(r, figures);
      if (error == PF_Interrupt_CANCEL && !host->countedFailureGaveBack()) {
        EXPECT_EQ(r.err, PF_Interrupt_CANCEL) << "the interrupted call was " << host->callLog()[k - 1];
        const std::vector<std::string> log = host->callLog();
        for (std::size_t i = static_cast<std::size_t>(k); i < log.size(); ++i) {
          EXPECT_TRUE(givesBack(log[i])) << log[i] << " after the interrupt";
        }
      }
      if (::testing::Test::HasFailure()) break;  // one report per configuration is enough
    }
    host->faults().clear();
    return figures;
  }

  // Fails device call i of the frame for every i the clean frame makes; a failed free still
  // releases its buffer, so a frame may survive it.
  SweepFigures sweepDeviceCalls() {
    SweepFigures figures;
    emulated::resetDevice();
    const FrameResult clean = frame(true, 32);
    EXPECT_EQ(clean.err, PF_Err_NONE);
    const size_t calls = emulated::deviceCalls().size();
    EXPECT_GT(calls, 5u);
    for (size_t i = 0; i < calls; ++i) {
      SCOPED_TRACE(::testing::Message() << "device call " << i << " of " << calls);
      emulated::resetDevice();
      emulated::failCall(i, i % 2 ? cudaErrorLaunchFailure : cudaErrorMemoryAllocation);
      const FrameResult r = frame(true, 32);
      expectSound(r, figures);
      if (::testing::Test::HasFailure()) break;
    }
    emulated::resetDevice();
    return figures;
  }

  // Every source kind at one output depth on the CPU.
  void sweepCpuDepth(int depth) {
    SweepFigures total;
    for (SourceKind kind : kSourceKinds) {
      SCOPED_TRACE(::testing::Message() << sourceName(kind) << ", " << depth << " bits");
      prepareHost(kind, depth);
      const SweepFigures f = sweepHostCalls(false, depth);
      total.frames += f.frames;
      total.errors += f.errors;
      if (HasFailure()) return;
    }
    std::printf("CPU host-call sweep at %d bits: %d frames, %d reported an error\n", depth, total.frames,
                total.errors);
  }

  static bool givesBack(const std::string& name) {
    return name.rfind("checkin_", 0) == 0 || name == "ReleaseSuite" || name.rfind("AEGP_Dispose", 0) == 0 ||
           name == "FreeDeviceMemory";
  }

  std::unique_ptr<ReferenceHost> host;
  bool editor = false;
};

// The user's interrupt answered to every host call of a frame in turn, on the CPU and the GPU in
// the compositing host and in the editing application.
TEST_F(FaultSweep, TheUsersInterruptFromAnyHostCallStopsTheFrame) {
  struct Route {
    bool gpu;
    HostApp app;
  };
  SweepFigures total;
  for (const Route route : {Route{false, HostApp::AfterEffects}, Route{true, HostApp::AfterEffects},
                            Route{false, HostApp::PremierePro}}) {
    for (SourceKind kind : kSourceKinds) {
      SCOPED_TRACE(::testing::Message() << sourceName(kind) << (route.gpu ? " on the GPU" : "")
                                        << (route.app == HostApp::PremierePro ? " in the editor" : ""));
      prepareHost(kind, route.gpu ? 32 : 8, route.app);
      const SweepFigures f = sweepHostCalls(route.gpu, route.gpu ? 32 : 8, PF_Interrupt_CANCEL);
      total.frames += f.frames;
      total.errors += f.errors;
      if (HasFailure()) return;
    }
  }
  std::printf("Interrupt sweep: %d frames, %d stopped\n", total.frames, total.errors);
}

// The abort callback polled between the stages of a frame: an interrupt at any poll stops it.
TEST_F(FaultSweep, AnInterruptAnsweredToAnyAbortPollStopsTheFrame) {
  for (const bool gpu : {false, true}) {
    for (SourceKind kind : {SourceKind::testSignal, SourceKind::allLayers}) {
      SCOPED_TRACE(::testing::Message() << sourceName(kind) << (gpu ? " on the GPU" : ""));
      prepareHost(kind, 32);
      host->logCalls(true);
      host->resetHostCalls();
      const FrameResult clean = frame(gpu, 32);
      ASSERT_EQ(clean.err, PF_Err_NONE);
      const int polls = host->callCount("abort");
      EXPECT_GE(polls, 3) << "pre-render once, the render between its stages";
      for (int poll = 1; poll <= polls; ++poll) {
        host->resetHostCalls();
        host->faults().abortFromPoll = poll;
        SweepFigures figures;
        const FrameResult r = frame(gpu, 32);
        EXPECT_EQ(r.err, PF_Interrupt_CANCEL) << "poll " << poll;
        expectSound(r, figures);
        const std::vector<std::string> log = host->callLog();
        const auto last = std::find(log.rbegin(), log.rend(), "abort");
        for (auto it = log.rbegin(); it != last; ++it) EXPECT_TRUE(givesBack(*it)) << *it << " after the interrupt";
      }
      host->faults().abortFromPoll = 0;
    }
  }
}

TEST_F(FaultSweep, EveryHostCallOfAn8BitCpuFrameFailsSoundly) { sweepCpuDepth(8); }
TEST_F(FaultSweep, EveryHostCallOfA16BitCpuFrameFailsSoundly) { sweepCpuDepth(16); }
TEST_F(FaultSweep, EveryHostCallOfA32BitCpuFrameFailsSoundly) { sweepCpuDepth(32); }

// The editing application's frames: PF_Cmd_RENDER with the parameters in params[], the picture
// layer checked out as a parameter, the pixel format read through its suite.
TEST_F(FaultSweep, EveryHostCallOfAnEditorFrameFailsSoundly) {
  SweepFigures total;
  for (SourceKind kind : kSourceKinds) {
    for (int depth : {8, 32}) {
      SCOPED_TRACE(::testing::Message() << sourceName(kind) << ", " << depth << " bits in the editor");
      prepareHost(kind, depth, HostApp::PremierePro);
      const SweepFigures f = sweepHostCalls(false, depth);
      total.frames += f.frames;
      total.errors += f.errors;
      if (HasFailure()) return;
    }
  }
  std::printf("Editor host-call sweep: %d frames, %d reported an error\n", total.frames, total.errors);
}

TEST_F(FaultSweep, EveryHostCallOfAGpuFrameFailsSoundly) {
  SweepFigures total;
  for (SourceKind kind : kSourceKinds) {
    SCOPED_TRACE(sourceName(kind));
    prepareHost(kind, 32);
    const SweepFigures f = sweepHostCalls(true, 32);
    total.frames += f.frames;
    total.errors += f.errors;
    if (HasFailure()) return;
  }
  std::printf("GPU host-call sweep: %d frames, %d reported an error\n", total.frames, total.errors);
}

TEST_F(FaultSweep, EveryDeviceCallOfAGpuFrameFailsWithAnError) {
  SweepFigures total;
  for (SourceKind kind : kSourceKinds) {
    SCOPED_TRACE(sourceName(kind));
    prepareHost(kind, 32);
    const SweepFigures f = sweepDeviceCalls();
    total.frames += f.frames;
    total.errors += f.errors;
    if (HasFailure()) return;
  }
  std::printf("GPU device-call sweep: %d frames, %d reported an error\n", total.frames, total.errors);
}

}  // namespace
}  // namespace phosmira::testhost
