// The GPU kernel bodies as the emulated device runs them: fixed-point splatting, saturation,
// resolve and box reduction, transparency, and the luminance of a float picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "beam/cpu_render.h"
#include "beam/gpu/emulated_device.h"
#include "beam/gpu/gpu_launch.h"
#include "beam/gpu/kernel_bodies.h"
#include "beam/gpu/kernel_launch.h"
#include "sources/picture_sampling.h"

namespace phosmira {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kOneLight = 1.0f - std::exp(-1.0f);

KtrGPUParams rasterParams(uint32_t width, uint32_t height, bool transparent = false) {
  KtrGPUParams p{};
  p.width = width;
  p.height = height;
  p.transparent = transparent ? 1u : 0u;
  return p;
}

KtrPreviewDownsampleParams reduceParams(int32_t sourceWidth, int32_t sourceHeight, uint32_t targetWidth,
                                        uint32_t targetHeight) {
  KtrPreviewDownsampleParams r{};
  r.sourceWidth = sourceWidth;
  r.sourceHeight = sourceHeight;
  r.targetWidth = targetWidth;
  r.targetHeight = targetHeight;
  r.targetPitch = targetWidth;
  return r;
}

KtrAccumPoint splat(float x, float y, float diameter, float weight, float red = 255, float green = 255,
                    float blue = 255) {
  return KtrAccumPoint{x, y, diameter, weight, blue, green, red, 0.0f};
}

// Runs the splat kernel body over every splat, one after another.
std::vector<unsigned> accumulate(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats) {
  std::vector<unsigned> accum(static_cast<size_t>(params.width) * params.height * 3, 0u);
  for (unsigned i = 0; i < splats.size(); ++i) {
    gpu::accumulateSplat(&params, splats.data(), accum.data(), static_cast<unsigned>(splats.size()), i);
  }
  return accum;
}

// Runs the resolve kernel body over every target pixel.
std::vector<float4> resolve(const std::vector<unsigned>& accum, const KtrGPUParams& params,
                            const KtrPreviewDownsampleParams& reduce) {
  std::vector<float4> out(static_cast<size_t>(reduce.targetPitch) * reduce.targetHeight, float4{-1, -1, -1, -1});
  for (unsigned y = 0; y < reduce.targetHeight; ++y) {
    for (unsigned x = 0; x < reduce.targetWidth; ++x) {
      gpu::resolveDownsamplePixel(accum.data(), out.data(), &params, &reduce, x, y);
    }
  }
  return out;
}

size_t cell(uint32_t width, int x, int y, int channel) { return (static_cast<size_t>(y) * width + x) * 3 + channel; }

TEST(GpuSplatKernel, FullAndHalfCoverageAddRoundedUnitsToTheCentrePixelOnly) {
  struct Case {
    float weight;
    unsigned units;
  };
  for (const Case c : {Case{1.0f, 65535u}, Case{0.5f, 32768u}}) {
    const KtrGPUParams params = rasterParams(5, 5);
    // Diameter 1 at a pixel centre: reach 1, coverage 1 there and 0 at the edge neighbours.
    const std::vector<unsigned> accum = accumulate(params, {splat(2.5f, 2.5f, 1.0f, c.weight)});
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(accum[cell(5, x, y, k)], (x == 2 && y == 2) ? c.units : 0u)
              << "weight " << c.weight << " at " << x << "," << y << " channel " << k;
        }
      }
    }
  }
}

TEST(GpuSplatKernel, ChannelsAreStoredBlueFirst) {
  const KtrGPUParams params = rasterParams(3, 3);
  const std::vector<unsigned> accum = accumulate(params, {splat(1.5f, 1.5f, 1.0f, 1.0f, 255, 0, 51)});
  EXPECT_EQ(accum[cell(3, 1, 1, 0)], 13107u);  // blue 51/255 = 0.2
  EXPECT_EQ(accum[cell(3, 1, 1, 1)], 0u);      // green
  EXPECT_EQ(accum[cell(3, 1, 1, 2)], 65535u);  // red
}

TEST(GpuSplatKernel, SplatsThatCannotAddLightAddNothing) {
  const std::vector<KtrAccumPoint> cases = {
      splat(2.5f, 2.5f, 3.0f, 0.0f),        splat(2.5f, 2.5f, 3.0f, -1.0f), splat(2.5f, 2.5f, 3.0f, kNaN),
      splat(2.5f, 2.5f, 0.0f, 1.0f),        splat(2.5f, 2.5f, -2.0f, 1.0f), splat(-20.0f, 2.5f, 3.0f, 1.0f),
      splat(2.5f, 1e30f, 3.0f, 1.0f),       splat(kNaN, 2.5f, 3.0f, 1.0f),
      // Below half a unit in every channel: rounds to 0 and is not added.
      splat(2.5f, 2.5f, 1.0f, 0.4f / 65535.0f)};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<unsigned> accum = accumulate(rasterParams(5, 5), {cases[i]});
    for (unsigned v : accum) ASSERT_EQ(v, 0u) << "case " << i;
  }
  // Just above half a unit rounds up to one.
  EXPECT_EQ(accumulate(rasterParams(5, 5), {splat(2.5f, 2.5f, 1.0f, 0.6f / 65535.0f)})[cell(5, 2, 2, 1)], 1u);
}

