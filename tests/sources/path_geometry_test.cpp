#include "sources/path_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace phosmira {
namespace {

AEGP_MaskVertex vertex(double x, double y, double inX = 0, double inY = 0, double outX = 0,
                       double outY = 0) {
  return AEGP_MaskVertex{x, y, inX, inY, outX, outY};
}

PathPoint apply(const GroupMatrix& m, double x, double y) {
  PathTransform t;
  t.groupMatrix = m;
  return transformPathPoint(t, x, y);
}

A_Matrix4 identity() {
  A_Matrix4 m{};
  for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
  return m;
}

TEST(BezierSegmentSteps, OnePiecePerEightUnitsBetweenTwoAndNinetySix) {
  struct Case {
    float length;
    int steps;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{0.0f, 2}, Case{4.0f, 2}, Case{16.0f, 2}, Case{16.5f, 3},
                        Case{50.0f, 7}, Case{100.0f, 13}, Case{767.0f, 96}, Case{10000.0f, 96},
                        Case{inf, 96}, Case{std::nanf(""), 2}, Case{-5.0f, 2}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(bezierSegmentSteps(c.length), c.steps);
  }
}

TEST(FlattenBezierSegment, CutsByControlPolygonLengthInThePathsOwnUnits) {
  struct Case {
    AEGP_MaskVertex from, to;
    std::size_t pieces;
  };
  for (const Case& c : {
           Case{vertex(0, 0), vertex(4, 0), 2},
           Case{vertex(0, 0), vertex(10000, 0), 96},
           // A chord of 10 under a control polygon of 40 + 10 + 40 = 90.
           Case{vertex(0, 0, 0, 0, 0, -40), vertex(10, 0, 0, -40), 12},
       }) {
    Polyline line;
    // A large group scale does not change the count: the length is measured before transforms.
    PathTransform state;
    state.groupMatrix.a = state.groupMatrix.d = 50.0;
    flattenBezierSegment(line, c.from, c.to, state);
    EXPECT_EQ(line.size(), c.pieces + 1);
    EXPECT_FLOAT_EQ(line.front().x, static_cast<float>(c.from.x * 50.0));
    EXPECT_FLOAT_EQ(line.back().x, static_cast<float>(c.to.x * 50.0));
    // Appended to a polyline that already holds points, the start is not repeated.
    flattenBezierSegment(line, c.from, c.to, state);
    EXPECT_EQ(line.size(), 2 * c.pieces + 1);
  }
}

TEST(FlattenBezierSegment, FollowsTheCubicThroughItsTangents) {
  // From (0, 0) leaving upwards (tangent (0, -30)) to (60, 0) arriving from above (tangent
  // (0, -30)): control polygon 30 + 60 + 30 = 120, 15 pieces, symmetric about x = 30.
  Polyline line;
  flattenBezierSegment(line, vertex(0, 0, 0, 0, 0, -30), vertex(60, 0, 0, -30), PathTransform{});
  ASSERT_EQ(line.size(), 16u);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const double t = static_cast<double>(i) / 15.0;
    const double u = 1.0 - t;
    const double x = 3 * u * t * t * 60 + t * t * t * 60;
    const double y = 3 * u * u * t * -30 + 3 * u * t * t * -30;
    EXPECT_NEAR(line[i].x, x, 1e-4) << i;
    EXPECT_NEAR(line[i].y, y, 1e-4) << i;
  }
  // The top of the arch: y = -22.5 at t = 0.5, between pieces 7 and 8.
  EXPECT_LT(line[7].y, -22.0f);
  EXPECT_GT(line[7].y, -22.5f);
}

TEST(TransformPathPoint, GroupFirstThenLayerToWorldWithProjectiveDivide) {
  PathTransform state;
  state.groupMatrix = GroupMatrix{2, 0, 0, 3, 1, 1};  // (2x + 1, 3y + 1)
  PathPoint p = transformPathPoint(state, 5, 7);
  EXPECT_FLOAT_EQ(p.x, 11.0f);
  EXPECT_FLOAT_EQ(p.y, 22.0f);

  state.hasLayerToWorld = true;
  state.layerToWorld = identity();
  state.layerToWorld.mat[3][0] = 100;  // translation row
  state.layerToWorld.mat[3][1] = -50;
  p = transformPathPoint(state, 5, 7);
  EXPECT_FLOAT_EQ(p.x, 111.0f);
  EXPECT_FLOAT_EQ(p.y, -28.0f);

  // Rows multiply from the left: the x row holds the image of the x axis.
  state.groupMatrix = GroupMatrix{};
  state.layerToWorld = identity();
  state.layerToWorld.mat[0][1] = 1;  // x also moves y
  state.layerToWorld.mat[0][3] = 1;  // w = x + 1
  p = transformPathPoint(state, 3, 5);
  EXPECT_FLOAT_EQ(p.x, 3.0f / 4.0f);
  EXPECT_FLOAT_EQ(p.y, 8.0f / 4.0f);

  // w of 0 (x = -1): the homogeneous point is taken as it is.
  p = transformPathPoint(state, -1, 5);
  EXPECT_FLOAT_EQ(p.x, -1.0f);
  EXPECT_FLOAT_EQ(p.y, 4.0f);
}

