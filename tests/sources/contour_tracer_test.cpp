#include "sources/contour_tracer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "picture_fixtures.h"
#include "sources/edge_map.h"

namespace phosmira {
namespace {

using ::testing::ElementsAre;

MATCHER_P2(IsPoint, x, y, "") { return arg.x == x && arg.y == y; }

struct MaskRaster {
  int32_t w, h;
  std::vector<uint8_t> mask;
  std::vector<float> strength;
  MaskRaster(int32_t width, int32_t height)
      : w(width), h(height), mask(static_cast<std::size_t>(width) * height, 0),
        strength(static_cast<std::size_t>(width) * height, 0.0f) {}
  void mark(int32_t x, int32_t y, float s = 1.0f) {
    mask[y * w + x] = 1;
    strength[y * w + x] = s;
  }
  PolylineSet trace() const { return traceContours(mask, strength, w, h); }
};

float pathLength(const Polyline& line) {
  float length = 0.0f;
  for (std::size_t i = 1; i < line.size(); ++i) {
    length += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  }
  return length;
}

bool isClosed(const Polyline& line) {
  return line.size() > 2 && testing::samePoint(line.front(), line.back());
}

TEST(ContourTracer, SinglePixelIsOneClosedDiamondOnItsNeighbours) {
  MaskRaster r(11, 11);
  r.mark(5, 5);
  const std::vector<EdgeSegment> segments = extractEdgeSegments(r.mask, r.strength, r.w, r.h);
  ASSERT_EQ(segments.size(), 4u);
  const float expected[4][4] = {{4, 5, 5, 4}, {5, 4, 6, 5}, {4, 5, 5, 6}, {6, 5, 5, 6}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_THAT(segments[i].start, IsPoint(expected[i][0], expected[i][1])) << i;
    EXPECT_THAT(segments[i].end, IsPoint(expected[i][2], expected[i][3])) << i;
  }
  const PolylineSet paths = r.trace();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_THAT(paths[0], ElementsAre(IsPoint(4, 5), IsPoint(5, 4), IsPoint(6, 5), IsPoint(5, 6),
                                    IsPoint(4, 5)));
}

TEST(ContourTracer, CrossingsFollowTheStrengths) {
  // Only the top-left pixel of a 2 x 2 raster is marked (case 8: top -> left). The top crossing
  // lies between TL and TR at s(TL) / (s(TL) + s(TR)), the midpoint when the sum is tiny.
  struct Case {
    float topLeft, topRight, expectedX;
  };
  for (const Case& c : {Case{1.0f, 0.0f, 1.0f}, Case{0.5f, 0.5f, 0.5f}, Case{0.0f, 0.0f, 0.5f},
                        Case{0.75f, 0.25f, 0.75f}, Case{4e-5f, 4e-5f, 0.5f},
                        Case{1.0f, -0.9f, 1.0f}, Case{std::nanf(""), 0.5f, 0.5f}}) {
    MaskRaster r(2, 2);
    r.mark(0, 0, c.topLeft);
    r.strength[1] = c.topRight;
    const PolylineSet paths = r.trace();
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].size(), 2u);
    EXPECT_FLOAT_EQ(paths[0][0].x, c.expectedX) << c.topLeft << " " << c.topRight;
    EXPECT_EQ(paths[0][0].y, 0.0f);
  }
}

// Polylines that have a length; crossings that coincide on an unmarked pixel of strength 0 also
// leave zero-length ones.
std::vector<Polyline> withLength(const PolylineSet& paths) {
  std::vector<Polyline> kept;
  for (const Polyline& line : paths) {
    if (pathLength(line) > 0.0f) {
      kept.push_back(line);
    }
  }
  return kept;
}

TEST(ContourTracer, CornerTouchingRegionsAreOutlinedTogether) {
  // (4, 4) and (5, 5) meet only at a corner, their cell is a saddle (case 10); (5, 4) and (4, 5)
  // give the mirrored saddle (case 5).
  for (auto [a, b] : {std::pair{std::pair{4, 4}, std::pair{5, 5}},
                      std::pair{std::pair{5, 4}, std::pair{4, 5}}}) {
    MaskRaster r(10, 10);
    r.mark(a.first, a.second);
    r.mark(b.first, b.second);
    const std::vector<Polyline> outlines = withLength(r.trace());
    ASSERT_EQ(outlines.size(), 1u) << a.first << "," << a.second;
    EXPECT_TRUE(isClosed(outlines[0]));
    // Around both pixels: their two diamonds share the two saddle corners.
    std::vector<std::pair<float, float>> distinct;
    for (const PathPoint& p : outlines[0]) {
      distinct.emplace_back(p.x, p.y);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), 6u);
  }
}

