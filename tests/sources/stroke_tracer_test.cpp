#include "sources/stroke_tracer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "picture_fixtures.h"

namespace phosmira {
namespace {

using testing::Raster;

TEST(StrokeTracer, LevelFollowsTheThreshold) {
  // A 20 x 20 raster holding one pixel at the peak and 31 pixels at 0.99 x peak, so every level
  // below is accepted by the pixel count.
  struct Case {
    float peak, threshold, level;
  };
  for (const Case& c : {Case{1.0f, 0.15f, 0.45f}, Case{1.0f, 0.001f, 0.08f},
                        Case{1.0f, 1.0f, 0.98f}, Case{0.5f, 0.15f, 0.35f},
                        Case{1.0f, 0.0755f, 0.265f},   // halfway between g and f
                        Case{1.0f, 0.575f, 0.715f},    // halfway between f and hi
                        Case{1.0f, 0.0f, 0.08f},       // thresholds are clamped to 0.001 .. 1
                        Case{1.0f, 7.0f, 0.98f}, Case{3.0f, 1.0f, 1.35f},  // hi never below f
                        Case{0.36f, 0.001f, 0.0288f}}) {
    Raster r(20, 20);
    r.at(0, 0) = c.peak;
    for (int i = 1; i <= 31; ++i) {
      r.pixels[i * 11] = 0.99f * c.peak;
    }
    const StrokeLevel level = chooseStrokeLevel(r.pixels, r.w, r.h, c.threshold);
    EXPECT_NEAR(level.level, c.level, 1e-5f) << c.peak << " @ " << c.threshold;
    EXPECT_EQ(level.accepted, c.level <= 0.99f * c.peak) << c.peak << " @ " << c.threshold;
  }
}

TEST(StrokeTracer, OnlyLineDrawingsAreAccepted) {
  struct Case {
    int32_t w, h, bright;
    float value;
    bool accepted;
  };
  for (const Case& c : {Case{20, 20, 32, 1.0f, true},    // 8 % exactly
                        Case{20, 20, 31, 1.0f, false},   // too few pixels
                        Case{20, 20, 40, 1.0f, false},   // 10 % of the raster
                        Case{21, 19, 32, 1.0f, false},   // 399 pixels: just above 8 %
                        Case{40, 40, 100, 0.3f, false},  // too dark at any threshold
                        Case{40, 40, 0, 0.0f, false}}) {
    Raster r(c.w, c.h);
    for (int i = 0; i < c.bright; ++i) {
      r.pixels[i * 3 % r.pixels.size()] = c.value;
    }
    for (float threshold : {0.001f, 0.15f, 1.0f}) {
      EXPECT_EQ(chooseStrokeLevel(r.pixels, r.w, r.h, threshold).accepted, c.accepted)
          << c.w << "x" << c.h << " bright " << c.bright << " @ " << threshold;
    }
  }
  EXPECT_FALSE(chooseStrokeLevel({}, 0, 0, 0.15f).accepted);
  EXPECT_FALSE(chooseStrokeLevel(std::vector<float>(10, 1.0f), 20, 20, 0.15f).accepted);
}

TEST(StrokeTracer, NonFiniteSamplesNeverDecideTheLevel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Raster r(20, 20);
  for (int i = 0; i < 32; ++i) {
    r.pixels[i * 5] = 1.0f;
  }
  r.at(19, 19) = nan;
  r.at(18, 19) = -inf;
  const StrokeLevel withNaN = chooseStrokeLevel(r.pixels, r.w, r.h, 0.15f);
  EXPECT_TRUE(withNaN.accepted);
  EXPECT_FLOAT_EQ(withNaN.level, 0.45f);
  r.at(17, 19) = inf;  // as bright as the luminance limit: the only pixel at its level
  const StrokeLevel withInf = chooseStrokeLevel(r.pixels, r.w, r.h, 0.15f);
  EXPECT_FALSE(withInf.accepted);
  EXPECT_TRUE(std::isfinite(withInf.level));
}

TEST(StrokeTracer, BarThinsToItsMiddleRowAndIsWalkedFromItsLeftEnd) {
  std::vector<uint8_t> mask(50 * 9, 0);
  for (int32_t y = 3; y <= 5; ++y) {
    for (int32_t x = 5; x <= 44; ++x) {
      mask[y * 50 + x] = 1;
    }
  }
  thinMask(mask, 50, 9);
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 50; ++x) {
      EXPECT_EQ(mask[y * 50 + x], (y == 4 && x >= 6 && x <= 42) ? 1 : 0) << x << "," << y;
    }
  }
  const PolylineSet paths = walkSkeleton(mask, 50, 9);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].size(), 37u);
  for (std::size_t i = 0; i < 37; ++i) {
    EXPECT_EQ(paths[0][i].x, 6.5f + static_cast<float>(i));
    EXPECT_EQ(paths[0][i].y, 4.5f);
  }
}