TEST(GroupMatrixFromValues, ScalesAndRotatesAboutTheAnchor) {
  VectorGroupValues v;
  v.scaleX = 200;
  v.scaleY = 100;
  v.rotation = 90;
  v.anchorX = 10;
  v.positionX = 40;
  v.positionY = 25;
  const GroupMatrix m = groupMatrixFromValues(v);
  const PathPoint atAnchor = apply(m, 10, 0);
  EXPECT_NEAR(atAnchor.x, 40.0f, 1e-5);
  EXPECT_NEAR(atAnchor.y, 25.0f, 1e-5);
  // One unit right of the anchor: doubled, then turned clockwise on screen (y down).
  const PathPoint right = apply(m, 11, 0);
  EXPECT_NEAR(right.x, 40.0f, 1e-5);
  EXPECT_NEAR(right.y, 27.0f, 1e-5);
  const PathPoint below = apply(m, 10, 1);
  EXPECT_NEAR(below.x, 39.0f, 1e-5);
  EXPECT_NEAR(below.y, 25.0f, 1e-5);
}

TEST(GroupMatrixFromValues, SkewAboutAnAxisMatchesTheLiteralProduct) {
  const double pi = 3.141592653589793;
  for (const double axis : {0.0, 30.0, 90.0, -45.0}) {
    for (const double skew : {20.0, -60.0}) {
      SCOPED_TRACE(testing::Message() << "axis " << axis << " skew " << skew);
      VectorGroupValues v;
      v.skew = skew;
      v.skewAxis = axis;
      v.rotation = 15;
      v.scaleX = 50;
      v.scaleY = 300;
      const GroupMatrix m = groupMatrixFromValues(v);

      // R(rotation) · R(axis) · [[1, tan skew], [0, 1]] · R(-axis) · S, multiplied out.
      auto rot = [](double deg, double out[2][2]) {
        const double r = deg * 3.141592653589793 / 180.0;
        out[0][0] = std::cos(r), out[0][1] = -std::sin(r);
        out[1][0] = std::sin(r), out[1][1] = std::cos(r);
      };
      auto mul = [](const double a[2][2], const double b[2][2], double out[2][2]) {
        double r[2][2];
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) out[i][j] = r[i][j];
      };
      double r[2][2], ra[2][2], rna[2][2];
      rot(15, r);
      rot(axis, ra);
      rot(-axis, rna);
      const double k[2][2] = {{1, std::tan(skew * pi / 180)}, {0, 1}};
      const double s[2][2] = {{0.5, 0}, {0, 3}};
      double p[2][2];
      mul(r, ra, p);
      mul(p, k, p);
      mul(p, rna, p);
      mul(p, s, p);
      EXPECT_NEAR(m.a, p[0][0], 1e-12);
      EXPECT_NEAR(m.b, p[1][0], 1e-12);
      EXPECT_NEAR(m.c, p[0][1], 1e-12);
      EXPECT_NEAR(m.d, p[1][1], 1e-12);
    }
  }
}

TEST(GroupMatrixFromValues, TinySkewIsNoSkew) {
  VectorGroupValues plain;
  plain.rotation = 33;
  plain.skewAxis = 70;
  VectorGroupValues tiny = plain;
  tiny.skew = 1e-9;
  const GroupMatrix a = groupMatrixFromValues(plain);
  const GroupMatrix b = groupMatrixFromValues(tiny);
  EXPECT_EQ(a.a, b.a);
  EXPECT_EQ(a.b, b.b);
  EXPECT_EQ(a.c, b.c);
  EXPECT_EQ(a.d, b.d);
  // A small skew that counts does change the matrix.
  tiny.skew = 1e-5;
  EXPECT_NE(groupMatrixFromValues(tiny).c, a.c);
}

TEST(ComposeGroupMatrix, InnerGroupAppliesFirst) {
  VectorGroupValues outer;
  outer.rotation = 90;
  VectorGroupValues inner;
  inner.positionX = 5;
  const GroupMatrix m =
      composeGroupMatrix(groupMatrixFromValues(outer), groupMatrixFromValues(inner));
  // R(90°)·p + R(90°)·(5, 0) = R(90°)·p + (0, 5).
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{2.0, 1.0}, std::pair{-3.0, 4.0}}) {
    const PathPoint q = apply(m, x, y);
    EXPECT_NEAR(q.x, -y, 1e-6);
    EXPECT_NEAR(q.y, x + 5, 1e-6);
  }
  // Composing with the identity on either side changes nothing.
  const GroupMatrix g{1, 2, 3, 4, 5, 6};
  for (const GroupMatrix& c : {composeGroupMatrix(GroupMatrix{}, g),
                               composeGroupMatrix(g, GroupMatrix{})}) {
    EXPECT_EQ(c.a, 1);
    EXPECT_EQ(c.b, 2);
    EXPECT_EQ(c.c, 3);
    EXPECT_EQ(c.d, 4);
    EXPECT_EQ(c.tx, 5);
    EXPECT_EQ(c.ty, 6);
  }
}

}  // namespace
}  // namespace phosmira
