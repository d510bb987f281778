#include "assembly/start_refinement.h"

#include <gtest/gtest.h>

#include "stroke_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace phosmira {
namespace {

ContourSegment jump(float x0, float y0, float x1, float y1) {
  ContourSegment s = stroke(x0, y0, x1, y1, -1);
  s.length = 0.0f;
  return s;
}

void expectStrokes(const std::vector<ContourSegment>& got,
                   const std::vector<ContourSegment>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].x0, want[i].x0) << i;
    EXPECT_EQ(got[i].y0, want[i].y0) << i;
    EXPECT_EQ(got[i].x1, want[i].x1) << i;
    EXPECT_EQ(got[i].y1, want[i].y1) << i;
    EXPECT_EQ(got[i].length, want[i].length) << i;
    EXPECT_EQ(got[i].pathIndex, want[i].pathIndex) << i;
  }
}

// (0,0) -> (100,0) -> (100,100) -> (0,100) -> (0,0); anchors A = (65, 63), B = (7, 31).
const std::vector<ContourSegment> kSquare{stroke(0, 0, 100, 0), stroke(100, 0, 100, 100),
                                          stroke(100, 100, 0, 100), stroke(0, 100, 0, 0)};
constexpr PathPoint kStartAnchor{65, 63};
constexpr PathPoint kCourseAnchor{7, 31};

TEST(RefineTraceStart, SquareRunsBackwardsFromTheUpperRightCorner) {
  const std::vector<ContourSegment> forward =
      rotateStrokes(kSquare, findStartIndex(kSquare, kStartAnchor, kCourseAnchor));
  expectStrokes(forward, {kSquare[3], kSquare[0], kSquare[1], kSquare[2]});
  EXPECT_NEAR(courseDistance(forward, kCourseFraction, kCourseAnchor), 961.04f, 0.01f);

  const std::vector<ContourSegment> result = refineTraceStart(kSquare);
  expectStrokes(result, {stroke(100, 0, 0, 0), stroke(0, 0, 0, 100), stroke(0, 100, 100, 100),
                         stroke(100, 100, 100, 0)});
  EXPECT_NEAR(courseDistance(result, kCourseFraction, kCourseAnchor), 634.64f, 0.01f);
}

TEST(FindStartIndex, ChoosesWhatScoringEveryStartWithPointAfterLengthChooses) {
  // Random cycles with zero-length and negative-length strokes, short and long, against the
  // score of every start computed with pointAfterLength's search.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coordinate(-50.0f, 250.0f);
  std::uniform_int_distribution<int> size(1, 300), oddity(0, 9);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<ContourSegment> cycle;
    const int n = size(rng);
    float x = coordinate(rng), y = coordinate(rng);
    for (int i = 0; i < n; ++i) {
      const float nx = coordinate(rng), ny = coordinate(rng);
      ContourSegment s = stroke(x, y, nx, ny);
      if (oddity(rng) == 0) s.length = 0.0f;
      if (oddity(rng) == 0) s.length = -3.0f;
      cycle.push_back(s);
      x = nx;
      y = ny;
    }
    const PathPoint start{coordinate(rng), coordinate(rng)}, course{coordinate(rng), coordinate(rng)};
    std::vector<float> cum(2 * cycle.size() + 1, 0.0f);
    for (size_t j = 0; j < 2 * cycle.size(); ++j) cum[j + 1] = cum[j] + std::max(0.0f, cycle[j % cycle.size()].length);
    int literal = 0;
    float bestScore = 0.0f;
    for (size_t j = 0; j < cycle.size() && cum[cycle.size()] >= 0.001f; ++j) {
      const float dx = cycle[j].x0 - start.x, dy = cycle[j].y0 - start.y;
      const float score = pointAfterLength(cycle, cum, static_cast<int>(j), cum[cycle.size()] * kCourseFraction, course) +
                          kStartWeight * (dy * dy + dx * dx);
      if (j == 0 || score < bestScore) {
        literal = static_cast<int>(j);
        bestScore = score;
      }
    }
    EXPECT_EQ(findStartIndex(cycle, start, course), literal) << "trial " << trial;
  }
}

TEST(RefineTraceStart, ALongCycleSearchedInBothDirectionsAtOnceStartsWhereTheSearchesSay) {
  // 12,000 strokes of an ellipse: both directions are searched on threads of their own.
  std::vector<ContourSegment> cycle;
  const int n = 12000;
  for (int i = 0; i < n; ++i) {
    const float a0 = 6.2831853f * static_cast<float>(i) / n, a1 = 6.2831853f * static_cast<float>(i + 1) / n;
    cycle.push_back(stroke(500 + 300 * std::cos(a0), 400 + 170 * std::sin(a0), 500 + 300 * std::cos(a1),
                           400 + 170 * std::sin(a1)));
  }
  const std::vector<ContourSegment> result = refineTraceStart(cycle);
  // The anchors of the cycle's box, and the better of the two directions' best starts.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const ContourSegment& s : cycle) {
    minX = std::min({minX, s.x0, s.x1});
    maxX = std::max({maxX, s.x0, s.x1});
    minY = std::min({minY, s.y0, s.y1});
    maxY = std::max({maxY, s.y0, s.y1});
  }
  const PathPoint A{minX + 0.65f * (maxX - minX), minY + 0.63f * (maxY - minY)};
  const PathPoint B{minX + 0.07f * (maxX - minX), minY + 0.31f * (maxY - minY)};
  const std::vector<ContourSegment> forward = rotateStrokes(cycle, findStartIndex(cycle, A, B));
  std::vector<ContourSegment> reverse(cycle.rbegin(), cycle.rend());
  for (ContourSegment& s : reverse) {
    std::swap(s.x0, s.x1);
    std::swap(s.y0, s.y1);
  }
  reverse = rotateStrokes(reverse, findStartIndex(reverse, A, B));
  const bool reversed = courseDistance(forward, kCourseFraction, B) > courseDistance(reverse, kCourseFraction, B);
  expectStrokes(result, reversed ? reverse : forward);
}

