// The launch functions on the emulated device: argument checks, buffers and launches in order,
// errors passed on, and every buffer freed whichever call fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "beam/gpu/emulated_device.h"
#include "beam/gpu/gpu_launch.h"

namespace phosmira {
namespace {

using emulated::DeviceCall;

// Marks output that was not written: the colours and luminances computed in these tests are not
// negative, so -7 cannot be a result.
constexpr float kSentinel = -7.0f;

// The three 255 values are blue, green and red, in the order in which the splat stores them.
KtrAccumPoint whiteSplat(float x, float y) { return KtrAccumPoint{x, y, 2.0f, 1.0f, 255, 255, 255, 0}; }

// A small beam render: a 6 x 4 raster reduced to 3 x 2, written into rows of 5 pixels.
struct BeamFixture {
  KtrGPUParams params{};
  KtrPreviewDownsampleParams reduce{};
  std::vector<KtrAccumPoint> splats;
  std::vector<float4> out;
  // Three channels for each raster pixel: 6 * 4 * 3 = 72 counters, or 288 bytes on the device.
  unsigned accumCount = 6 * 4 * 3;

  explicit BeamFixture(unsigned splatCount = 200, bool transparent = false) {
    params.width = 6;
    params.height = 4;
    params.transparent = transparent ? 1u : 0u;
    reduce = KtrPreviewDownsampleParams{6, 4, 3, 2, 5, 0, 0, 0};
    // The positions repeat after 12 splats, over x = 1 to 4 and y = 1 to 3, so the default 200
    // splats visit each position at least 16 times and light reaches all six target boxes.
    for (unsigned i = 0; i < splatCount; ++i) splats.push_back(whiteSplat(1.0f + (i % 4), 1.0f + (i % 3)));
    out.assign(5 * 2, float4{kSentinel, kSentinel, kSentinel, kSentinel});
  }

  int run() {
    // An empty list is passed as null with a count of 0, which the launch accepts; null with a
    // count above 0 is refused.
    return launchBeamRender(out.data(), &params, &reduce, splats.empty() ? nullptr : splats.data(),
                            static_cast<unsigned>(splats.size()), accumCount, 3, 2);
  }

  bool outputUntouched() const {
    for (const float4& p : out) {
      if (p.x != kSentinel || p.y != kSentinel || p.z != kSentinel || p.w != kSentinel) return false;
    }
    return true;
  }
};

// The names cover the calls logged since the last reset of the device.
std::vector<std::string> callNames() {
  std::vector<std::string> names;
  for (const DeviceCall& c : emulated::deviceCalls()) names.push_back(c.name);
  return names;
}

// Each test starts from a reset device with an empty call log. The indices given to failCall and
// used on deviceCalls therefore count from the test's own first call.
class GpuLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    emulated::resetDevice();
    ASSERT_EQ(emulated::liveAllocations(), 0u);
  }
  void TearDown() override {
    emulated::resetDevice();
    EXPECT_EQ(emulated::liveAllocations(), 0u);
  }
};

TEST_F(GpuLaunch, UnusableArgumentsReturnOneWithNothingAllocated) {
  float4 picture[4] = {};
  float luma[4];
  EXPECT_EQ(launchLuminance(nullptr, 2, luma, 2, 2), 1);
  EXPECT_EQ(launchLuminance(picture, 2, nullptr, 2, 2), 1);
  EXPECT_EQ(launchLuminance(picture, 2, luma, 0, 2), 1);
  EXPECT_EQ(launchLuminance(picture, 2, luma, 2, 0), 1);

  BeamFixture f;
  const KtrAccumPoint* s = f.splats.data();
  const unsigned n = static_cast<unsigned>(f.splats.size());
  EXPECT_EQ(launchBeamRender(nullptr, &f.params, &f.reduce, s, n, f.accumCount, 3, 2), 1);
  EXPECT_EQ(launchBeamRender(f.out.data(), nullptr, &f.reduce, s, n, f.accumCount, 3, 2), 1);
  EXPECT_EQ(launchBeamRender(f.out.data(), &f.params, nullptr, s, n, f.accumCount, 3, 2), 1);
  EXPECT_EQ(launchBeamRender(f.out.data(), &f.params, &f.reduce, s, n, f.accumCount, 0, 2), 1);
  EXPECT_EQ(launchBeamRender(f.out.data(), &f.params, &f.reduce, s, n, f.accumCount, 3, 0), 1);
  EXPECT_EQ(launchBeamRender(f.out.data(), &f.params, &f.reduce, s, n, 0, 3, 2), 1);
  // Null splats are refused here because the count is 200.
  EXPECT_EQ(launchBeamRender(f.out.data(), &f.params, &f.reduce, nullptr, n, f.accumCount, 3, 2), 1);
  // A raster smaller than the parameter blocks describe would be written out of range.
  EXPECT_EQ(launchBeamRender(f.out.data(), &f.params, &f.reduce, s, n, f.accumCount - 1, 3, 2), 1);
  KtrPreviewDownsampleParams wide = f.reduce;
  // A source width of 7 contradicts the raster width of 6: the reduction would need 7 * 4 * 3 = 84
  // counters where 72 exist.
  wide.sourceWidth = 7;
  EXPECT_EQ(launchBeamRender(f.out.data(), &f.params, &wide, s, n, f.accumCount, 3, 2), 1);

  // Nothing was reset since SetUp, so one look at the log covers all the refused launches above.
  EXPECT_TRUE(emulated::deviceCalls().empty());
  EXPECT_TRUE(f.outputUntouched());
}

