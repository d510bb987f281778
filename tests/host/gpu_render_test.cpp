// The GPU frame render driven through EffectMain (linked into this program, so that the emulated
// device it launches on is the one this test inspects and fails on request) and the reference
// host's GPU: what it checks out, launches and gives back on the normal path and on every row of
// its failure table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "beam/gpu/emulated_device.h"
#include "host/effect_main.h"
#include "host/param_table.h"
#include "testhost/gpu_device.h"
#include "testhost/procedural_pictures.h"
#include "testhost/reference_host.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 160;
constexpr A_long kHeight = 90;
constexpr const char* kLuminanceKernel = "KinetraceLuminanceKernel32f_CUDA";
constexpr const char* kSplatKernel = "KinetraceAccumSplatKernel_CUDA";
constexpr const char* kResolveKernel = "KinetraceAccumResolveDownsampleKernel32f_CUDA";

int launches(const char* kernel) {
  int n = 0;
  for (const emulated::DeviceCall& c : emulated::deviceCalls()) n += c.name == kernel ? 1 : 0;
  return n;
}

// Index of the first device call with that name since the last reset, or -1.
int firstCall(const std::string& name) {
  const std::vector<emulated::DeviceCall> calls = emulated::deviceCalls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

bool untouched(const GpuRenderOutcome& r) {
  for (uint8_t b : r.outputBytes) {
    if (b != kFreshWorldByte) return false;
  }
  return true;
}

class GpuRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpHost(host, kWidth, kHeight, HostDevice::cuda));
    setupInfoCalls = host.callCount("GetDeviceInfo");
    emulated::resetDevice();
  }

  void TearDown() override {
    // Whatever happened, the effect gave back everything it took, on the host and the device.
    const HostCounters c = host.counters();
    EXPECT_EQ(c.layerPixelsOut, 0);
    EXPECT_EQ(c.badPixelCheckins, 0);
    EXPECT_EQ(c.suitesAcquired, c.suitesReleased);
    EXPECT_EQ(c.badReleases, 0);
    EXPECT_EQ(emulated::liveAllocations(), 0u);
    emulated::resetDevice();
  }

  void usePicture() {
    Layer layer;
    layer.name = "Drawing";
    layer.picture = std::make_shared<PixelBuffer>(lineDrawingPicture(kWidth, kHeight, 32));
    host.setParam(param::pictureLayer, ParamValue::constant(host.composition().addLayer(layer)));
  }

  std::unique_ptr<PreparedFrame> prepare(A_long rowPadding = 32) {
    FrameRequest request;
    request.currentTime = 30;
    request.depth = 32;
    request.rowPadding = rowPadding;
    auto frame = host.preRender(request);
    EXPECT_EQ(frame->err(), PF_Err_NONE);
    return frame;
  }

  GpuRenderOutcome render(const GpuRenderOptions& options = {}) {
    auto frame = prepare();
    emulated::resetDevice();
    return renderOnGpu(*frame, options);
  }

  int setupInfoCalls = 0;  // device information the GPU device setup asked for
  ReferenceHost host{&EffectMain};
};