TEST(GpuSplatKernel, CoverageMatchesTheCpuAccumulation) {
  // A soft splat off the pixel grid, partly outside the raster: the fixed-point light of every
  // pixel is the CPU's float light rounded to units.
  const KtrGPUParams params = rasterParams(9, 7);
  const std::vector<KtrAccumPoint> one = {splat(1.3f, 5.8f, 4.6f, 0.7f, 200, 120, 40)};
  const std::vector<unsigned> accum = accumulate(params, one);
  std::vector<float> resolved;
  splatAndResolve(params, one, resolved);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      for (int k = 0; k < 3; ++k) {
        // CPU raster: red first, resolved; undo the resolve to compare light.
        const float light = -std::log(1.0f - resolved[cell(9, x, y, 2 - k)]);
        EXPECT_NEAR(accum[cell(9, x, y, k)] / 65535.0f, light, 1e-5f) << x << "," << y << " channel " << k;
      }
    }
  }
}

TEST(GpuSplatKernel, AccumulationSaturatesInsteadOfWrappingAround) {
  const KtrGPUParams params = rasterParams(3, 3);
  std::vector<unsigned> accum(27, 0u);
  accum[cell(3, 1, 1, 0)] = 0xFFFFFFFFu - 10u;
  accum[cell(3, 1, 1, 1)] = 0xFFFFFFFFu - 65535u;  // exactly full after one more splat
  const KtrAccumPoint white = splat(1.5f, 1.5f, 1.0f, 1.0f);
  gpu::accumulateSplat(&params, &white, accum.data(), 1, 0);
  EXPECT_EQ(accum[cell(3, 1, 1, 0)], 0xFFFFFFFFu);
  EXPECT_EQ(accum[cell(3, 1, 1, 1)], 0xFFFFFFFFu);
  EXPECT_EQ(accum[cell(3, 1, 1, 2)], 65535u);
}

TEST(GpuSplatKernel, ConcurrentAdditionsGiveTheExactOrSaturatedSum) {
  // Tens of thousands of full-strength splats on one pixel, run as one grid over several worker
  // threads: below 2^32 units the sum is exact, above it the pixel stays saturated (white)
  // rather than wrapping around to a dim value (65538 splats would wrap to 65534 units, v ~ 1).
  struct Case {
    unsigned count;
    unsigned expected;
  };
  for (const Case c : {Case{65000u, 65000u * 65535u}, Case{65537u, 0xFFFFFFFFu}, Case{65538u, 0xFFFFFFFFu},
                       Case{70000u, 0xFFFFFFFFu}}) {
    const KtrGPUParams params = rasterParams(3, 3);
    const std::vector<KtrAccumPoint> splats(c.count, splat(1.5f, 1.5f, 1.0f, 1.0f));
    std::vector<unsigned> accum(27, 0u);
    emulated::resetDevice();
    gpu::enqueueSplatKernel(gpu::splatGrid(c.count), gpu::splatBlock(), &params, splats.data(), accum.data(), c.count);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(accum[cell(3, 1, 1, k)], c.expected) << c.count << " splats";

    const KtrPreviewDownsampleParams reduce = reduceParams(3, 3, 3, 3);
    const float4 centre = resolve(accum, params, reduce)[4];
    EXPECT_NEAR(centre.y, 1.0f, 1e-6f) << c.count << " splats";
  }
}

TEST(GpuResolveKernel, EqualSizesResolveEachPixelInPlace) {
  const KtrGPUParams params = rasterParams(4, 3);
  std::vector<unsigned> accum(36, 0u);
  accum[cell(4, 1, 0, 0)] = 65535u;   // blue, v = 1
  accum[cell(4, 1, 0, 2)] = 131070u;  // red, v = 2
  accum[cell(4, 3, 2, 1)] = 6553u;    // green, v = 0.1
  const std::vector<float4> out = resolve(accum, params, reduceParams(4, 3, 4, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const float4 p = out[static_cast<size_t>(y) * 4 + x];
      const auto light = [&](int k) { return 1.0f - std::exp(-static_cast<float>(accum[cell(4, x, y, k)]) / 65535.0f); };
      const float blue = light(0), green = light(1), red = light(2);
      EXPECT_NEAR(p.x, blue, 1e-6f);
      EXPECT_NEAR(p.y, green, 1e-6f);
      EXPECT_NEAR(p.z, red, 1e-6f);
      EXPECT_EQ(p.w, 1.0f);
    }
  }
  EXPECT_NEAR(out[1].x, kOneLight, 1e-6f);
  EXPECT_EQ(out[0].x, 0.0f);  // no light is exactly black
}