TEST_F(GpuLaunch, BeamRenderAllocatesUploadsLaunchesWaitsAndFreesInOrder) {
  // 300 is not a multiple of the block size 128: a grid rounded down to two blocks would leave 44
  // splats undrawn.
  BeamFixture f(300);
  ASSERT_EQ(f.run(), 0);
  const std::vector<DeviceCall> calls = emulated::deviceCalls();
  // The positions in this list are the call indices that the failure tests below rely on: 0 to 3
  // allocate, 4 to 6 upload, 7 clears, 8 and 9 launch, 10 waits and 11 to 14 free.
  const std::vector<std::string> expectedNames = {
      "cudaMalloc", "cudaMalloc", "cudaMalloc", "cudaMalloc", "cudaMemcpy", "cudaMemcpy", "cudaMemcpy", "cudaMemset",
      "KinetraceAccumSplatKernel_CUDA", "KinetraceAccumResolveDownsampleKernel32f_CUDA", "cudaDeviceSynchronize",
      "cudaFree", "cudaFree", "cudaFree", "cudaFree"};
  // This has to stop the test on a mismatch, because the loop below indexes the 15 entries of
  // bytes by the position in the log.
  ASSERT_EQ(callNames(), expectedNames);
  // Parameters, reduce block, splats, accumulation; freed in the reverse order.
  const size_t bytes[] = {144, 32, 32 * 300, 4 * 72, 144, 32, 32 * 300, 4 * 72, 0, 0, 0, 4 * 72, 32 * 300, 32, 144};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].bytes, bytes[i]) << i << " " << calls[i].name;
    EXPECT_EQ(calls[i].result, cudaSuccess) << i << " " << calls[i].name;
  }
  // ceil(300 / 128) blocks of 128; ceil(3 / 16) x ceil(2 / 16) blocks of 16 x 16.
  EXPECT_EQ(calls[8].grid.x, 3u);
  EXPECT_EQ(calls[8].block.x, 128u);
  EXPECT_EQ(calls[8].block.y, 1u);
  EXPECT_EQ(calls[9].grid.x, 1u);
  EXPECT_EQ(calls[9].grid.y, 1u);
  EXPECT_EQ(calls[9].block.x, 16u);
  EXPECT_EQ(calls[9].block.y, 16u);

  // Every box of the lit raster is lit; the row padding is left alone.
  for (int y = 0; y < 2; ++y) {
    // x runs over the row pitch of 5, not the target width of 3, so that columns 3 and 4 show
    // whether the padding was written.
    for (int x = 0; x < 5; ++x) {
      const float4 p = f.out[y * 5 + x];
      if (x < 3) {
        EXPECT_GT(p.y, 0.25f) << x << "," << y;
        EXPECT_EQ(p.w, 1.0f);
      } else {
        EXPECT_EQ(p.x, kSentinel);
      }
    }
  }
}

TEST_F(GpuLaunch, WithoutSplatsOnlyTheResolveRunsAndTheOutputIsBlackOrTransparent) {
  for (const bool transparent : {false, true}) {
    // Empties the log, or the second round would also list the calls of the first.
    emulated::resetDevice();
    BeamFixture f(0, transparent);
    ASSERT_EQ(f.run(), 0);
    const std::vector<DeviceCall> calls = emulated::deviceCalls();
    // The splat buffer, its upload and its kernel drop out, which leaves 11 calls. The clearing
    // stays, because the resolve reads the accumulation even when no splat was added.
    const std::vector<std::string> expectedNames = {
        "cudaMalloc", "cudaMalloc", "cudaMalloc", "cudaMemcpy", "cudaMemcpy", "cudaMemset",
        "KinetraceAccumResolveDownsampleKernel32f_CUDA", "cudaDeviceSynchronize", "cudaFree", "cudaFree", "cudaFree"};
    EXPECT_EQ(callNames(), expectedNames);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const float4 p = f.out[y * 5 + x];
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
        // Transparent output takes its alpha from the brightest channel, which is 0 here.
        EXPECT_EQ(p.w, transparent ? 0.0f : 1.0f);
      }
    }
  }
}

