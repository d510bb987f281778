#include "cli/svg_anchors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli/svg_path_data.h"

namespace phosmira::cli {
namespace {

using testhost::MaskPath;

// Point of the cubic from vertex i to the next at parameter t.
A_FloatPoint pointOn(const MaskPath& p, std::size_t i, double t) {
  const AEGP_MaskVertex& a = p.vertices[i];
  const AEGP_MaskVertex& b = p.vertices[(i + 1) % p.vertices.size()];
  const double u = 1.0 - t;
  auto mix = [&](double p0, double p1, double p2, double p3) {
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
  };
  return {mix(a.x, a.x + a.tan_out_x, b.x + b.tan_in_x, b.x), mix(a.y, a.y + a.tan_out_y, b.y + b.tan_in_y, b.y)};
}

TEST(AnchorsAlongPaths, CurvesKeepTheirShapeWithAnchorsAtEvenArcLength) {
  struct Case {
    const char* what;
    GroupMatrix toPixels;
    double radius;  // in pixels
  };
  for (const Case& c : {Case{"at 100 %", GroupMatrix{}, 50.0}, Case{"scaled by 4", GroupMatrix{4, 0, 0, 4, 7, 9}, 200.0},
                        Case{"rotated", GroupMatrix{0, 1, -1, 0, 0, 0}, 50.0}}) {
    SCOPED_TRACE(c.what);
    MaskPath circle = ellipsePath(0, 0, 50, 50);  // four Bezier segments
    addAnchorsAlongPath(circle, c.toPixels);
    const std::size_t n = circle.vertices.size();
    // The circumference in pieces of at most kAnchorSpacing pixels.
    EXPECT_EQ(n, 4 * static_cast<std::size_t>(std::ceil(c.radius * M_PI / 2 / kAnchorSpacing)));
    EXPECT_TRUE(circle.closed);
    for (std::size_t i = 0; i < n; ++i) {
      // Every anchor and every piece's middle lie on the circle (as closely as four cubics
      // follow one: 2.8e-4 of the radius), and neighbours are evenly apart.
      for (const double t : {0.0, 0.5}) {
        const A_FloatPoint p = pointOn(circle, i, t);
        ASSERT_NEAR(std::hypot(p.x, p.y), 50.0, 0.014) << i;
      }
      const AEGP_MaskVertex& a = circle.vertices[i];
      const AEGP_MaskVertex& b = circle.vertices[(i + 1) % n];
      const double step = std::hypot(b.x - a.x, b.y - a.y) * c.radius / 50.0;
      ASSERT_NEAR(step, 2 * M_PI * c.radius / n, 0.02 * kAnchorSpacing) << i;
    }
  }
}

TEST(AnchorsAlongPaths, LinesGetEvenStraightPiecesAndShortOrBadSegmentsStayWhole) {
  MaskPath line = testhost::polygonPath({{0, 0}, {30, 0}, {31, 0}}, false);
  addAnchorsAlongPath(line, GroupMatrix{});
  ASSERT_EQ(line.vertices.size(), 12u);  // 30 px in ten pieces, then the 1 px step whole
  for (std::size_t i = 0; i < line.vertices.size(); ++i) {
    const AEGP_MaskVertex& v = line.vertices[i];
    EXPECT_DOUBLE_EQ(v.x, i <= 10 ? 3.0 * i : 31.0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.tan_in_x, 0);
    EXPECT_EQ(v.tan_out_x, 0);
  }
  EXPECT_FALSE(line.closed);

  MaskPath far = testhost::polygonPath({{0, 0}, {1e300, 0}}, false);
  addAnchorsAlongPath(far, GroupMatrix{1e10, 0, 0, 1, 0, 0});  // infinite in pixels
  EXPECT_EQ(far.vertices.size(), 2u);
  MaskPath huge = testhost::polygonPath({{0, 0}, {1e9, 0}}, false);
  addAnchorsAlongPath(huge, GroupMatrix{});
  EXPECT_EQ(huge.vertices.size(), static_cast<std::size_t>(kMaxPiecesPerSegment) + 1);
}

}  // namespace
}  // namespace phosmira::cli
