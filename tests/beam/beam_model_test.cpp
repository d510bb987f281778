/*
 * Checks the beam model's functions and the render job builder against worked numbers, limits and
 * unusual input. Time is first put on the frame grid, then combined with a phase and a frequency
 * into persistence, age and flicker. The layer functions turn such factors into diameters, alphas
 * and colours, and the job builder packs settings, strokes and precomputed factors into parameter
 * blocks. The tests keep no state between them: each builds its own input, often from a small
 * baseline block. Values that must be reproduced exactly are compared for equality or bit by bit,
 * rounded ones with a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "beam/beam_model.h"
#include "beam/phosphor_model.h"
#include "tests/beam/beam_fixtures.h"

namespace phosmira {
namespace {

using testing::defaultBeamSettings;
using testing::stroke;

// Compile-time conditions: a virtual function, a non-trivial copy or members of mixed access in
// one of these structs stops the build. They keep the bytes of a block copyable as they are and
// its members laid out in declaration order.
static_assert(std::is_standard_layout_v<KtrGPUParams> && std::is_trivially_copyable_v<KtrGPUParams>);
static_assert(std::is_standard_layout_v<KtrPreviewDownsampleParams> &&
              std::is_trivially_copyable_v<KtrPreviewDownsampleParams>);
static_assert(std::is_standard_layout_v<KtrAccumPoint> && std::is_trivially_copyable_v<KtrAccumPoint>);

// Value-initialises the block, so fields other than the two set here are zero and a test depends
// on nothing but time and frame rate.
KtrGPUParams paramsWith(float timeSeconds, float frameRate) {
  KtrGPUParams p{};
  p.timeSeconds = timeSeconds;
  p.frameRate = frameRate;
  return p;
}

// Compares bits rather than values, because == would accept -0 for +0 and would reject a NaN even
// when both functions return the same one. Pairing the list with itself covers both operand
// orders, which matters for signed zeros and for two NaNs with different payloads.
TEST(LibraryMinMax, GiveTheCLibrarysBitsForEveryKindOfOperand) {
  // Called through pointers, so that the compiler's own folding of the library functions does not
  // stand in for them.
  float (*volatile libraryMax)(float, float) = ::fmaxf;
  float (*volatile libraryMin)(float, float) = ::fminf;
  // Copies the bit pattern instead of converting the number, which is how a chosen NaN payload
  // gets into a float.
  auto fromBits = [](uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
  };
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.25f, 1e-40f, -1e-40f, 3.4e38f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          fromBits(0x7FC00000u), fromBits(0xFFC00001u), fromBits(0x7FA00000u),
                          fromBits(0xFF800001u)};  // quiet NaNs with payloads, signalling NaNs
  for (const float a : values) {
    for (const float b : values) {
      const float max = libraryFmax(a, b), expectedMax = libraryMax(a, b);
      const float min = libraryFmin(a, b), expectedMin = libraryMin(a, b);
      EXPECT_EQ(std::memcmp(&max, &expectedMax, sizeof(float)), 0) << a << " " << b;
      EXPECT_EQ(std::memcmp(&min, &expectedMin, sizeof(float)), 0) << a << " " << b;
    }
  }
}

// The time is multiplied by the frame rate, rounded to a whole frame, raised to at least frame 1
// and divided by the rate again. For 0.061 s at 25 fps that is 1.525, so frame 2 and 0.08 s; -3 s
// at 30 fps is frame -90, raised to 1, giving 1/30 s.
TEST(RenderTime, SnapsToTheFrameGridAndDrawsFrameZeroAsFrameOne) {
  struct Case {
    float time, fps, expected;
  } cases[] = {
      {0.0f, 25.0f, 0.04f},    // frame 0 drawn as frame 1
      {1.0f, 30.0f, 1.0f},     // on the grid
      {0.02f, 25.0f, 0.04f},   // half a frame rounds away from zero
      {0.061f, 25.0f, 0.08f},  // nearest frame
      {-3.0f, 30.0f, 1.0f / 30.0f},
      {1.0f, 0.0f, 1000.0f},  // frame rate floored at 0.001: frame 0 -> 1/0.001 s
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(renderTime(paramsWith(c.time, c.fps)), c.expected) << c.time << " s at " << c.fps << " fps";
  }
}

// With s = T f - phase, the whole part of s counts the completed passes after the first and the
// fraction divided by f is the age. T = 0.1875 and phase 0.375 at 10 Hz give s = 1.5: two passes,
// the last one 0.5 / 10 = 0.05 s ago. The share left after 0.05 s is not constant (0.558 after one
// pass, 0.566 after two, 0.592 after many), because a fast and a slow decay build up at different
// rates.
TEST(Persistence, WorkedExampleAtEightyMillisecondsAndTenHertz) {
  // Times and phases chosen so that T f - phase is exact: n passes, age 0 or 0.05 s.
  struct Case {
    float T, phase, expected;
  } cases[] = {
      {0.0625f, 0.625f, 0.63393f},  // first pass, age 0
      {0.1875f, 0.875f, 0.83588f},  // second pass, age 0
      {100.0f, 0.0f, 1.0f},         // after many passes
      {0.0625f, 0.125f, 0.35386f},  // first pass, age 0.05
      {0.1875f, 0.375f, 0.47278f},  // second pass, age 0.05
      {100.0f, 0.5f, 0.59217f},     // many passes, age 0.05
  };
  for (const Case& c : cases) {
    const PersistenceSample p = evaluatePersistence(c.T, c.phase, 10.0f, 80.0f, 0.0f, 0);
    EXPECT_TRUE(p.visible);
    EXPECT_NEAR(p.persistence, c.expected, 2e-5f) << "T " << c.T << " phase " << c.phase;
    // Exact equality on purpose: with 0 as the fifth argument the flicker factor has to be 1
    // itself, not a value close to it.
    EXPECT_EQ(p.flicker, 1.0f);
  }
  EXPECT_NEAR(evaluatePersistence(0.0625f, 0.125f, 10.0f, 80.0f, 0.0f, 0).age, 0.05f, 1e-7f);
}

// The expected values follow from one pass of length 1/f with both decays weighted. At 1000 Hz and
// the 1 ms bound that is 0.95 (1 - e^-1) + 0.05 (1 - e^(-1/3)) = 0.6005 + 0.0142 = 0.6147. At 1 Hz
// and the 180 ms bound it is 0.65 x 0.9961 + 0.35 x 0.6038 = 0.8588. Fades beyond a bound must
// give the bound's own result.
TEST(Persistence, FadeTimeIsClampedToItsRange) {
  // At the bounds the time constants are (1 ms, 3 ms, w2 0.05) and (180 ms, 1080 ms, w2 0.35).
  struct Case {
    float fade, f, expected;
  } cases[] = {
      {1.0f, 1000.0f, 0.61469f}, {0.2f, 1000.0f, 0.61469f}, {-5.0f, 1000.0f, 0.61469f},
      {180.0f, 1.0f, 0.85883f},  {400.0f, 1.0f, 0.85883f},
  };
  for (const Case& c : cases) {
    // s = T f - phase = 0: first pass, age 0.
    const float T = 0.5f / c.f;
    EXPECT_NEAR(evaluatePersistence(T, 0.5f, c.f, c.fade, 0.0f, 0).persistence, c.expected, 2e-5f) << c.fade;
  }
}

TEST(Persistence, PointsTheBeamHasNotReachedAreNotDrawn) {
  // f = 10 Hz at 25 fps: the first frame (T = 0.04 s) has swept 0.4 of the trace.
  const float T = renderTime(paramsWith(0.0f, 25.0f));
  EXPECT_TRUE(evaluatePersistence(T, 0.39f, 10.0f, 80.0f, 0.0f, 0).visible);
  // Here s = 0.4 - 0.41 is negative, so no pass has happened yet. The sample still carries defined
  // values, persistence 0 and flicker 1.
  const PersistenceSample ahead = evaluatePersistence(T, 0.41f, 10.0f, 80.0f, 0.0f, 0);
  EXPECT_FALSE(ahead.visible);
  EXPECT_EQ(ahead.persistence, 0.0f);
  EXPECT_EQ(ahead.flicker, 1.0f);
  // Frequencies below 0.05 Hz are floored, non-finite times draw nothing.
  EXPECT_EQ(evaluatePersistence(10.0f, 0.25f, 0.0f, 80.0f, 0.0f, 0).persistence,
            evaluatePersistence(10.0f, 0.25f, 0.05f, 80.0f, 0.0f, 0).persistence);
  EXPECT_FALSE(evaluatePersistence(std::numeric_limits<float>::infinity(), 0.5f, 10.0f, 80.0f, 0.0f, 0).visible);
  EXPECT_FALSE(evaluatePersistence(std::nanf(""), 0.5f, 10.0f, 80.0f, 0.0f, 0).visible);
}

TEST(Persistence, SharedBuildUpsGiveWhatEachSampleComputesAlone) {
  // Samples across pass boundaries, fade times and frequencies (and a NaN fade) in one sequence,
  // each against a call of its own.
  PersistenceBuildUps shared;
  // The shared object lives outside the loops, so it carries what it holds across changes of fade
  // and frequency. Repeating 80 and 10 covers runs where neither changes, and the other values
  // require it to notice a change. A NaN fade is unequal even to itself, so a plain comparison
  // with the previous value never matches.
  for (float fade : {80.0f, 80.0f, 3.0f, std::numeric_limits<float>::quiet_NaN(), 180.0f}) {
    for (float f : {10.0f, 10.0f, 0.01f, 37.0f}) {
      for (float phase = 0.0f; phase < 1.0f; phase += 0.0137f) {
        // T varies fastest so that the pass count jumps between neighbouring calls: at 10 Hz and
        // phase 0 the three times give 1, 11 and 24 passes. At phase 0.8 the first time gives 0.5
        // - 0.8, a point not yet reached, between two that are.
        for (float T : {0.05f, 1.0f, 2.37f}) {
          const PersistenceSample alone = evaluatePersistence(T, phase, f, fade, 0.4f, 3);
          const PersistenceSample sharing = evaluatePersistence(T, phase, f, fade, 0.4f, 3, shared);
          ASSERT_EQ(sharing.visible, alone.visible);
          // Bits are compared because sharing must not alter the result by even one rounding step,
          // and because == would fail if both results were the same NaN.
          ASSERT_EQ(std::memcmp(&sharing.persistence, &alone.persistence, sizeof(float)), 0)
              << fade << " " << f << " " << phase << " " << T;
          ASSERT_EQ(std::memcmp(&sharing.age, &alone.age, sizeof(float)), 0);
          ASSERT_EQ(std::memcmp(&sharing.flicker, &alone.flicker, sizeof(float)), 0);
        }
      }
    }
  }
}

// s = 0.1 x 1 - 0.01 = 0.09, so the age is 0.09 s. The slow 3 ms decay alone would still leave
// about e^-30 of its share, which a float can hold, so an exact 0 requires tiny remainders to be
// cut off. The age is still reported for such a point. The last check has an age of only 1 ms and
// must stay visible.
TEST(Persistence, LongFadedPointsAreInvisible) {
  // 0.09 s after the only pass at a 1 ms fade nothing is left.
  const PersistenceSample p = evaluatePersistence(0.1f, 0.01f, 1.0f, 1.0f, 0.0f, 0);
  EXPECT_FALSE(p.visible);
  EXPECT_NEAR(p.age, 0.09f, 1e-6f);
  EXPECT_EQ(p.persistence, 0.0f);
  EXPECT_TRUE(evaluatePersistence(0.1f, 0.099f, 1.0f, 1.0f, 0.0f, 0).visible);
}

// An amount of 1e-4 already counts as off and must return exactly 1. At 1.8 the factor swings by
// 0.8 x 1.8 = 1.44 around 1: the upper end is 2.44, and the lower end would be -0.44 and is raised
// to 0.05.
TEST(Flicker, OffIsExactlyOneAndOnNeverFallsBelowFloor) {
  // Start values outside the expected range, so that the first sample replaces both.
  float lowest = 10.0f, highest = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    const float phase = (i + 0.5f) / 2000.0f;
    EXPECT_EQ(flickerFactor(1e-4f, phase, i, 1.0f, 0.01f), 1.0f);
    const float on = flickerFactor(1.8f, phase, i, 1.0f, 0.01f);
    lowest = std::min(lowest, on);
    highest = std::max(highest, on);
  }
  EXPECT_EQ(lowest, 0.05f);  // 1 - 0.8 * 1.8 would be negative
  EXPECT_NEAR(highest, 2.44f, 1e-3f);
}

// Up to k = 1 the factor runs linearly from 1 to f^0.55: at 10 Hz and k = 0.5 it is 1 + 0.5 x
// 2.5481 = 2.2741. At k = 2 it equals f^0.85 = 7.0795, and at k = 3 the step from 1 to 2 has been
// added once more: 7.0795 + 3.5314 = 10.6109. Larger k is held at 3, hence the same value for 9.
// The floored frequency gives 0.05^0.55 = 0.1925.
TEST(SpeedCompensation, FollowsTheFrequencyPowers) {
  struct Case {
    float f, k, expected;
  } cases[] = {
      {10.0f, 0.0f, 1.0f},     {10.0f, 1.0f, 3.5481f},  {10.0f, 2.0f, 7.0795f},
      {10.0f, 3.0f, 10.6109f}, {10.0f, 9.0f, 10.6109f}, {10.0f, 0.5f, 2.2741f},
      {0.01f, 1.0f, 0.19251f},  // frequency floored at 0.05 Hz
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(speedCompensationFactor(c.f, c.k), c.expected, 2e-4f) << c.f << " Hz, k " << c.k;
  }
  EXPECT_EQ(speedCompensationFactor(37.0f, 0.0f), 1.0f);
}

TEST(ValueNoise, HitsTheHashedValueAtIntegersAndIsSmoothBetween) {
  // v(n) of the integer hash, computed independently.
  struct Case {
    float x, expected;
  } cases[] = {{0.0f, -1.0f}, {1.0f, -0.5937225818634033f}, {-1.0f, 0.7642066478729248f},
               {7.0f, -0.1600663661956787f}, {12345.0f, 0.8951221704483032f}};
  for (const Case& c : cases) EXPECT_EQ(valueNoise1D(c.x), c.expected) << c.x;

  // The walk runs from -20 to 20 in steps of 0.001, so it also crosses zero, where truncating
  // instead of flooring x would pick the wrong pair of integers. At a slope of 3 a step can change
  // the value by 0.003; the limit of 0.0035 leaves room for the rounding of x.
  float previous = valueNoise1D(-20.0f);
  for (int i = 1; i <= 40000; ++i) {
    const float x = -20.0f + i * 0.001f;
    const float v = valueNoise1D(x);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    // Slope is at most 1.5 x (v1 - v0) <= 3 per unit: no jumps across integers.
    ASSERT_LT(std::fabs(v - previous), 0.0035f) << x;
    previous = v;
  }
  // 3e9 does not fit a 32-bit signed integer, and converting such a float, a NaN or an infinity to
  // one is undefined in C++. The function has to deal with them before it converts. The range
  // check also rejects a NaN result, since comparisons with NaN are false.
  for (float x : {3e9f, -3e9f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    const float v = valueNoise1D(x);
    EXPECT_TRUE(v >= -1.0f && v <= 1.0f) << x;
  }
}

// At a setting of 3 the focus factor may go below 1 but stops at 0.25, while the bloom factor
// never goes below 1. The equality checks need the 200 s sweep to actually reach these lower
// limits; the upper limits are only bounds, so the peak has to lie somewhere between 2 and them.
TEST(Wobble, OffIsExactlyOneAndOnStaysWithinBounds) {
  KtrGPUParams p{};
  p.focusWobble = 1e-4f;
  p.brightBloom = 1e-4f;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(focusFactorAt(p, i * 0.37f), 1.0f);
    EXPECT_EQ(bloomFactorAt(p, i * 0.37f), 1.0f);
  }
  p.focusWobble = 3.0f;
  p.brightBloom = 3.0f;
  float focusLow = 10.0f, focusHigh = 0.0f, bloomLow = 10.0f, bloomHigh = 0.0f;
  for (int i = 0; i < 4000; ++i) {
    const float t = i * 0.05f;
    focusLow = std::min(focusLow, focusFactorAt(p, t));
    focusHigh = std::max(focusHigh, focusFactorAt(p, t));
    bloomLow = std::min(bloomLow, bloomFactorAt(p, t));
    bloomHigh = std::max(bloomHigh, bloomFactorAt(p, t));
  }
  EXPECT_EQ(focusLow, 0.25f);
  EXPECT_GT(focusHigh, 2.0f);
  EXPECT_LE(focusHigh, 4.75f);
  EXPECT_EQ(bloomLow, 1.0f);
  EXPECT_GT(bloomHigh, 2.0f);
  EXPECT_LE(bloomHigh, 3.7f);
}

// Baseline of the layer tests: the gains are 1 and brightness is 3, so a test can change a single
// factor. Fields not named here are zero.
KtrGPUParams layerParams() {
  KtrGPUParams p{};
  p.brightness = 3.0f;
  p.phosphorBodyGain = 1.0f;
  p.scanHeadGain = 1.0f;
  p.scanHeadTailMs = 30.0f;
  p.speedCompFactor = 1.0f;
  p.curvatureGain = 2.5f;  // no effect at corner weight 0
  p.glowWidth = 1.0f;
  p.beamWidth = 1.0f;
  return p;
}

// These inputs give I = 3.6. The second diameter is then 1.8 + 0.14 x 3.6 = 2.304, the last 1 +
// 0.025 x 3.6 = 1.09, and the first alpha 0.95 (3 + 4.5 x 3.6) / 255 = 0.0715.
TEST(BodyLayers, WorkedExample) {
  const BeamLayerSet set = bodyLayers(layerParams(), 1.0f, 1.0f, 1.0f, 0.0f, 2000, 1.0f, 1.0f);
  ASSERT_EQ(set.count, 5);
  const float diameters[] = {3.248f, 2.304f, 1.51f, 2.16f, 1.09f};
  const float alphas[] = {0.0715f, 0.1364f, 0.2227f, 0.4016f, 0.9976f};
  // Written in red, green, blue order, so the comparisons below swap the first and last index.
  const float rgb[5][3] = {{40, 210, 120}, {65, 240, 145}, {90, 255, 160}, {150, 255, 200}, {220, 255, 230}};
  for (int j = 0; j < 5; ++j) {
    EXPECT_NEAR(set.diameter[j], diameters[j], 1e-5f) << j;
    EXPECT_NEAR(set.alpha[j], alphas[j], 1e-4f) << j;
    EXPECT_EQ(set.colour[j][0], rgb[j][2]) << j;  // blue first
    EXPECT_EQ(set.colour[j][1], rgb[j][1]) << j;
    EXPECT_EQ(set.colour[j][2], rgb[j][0]) << j;
  }
  EXPECT_EQ(set.strength, 1.0f);
  // Twice the samples, half the energy per sample: I = 1.8.
  EXPECT_NEAR(bodyLayers(layerParams(), 1.0f, 1.0f, 1.0f, 0.0f, 4000, 1.0f, 1.0f).diameter[0], 2.924f, 1e-5f);
}

TEST(BodyLayers, CornersWidenAndBrightenTheTrace) {
  const BeamLayerSet straight = bodyLayers(layerParams(), 1.0f, 1.0f, 1.0f, 0.0f, 2000, 1.0f, 1.0f);
  const BeamLayerSet corner = bodyLayers(layerParams(), 1.0f, 1.0f, 1.0f, 1.0f, 2000, 1.0f, 1.0f);
  // cornerWeight 1: q = 1, A = exp(-2.53); Ge = 1 + 2.5 (1.1 (1 - A) + 0.55), Gw likewise.
  const float a = std::exp(-1.1f * 2.3f);
  // Ge raises the energy and Gw the diameters. With A = 0.0797, Ge is about 4.906 and Gw about
  // 1.714. The energy becomes 3.6 x 4.906 = 17.66, still below the cap of 40, and the last
  // diameter (1 + 0.025 x 17.66) x 1.714 = 2.471. The alpha depends on the energy alone, so Gw
  // does not appear in its check.
  const float ge = 1.0f + 2.5f * (1.1f * (1.0f - a) + 0.55f);
  const float gw = 1.0f + 2.5f * (0.18f * (1.0f - a) + 0.12f);
  const float energy = 3.6f * ge;
  EXPECT_NEAR(corner.alpha[0], 0.95f * (3.0f + 4.5f * energy) / 255.0f, 1e-5f);
  EXPECT_NEAR(corner.diameter[4], (1.0f + 0.025f * energy) * gw, 1e-5f);
  EXPECT_GT(corner.diameter[0], straight.diameter[0]);
}

TEST(BodyLayers, VeryBrightSamplesAreCapped) {
  KtrGPUParams p = layerParams();
  p.brightness = 24.0f;
  p.phosphorBodyGain = 4.0f;
  p.speedCompFactor = 10.6f;
  const BeamLayerSet set = bodyLayers(p, 1.0f, 2.44f, 3.2f, 1.0f, 2, 1.0f, 1.0f);
  // I capped at 40: d2 = (1.8 + 0.14 * 40) * J with J = Gw.
  const float gw = 1.0f + 2.5f * (0.18f * (1.0f - std::exp(-1.1f * 2.3f)) + 0.12f);
  EXPECT_NEAR(set.diameter[1], (1.8f + 0.14f * 40.0f) * gw, 1e-4f);
  EXPECT_NEAR(set.alpha[0], 0.95f * (3.0f + 4.5f * 40.0f) / 255.0f, 1e-6f);
  for (int j = 1; j < 5; ++j) EXPECT_EQ(set.alpha[j], 1.0f) << j;
}

// Age acts on the strength alone, as e^(-age / tail): 0.03 s with a 30 ms tail gives e^-1. A tail
// of 0.5 ms is raised to 2 ms, so an age of 2 ms again gives e^-1 and not e^-4. Brightness 24
// times gain 6 is already 144, so E stops at 36 and the first diameter at 4.06.
TEST(HeadLayers, FadeWithAgeAndCapTheEnergy) {
  KtrGPUParams p = layerParams();
  const BeamLayerSet fresh = headLayers(p, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
  ASSERT_EQ(fresh.count, 3);
  EXPECT_EQ(fresh.strength, 1.0f);
  // E = 3: h1 = 1.9 + 0.18, alphas (12 + 102) / 255, ...
  EXPECT_NEAR(fresh.diameter[0], 2.08f, 1e-5f);
  EXPECT_NEAR(fresh.diameter[1], 1.25f, 1e-5f);
  EXPECT_NEAR(fresh.diameter[2], 1.06f, 1e-5f);
  EXPECT_NEAR(fresh.alpha[0], 114.0f / 255.0f, 1e-6f);
  EXPECT_EQ(fresh.colour[2][0], 235.0f);
  EXPECT_EQ(fresh.colour[2][2], 230.0f);
  const BeamLayerSet old = headLayers(p, 0.03f, 1.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_NEAR(old.strength, std::exp(-1.0f), 1e-6f);
  // The tail floor of 2 ms applies to shorter settings.
  p.scanHeadTailMs = 0.5f;
  EXPECT_NEAR(headLayers(p, 0.002f, 1.0f, 0.0f, 1.0f, 1.0f).strength, std::exp(-1.0f), 1e-6f);

  p.brightness = 24.0f;
  p.scanHeadGain = 6.0f;
  const BeamLayerSet bright = headLayers(p, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_NEAR(bright.diameter[0], 1.9f + 0.06f * 36.0f, 1e-5f);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(bright.alpha[j], 1.0f);
}

TEST(AudioBrightness, AppliesOnlyWhenAudioIsRequestedReadyAndPresent) {
  // Starts from a state in which the factor applies, so that a case which turns it off shows the
  // effect of its own change.
  auto base = [] {
    FrameSettings s = defaultBeamSettings();
    s.audioEnable = true;
    s.audioReady = true;
    s.audioSamplesX = {0.1f, 0.2f};
    s.audioSamplesY = {0.3f, 0.4f};
    s.audioLevel = 0.5f;
    return s;
  };
  // With the brightness setting left alone, the increase over 1 is level x gain / 8: the layer
  // case gives 0.5 x 4 / 8 = 0.25, and the gain held at 32 gives 0.2 x 32 / 8 = 0.8. The part
  // driven by the level saturates at 1 before the brightness setting scales it, so the loud drive
  // ends at 2 and a brightness held at 4 at 5. A gain near zero switches off the layer source.
  struct Case {
    const char* name;
    void (*change)(FrameSettings&);
    bool applies;
    float factor;
  } cases[] = {
      {"enabled", [](FrameSettings&) {}, true, 1.5f},
      {"drives beam", [](FrameSettings& s) { s.audioDrivesBeam = true; s.audioLevel = 0.04f; }, true, 1.5f},
      {"loud drive saturates", [](FrameSettings& s) { s.audioDrivesBeam = true; s.audioLevel = 0.5f; }, true, 2.0f},
      {"brightness clamped to 4", [](FrameSettings& s) { s.audioBrightness = 9.0f; s.audioLevel = 1.0f; }, true, 5.0f},
      {"gain clamped to 32", [](FrameSettings& s) { s.audioGain = 100.0f; s.audioLevel = 0.2f; }, true, 1.8f},
      {"test signal", [](FrameSettings& s) { s.audioEnable = false; s.audioTestSignal = true; }, true, 1.5f},
      {"layer with gain", [](FrameSettings& s) { s.audioEnable = false; s.audioLayerValid = true; s.audioGain = 4.0f; },
       true, 1.25f},
      {"layer without gain",
       [](FrameSettings& s) { s.audioEnable = false; s.audioLayerValid = true; s.audioGain = 1e-5f; }, false, 1.0f},
      {"not requested", [](FrameSettings& s) { s.audioEnable = false; }, false, 1.0f},
      {"not ready", [](FrameSettings& s) { s.audioReady = false; }, false, 1.0f},
      {"no second channel", [](FrameSettings& s) { s.audioSamplesY.clear(); }, false, 1.0f},
  };
  for (const Case& c : cases) {
    FrameSettings s = base();
    c.change(s);
    const AudioBrightness a = audioBrightnessFactor(s);
    EXPECT_EQ(a.applies, c.applies) << c.name;
    EXPECT_NEAR(a.factor, c.factor, 1e-6f) << c.name;
  }
}

// Input values differ from one another wherever two fields could be mixed up, for instance the
// pitches 1930 and 1940 and the full and output sizes. The cap of 3 leaves out the last stroke,
// and of the three that count one is blank, which leaves 2 visible. The maximum reach works out as
// 16 x 3.7 = 59.2.
TEST(BeamRenderJob, FillsTheParameterBlocks) {
  FrameSettings s = defaultBeamSettings(960, 540);
  s.timeSeconds = 2.5f;
  s.frameRate = 24.0f;
  s.traceFrequencyHz = 7.0f;
  s.traceSpeedComp = 1.0f;
  s.phosphorFadeMs = 50.0f;
  s.glowWidth = 2.0f;
  s.beamWidth = 2.0f;
  s.brightness = 4.0f;
  s.brightBloom = 1.0f;
  s.beamSoftness = 2.0f;
  s.focusWobble = 0.5f;
  s.beamJitter = 0.25f;
  s.transparent = true;
  s.downsampleX = s.downsampleY = s.downsampleScale = 0.5f;
  const std::vector<ContourSegment> segments = {stroke(0, 0, 5, 0, 0), stroke(5, 0, 9, 9, -1, -1),
                                                stroke(9, 9, 1, 1, 1), stroke(1, 1, 2, 2, 2)};
  const BeamRenderJob job = buildBeamRenderJob(&s, segments, 3, 960, 540, 1920, 1080, 1930, 1940, 1, 1.5f);

  EXPECT_EQ(job.segmentCount, 3);
  EXPECT_EQ(job.segments.size(), 4u);  // the copy keeps every segment
  EXPECT_EQ(job.visibleSegmentCount, 2);
  EXPECT_FLOAT_EQ(job.maxReach, 2.0f * 4.0f * 2.0f * (2.0f * 1.35f + 1.0f));
  // The job's copy of the settings has its downsampling reset to 1, because the beam is computed
  // at full size and the reduction is described separately by the downsample block.
  EXPECT_EQ(job.settings.downsampleX, 1.0f);
  EXPECT_EQ(job.settings.downsampleScale, 1.0f);
  EXPECT_EQ(job.settings.fullWidth, 1920);
  EXPECT_EQ(job.settings.outputHeight, 540);

  const KtrGPUParams& p = job.gpuParams;
  EXPECT_EQ(p.width, 1920u);
  EXPECT_EQ(p.height, 1080u);
  EXPECT_EQ(p.inputPitch, 1930u);
  EXPECT_EQ(p.outputPitch, 1940u);
  EXPECT_EQ(p.deepColor, 1u);
  EXPECT_EQ(p.segmentCount, 3u);
  EXPECT_EQ(p.gridColumns, 1u);
  EXPECT_EQ(p.gridRows, 1u);
  EXPECT_EQ(p.gridCellSize, 20.0f);
  EXPECT_EQ(p.timeSeconds, 2.5f);
  EXPECT_EQ(p.frameRate, 24.0f);
  // The time 2.5 s is frame 60 at 24 fps, so it stays as it is; 2.5 x 7 = 17.5 passes leave a
  // phase of 0.5.
  EXPECT_FLOAT_EQ(p.scanPhase, 0.5f);
  EXPECT_EQ(p.traceFrequencyHz, 7.0f);
  EXPECT_EQ(p.phosphorFadeMs, 50.0f);
  EXPECT_EQ(p.glowWidth, 2.0f);
  EXPECT_EQ(p.brightness, 6.0f);
  EXPECT_EQ(p.beamJitter, 0.25f);
  EXPECT_EQ(p.beamSoftness, 2.0f);
  // Recomputes the factor from the finished block, so it matches only if the wobble setting was
  // stored in it as well. The next check makes sure the wobble is on, since otherwise both sides
  // would be 1.
  EXPECT_EQ(p.focusFactor, focusFactorAt(p, 2.5f));
  EXPECT_NE(p.focusFactor, 1.0f);
  EXPECT_EQ(p.bloomFactor, bloomFactorAt(p, 2.5f));
  EXPECT_EQ(p.maxReach, job.maxReach);
  EXPECT_EQ(p.visibleSegmentCount, 2);
  EXPECT_NEAR(p.speedCompFactor, std::pow(7.0f, 0.55f), 1e-5f);
  EXPECT_EQ(p.transparent, 1u);

  const KtrPreviewDownsampleParams& d = job.downsampleParams;
  EXPECT_EQ(d.sourceWidth, 1920);
  EXPECT_EQ(d.sourceHeight, 1080);
  EXPECT_EQ(d.targetWidth, 960u);
  EXPECT_EQ(d.targetHeight, 540u);
  EXPECT_EQ(d.targetPitch, 1940u);
  EXPECT_EQ(d.windowWidth | d.windowHeight | d.windowOrigin, 0u);  // the whole target
}

// The cap of 65536 exceeds the two strokes given, so the count follows the vector. The visible
// count stays at 1 even when nothing can be drawn, and also without settings.
TEST(BeamRenderJob, DegenerateInputsKeepSafeDefaults) {
  const FrameSettings s = defaultBeamSettings(64, 32);
  // Blank strokes only: visible count floors at 1. A negative audio factor gives brightness 0.
  const std::vector<ContourSegment> blanks = {stroke(0, 0, 5, 0, -1, -1), stroke(5, 0, 9, 9, -1, -1)};
  const BeamRenderJob blank = buildBeamRenderJob(&s, blanks, 65536, 64, 32, 64, 32, 64, 64, 0, -2.0f);
  EXPECT_EQ(blank.segmentCount, 2);
  EXPECT_EQ(blank.visibleSegmentCount, 1);
  EXPECT_EQ(blank.gpuParams.visibleSegmentCount, 1);
  EXPECT_EQ(blank.gpuParams.brightness, 0.0f);
  EXPECT_EQ(blank.maxReach, 10.0f);

  // Without settings: sizes stored, blocks zeroed, nothing copied.
  const BeamRenderJob none = buildBeamRenderJob(nullptr, blanks, 2, 64, 32, 64, 32, 64, 64, 0, 1.0f);
  EXPECT_EQ(none.outputWidth, 64);
  EXPECT_EQ(none.fullHeight, 32);
  EXPECT_EQ(none.segmentCount, 0);
  EXPECT_TRUE(none.segments.empty());
  EXPECT_EQ(none.maxReach, 10.0f);
  EXPECT_EQ(none.visibleSegmentCount, 1);
  const KtrGPUParams zero{};
  EXPECT_EQ(std::memcmp(&none.gpuParams, &zero, sizeof zero), 0);

  // Negative sizes and caps never turn into huge unsigned sizes.
  const BeamRenderJob negative = buildBeamRenderJob(&s, blanks, -4, -5, -6, -7, -8, 0, 0, 0, 1.0f);
  EXPECT_EQ(negative.segmentCount, 0);
  EXPECT_EQ(negative.gpuParams.width, 0u);
  EXPECT_EQ(negative.gpuParams.height, 0u);
  EXPECT_EQ(negative.downsampleParams.sourceWidth, 0);
  EXPECT_EQ(negative.downsampleParams.targetHeight, 0u);
}

}  // namespace
}  // namespace phosmira
