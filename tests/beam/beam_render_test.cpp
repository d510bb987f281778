/*
 * Renders whole frames on the CPU and examines the pixels and the bytes around them. Strokes and
 * settings first go into a render job, which is then drawn into a guarded world of the chosen
 * depth. The tests look at colour and alpha at known places, compare depths and output sizes with
 * one another, and check that the frame is filled without writing outside it. Unusable jobs must
 * still produce a complete unlit frame, unless there is no output to write to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "beam/beam_model.h"
#include "beam/cpu_render.h"
#include "tests/beam/beam_fixtures.h"

namespace phosmira {
namespace {

using testing::circleStrokes;
using testing::defaultBeamSettings;
using testing::Depth;
using testing::GuardedWorld;
using testing::Rgba;
using testing::stroke;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::k32};

// The circle spans x 40 to 120 and y 20 to 100, which leaves at least 20 pixels to the frame's
// edges. The full size stays at 160 x 120 whatever the output size, so a smaller output asks for a
// reduced picture of the same beam. The job is built once for different depths; the depth is
// chosen when rendering.
BeamRenderJob circleJob(bool transparent, int outW = kWidth, int outH = kHeight) {
  FrameSettings s = defaultBeamSettings(kWidth, kHeight);
  s.transparent = transparent;
  const std::vector<ContourSegment> circle = circleStrokes(80, 60, 40, 200);
  return buildBeamRenderJob(&s, circle, static_cast<int32_t>(circle.size()), outW, outH, kWidth, kHeight, outW,
                            outW, 0, 1.0f);
}

// The world's data pointer refers to the vector's own buffer. Returning the local object elides or
// moves it, and a moved vector keeps its buffer, so the pointer stays valid; a copy would leave it
// pointing into the source object.
GuardedWorld render(const BeamRenderJob& job, Depth depth) {
  GuardedWorld out(depth, job.outputWidth, job.outputHeight);
  renderBeamCpu(job, &out.world, out.isFloat(), out.isDeep());
  return out;
}

float brightest(const Rgba& p) { return std::max(p.r, std::max(p.g, p.b)); }

TEST(RenderBeamCpu, ClosedCircleGivesABrightRingOnBlackAtEveryDepth) {
  const BeamRenderJob job = circleJob(false);
  for (Depth depth : kDepths) {
    const GuardedWorld out = render(job, depth);
    ASSERT_TRUE(out.allWritten());
    ASSERT_TRUE(out.outsideUntouched());
    // On the ring (radius 40 around (80, 60)) green dominates the phosphor colour.
    for (auto [x, y] : {std::pair{120, 60}, {40, 60}, {80, 20}, {80, 100}}) {
      const Rgba p = out.pixel(x, y);
      EXPECT_EQ(p.a, 1.0f);
      EXPECT_GT(p.g, 0.5f) << x << "," << y;
      EXPECT_GE(p.g, p.r);
      EXPECT_GE(p.g, p.b);
    }
    // The centre is 40 pixels from the ring and the corners about 60, beyond the reach of the
    // glow. The value must be exactly 0 there, not merely dark.
    for (auto [x, y] : {std::pair{80, 60}, {0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}}) {
      const Rgba p = out.pixel(x, y);
      EXPECT_EQ(p.a, 1.0f);
      EXPECT_EQ(brightest(p), 0.0f) << x << "," << y;
    }
  }
}

// The bounds tell truncation from rounding. A float value of 0.5 is 127.5 in 8 bits; truncated to
// 127 it reads 0.498 and passes, while 128 would read 0.502, above the float value, and fail.
TEST(RenderBeamCpu, DepthsAgreeWithinTheirQuantisation) {
  for (bool transparent : {false, true}) {
    const BeamRenderJob job = circleJob(transparent);
    const GuardedWorld full = render(job, Depth::k32);
    const GuardedWorld deep = render(job, Depth::k16);
    const GuardedWorld eight = render(job, Depth::k8);
    int lit = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgba f = full.pixel(x, y);
        const Rgba d = deep.pixel(x, y);
        const Rgba e = eight.pixel(x, y);
        const float fv[] = {f.a, f.r, f.g, f.b}, dv[] = {d.a, d.r, d.g, d.b}, ev[] = {e.a, e.r, e.g, e.b};
        for (int c = 0; c < 4; ++c) {
          // Truncation: the integer value lies at or below the float one, by less than one step.
          ASSERT_LE(dv[c], fv[c] + 1e-6f);
          ASSERT_GT(dv[c], fv[c] - 1.0f / 32768.0f - 1e-6f);
          ASSERT_LE(ev[c], fv[c] + 1e-6f);
          ASSERT_GT(ev[c], fv[c] - 1.0f / 255.0f - 1e-6f);
        }
        // Counts lit pixels so that three black frames cannot pass by agreeing. The ring is about
        // 251 pixels long, so more than 500 means a trace around two pixels wide or more.
        if (f.a > 0.0f && brightest(f) > 0.0f) ++lit;
        if (transparent && f.a > 0.0f) {
          EXPECT_EQ(brightest(f), 1.0f);  // straight colour: brightest channel is full
        }
      }
    }
    EXPECT_GT(lit, 500);
  }
}

TEST(RenderBeamCpu, TransparentOutputLeavesUnlitPixelsClear) {
  const BeamRenderJob job = circleJob(true);
  for (Depth depth : kDepths) {
    const GuardedWorld out = render(job, depth);
    ASSERT_TRUE(out.allWritten());
    ASSERT_TRUE(out.outsideUntouched());
    const Rgba corner = out.pixel(0, 0);
    EXPECT_EQ(corner.a + corner.r + corner.g + corner.b, 0.0f);
    const Rgba ring = out.pixel(120, 60);
    EXPECT_GT(ring.a, 0.5f);
    // In transparent output the alpha carries the brightness and the colour is not multiplied by
    // it. Green, the strongest channel, is therefore full, and it must survive truncation as
    // exactly 1 at each depth.
    EXPECT_EQ(ring.g, 1.0f);
  }
}

// Each output pixel is the mean of a 2 x 2 block of the full-size frame: output (60, 30) averages
// x 120 to 121 and y 60 to 61.
TEST(RenderBeamCpu, ReducedOutputAveragesTheFullSizeBeam) {
  const GuardedWorld full = render(circleJob(false), Depth::k32);
  const BeamRenderJob half = circleJob(false, kWidth / 2, kHeight / 2);
  for (Depth depth : kDepths) {
    const GuardedWorld out = render(half, depth);
    ASSERT_TRUE(out.allWritten());
    ASSERT_TRUE(out.outsideUntouched());
    // Truncated integer values can be off by up to 1/255, far more than the 1e-6 allowed below, so
    // the other depths are checked only for complete writes within bounds.
    if (depth != Depth::k32) continue;
    for (int y = 0; y < kHeight / 2; ++y) {
      for (int x = 0; x < kWidth / 2; ++x) {
        float mean = 0.0f;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) mean += full.pixel(2 * x + dx, 2 * y + dy).g;
        }
        ASSERT_NEAR(out.pixel(x, y).g, mean / 4.0f, 1e-6f) << x << "," << y;
      }
    }
  }
}

TEST(RenderBeamCpu, DegenerateJobsWriteAnUnlitFrame) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const FrameSettings s = defaultBeamSettings(32, 24);
  const std::vector<ContourSegment> none;
  // The stroke helper derives the length from the coordinates, so non-finite values reach the
  // renderer in the length too. The fourth stroke has zero length; the last has ordinary
  // coordinates but path -1, which makes it a blank that must not be drawn.
  const std::vector<ContourSegment> broken = {stroke(kNaN, 3, 10, 10, 0), stroke(10, 10, kInf, 4, 1),
                                              stroke(-kInf, 3, 10, kNaN, 2), stroke(5, 5, 5, 5, 3),
                                              stroke(1, 1, 20, 20, 4, -1)};
  struct Case {
    const char* name;
    const FrameSettings* settings;
    const std::vector<ContourSegment>* segments;
    int fullW, fullH;
  } cases[] = {
      {"no segments", &s, &none, 32, 24},
      {"zero full size", &s, &broken, 0, 0},
      {"negative full size", &s, &broken, -32, 24},
      {"degenerate strokes", &s, &broken, 32, 24},
      {"no settings", nullptr, &broken, 32, 24},
  };
  for (const Case& c : cases) {
    for (bool transparent : {false, true}) {
      FrameSettings settings = s;
      settings.transparent = transparent;
      // The output stays 32 x 24 even when the full size is zero or negative, so the frame must be
      // filled although there is no beam to compute.
      const BeamRenderJob job =
          buildBeamRenderJob(c.settings ? &settings : nullptr, *c.segments, static_cast<int32_t>(c.segments->size()),
                             32, 24, c.fullW, c.fullH, 32, 32, 0, 1.0f);
      for (Depth depth : kDepths) {
        const GuardedWorld out = render(job, depth);
        ASSERT_TRUE(out.allWritten()) << c.name;
        ASSERT_TRUE(out.outsideUntouched()) << c.name;
        // Without settings the job is opaque: its transparent flag is zero like the rest.
        const float alpha = (transparent && c.settings) ? 0.0f : 1.0f;
        for (int y = 0; y < 24; ++y) {
          for (int x = 0; x < 32; ++x) {
            const Rgba p = out.pixel(x, y);
            ASSERT_EQ(p.a, alpha) << c.name;
            ASSERT_EQ(brightest(p), 0.0f) << c.name;
          }
        }
      }
    }
  }
  // Zero output size, or no world at all: nothing to write, nothing touched.
  FrameSettings settings = s;
  const std::vector<ContourSegment> circle = circleStrokes(16, 12, 8, 40);
  // The world has room for 32 x 24 pixels while the job's output is 0 wide. The job's size
  // decides, so the sentinel bytes must remain.
  GuardedWorld untouched(Depth::k8, 32, 24);
  renderBeamCpu(buildBeamRenderJob(&settings, circle, 40, 0, 24, 32, 24, 0, 0, 0, 1.0f), &untouched.world, false,
                false);
  EXPECT_FALSE(untouched.written(0, 0));
  EXPECT_TRUE(untouched.outsideUntouched());
  // Has no expectation of its own: it passes if the renderer returns without using the null world.
  renderBeamCpu(buildBeamRenderJob(&settings, circle, 40, 32, 24, 32, 24, 32, 32, 0, 1.0f), nullptr, false, false);
}

// The second circle's strokes are valid and numbered 100 to 199, so only the cap of 100 keeps them
// out. The first circle's right edge lies at 50 + 30 = 80, the second's at 120 + 20 = 140, 60
// pixels away from the first circle's glow source.
TEST(RenderBeamCpu, OnlyTheFirstSegmentCountStrokesAreDrawn) {
  FrameSettings s = defaultBeamSettings(kWidth, kHeight);
  std::vector<ContourSegment> strokes = circleStrokes(50, 60, 30, 100);
  for (ContourSegment seg : circleStrokes(120, 60, 20, 100)) {
    seg.drawIndex += 100;
    strokes.push_back(seg);
  }
  const BeamRenderJob job = buildBeamRenderJob(&s, strokes, 100, kWidth, kHeight, kWidth, kHeight, kWidth, kWidth,
                                               0, 1.0f);
  const GuardedWorld out = render(job, Depth::k32);
  EXPECT_GT(out.pixel(80, 60).g, 0.5f);    // first circle, right edge
  EXPECT_EQ(out.pixel(140, 60).g, 0.0f);  // second circle, never drawn
}

}  // namespace
}  // namespace phosmira