TEST_F(GpuRender, PictureFrameRunsTheLuminanceAndBeamKernelsAndGivesEverythingBack) {
  usePicture();
  const GpuRenderOutcome r = render();
  ASSERT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.pixelCheckouts, std::vector<A_long>{param::pictureLayer});
  EXPECT_TRUE(r.notCheckedIn.empty());
  EXPECT_EQ(launches(kLuminanceKernel), 1);
  EXPECT_EQ(launches(kSplatKernel), 1);
  EXPECT_EQ(launches(kResolveKernel), 1);
  // The luminance comes back as one float per picture pixel.
  const std::vector<emulated::DeviceCall> calls = emulated::deviceCalls();
  EXPECT_EQ(calls[static_cast<size_t>(firstCall("cudaMalloc"))].bytes, 4u * kWidth * kHeight);
  // Every output pixel written (no NaN left), the row padding left alone, the drawing traced.
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 0; x < kWidth; ++x) {
      const PF_PixelFloat p = r.output.get(x, y);
      ASSERT_TRUE(std::isfinite(p.green) && p.alpha == 1.0f) << x << "," << y;
    }
    const size_t rowbytes = kWidth * 16 + 32;
    for (size_t i = kWidth * 16; i < rowbytes; ++i) ASSERT_EQ(r.outputBytes[y * rowbytes + i], kFreshWorldByte);
  }
  EXPECT_GT(sumOfGreen(r.output), 50.0);
  // Suites held for the call and released.
  EXPECT_EQ(host.callCount("GetDeviceInfo") - setupInfoCalls, 1);
  EXPECT_EQ(host.callCount("PF_GetPixelFormat"), 1);
}

TEST_F(GpuRender, TestSignalRunsNoLuminanceKernelAndNeverChecksOutThePicture) {
  usePicture();
  host.setParam(param::testSignal, ParamValue::constant(1));
  const GpuRenderOutcome r = render();
  ASSERT_EQ(r.err, PF_Err_NONE);
  // Only the effect's own input, checked out before the output.
  EXPECT_EQ(r.pixelCheckouts, std::vector<A_long>{42});
  EXPECT_EQ(launches(kLuminanceKernel), 0);
  EXPECT_EQ(launches(kResolveKernel), 1);
  EXPECT_GT(sumOfGreen(r.output), 20.0);
}

