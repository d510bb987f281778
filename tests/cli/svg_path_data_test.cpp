#include "cli/svg_path_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace phosmira::cli {
namespace {

using testhost::MaskPath;

struct V {
  double x, y, inX = 0, inY = 0, outX = 0, outY = 0;
};
struct Sub {
  bool closed;
  std::vector<V> vertices;
};

void expectSubpaths(const std::string& d, const std::vector<Sub>& expected) {
  SCOPED_TRACE(d);
  const PathData data = parsePathData(d);
  ASSERT_EQ(data.error, "");
  ASSERT_EQ(data.subpaths.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    const MaskPath& got = data.subpaths[s];
    EXPECT_EQ(got.closed, expected[s].closed) << "subpath " << s;
    ASSERT_EQ(got.vertices.size(), expected[s].vertices.size()) << "subpath " << s;
    for (std::size_t i = 0; i < got.vertices.size(); ++i) {
      const AEGP_MaskVertex& g = got.vertices[i];
      const V& e = expected[s].vertices[i];
      SCOPED_TRACE(testing::Message() << "subpath " << s << " vertex " << i);
      EXPECT_NEAR(g.x, e.x, 1e-9);
      EXPECT_NEAR(g.y, e.y, 1e-9);
      EXPECT_NEAR(g.tan_in_x, e.inX, 1e-9);
      EXPECT_NEAR(g.tan_in_y, e.inY, 1e-9);
      EXPECT_NEAR(g.tan_out_x, e.outX, 1e-9);
      EXPECT_NEAR(g.tan_out_y, e.outY, 1e-9);
    }
  }
}

TEST(ParsePathData, LinesAbsoluteRelativeAndImplicit) {
  const Sub square{true, {{10, 20}, {30, 40}, {50, 40}, {50, 60}}};
  expectSubpaths("M10 20 L30 40 H50 V60 Z", {square});
  expectSubpaths("m10,20 l20,20 h20 v20 z", {square});
  expectSubpaths("M10 20 30 40 50 40 50 60z", {square});
  // Numbers run together as the grammar allows.
  expectSubpaths("M.5.5L-1e1,2e-1", {{false, {{0.5, 0.5}, {-10, 0.2}}}});
  // Implicit pairs after a relative moveto are relative lines.
  expectSubpaths("m1 1 2 0 0 2", {{false, {{1, 1}, {3, 1}, {3, 3}}}});
}

TEST(ParsePathData, CurvesBecomeTangentsRelativeToTheirVertices) {
  expectSubpaths("M0 0 C10 0 20 10 20 20", {{false, {{0, 0, 0, 0, 10, 0}, {20, 20, 0, -10}}}});
  // The smooth cubic reflects the previous second control point (10, 10) about (10, 0).
  expectSubpaths("M0 0 C0 10 10 10 10 0 S20 -10 20 0",
                 {{false, {{0, 0, 0, 0, 0, 10}, {10, 0, 0, 10, 0, -10}, {20, 0, 0, -10}}}});
  // Without a cubic before it, the first control point is the current point.
  expectSubpaths("M0 0 L5 0 s5 5 5 0", {{false, {{0, 0}, {5, 0}, {10, 0, 0, 5}}}});
  // A quadratic through (15, 30) is the cubic with controls (10, 20) and (20, 20); the smooth
  // one reflects its control to (45, -30).
  expectSubpaths("M0 0 Q15 30 30 0 T60 0",
                 {{false, {{0, 0, 0, 0, 10, 20}, {30, 0, -10, 20, 10, -20}, {60, 0, -10, -20}}}});
}

TEST(ParsePathData, SubpathsAndClosepath) {
  // A final vertex on the start merges into it, handing over its incoming tangent.
  expectSubpaths("M0 0 L10 0 L10 10 L0 0 Z", {{true, {{0, 0}, {10, 0}, {10, 10}}}});
  expectSubpaths("M0 0 L10 0 C10 10 0 10 0 0 Z",
                 {{true, {{0, 0, 0, 10}, {10, 0, 0, 0, 0, 10}}}});
  // Drawing on after closepath starts at the closed subpath's start; a lone moveto is dropped.
  expectSubpaths("M0 0 L10 0 Z l0 10 M5 5 M7 7 h1",
                 {{true, {{0, 0}, {10, 0}}}, {false, {{0, 0}, {0, 10}}}, {false, {{7, 7}, {8, 7}}}});
  expectSubpaths("", {});
  expectSubpaths("M3 3 z", {});
}

// The distance of every point of the path's cubics from (cx, cy), scaled per axis.
void expectOnEllipse(const MaskPath& path, double cx, double cy, double rx, double ry) {
  ASSERT_GE(path.vertices.size(), 2u);
  for (std::size_t i = 0; i + 1 < path.vertices.size(); ++i) {
    const AEGP_MaskVertex& a = path.vertices[i];
    const AEGP_MaskVertex& b = path.vertices[i + 1];
    for (int k = 0; k <= 8; ++k) {
      const double t = k / 8.0;
      const double u = 1 - t;
      const double x = u * u * u * a.x + 3 * u * u * t * (a.x + a.tan_out_x) +
                       3 * u * t * t * (b.x + b.tan_in_x) + t * t * t * b.x;
      const double y = u * u * u * a.y + 3 * u * u * t * (a.y + a.tan_out_y) +
                       3 * u * t * t * (b.y + b.tan_in_y) + t * t * t * b.y;
      const double r = std::hypot((x - cx) / rx, (y - cy) / ry);
      EXPECT_NEAR(r, 1.0, 5e-4) << "segment " << i << " t " << t;
    }
  }
}

TEST(ParsePathData, ArcsBecomeCubicsOfAtMostAQuarterTurn) {
  struct Case {
    const char* d;
    std::size_t vertices;
    double midX, midY;  // where the middle vertex lies
    double cx, cy, rx, ry;
  };
  for (const Case& c : {
           // Sweep 1 turns clockwise on screen: over the top.
           Case{"M0 0 A50 50 0 0 1 100 0", 3, 50, -50, 50, 0, 50, 50},
           // Radii too small are scaled up to reach; sweep 0 passes below.
           Case{"M0 0 A10 10 0 0 0 100 0", 3, 50, 50, 50, 0, 50, 50},
           Case{"M0 0 a100 50 0 0 1 200 0", 3, 100, -50, 100, 0, 100, 50},
           // Large arc of three quarters of a circle centred at (0, 0) through (0, 10).
           Case{"M10 0 A10 10 0 1 1 0 -10", 4, -10, 0, 0, 0, 10, 10},
       }) {
    SCOPED_TRACE(c.d);
    const PathData data = parsePathData(c.d);
    ASSERT_EQ(data.error, "");
    ASSERT_EQ(data.subpaths.size(), 1u);
    const MaskPath& p = data.subpaths[0];
    ASSERT_EQ(p.vertices.size(), c.vertices);
    EXPECT_NEAR(p.vertices[c.vertices / 2].x, c.midX, 1e-9);
    EXPECT_NEAR(p.vertices[c.vertices / 2].y, c.midY, 1e-9);
    expectOnEllipse(p, c.cx, c.cy, c.rx, c.ry);
  }
  // A zero radius draws a line; an arc to its own start draws nothing.
  expectSubpaths("M0 0 A0 5 0 0 1 10 0", {{false, {{0, 0}, {10, 0}}}});
  expectSubpaths("M0 0 L1 0 A5 5 0 0 1 1 0", {{false, {{0, 0}, {1, 0}}}});
}

TEST(ParsePathData, BadDataNamesWhereItStops) {
  struct Case {
    const char* d;
    const char* error;
  };
  for (const Case& c : {
           Case{"L10 10", "bad path data at character 1: path data must begin with a moveto"},
           Case{"10 10", "bad path data at character 1: path data must begin with a moveto"},
           Case{"M10", "bad path data at character 4: expected a number"},
           Case{"M0 0 X1", "bad path data at character 6: unknown command 'X'"},
           Case{"M0 0 Z 5", "bad path data at character 8: a number after closepath"},
           Case{"M0 0 A1 1 0 2 0 5 5", "bad path data at character 13: expected an arc flag (0 or 1)"},
           Case{"M1e999 0", "bad path data at character 2: expected a number"},
           Case{"M0 0 L1,,2", "bad path data at character 9: expected a number"},
       }) {
    SCOPED_TRACE(c.d);
    const PathData data = parsePathData(c.d);
    EXPECT_EQ(data.error, c.error);
    EXPECT_TRUE(data.subpaths.empty());
  }
}

TEST(BasicShapes, RectanglesAndEllipses) {
  const MaskPath plain = rectPath(1, 2, 10, 20, 0, 0);
  ASSERT_EQ(plain.vertices.size(), 4u);
  EXPECT_TRUE(plain.closed);
  EXPECT_EQ(plain.vertices[2].x, 11);
  EXPECT_EQ(plain.vertices[2].y, 22);

  // Corner radii larger than half the side are clamped; the corners are quarter ellipses.
  MaskPath rounded = rectPath(0, 0, 10, 20, 8, 3);
  ASSERT_EQ(rounded.vertices.size(), 8u);
  EXPECT_EQ(rounded.vertices[0].x, 5);
  EXPECT_EQ(rounded.vertices[1].x, 5);
  MaskPath corner;
  corner.vertices = {rounded.vertices[1], rounded.vertices[2]};
  expectOnEllipse(corner, 5, 3, 5, 3);

  MaskPath ellipse = ellipsePath(5, 6, 4, 2);
  ASSERT_EQ(ellipse.vertices.size(), 4u);
  EXPECT_EQ(ellipse.vertices[1].y, 8);  // clockwise on screen: right, bottom, left, top
  ellipse.vertices.push_back(ellipse.vertices.front());
  expectOnEllipse(ellipse, 5, 6, 4, 2);
}

}  // namespace
}  // namespace phosmira::cli
