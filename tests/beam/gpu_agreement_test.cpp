// The GPU render (fixed-point accumulation on the emulated device) against the CPU render of
// the same beam job. They differ only by the rounding of each splat's light to 1/65535 units,
// which the stated tolerance bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "beam/beam_model.h"
#include "beam/cpu_render.h"
#include "beam/gpu/emulated_device.h"
#include "beam/gpu/gpu_launch.h"
#include "beam/splat_builder.h"
#include "tests/beam/beam_fixtures.h"

namespace phosmira {
namespace {

using testing::Depth;
using testing::GuardedWorld;
using testing::Rgba;

// Largest difference of any colour value (premultiplied by alpha, so that the colour of nearly
// transparent pixels, divided by a tiny alpha, does not count) or of alpha: 1/4096, a sixteenth
// of an 8-bit step. A pixel's light differs by at most half a unit (1/131070) per splat that
// reaches it, and faint splats that round to nothing are lost.
constexpr float kMaxDifference = 1.0f / 4096.0f;
// Mean difference over all values.
constexpr float kMeanDifference = 4e-6f;

struct Sizes {
  int32_t fullWidth, fullHeight, outWidth, outHeight;
};

BeamRenderJob figureJob(const Sizes& s, bool transparent) {
  FrameSettings settings = testing::defaultBeamSettings(s.fullWidth, s.fullHeight);
  settings.transparent = transparent;
  settings.beamSoftness = 0.4f;
  settings.brightBloom = 0.3f;
  // A bright circle and a faint, fast diagonal, so that the frame has saturated, faint and
  // unlit pixels next to each other.
  std::vector<ContourSegment> segments = testing::circleStrokes(s.fullWidth * 0.5f, s.fullHeight * 0.5f,
                                                                s.fullHeight * 0.3f, 300);
  for (int i = 0; i < 40; ++i) {
    const float t0 = i / 40.0f, t1 = (i + 1) / 40.0f;
    segments.push_back(testing::stroke(s.fullWidth * t0, s.fullHeight * t0, s.fullWidth * t1, s.fullHeight * t1,
                                       300 + i));
  }
  return buildBeamRenderJob(&settings, segments, 65536, s.outWidth, s.outHeight, s.fullWidth, s.fullHeight,
                            static_cast<uint32_t>(s.fullWidth), static_cast<uint32_t>(s.outWidth), 0, 1.0f);
}

TEST(GpuCpuAgreement, BeamJobsAgreeOpaqueAndTransparentAtEqualAndReducedSizes) {
  for (const Sizes s : {Sizes{240, 180, 240, 180}, Sizes{240, 180, 120, 90}, Sizes{241, 179, 97, 61}}) {
    for (const bool transparent : {false, true}) {
      const BeamRenderJob job = figureJob(s, transparent);
      GuardedWorld cpu(Depth::k32, s.outWidth, s.outHeight, 0);
      renderBeamCpu(job, &cpu.world, true, false);

      std::vector<KtrAccumPoint> splats;
      buildSplatList(job.gpuParams, job.segments.data(), job.segmentCount, splats);
      ASSERT_GT(splats.size(), 1000u);
      std::vector<float4> gpu(static_cast<size_t>(s.outWidth) * s.outHeight, float4{-1, -1, -1, -1});
      ASSERT_EQ(launchBeamRender(gpu.data(), &job.gpuParams, &job.downsampleParams, splats.data(),
                                 static_cast<unsigned>(splats.size()),
                                 static_cast<unsigned>(3 * s.fullWidth * s.fullHeight), s.outWidth, s.outHeight),
                0);

      double sum = 0.0;
      float worst = 0.0f;
      int lit = 0;
      for (int32_t y = 0; y < s.outHeight; ++y) {
        for (int32_t x = 0; x < s.outWidth; ++x) {
          const Rgba c = cpu.pixel(x, y);
          const float4 g = gpu[static_cast<size_t>(y) * s.outWidth + x];
          const float diffs[4] = {std::fabs(c.a - g.w), std::fabs(c.r * c.a - g.z * g.w),
                                  std::fabs(c.g * c.a - g.y * g.w), std::fabs(c.b * c.a - g.x * g.w)};
          for (float d : diffs) {
            sum += d;
            worst = std::max(worst, d);
          }
          lit += c.g > 0.5f ? 1 : 0;
        }
      }
      const double mean = sum / (4.0 * s.outWidth * s.outHeight);
      SCOPED_TRACE(::testing::Message() << s.fullWidth << "x" << s.fullHeight << " -> " << s.outWidth << "x"
                                        << s.outHeight << (transparent ? " transparent" : " opaque"));
      EXPECT_GT(lit, 50);  // the figure is really drawn
      EXPECT_LE(worst, kMaxDifference);
      EXPECT_LE(mean, kMeanDifference);
    }
  }
}

}  // namespace
}  // namespace phosmira