TEST(ContourTracer, NothingToOutline) {
  MaskRaster full(6, 5);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      full.mark(x, y);
    }
  }
  EXPECT_TRUE(full.trace().empty());
  EXPECT_TRUE(MaskRaster(6, 5).trace().empty());
  MaskRaster line(1, 5);
  line.mark(0, 2);
  EXPECT_TRUE(line.trace().empty());
  EXPECT_TRUE(traceContours({1, 1, 1}, {1, 1, 1}, 4, 4).empty());  // lists shorter than w x h
}

TEST(ContourTracer, FilledDiscGivesTwoClosedRimsOfItsEdgeBand) {
  // The Sobel band of a disc's rim is a few pixels wide; its outer and inner boundaries come out
  // as one closed contour each. Everything else traced has no length (corner segments whose two
  // crossings coincide on an unmarked pixel).
  const float cx = 30.2f, cy = 24.7f, radius = 15.0f;
  const testing::Raster picture = testing::disc(60, 50, cx, cy, radius);
  std::vector<uint8_t> mask;
  std::vector<float> strength;
  computeEdgeMap(picture.pixels, mask, strength, picture.w, picture.h, 0.15f);
  const PolylineSet paths = traceContours(mask, strength, picture.w, picture.h);
  const std::vector<Polyline> rims = withLength(paths);
  ASSERT_EQ(rims.size(), 2u);
  int outside = 0;
  for (const Polyline& rim : rims) {
    EXPECT_TRUE(isClosed(rim));
    // Contour points are in pixel units (pixel (u, v) at (u, v)); the disc used pixel centres.
    float nearest = 1e9f, farthest = 0.0f;
    for (const PathPoint& p : rim) {
      const float d = std::hypot(p.x + 0.5f - cx, p.y + 0.5f - cy);
      nearest = std::min(nearest, d);
      farthest = std::max(farthest, d);
    }
    EXPECT_GT(nearest, radius - 2.5f);
    EXPECT_LT(farthest, radius + 2.5f);
    EXPECT_TRUE(nearest > radius || farthest < radius) << "a rim crosses the disc's edge";
    outside += nearest > radius ? 1 : 0;
  }
  EXPECT_EQ(outside, 1);
}

TEST(ContourTracer, EveryClosedOutlineUsesEachSegmentOnce) {
  // Blobs and lines: the segment count equals the strokes of all polylines.
  MaskRaster r(40, 30);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const bool blob = (x - 12) * (x - 12) + (y - 10) * (y - 10) < 30;
      const bool bar = y == 20 && x > 5 && x < 35;
      const bool dots = (x * 7 + y * 13) % 11 == 0 && x > 25;
      if (blob || bar || dots) {
        r.mark(x, y, 0.2f + 0.8f * static_cast<float>((x * 31 + y * 17) % 10) / 10.0f);
      }
    }
  }
  const std::size_t segments = extractEdgeSegments(r.mask, r.strength, r.w, r.h).size();
  std::size_t strokes = 0;
  for (const Polyline& line : r.trace()) {
    ASSERT_GE(line.size(), 2u);
    strokes += line.size() - 1;
  }
  EXPECT_EQ(strokes, segments);
}

TEST(ContourTracer, EndpointKeysMergeOnlyWithinAHundredth) {
  EXPECT_EQ(endpointKey(1.0f, 2.0f), endpointKey(1.004f, 1.996f));
  EXPECT_NE(endpointKey(1.0f, 2.0f), endpointKey(1.006f, 2.0f));
  EXPECT_NE(endpointKey(1.0f, 2.0f), endpointKey(2.0f, 1.0f));
  EXPECT_EQ(endpointKey(0.0f, 0.0f), 0);
  // Defined for anything, even points no tracer produces.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(endpointKey(std::nanf(""), 0.0f), endpointKey(0.0f, 0.0f));
  EXPECT_NE(endpointKey(inf, 0.0f), endpointKey(-inf, 0.0f));
}

}  // namespace
}  // namespace phosmira
