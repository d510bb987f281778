#include "assembly/segment_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace phosmira {
namespace {

struct Stroke {
  float x0, y0, x1, y1;
  int32_t pathIndex;
};

// Compares the stroke geometry and path indices of a built list with an expected one.
void expectStrokes(const std::vector<ContourSegment>& got, const std::vector<Stroke>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i].x0, want[i].x0) << "stroke " << i;
    EXPECT_FLOAT_EQ(got[i].y0, want[i].y0) << "stroke " << i;
    EXPECT_FLOAT_EQ(got[i].x1, want[i].x1) << "stroke " << i;
    EXPECT_FLOAT_EQ(got[i].y1, want[i].y1) << "stroke " << i;
    EXPECT_EQ(got[i].pathIndex, want[i].pathIndex) << "stroke " << i;
    EXPECT_EQ(got[i].drawIndex, -1) << "stroke " << i;
    if (want[i].pathIndex < 0) {
      EXPECT_EQ(got[i].length, 0.0f) << "stroke " << i;
    } else {
      EXPECT_FLOAT_EQ(got[i].length, std::hypot(want[i].x1 - want[i].x0, want[i].y1 - want[i].y0))
          << "stroke " << i;
    }
  }
}

TEST(BuildContourSegments, EmptyOrPointOnlyInputGivesNoStrokes) {
  EXPECT_TRUE(buildContourSegments({}, true).empty());
  EXPECT_TRUE(buildContourSegments({{}, {{1, 2}}, {{3, 4}}}, false).empty());
}

TEST(BuildContourSegments, SingleOpenPolylineHasNoJump) {
  const PolylineSet paths{{}, {{0, 0}, {3, 4}, {3, 8}}, {{9, 9}}};
  expectStrokes(buildContourSegments(paths, false), {{0, 0, 3, 4, 1}, {3, 4, 3, 8, 1}});
}

TEST(BuildContourSegments, LongestFirstThenNearestEndWithReverseEntry) {
  // Polyline 1 is the longest and ends at (100, 0). Polyline 0's last point is nearer to that
  // than its first, so it runs backwards; polyline 2 is then entered at its nearer first point.
  const PolylineSet paths{
      {{100, 50}, {100, 10}},
      {{0, 0}, {100, 0}},
      {{90, 60}, {60, 60}},
  };
  expectStrokes(buildContourSegments(paths, false), {
                                                        {0, 0, 100, 0, 1},
                                                        {100, 0, 100, 10, -1},
                                                        {100, 10, 100, 50, 0},
                                                        {100, 50, 90, 60, -1},
                                                        {90, 60, 60, 60, 2},
                                                    });
}

TEST(BuildContourSegments, ClosedPolylineIsEnteredAtItsNearestPoint) {
  // 20 points on a circle of radius 10 whose ends are 1 px apart; the long lead-in line ends
  // just outside point 5, so the loop runs 5->6 ... 19->0 ... 3->4 and never draws 4->5.
  Polyline loop;
  const double gap = 2.0 * std::asin(0.05);
  for (int j = 0; j < 20; ++j) {
    const double a = j * (2.0 * M_PI - gap) / 19.0;
    loop.push_back(
        {static_cast<float>(10.0 * std::cos(a)), static_cast<float>(10.0 * std::sin(a))});
  }
  const PathPoint p5 = loop[5];
  const PathPoint near5{p5.x * 1.05f, p5.y * 1.05f};
  const PolylineSet paths{loop, {{near5.x - 200.0f, near5.y}, near5}};
  const std::vector<ContourSegment> segs = buildContourSegments(paths, false);

  std::vector<Stroke> want{{near5.x - 200.0f, near5.y, near5.x, near5.y, 1},
                           {near5.x, near5.y, p5.x, p5.y, -1}};
  for (int s = 0; s < 19; ++s) {
    const PathPoint& a = loop[(5 + s) % 20];
    const PathPoint& b = loop[(6 + s) % 20];
    want.push_back({a.x, a.y, b.x, b.y, 0});
  }
  expectStrokes(segs, want);
  EXPECT_FLOAT_EQ(segs.back().x1, loop[4].x);
}

TEST(BuildContourSegments, TiesGoToTheLowerPolylineThenTheLowerPoint) {
  // From (0, 0), polylines 0 and 1 start at the same distance; 0 wins. Then, from (0, 10),
  // points 1 and 2 of the closed polyline 3 are equally near; point 1 wins.
  const PolylineSet paths{
      {{0, 5}, {0, 10}},
      {{0, -5}, {0, -10}},
      {{-300, 0}, {0, 0}},
      {{20, 10}, {10, 15}, {10, 5}, {20, 10.5f}},
  };
  expectStrokes(buildContourSegments(paths, false), {
                                                        {-300, 0, 0, 0, 2},
                                                        {0, 0, 0, 5, -1},
                                                        {0, 5, 0, 10, 0},
                                                        {0, 10, 10, 15, -1},
                                                        {10, 15, 10, 5, 3},
                                                        {10, 5, 20, 10.5f, 3},
                                                        {20, 10.5f, 20, 10, 3},
                                                        {20, 10, 0, -5, -1},
                                                        {0, -5, 0, -10, 1},
                                                    });
}

TEST(BuildContourSegments, BlanksOnlyStrokesFarLongerThanTheRest) {
  // 99 strokes of 2 px and one of 60: mean 2.58, limit 50.
  Polyline spiky{{0, 0}};
  for (int i = 0; i < 99; ++i) spiky.push_back({spiky.back().x + 2.0f, 0});
  spiky.push_back({spiky.back().x, 60});
  const std::vector<ContourSegment> blanked = buildContourSegments({spiky}, true);
  ASSERT_EQ(blanked.size(), 100u);
  EXPECT_EQ(blanked[99].pathIndex, -1);
  EXPECT_EQ(blanked[99].length, 0.0f);
  EXPECT_EQ(blanked[98].pathIndex, 0);
  EXPECT_EQ(buildContourSegments({spiky}, false)[99].pathIndex, 0);

  // A 40 px stroke among strokes averaging 10 px: limit max(50, 80) = 80, stays drawn.
  const Polyline mild{{0, 0}, {40, 0}, {45, 0}, {50, 0}, {55, 0}, {60, 0}, {65, 0}, {70, 0}};
  for (const ContourSegment& s : buildContourSegments({mild}, true)) EXPECT_EQ(s.pathIndex, 0);
}

TEST(FinaliseSegments, NumbersDrawnStrokesAcrossJumps) {
  const PolylineSet paths{{{0, 0}, {10, 0}, {20, 0}}, {{20, 5}, {25, 5}, {25, 5}, {25, 5.0005f}}};
  std::vector<ContourSegment> segs = buildContourSegments(paths, false);
  finaliseSegments(segs);
  // 0->10, 10->20, jump, 20->25, a zero-length stroke and a 0.0005 px stroke.
  std::vector<int32_t> indices;
  for (const ContourSegment& s : segs) indices.push_back(s.drawIndex);
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, -1, 2, -1, -1}));

  std::vector<ContourSegment> flat = buildContourSegments({{{3, 3}, {3, 3}, {3, 3}}}, true);
  ASSERT_EQ(flat.size(), 2u);
  finaliseSegments(flat);
  for (const ContourSegment& s : flat) EXPECT_EQ(s.drawIndex, -1);
}

}  // namespace
}  // namespace phosmira