TEST(StrokeTracer, RingThinsToAClosedLoopWalkedOnce) {
  std::vector<uint8_t> mask = testing::ringMask(20, 20, 10.0f, 10.0f, 5.0f, 7.0f);
  thinMask(mask, 20, 20);
  int pixels = 0;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      if (mask[y * 20 + x] != 0) {
        ++pixels;
        EXPECT_GE(neighbourCount(mask, 20, 20, x, y), 2) << "stroke end at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(pixels, 36);
  const PolylineSet paths = walkSkeleton(mask, 20, 20);
  ASSERT_EQ(paths.size(), 9u);
  const Polyline& loop = paths[0];
  ASSERT_EQ(loop.size(), 33u);
  EXPECT_EQ(loop.front().x, 8.5f);
  EXPECT_EQ(loop.front().y, 3.5f);
  EXPECT_TRUE(testing::samePoint(loop.front(), loop.back()));
  // The steps cut across at the four staircase corners: two-point polylines of one step.
  for (std::size_t i = 1; i < paths.size(); ++i) {
    ASSERT_EQ(paths[i].size(), 2u);
    const float step = std::hypot(paths[i][1].x - paths[i][0].x, paths[i][1].y - paths[i][0].y);
    EXPECT_FLOAT_EQ(step, 1.0f);
  }
}

TEST(StrokeTracer, WalkUsesEveryStepOnceAndGoesStraightThroughJunctions) {
  // A plus sign: the vertical arm's top end is the first stroke end in row-major order, and its
  // walk goes straight down through the junction to the bottom end.
  std::vector<uint8_t> mask(15 * 15, 0);
  for (int32_t i = 2; i <= 12; ++i) {
    mask[7 * 15 + i] = 1;
    mask[i * 15 + 7] = 1;
  }
  const PolylineSet paths = walkSkeleton(mask, 15, 15);
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0].size(), 11u);
  EXPECT_EQ(paths[0].front().y, 2.5f);
  EXPECT_EQ(paths[0].back().y, 12.5f);
  EXPECT_THAT(paths[0], ::testing::Each(::testing::Field(&PathPoint::x, 7.5f)));
  std::size_t strokes = 0;
  for (const Polyline& line : paths) {
    strokes += line.size() - 1;
  }
  EXPECT_EQ(strokes, 20u + 4u);  // 20 arm steps, 4 diagonal steps around the centre
}

TEST(StrokeTracer, NeighbourCountStaysInsideTheRaster) {
  const std::vector<uint8_t> full(9, 1);
  EXPECT_EQ(neighbourCount(full, 3, 3, 1, 1), 8);
  EXPECT_EQ(neighbourCount(full, 3, 3, 0, 0), 3);
  EXPECT_EQ(neighbourCount(full, 3, 3, 2, 1), 5);
  EXPECT_EQ(neighbourCount(full, 3, 3, 5, 5), 0);
  EXPECT_EQ(neighbourCount(full, 3, 3, 3, 1), 3);
  EXPECT_EQ(neighbourCount(full, 4, 4, 1, 1), 0);  // list shorter than the raster
}

TEST(StrokeTracer, DrawnCircleIsTracedOnTheCircle) {
  const float cx = 50.3f, cy = 44.8f, radius = 30.0f;
  const Raster picture = testing::circleLine(100, 90, cx, cy, radius, 0.9f);
  const PolylineSet paths = traceStrokes(picture.pixels, picture.w, picture.h, 0.15f);
  ASSERT_FALSE(paths.empty());
  EXPECT_GT(testing::pointCount(paths), 150u);  // most of the 188 px circumference
  for (const Polyline& line : paths) {
    for (const PathPoint& p : line) {
      EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), radius, 1.0f);
    }
  }
}

TEST(StrokeTracer, TooLittleTracedFallsBack) {
  // A 12 x 3 bar (36 bright pixels, accepted) thins to fewer than 24 points.
  Raster r(30, 30);
  for (int32_t y = 10; y < 13; ++y) {
    for (int32_t x = 8; x < 20; ++x) {
      r.at(x, y) = 1.0f;
    }
  }
  ASSERT_TRUE(chooseStrokeLevel(r.pixels, r.w, r.h, 0.15f).accepted);
  EXPECT_TRUE(traceStrokes(r.pixels, r.w, r.h, 0.15f).empty());
  // Long enough: a 30-pixel bar of the same thickness in a larger raster.
  Raster longer(60, 30);
  for (int32_t y = 10; y < 13; ++y) {
    for (int32_t x = 8; x < 38; ++x) {
      longer.at(x, y) = 1.0f;
    }
  }
  EXPECT_FALSE(traceStrokes(longer.pixels, longer.w, longer.h, 0.15f).empty());
}

TEST(StrokeTracer, DegenerateMasksAreLeftAlone) {
  std::vector<uint8_t> thin(2 * 6, 1);
  thinMask(thin, 2, 6);
  EXPECT_THAT(thin, ::testing::Each(1));
  std::vector<uint8_t> shortList(5, 1);
  thinMask(shortList, 4, 4);
  EXPECT_THAT(shortList, ::testing::Each(1));
  EXPECT_TRUE(walkSkeleton(shortList, 4, 4).empty());
  EXPECT_TRUE(walkSkeleton({1}, 1, 1).empty());
  // Two isolated pixels: nothing to walk.
  std::vector<uint8_t> apart(25, 0);
  apart[0] = apart[24] = 1;
  EXPECT_TRUE(walkSkeleton(apart, 5, 5).empty());
}

}  // namespace
}  // namespace phosmira
