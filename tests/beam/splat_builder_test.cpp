/*
 * Checks how strokes become the list of splats that the renderers accumulate. Strokes are first
 * filtered and put in drawing order, then turned into samples with phase, speed and corner
 * weights, and each sample is spread into splats, one per layer at each position. The last tests
 * run the whole path through buildSplatList, which writes the head splats before the body splats
 * and stops at a fixed limit. Most expected counts are strokes times positions times layers, with
 * 3 head and 5 body layers, so they depend on the default settings of the fixtures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "beam/beam_model.h"
#include "beam/frame_workers.h"
#include "beam/splat_builder.h"
#include "tests/beam/beam_fixtures.h"

namespace phosmira {
namespace {

using testing::defaultBeamSettings;
using testing::stroke;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a job without strokes just to get its parameter block. The settings are taken by value,
// so a test can change a copy of the defaults and pass it in.
KtrGPUParams defaultParams(FrameSettings s = defaultBeamSettings(256, 256)) {
  return buildBeamRenderJob(&s, {}, 0, s.outputWidth, s.outputHeight, s.fullWidth, s.fullHeight, 0, 0, 0, 1.0f)
      .gpuParams;
}

// Four strokes of length 10, each starting where the one before ends, the last returning to the
// origin. At density 1 each stroke gets 10 positions.
std::vector<ContourSegment> closedSquare() {
  return {stroke(0, 0, 10, 0, 0), stroke(10, 0, 10, 10, 1), stroke(10, 10, 0, 10, 2), stroke(0, 10, 0, 0, 3)};
}

// Recognises a head splat by the exact colour of one of the three head layers. This works only as
// long as no body layer has one of these colours.
bool isHeadSplat(const KtrAccumPoint& p) {
  return (p.red == 45 && p.green == 220 && p.blue == 125) || (p.red == 95 && p.green == 255 && p.blue == 170) ||
         (p.red == 230 && p.green == 255 && p.blue == 235);
}

// The draw index gives only the rank, so gaps and huge values do no harm, and of two strokes with
// the same index the later one in the array stays. A negative index removes a stroke if others
// have a usable index; if no stroke has one, the array order is used instead.
TEST(OrderDrawnSegments, FollowsDrawIndexAndDropsWhatIsNotDrawn) {
  // x0 identifies each stroke.
  struct Case {
    const char* name;
    std::vector<ContourSegment> segments;
    std::vector<float> expected;
  } cases[] = {
      {"stored 2, 0, 1", {stroke(2, 0, 2, 5, 2), stroke(0, 0, 0, 5, 0), stroke(1, 0, 1, 5, 1)}, {0, 1, 2}},
      {"later duplicate wins", {stroke(1, 0, 1, 5, 0), stroke(2, 0, 2, 5, 1), stroke(3, 0, 3, 5, 0)}, {3, 2}},
      {"gaps close up", {stroke(5, 0, 5, 5, 9), stroke(4, 0, 4, 5, 4)}, {4, 5}},
      {"negative index left out", {stroke(1, 0, 1, 5, -1), stroke(2, 0, 2, 5, 0), stroke(3, 0, 3, 5, 1)}, {2, 3}},
      {"all negative: array order", {stroke(7, 0, 7, 5, -1), stroke(6, 0, 6, 5, -3)}, {7, 6}},
      {"blank and short strokes never drawn",
       {stroke(1, 0, 1, 5, 0, -1), stroke(2, 0, 2, 0.0005f, 1), stroke(3, 0, 3, 5, 2), stroke(4, 0, 4, 5, 3)},
       {3, 4}},
      {"huge draw index", {stroke(1, 0, 1, 5, 2000000000), stroke(2, 0, 2, 5, 0)}, {2, 1}},
      {"non-finite end points", {stroke(kNaN, 0, 1, 5, 0), stroke(2, 0, 2, kInf, 1), stroke(3, 0, 3, 5, 2)}, {3}},
  };
  for (const Case& c : cases) {
    const std::vector<ContourSegment> ordered =
        orderDrawnSegments(c.segments.data(), static_cast<int32_t>(c.segments.size()));
    std::vector<float> ids;
    for (const ContourSegment& s : ordered) ids.push_back(s.x0);
    EXPECT_EQ(ids, c.expected) << c.name;
  }
  // Only the first segmentCount strokes take part.
  const std::vector<ContourSegment> three = {stroke(2, 0, 2, 5, 2), stroke(0, 0, 0, 5, 0), stroke(1, 0, 1, 5, 1)};
  // The two strokes that count have indices 2 and 0; the third entry lies beyond the count and
  // must be ignored.
  EXPECT_EQ(orderDrawnSegments(three.data(), 2).size(), 2u);
  EXPECT_TRUE(orderDrawnSegments(nullptr, 3).empty());
}

// Each stroke takes an equal share of the loop and its phase is the middle of that share: (0 +
// 0.5) / 4 = 0.125 for the first. Neighbours wrap around, so the first and last strokes see the
// same right angle as the others, which gives a corner of 0.5.
TEST(SampleTrace, ClosedSquareHasEqualCorners) {
  const std::vector<BeamSample> samples = sampleTrace(defaultParams(), closedSquare(), 1.0f);
  ASSERT_EQ(samples.size(), 4u);
  const float phases[] = {0.125f, 0.375f, 0.625f, 0.875f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(samples[i].phase, phases[i]);
    EXPECT_EQ(samples[i].length, 10.0f);
    EXPECT_EQ(samples[i].speedWeight, 1.0f);
    EXPECT_NEAR(samples[i].corner, 0.5f, 1e-6f);
    EXPECT_NEAR(samples[i].cornerWeight, 1.0f, 1e-5f);
  }
  // No jitter: end points exactly those of the strokes.
  EXPECT_EQ(samples[1].x0, 10.0f);
  EXPECT_EQ(samples[1].y1, 10.0f);
}

// A straight join gives 0 and a full reversal 1. The outer strokes each have one straight join and
// one free end, and the free end alone lifts them to 1.
TEST(SampleTrace, OpenLineReversesAtBothEnds) {
  const std::vector<ContourSegment> line = {stroke(0, 0, 1, 0, 0), stroke(1, 0, 2, 0, 1), stroke(2, 0, 3, 0, 2)};
  const std::vector<BeamSample> samples = sampleTrace(defaultParams(), line, 1.0f);
  ASSERT_EQ(samples.size(), 3u);
  const float corners[] = {1.0f, 0.0f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(samples[i].corner, corners[i], 1e-6f) << i;
    EXPECT_NEAR(samples[i].cornerWeight, corners[i], 1e-6f) << i;
  }

  // Without curvature gain every corner weight is 0.
  FrameSettings s = defaultBeamSettings(256, 256);
  // A gain this small already counts as switched off, so the corner itself is exactly 0 and not
  // merely its weight.
  s.curvatureGain = 1e-4f;
  for (const BeamSample& sample : sampleTrace(defaultParams(s), line, 1.0f)) {
    EXPECT_EQ(sample.corner, 0.0f);
    EXPECT_EQ(sample.cornerWeight, 0.0f);
  }
}

TEST(SampleTrace, SpeedWeightComparesWithTheMeanLength) {
  // Lengths 1, 3, 20: mean 8 -> weights clamp(8, ...) = 3.2, 8/3, 0.4.
  const std::vector<ContourSegment> strokes = {stroke(0, 0, 1, 0, 0), stroke(1, 0, 4, 0, 1), stroke(4, 0, 24, 0, 2)};
  const std::vector<BeamSample> samples = sampleTrace(defaultParams(), strokes, 1.0f);
  // The quotient 8 / 1 is cut to the upper limit, hence the exact comparison; the other two
  // weights are plain quotients within the limits.
  EXPECT_EQ(samples[0].speedWeight, 3.2f);
  EXPECT_NEAR(samples[1].speedWeight, 8.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(samples[2].speedWeight, 0.4f, 1e-6f);
}

// Corners and jittered joints depend on neighbouring strokes, so the strokes at the edge of a
// piece need data from the next piece. The 203 strokes do not divide evenly by 2, 3 or 4, which
// makes the pieces unequal.
TEST(SampleTrace, AnyNumberOfPiecesOnWorkersGivesTheSameSamples) {
  // Jitter and corners on: every field of every sample, bit for bit, whichever thread made it.
  FrameSettings s = defaultBeamSettings(256, 256);
  s.beamJitter = 2.0f;
  s.curvatureGain = 1.5f;
  const std::vector<ContourSegment> loop = testing::circleStrokes(100, 100, 40, 203);
  const std::vector<BeamSample> one = sampleTrace(defaultParams(s), loop, 1.3f);
  // Three helpers and the calling thread make four shares, the largest number tried below.
  FrameWorkers workers(3);
  for (int threads : {2, 3, 4}) {
    const std::vector<BeamSample> split = sampleTrace(defaultParams(s), loop, 1.3f, threads, &workers);
    ASSERT_EQ(split.size(), one.size());
    EXPECT_EQ(std::memcmp(split.data(), one.data(), one.size() * sizeof(BeamSample)), 0) << threads << " pieces";
  }
}

// Joined ends must be exactly equal, not just close, so both strokes at a joint have to receive
// the same offset. The index wraps around to compare the end of the last stroke with the start of
// the first.
TEST(SampleTrace, JitterKeepsJoinedStrokesJoinedAndTheLoopClosed) {
  FrameSettings s = defaultBeamSettings(256, 256);
  s.beamJitter = 3.0f;
  const std::vector<ContourSegment> loop = testing::circleStrokes(100, 100, 40, 50);
  const std::vector<BeamSample> samples = sampleTrace(defaultParams(s), loop, 1.0f);
  ASSERT_EQ(samples.size(), loop.size());
  float moved = 0.0f;
  for (size_t i = 0; i < samples.size(); ++i) {
    const BeamSample& next = samples[(i + 1) % samples.size()];
    EXPECT_EQ(samples[i].x1, next.x0) << i;
    EXPECT_EQ(samples[i].y1, next.y0) << i;
    EXPECT_LE(std::fabs(samples[i].x0 - loop[i].x0), 3.0f);
    moved = std::max(moved, std::fabs(samples[i].x0 - loop[i].x0));
  }
  // Without this the test would also pass if the jitter did nothing.
  EXPECT_GT(moved, 0.5f);
}

TEST(EmitSplats, SpreadsEachLayerEvenlyAlongTheStroke) {
  // A level stroke from (2, 4) to (12, 4) with length 10.
  const BeamSample sample{2.0f, 4.0f, 12.0f, 4.0f, 10.0f, 1.0f, 0.0f, 0.0f, 0.5f};
  BeamLayerSet layers{};
  layers.count = 2;
  layers.diameter[0] = 3.0f;
  layers.diameter[1] = 1.5f;
  layers.alpha[0] = 0.5f;
  layers.alpha[1] = 1.0f;
  layers.colour[1][0] = 10.0f;
  layers.colour[1][1] = 20.0f;
  layers.colour[1][2] = 30.0f;
  layers.strength = 0.8f;

  std::vector<KtrAccumPoint> splats;
  emitSplats(splats, sample, 1.0f, layers);
  // Length 10 at density 1 gives 10 positions with two layers each. The layers of one position
  // follow each other, so even entries belong to layer 0 and odd ones to layer 1.
  ASSERT_EQ(splats.size(), 20u);
  for (int k = 0; k < 10; ++k) {
    const KtrAccumPoint& a = splats[2 * k];
    const KtrAccumPoint& b = splats[2 * k + 1];
    // Positions lie in the middle of equal steps, here from x = 2.5 to x = 11.5, so none falls on
    // an end point.
    EXPECT_NEAR(a.x, 2.0f + 10.0f * (k + 0.5f) / 10.0f, 1e-5f) << k;
    EXPECT_EQ(a.y, 4.0f);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(a.diameter, 3.0f);
    // The strength times the layer's alpha is shared among the positions: 0.8 * 0.5 / 10 = 0.04.
    // The total light of a stroke thus does not depend on the density.
    EXPECT_FLOAT_EQ(a.weight, 0.8f * 0.5f / 10.0f);
    EXPECT_FLOAT_EQ(b.weight, 0.8f / 10.0f);
    EXPECT_EQ(b.blue, 10.0f);
    EXPECT_EQ(b.green, 20.0f);
    EXPECT_EQ(b.red, 30.0f);
    EXPECT_EQ(b.reserved, 0.0f);
  }

  // A low density leaves one position at the midpoint carrying the whole alpha.
  splats.clear();
  // 10 * 0.05 is half a position, which is raised to one.
  emitSplats(splats, sample, 0.05f, layers);
  ASSERT_EQ(splats.size(), 2u);
  EXPECT_EQ(splats[0].x, 7.0f);
  EXPECT_FLOAT_EQ(splats[1].weight, 0.8f);

  // Vanishing layers, strength, density or length add nothing.
  struct Case {
    // A vanishing second layer leaves the 10 splats of the first. In the faint case its weight
    // would be 0.8 * 1.2e-5 / 10 = 9.6e-7, just below the limit of 1e-6. Strength, density and
    // length concern both layers, so there the list stays empty.
    const char* name;
    float density, strength, diameter1, alpha1, length;
    size_t expected;
  } cases[] = {
      {"thin second layer", 1.0f, 0.8f, 1e-4f, 1.0f, 10.0f, 10},
      {"faint second layer", 1.0f, 0.8f, 1.5f, 1.2e-5f, 10.0f, 10},
      {"no strength", 1.0f, 1e-6f, 1.5f, 1.0f, 10.0f, 0},
      {"no density", 0.0f, 0.8f, 1.5f, 1.0f, 10.0f, 0},
      {"no length", 1.0f, 0.8f, 1.5f, 1.0f, 5e-5f, 0},
      {"NaN length", 1.0f, 0.8f, 1.5f, 1.0f, kNaN, 0},
  };
  for (const Case& c : cases) {
    BeamLayerSet l = layers;
    l.strength = c.strength;
    l.diameter[1] = c.diameter1;
    l.alpha[1] = c.alpha1;
    BeamSample s = sample;
    // Only the length changes while the end points stay 10 apart, so the count must come from the
    // stored length.
    s.length = c.length;
    splats.clear();
    emitSplats(splats, s, c.density, l);
    EXPECT_EQ(splats.size(), c.expected) << c.name;
  }
}

TEST(EmitSplats, AnEnormousStrokeWhoseWeightsVanishEndsAtOnce) {
  // 1e12 positions would each carry less than 1e-6: nothing is drawn and nothing is iterated.
  const BeamSample sample{0.0f, 0.0f, 1e12f, 0.0f, 1e12f, 1.0f, 0.0f, 0.0f, 0.5f};
  BeamLayerSet layers{};
  layers.count = 1;
  layers.diameter[0] = 2.0f;
  layers.alpha[0] = 1.0f;
  layers.strength = 1.0f;
  std::vector<KtrAccumPoint> splats;
  // At density 2 the weight of one splat would be 1 / 2e12 = 5e-13. The number of positions would
  // not even fit a 32-bit integer, so the weight has to be judged before any loop over positions.
  emitSplats(splats, sample, 2.0f, layers);
  EXPECT_TRUE(splats.empty());
}

TEST(BuildSplatList, HeadSplatsComeFirstThenBodySplats) {
  const std::vector<ContourSegment> square = closedSquare();
  std::vector<KtrAccumPoint> splats;
  buildSplatList(defaultParams(), square.data(), 4, splats);
  // At T = 1 s and 10 Hz every sample is within the 135 ms head window: 4 x 10 positions x (3 + 5).
  ASSERT_EQ(splats.size(), 320u);
  // The first 4 * 10 * 3 = 120 entries are head splats. The order matters because the size limit
  // cuts the list at its end.
  for (size_t i = 0; i < splats.size(); ++i) EXPECT_EQ(isHeadSplat(splats[i]), i < 120) << i;

  FrameSettings s = defaultBeamSettings(256, 256);
  s.scanHeadGain = 0.0f;
  // The list still holds the 320 splats of the previous call; a size of 200 shows that a build
  // replaces the contents instead of appending.
  buildSplatList(defaultParams(s), square.data(), 4, splats);
  EXPECT_EQ(splats.size(), 200u);
  for (const KtrAccumPoint& p : splats) EXPECT_FALSE(isHeadSplat(p));

  s = defaultBeamSettings(256, 256);
  s.phosphorBodyGain = 0.0f;
  buildSplatList(defaultParams(s), square.data(), 4, splats);
  EXPECT_EQ(splats.size(), 120u);
  for (const KtrAccumPoint& p : splats) EXPECT_TRUE(isHeadSplat(p));
}

TEST(BuildSplatList, HeadOnlyFollowsTheBeamWithinItsTail) {
  // Ages at T = 1 s, 10 Hz: 87.5, 62.5, 37.5 and 12.5 ms. A 3 ms tail keeps 13.5 ms: the last stroke.
  FrameSettings s = defaultBeamSettings(256, 256);
  s.scanHeadTailMs = 3.0f;
  s.phosphorBodyGain = 0.0f;
  const std::vector<ContourSegment> square = closedSquare();
  std::vector<KtrAccumPoint> splats;
  buildSplatList(defaultParams(s), square.data(), 4, splats);
  // One stroke with 10 positions and 3 head layers. It is the one from (0, 10) to (0, 0), which is
  // why x must be 0.
  ASSERT_EQ(splats.size(), 30u);
  for (const KtrAccumPoint& p : splats) EXPECT_EQ(p.x, 0.0f);
}

TEST(BuildSplatList, TheBeamDrawsOnlyWhatItHasReached) {
  // First frame at 25 fps: T = 0.04 s, 10 Hz -> phases up to 0.4: the strokes of phase 0.125 and 0.375.
  FrameSettings s = defaultBeamSettings(256, 256);
  s.timeSeconds = 0.0f;
  s.frameRate = 25.0f;
  const std::vector<ContourSegment> square = closedSquare();
  std::vector<KtrAccumPoint> splats;
  buildSplatList(defaultParams(s), square.data(), 4, splats);
  // Two strokes of 10 positions with 3 + 5 layers. The first lies on y = 0 and the second on x =
  // 10, so a splat on neither would come from a stroke the beam has not reached.
  ASSERT_EQ(splats.size(), 160u);
  for (const KtrAccumPoint& p : splats) EXPECT_TRUE(p.y == 0.0f || p.x == 10.0f) << p.x << ", " << p.y;
}

TEST(BuildSplatList, DegenerateInputGivesAnEmptyList) {
  const std::vector<ContourSegment> square = closedSquare();
  // The second stroke is blank, which leaves a single drawn stroke, and one stroke is not enough
  // for a trace.
  const std::vector<ContourSegment> single = {stroke(0, 0, 10, 0, 0), stroke(10, 0, 10, 10, -1, -1)};
  const std::vector<ContourSegment> broken = {stroke(kNaN, 0, 10, 0, 0), stroke(10, kInf, 10, 10, 1),
                                              stroke(10, 10, 0, 10, 2, -1)};
  KtrGPUParams zeroWidth = defaultParams();
  zeroWidth.width = 0;
  // Starts with one entry, so that the first call must clear the list even though it has nothing
  // to build.
  std::vector<KtrAccumPoint> splats = {KtrAccumPoint{}};
  buildSplatList(zeroWidth, square.data(), 4, splats);
  EXPECT_TRUE(splats.empty());
  buildSplatList(defaultParams(), square.data(), 0, splats);
  EXPECT_TRUE(splats.empty());
  buildSplatList(defaultParams(), nullptr, 4, splats);
  EXPECT_TRUE(splats.empty());
  buildSplatList(defaultParams(), single.data(), 2, splats);
  EXPECT_TRUE(splats.empty());
  buildSplatList(defaultParams(), broken.data(), 3, splats);
  EXPECT_TRUE(splats.empty());
}

TEST(BuildSplatList, StopsAtTwoMillionSplatsDroppingBodySplatsFirst) {
  // 400 strokes of 400 px at density 2: 800 positions each, 960,000 head and 1,600,000 body splats.
  FrameSettings s = defaultBeamSettings(256, 256);
  s.beamPointDensity = 2.0f;
  std::vector<ContourSegment> strokes;
  // The strokes run to x = 400 on a raster 256 wide. Positions outside the raster still count
  // towards the limit, as the exact head count below shows.
  for (int i = 0; i < 400; ++i) strokes.push_back(stroke(0, static_cast<float>(i), 400, static_cast<float>(i), i));
  std::vector<KtrAccumPoint> splats;
  buildSplatList(defaultParams(s), strokes.data(), 400, splats);
  ASSERT_EQ(splats.size(), kMaxSplats);
  // The head pass ends at index 959999. Of the 1,600,000 body splats only the first 1,040,000 fit.
  EXPECT_TRUE(isHeadSplat(splats[959999]));
  EXPECT_FALSE(isHeadSplat(splats[960000]));
  EXPECT_FALSE(isHeadSplat(splats.back()));

  // Enough strokes to fill the list in the head pass alone: no body splat survives.
  strokes.clear();
  // 900 strokes * 800 positions * 3 head layers = 2,160,000, more than the limit on their own.
  for (int i = 0; i < 900; ++i) strokes.push_back(stroke(0, static_cast<float>(i), 400, static_cast<float>(i), i));
  buildSplatList(defaultParams(s), strokes.data(), 900, splats);
  ASSERT_EQ(splats.size(), kMaxSplats);
  EXPECT_TRUE(isHeadSplat(splats.back()));
}

}  // namespace
}  // namespace phosmira