// Resolved raster as the CPU keeps it (red first) from a fixed-point accumulation.
std::vector<float> cpuResolved(const std::vector<unsigned>& accum) {
  std::vector<float> resolved(accum.size());
  for (size_t i = 0; i < accum.size(); i += 3) {
    for (int k = 0; k < 3; ++k) resolved[i + k] = 1.0f - std::exp(-static_cast<float>(accum[i + 2 - k]) / 65535.0f);
  }
  return resolved;
}

TEST(GpuResolveKernel, ReductionAgreesWithTheCpuBoxAverageAndNeverLeavesABoxEmpty) {
  struct Case {
    int32_t sw, sh;
    uint32_t tw, th;
  };
  for (const Case c : {Case{8, 6, 4, 3}, Case{9, 7, 4, 3}, Case{3, 2, 7, 5}, Case{1, 1, 4, 4}, Case{5, 5, 2, 3},
                       Case{6, 4, 6, 4}}) {
    const KtrGPUParams params = rasterParams(c.sw, c.sh);
    std::vector<unsigned> accum(static_cast<size_t>(c.sw) * c.sh * 3);
    // Every source pixel lit, neighbours different.
    for (size_t i = 0; i < accum.size(); ++i) accum[i] = static_cast<unsigned>(1000 + (i * 7919) % 90000);
    const std::vector<float4> out = resolve(accum, params, reduceParams(c.sw, c.sh, c.tw, c.th));
    std::vector<float> expected;
    downsampleResolved(cpuResolved(accum), c.sw, c.sh, expected, static_cast<int32_t>(c.tw),
                       static_cast<int32_t>(c.th));
    for (uint32_t y = 0; y < c.th; ++y) {
      for (uint32_t x = 0; x < c.tw; ++x) {
        const float4 p = out[static_cast<size_t>(y) * c.tw + x];
        const float* e = &expected[(static_cast<size_t>(y) * c.tw + x) * 3];
        EXPECT_GT(p.y, 0.0f) << "empty box " << x << "," << y;
        EXPECT_NEAR(p.z, e[0], 1e-6f) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th << " at " << x << "," << y;
        EXPECT_NEAR(p.y, e[1], 1e-6f);
        EXPECT_NEAR(p.x, e[2], 1e-6f);
      }
    }
  }
}

TEST(GpuResolveKernel, TransparentOutputIsStraightColourWithTheBrightestChannelAsAlpha) {
  const KtrGPUParams params = rasterParams(2, 1, true);
  std::vector<unsigned> accum(6, 0u);
  accum[cell(2, 1, 0, 0)] = 6553u;   // blue  v ~ 0.1
  accum[cell(2, 1, 0, 1)] = 65535u;  // green v = 1
  const std::vector<float4> out = resolve(accum, params, reduceParams(2, 1, 2, 1));
  EXPECT_EQ(out[0].x, 0.0f);
  EXPECT_EQ(out[0].y, 0.0f);
  EXPECT_EQ(out[0].z, 0.0f);
  EXPECT_EQ(out[0].w, 0.0f);
  EXPECT_NEAR(out[1].w, kOneLight, 1e-6f);
  EXPECT_EQ(out[1].y, 1.0f);
  EXPECT_NEAR(out[1].x, (1.0f - std::exp(-6553.0f / 65535.0f)) / kOneLight, 1e-6f);
  EXPECT_EQ(out[1].z, 0.0f);
}

TEST(GpuLuminanceKernel, WeighsRedGreenBlueAndIgnoresAlphaAndRowPadding) {
  // 3 x 2 picture in rows of 5 pixels; the padding holds NaN, which must never be read.
  const unsigned width = 3, height = 2;
  const int pitch = 5;
  std::vector<float4> picture(static_cast<size_t>(pitch) * height, float4{kNaN, kNaN, kNaN, kNaN});
  const float4 pixels[6] = {{0, 0, 1, 0.5f}, {0, 1, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {4, -2, 0.5f, 0}};
  const float expected[6] = {0.299f, 0.587f, 0.114f, 1.0f, 0.0f, 0.299f * 0.5f - 0.587f * 2.0f + 0.114f * 4.0f};
  for (unsigned i = 0; i < 6; ++i) picture[(i / width) * pitch + i % width] = pixels[i];

  std::vector<float> luma(width * height, -1.0f);
  ASSERT_EQ(launchLuminance(picture.data(), pitch, luma.data(), width, height), 0);
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(luma[i], expected[i], 1e-6f) << "pixel " << i;

  // The CPU sampling of the same picture as an alpha-first float world gives the same values.
  std::vector<PF_PixelFloat> argb(width * height);
  for (unsigned i = 0; i < 6; ++i) argb[i] = PF_PixelFloat{pixels[i].w, pixels[i].z, pixels[i].y, pixels[i].x};
  PF_EffectWorld world{};
  world.data = argb.data();
  world.width = width;
  world.height = height;
  world.rowbytes = static_cast<A_long>(width * sizeof(PF_PixelFloat));
  const LumaImage cpu = sampleLuminance(&world, true, width, height);
  ASSERT_EQ(cpu.pixels.size(), luma.size());
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(luma[i], cpu.pixels[i], 1e-6f) << "pixel " << i;
}

}  // namespace
}  // namespace phosmira