TEST_F(GpuLaunch, BeamRenderFailureAtAnyCallIsReturnedAndFreesEverything) {
  // The clean sequence has 15 calls; fail each in turn.
  const size_t calls = 15;
  // Position of the resolve launch in the clean sequence. If that launch itself fails, the output
  // must still be untouched, hence the inclusive comparison below.
  const size_t resolveLaunch = 9;
  for (size_t k = 0; k < calls; ++k) {
    emulated::resetDevice();
    // Set after the reset, because the index counts calls from there.
    emulated::failCall(k, cudaErrorLaunchFailure);
    BeamFixture f;
    EXPECT_EQ(f.run(), cudaErrorLaunchFailure) << "failing call " << k;
    // This also holds when the failing call is itself one of the frees, 11 to 14: the remaining
    // buffers must still be released.
    EXPECT_EQ(emulated::liveAllocations(), 0u) << "failing call " << k;
    // The output is written only by the resolve kernel.
    if (k <= resolveLaunch) {
      EXPECT_TRUE(f.outputUntouched()) << "failing call " << k;
    }
    // After a failure nothing but frees follows.
    const std::vector<DeviceCall> log = emulated::deviceCalls();
    // With k = 5, for example, the log goes on at index 6 with the frees alone. From 11 on the
    // failing call is already a free, so there is nothing more to tell apart.
    for (size_t i = k + 1; i < log.size(); ++i) {
      if (k < 11) {
        EXPECT_EQ(log[i].name, "cudaFree") << "failing call " << k << ", call " << i;
      }
    }
  }
}

// The first error is the one returned. After a failed upload, an error from a later free must not
// replace it; if two frees fail in an otherwise good run, the earlier one counts.
TEST_F(GpuLaunch, AFailedFreeIsReportedOnlyWhenNothingFailedBefore) {
  // Call 5 is the reduce block's upload, 11 the first free.
  emulated::failCall(5, cudaErrorInvalidValue);
  BeamFixture f;
  // Calls after the failed upload: the four frees, the first of which (index 6) fails too.
  emulated::failCall(6, cudaErrorLaunchFailure);
  EXPECT_EQ(f.run(), cudaErrorInvalidValue);
  EXPECT_EQ(emulated::liveAllocations(), 0u);

  emulated::resetDevice();
  emulated::failCall(12, cudaErrorInvalidDevicePointer);
  emulated::failCall(13, cudaErrorLaunchFailure);
  BeamFixture g;
  EXPECT_EQ(g.run(), cudaErrorInvalidDevicePointer);
  // The picture was already complete when the frees failed, so an error code does not imply an
  // untouched output.
  EXPECT_FALSE(g.outputUntouched());
}

// The picture goes to the kernel as it is, without an allocation or upload; only the result has a
// device buffer of 4 * 17 * 3 = 204 bytes. A width of 17 is one more than a block, so the grid
// must round up to two blocks across.
TEST_F(GpuLaunch, LuminanceLaunchesOneThreadPerPixelAndCopiesBack) {
  const unsigned width = 17, height = 3;
  std::vector<float4> picture(width * height, float4{0.0f, 1.0f, 0.0f, 1.0f});
  std::vector<float> luma(width * height, kSentinel);
  ASSERT_EQ(launchLuminance(picture.data(), width, luma.data(), width, height), 0);
  const std::vector<DeviceCall> calls = emulated::deviceCalls();
  const std::vector<std::string> expectedNames = {"cudaMalloc", "KinetraceLuminanceKernel32f_CUDA", "cudaMemcpy",
                                                  "cudaFree"};
  ASSERT_EQ(callNames(), expectedNames);
  EXPECT_EQ(calls[0].bytes, 4u * width * height);
  EXPECT_EQ(calls[1].grid.x, 2u);
  EXPECT_EQ(calls[1].grid.y, 1u);
  EXPECT_EQ(calls[1].block.x, 16u);
  EXPECT_EQ(calls[1].block.y, 16u);
  for (float v : luma) EXPECT_NEAR(v, 0.587f, 1e-6f);
}

// The four calls are allocation, kernel, copy and free. A failed free is returned as an error too,
// although the luminance has already been copied.
TEST_F(GpuLaunch, LuminanceFailureAtAnyCallIsReturnedAndFreesEverything) {
  for (size_t k = 0; k < 4; ++k) {
    emulated::resetDevice();
    emulated::failCall(k, cudaErrorMemoryAllocation);
    std::vector<float4> picture(4, float4{1.0f, 1.0f, 1.0f, 1.0f});
    std::vector<float> luma(4, kSentinel);
    EXPECT_EQ(launchLuminance(picture.data(), 2, luma.data(), 2, 2), cudaErrorMemoryAllocation) << "failing call " << k;
    EXPECT_EQ(emulated::liveAllocations(), 0u) << "failing call " << k;
    // The host buffer is written by the copy alone.
    if (k < 2) {
      for (float v : luma) EXPECT_EQ(v, kSentinel) << "failing call " << k;
    }
  }
}

}  // namespace
}  // namespace phosmira