TEST_F(GpuRender, MissingSuiteStopsWithThirteenAndTellsTheUser) {
  for (const char* suite : {"PF GPU Device Suite", "PF World Suite"}) {
    SCOPED_TRACE(suite);
    usePicture();
    host.faults().clear();
    host.faults().missSuite(suite);
    const GpuRenderOutcome r = render();
    EXPECT_EQ(r.err, A_Err_MISSING_SUITE);
    EXPECT_STREQ(r.out.return_msg, "Not able to acquire AEFX Suite.");
    EXPECT_EQ(host.counters().textOverflows, 0);
    EXPECT_NE(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
    EXPECT_TRUE(r.notCheckedIn.empty());
    EXPECT_EQ(emulated::deviceCalls().size(), 0u);
  }
}

TEST_F(GpuRender, HostFailuresAreReturnedWithThePictureCheckedBackIn) {
  struct Case {
    const char* call;
    int succeedFirst;
    PF_Err expected;
  };
  // GetGPUWorldData is asked for the picture first, then for the output.
  for (const Case c : {Case{"GetDeviceInfo", 0, PF_Err_OUT_OF_MEMORY}, Case{"GetGPUWorldData", 1, PF_Err_INVALID_INDEX},
                       Case{"PF_GetPixelFormat", 0, PF_Err_BAD_CALLBACK_PARAM},
                       Case{"checkout_output", 0, PF_Err_OUT_OF_MEMORY}}) {
    SCOPED_TRACE(c.call);
    usePicture();
    host.faults().clear();
    host.faults().failCall(c.call, c.expected, c.succeedFirst);
    const GpuRenderOutcome r = render();
    EXPECT_EQ(r.err, c.expected);
    EXPECT_TRUE(r.notCheckedIn.empty());
    EXPECT_EQ(emulated::deviceCalls().size(), 0u);
    EXPECT_TRUE(untouched(r));
  }
}

TEST_F(GpuRender, WithoutPictureOrItsDeviceDataTheFrameIsDrawnFromTheOtherSources) {
  usePicture();
  host.setParam(param::signalSource, ParamValue::constant(3));
  const GpuRenderOutcome withPicture = render();
  ASSERT_EQ(withPicture.err, PF_Err_NONE);

  // A failed picture checkout, and a picture whose device address is unavailable or null: no
  // error, no luminance kernel, the picture given back.
  struct Variant {
    const char* what;
    bool failCheckout;
    bool failData;
    bool nullData;
  };
  for (const Variant v : {Variant{"checkout", true, false, false}, Variant{"data call", false, true, false},
                          Variant{"null data", false, false, true}}) {
    SCOPED_TRACE(v.what);
    host.faults().clear();
    if (v.failCheckout) host.faults().failingLayerPixels[param::pictureLayer] = PixelsFailure{A_Err_GENERIC, true};
    GpuRenderOptions options;
    if (v.failData) options.layerDataError = A_Err_GENERIC;
    options.nullLayerData = v.nullData;
    const GpuRenderOutcome r = render(options);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(r.notCheckedIn.empty());
    EXPECT_EQ(launches(kLuminanceKernel), 0);
    EXPECT_EQ(launches(kResolveKernel), 1);
    // Drawn without picture edges: the fallback figure, not the traced drawing.
    EXPECT_NE(std::memcmp(r.outputBytes.data(), withPicture.outputBytes.data(), r.outputBytes.size()), 0);
  }
}

TEST_F(GpuRender, WrongPixelFormatFailsTheFrameWith514) {
  // The picture's format is checked when it is used, otherwise the output's.
  struct Case {
    bool picture;
    PF_PixelFormat layerFormat, outputFormat;
    PF_Err expected;
  };
  for (const Case c : {Case{true, PF_PixelFormat_ARGB128, PF_PixelFormat_GPU_BGRA128, PF_Err_UNRECOGNIZED_PARAM_TYPE},
                       Case{true, PF_PixelFormat_GPU_BGRA128, PF_PixelFormat_ARGB128, PF_Err_NONE},
                       Case{false, PF_PixelFormat_ARGB128, PF_PixelFormat_GPU_BGRA128, PF_Err_NONE},
                       Case{false, PF_PixelFormat_GPU_BGRA128, PF_PixelFormat_INVALID, PF_Err_UNRECOGNIZED_PARAM_TYPE}}) {
    SCOPED_TRACE(::testing::Message() << c.picture << " " << c.layerFormat << " " << c.outputFormat);
    host.setParam(param::testSignal, ParamValue::constant(c.picture ? 0 : 1));
    usePicture();
    GpuRenderOptions options;
    options.layerFormat = c.layerFormat;
    options.outputFormat = c.outputFormat;
    const GpuRenderOutcome r = render(options);
    EXPECT_EQ(r.err, c.expected);
    EXPECT_TRUE(r.notCheckedIn.empty());
    if (c.expected != PF_Err_NONE) {
      EXPECT_EQ(emulated::deviceCalls().size(), 0u);
    }
  }
}

TEST_F(GpuRender, NullOutputAddressIs512AndLaunchesNothing) {
  usePicture();
  GpuRenderOptions options;
  options.nullOutputData = true;
  const GpuRenderOutcome r = render(options);
  EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(launches(kSplatKernel) + launches(kResolveKernel), 0);
  EXPECT_TRUE(r.notCheckedIn.empty());
  EXPECT_TRUE(untouched(r));
}

TEST_F(GpuRender, DeviceFailuresAreReportedWithEverythingFreedAndThePictureCheckedIn) {
  usePicture();
  // A clean render's device calls, then a failure injected at each of them in turn.
  ASSERT_EQ(render().err, PF_Err_NONE);
  const std::vector<emulated::DeviceCall> clean = emulated::deviceCalls();
  ASSERT_GT(clean.size(), 15u);
  const int resolve = firstCall(kResolveKernel);
  for (size_t k = 0; k < clean.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "failing call " << k << " (" << clean[k].name << ")");
    auto frame = prepare();
    emulated::resetDevice();
    // Allocations run out of memory; every other call fails as a failed launch does.
    emulated::failCall(k, clean[k].name == "cudaMalloc" ? cudaErrorMemoryAllocation : cudaErrorLaunchFailure);
    const GpuRenderOutcome r = renderOnGpu(*frame);
    // Buffers come from the host's GPU device suite: a device out of memory is the host's
    // refusal, which the effect reports as out of memory (the host handles it quietly), and
    // freeing is the host's own business.
    const PF_Err expected = clean[k].name == "cudaMalloc" ? PF_Err_OUT_OF_MEMORY
                            : clean[k].name == "cudaFree" ? PF_Err_NONE
                                                          : PF_Err_INTERNAL_STRUCT_DAMAGED;
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(emulated::liveAllocations(), 0u);
    EXPECT_EQ(host.counters().deviceMemoryLive, 0);
    EXPECT_TRUE(r.notCheckedIn.empty());
    if (r.err != PF_Err_NONE && static_cast<int>(k) <= resolve) {
      EXPECT_TRUE(untouched(r));
    }
  }
}