TEST(RefineTraceStart, DropsBlanksAndMakesOnePath) {
  // Three contours (a square split in three) joined by two blank jumps, plus a zero-length
  // stroke; the 0.001 px stroke is kept although it will not be drawn.
  const std::vector<ContourSegment> in{stroke(0, 0, 100, 0, 2),     jump(100, 0, 100, 0),
                                       stroke(100, 0, 100, 100, 5), stroke(100, 100, 100, 100, 5),
                                       jump(100, 100, 100, 100),    stroke(100, 100, 0, 100, 1),
                                       stroke(0, 100, 0, 0, 1),     stroke(0, 0, 0.001f, 0, 1)};
  const std::vector<ContourSegment> out = refineTraceStart(in);
  ASSERT_EQ(out.size(), 5u);
  for (const ContourSegment& s : out) {
    EXPECT_EQ(s.pathIndex, 0);
    EXPECT_GE(s.length, 0.001f);
  }
}

TEST(RefineTraceStart, DegenerateTracesAreReturnedUnchanged) {
  const std::vector<ContourSegment> three{stroke(0, 0, 50, 0, 1), jump(50, 0, 50, 50),
                                          stroke(50, 50, 50, 80, 2), stroke(50, 80, 0, 80, 2)};
  const std::vector<ContourSegment> flat{stroke(0, 5, 10, 5), stroke(10, 5, 30, 5),
                                         stroke(30, 5, 20, 5), stroke(20, 5, 0, 5)};
  const std::vector<ContourSegment> vertical{stroke(5, 0, 5, 10), stroke(5, 10, 5, 30),
                                             stroke(5, 30, 5, 20), stroke(5, 20, 5, 0)};
  for (const auto* in : {&three, &flat, &vertical}) expectStrokes(refineTraceStart(*in), *in);
  EXPECT_TRUE(refineTraceStart({}).empty());
}

TEST(RefineTraceStart, EqualCourseDistancesKeepTheForwardDirection) {
  // Out along a V and back: the reversed cycle is the same geometry, so both candidates start
  // at the same place and meet the course anchor at exactly the same distance. Only the
  // records differ, told apart by their drawIndex, which travels unchanged.
  std::vector<ContourSegment> there{stroke(0, 0, 50, 100), stroke(50, 100, 100, 0),
                                    stroke(100, 0, 50, 100), stroke(50, 100, 0, 0)};
  for (int i = 0; i < 4; ++i) there[static_cast<size_t>(i)].drawIndex = 10 + i;
  const int start = findStartIndex(there, kStartAnchor, kCourseAnchor);
  std::vector<int32_t> expected;
  for (int i = 0; i < 4; ++i) expected.push_back(10 + (start + i) % 4);
  std::vector<int32_t> got;
  for (const ContourSegment& s : refineTraceStart(there)) got.push_back(s.drawIndex);
  EXPECT_EQ(got, expected);
}

TEST(StartRefinementHelpers, GuardEmptyAndOutOfRangeInput) {
  const PathPoint B{0, 0};
  EXPECT_EQ(findStartIndex({}, B, B), 0);
  const std::vector<ContourSegment> still{stroke(1, 1, 1, 1), stroke(1, 1, 1, 1)};
  EXPECT_EQ(findStartIndex(still, {9, 9}, B), 0);  // no length
  EXPECT_EQ(courseDistance({}, 0.5f, B), 1e30f);
  EXPECT_EQ(courseDistance(still, 0.5f, B), 1e30f);

  const std::vector<float> cum{0,   100, 200, 300, 400,
                               500, 600, 700, 800};  // two laps of the square
  EXPECT_EQ(pointAfterLength(kSquare, cum, -1, 10, B), 1e30f);
  EXPECT_EQ(pointAfterLength(kSquare, cum, 4, 10, B), 1e30f);
  EXPECT_EQ(pointAfterLength(kSquare, {0, 100}, 1, 10, B), 1e30f);  // table too short
  EXPECT_EQ(pointAfterLength({}, cum, 0, 10, B), 1e30f);
  // From the start of stroke 3, (0, 100): 0 further is that start, 150 further is (50, 0),
  // 1000 further stops at the end of the lap's last stroke, back at (0, 100).
  EXPECT_FLOAT_EQ(pointAfterLength(kSquare, cum, 3, 0, B), 10000.0f);
  EXPECT_FLOAT_EQ(pointAfterLength(kSquare, cum, 3, 150, B), 2500.0f);
  EXPECT_FLOAT_EQ(pointAfterLength(kSquare, cum, 3, 1000, {100, 0}), 20000.0f);

  // Past the total the walk stops on the last stroke, clamped to its end.
  EXPECT_FLOAT_EQ(courseDistance(kSquare, 2.0f, B), 0.0f);

  const std::vector<ContourSegment> rotated = rotateStrokes(kSquare, 99);
  expectStrokes(rotated, {kSquare[3], kSquare[0], kSquare[1], kSquare[2]});
  expectStrokes(rotateStrokes(kSquare, -2), kSquare);
  EXPECT_TRUE(rotateStrokes({}, 3).empty());
}

}  // namespace
}  // namespace phosmira