// Every temporary device buffer is the host's, from its GPU device suite, and given back; each
// allocation the host refuses in turn fails the frame as out of memory with all others returned.
TEST_F(GpuRender, DeviceMemoryComesFromTheHostAndARefusalIsOutOfMemory) {
  usePicture();
  ASSERT_EQ(render().err, PF_Err_NONE);
  const int allocations = host.callCount("AllocateDeviceMemory");
  EXPECT_GE(allocations, 5) << "the luminance buffer and the four of the beam render";
  EXPECT_EQ(host.callCount("FreeDeviceMemory"), allocations);
  EXPECT_EQ(host.counters().deviceMemoryLive, 0);
  for (int k = 0; k < allocations; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k + 1 << " refused");
    host.faults().clear();
    host.faults().failCall("AllocateDeviceMemory", PF_Err_OUT_OF_MEMORY, k);
    const GpuRenderOutcome r = render();
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.counters().deviceMemoryLive, 0);
    EXPECT_EQ(emulated::liveAllocations(), 0u);
    EXPECT_TRUE(r.notCheckedIn.empty());
  }
  host.faults().clear();
}

TEST_F(GpuRender, EmptyOutputLaunchesNothingAndSucceeds) {
  // A request wholly outside the layer: the frame's output size is 0 x 0.
  host.setParam(param::testSignal, ParamValue::constant(1));
  FrameRequest request;
  request.depth = 32;
  request.rect = PF_LRect{500, 500, 600, 600};
  auto frame = host.preRender(request);
  ASSERT_EQ(frame->err(), PF_Err_NONE);
  emulated::resetDevice();
  const GpuRenderOutcome r = renderOnGpu(*frame);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.outputCheckouts, 1);
  EXPECT_TRUE(emulated::deviceCalls().empty());
}

TEST_F(GpuRender, AnEmptyOutputWorldIsNotWrittenAtAll) {
  // An empty request: the effect lays out the whole layer, the host hands out a 0 x 0 world. The
  // world shows no part of the frame: nothing is launched, and there is nothing to fail.
  host.setParam(param::testSignal, ParamValue::constant(1));
  FrameRequest request;
  request.depth = 32;
  request.rect = PF_LRect{0, 0, 0, 0};
  auto frame = host.preRender(request);
  ASSERT_EQ(frame->err(), PF_Err_NONE);
  emulated::resetDevice();
  const GpuRenderOutcome r = renderOnGpu(*frame);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_TRUE(emulated::deviceCalls().empty());
}

TEST_F(GpuRender, NoPreRenderDataIs512WithNothingAcquired) {
  host.faults().dropPreRenderData = true;
  const GpuRenderOutcome r = render();
  EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(r.outputCheckouts, 0);
  EXPECT_EQ(host.callCount("GetDeviceInfo") - setupInfoCalls, 0);
  EXPECT_TRUE(emulated::deviceCalls().empty());
}

}  // namespace
}  // namespace phosmira::testhost
