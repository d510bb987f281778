/*
 * Checks SVG transform lists against matrices written out by hand, then the two uses of such a
 * matrix: as the properties of a shape group and on the vertices of a mask path. A GroupMatrix
 * maps (x, y) to (a * x + c * y + tx, b * x + d * y + ty). parsed() turns a text into a matrix and
 * expectMatrix compares all six numbers.
 */
#include "cli/svg_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace phosmira::cli {
namespace {

void expectMatrix(const GroupMatrix& got, const GroupMatrix& want, double tolerance = 1e-12) {
  EXPECT_NEAR(got.a, want.a, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.c, want.c, tolerance);
  EXPECT_NEAR(got.d, want.d, tolerance);
  EXPECT_NEAR(got.tx, want.tx, tolerance);
  EXPECT_NEAR(got.ty, want.ty, tolerance);
}

// Starts from nines so that a number the parser leaves unset is noticed, above all for the empty
// list.
GroupMatrix parsed(const std::string& text) {
  GroupMatrix m{9, 9, 9, 9, 9, 9};
  EXPECT_TRUE(parseTransformList(text, m)) << text;
  return m;
}

TEST(ParseTransformList, ItemsComposeWithTheFirstOutermost) {
  const double r = 30 * 3.14159265358979323846 / 180;
  const GroupMatrix translate{1, 0, 0, 1, 10, 20};
  const GroupMatrix rotate{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
  const GroupMatrix scale{2, 0, 0, 3, 0, 0};
  const GroupMatrix skewX{1, 0, std::tan(r), 1, 0, 0};
  const GroupMatrix skewY{1, std::tan(r), 0, 1, 0, 0};
  expectMatrix(parsed("translate(10,20) rotate(30) scale(2 3) skewX(30)"),
               composeGroupMatrix(composeGroupMatrix(composeGroupMatrix(translate, rotate), scale),
                                  skewX));
  expectMatrix(parsed(" skewY(30),matrix(1 2 3 4 5 6) "),
               composeGroupMatrix(skewY, GroupMatrix{1, 2, 3, 4, 5, 6}));
  // With one argument translate has y = 0 and scale applies to both axes. The translation is
  // outermost and stays 7; the other order would give 2 * 7 = 14.
  expectMatrix(parsed("translate(7)scale(2)"), GroupMatrix{2, 0, 0, 2, 7, 0});
  expectMatrix(parsed(""), GroupMatrix{});

  // Rotation about a point keeps that point.
  PathTransform about;
  // The point (11, 0) lies 1 to the right of the centre (10, 0); a quarter turn takes that offset
  // (1, 0) to (0, 1), hence (10, 1).
  about.groupMatrix = parsed("rotate(90 10 0)");
  const PathPoint fixed = transformPathPoint(about, 10, 0);
  const PathPoint turned = transformPathPoint(about, 11, 0);
  EXPECT_NEAR(fixed.x, 10, 1e-6);
  EXPECT_NEAR(fixed.y, 0, 1e-6);
  EXPECT_NEAR(turned.x, 10, 1e-6);
  EXPECT_NEAR(turned.y, 1, 1e-6);
}

TEST(ParseTransformList, RefusesWhatDoesNotParseAndKeepsTheMatrix) {
  for (const char* bad : {"translate(1,2", "foo(1)", "scale()", "rotate(1 2)", "matrix(1 2 3)",
                          "translate(1 x)", "(1)", "translate 1 2", "scale(1e999)"}) {
    SCOPED_TRACE(bad);
    GroupMatrix m{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(parseTransformList(bad, m));
    expectMatrix(m, GroupMatrix{1, 2, 3, 4, 5, 6}, 0);
  }
}

TEST(ShapeTransformFromMatrix, GivesAShapeGroupWithTheSameMatrix) {
  // The last matrix is singular: a = b = 0 collapses the x axis to a point, so no angle can be
  // read from it, yet the properties still have to give the matrix back.
  for (const char* text :
       {"translate(3 4)", "rotate(30) scale(2 0.5)", "scale(-1 1)", "scale(1 -2) rotate(100)",
        "skewX(40)", "skewY(-25) translate(5 6)", "matrix(0.2 -1.3 0.7 0.4 -8 9)",
        "rotate(-170) skewX(10) scale(3 4)", "matrix(0 0 2 3 1 1)"}) {
    SCOPED_TRACE(text);
    const GroupMatrix m = parsed(text);
    const testhost::ShapeTransform t = shapeTransformFromMatrix(m);
    EXPECT_EQ(t.anchorX, 0);
    EXPECT_EQ(t.anchorY, 0);
    EXPECT_EQ(t.skewAxis, 0);
    EXPECT_GT(t.skew, -90);
    EXPECT_LT(t.skew, 90);
    // What the effect makes of the group's properties.
    VectorGroupValues v;
    v.anchorX = t.anchorX;
    v.anchorY = t.anchorY;
    v.positionX = t.positionX;
    v.positionY = t.positionY;
    v.scaleX = t.scaleX;
    v.scaleY = t.scaleY;
    v.skew = t.skew;
    v.skewAxis = t.skewAxis;
    v.rotation = t.rotation;
    // Matrices are compared, not properties, since different properties can give the same matrix:
    // scaling both axes by -1 equals a turn by 180 degrees.
    expectMatrix(groupMatrixFromValues(v), m, 1e-12);
  }
}

TEST(TransformMaskPath, MovesVerticesAndTurnsTangents) {
  testhost::MaskPath path;
  path.vertices = {AEGP_MaskVertex{1, 2, 3, 4, 5, 6}};
  transformMaskPath(path, GroupMatrix{0, 1, -2, 0, 10, 20});  // quarter turn, y doubled, moved
  const AEGP_MaskVertex& v = path.vertices[0];
  EXPECT_EQ(v.x, -4 + 10);
  EXPECT_EQ(v.y, 1 + 20);
  // Tangents are offsets from their vertex, so they are turned and scaled but not moved: (3, 4)
  // becomes (-2 * 4, 3) = (-8, 3), without the 10 and 20.
  EXPECT_EQ(v.tan_in_x, -8);
  EXPECT_EQ(v.tan_in_y, 3);
  EXPECT_EQ(v.tan_out_x, -12);
  EXPECT_EQ(v.tan_out_y, 5);
}

}  // namespace
}  // namespace phosmira::cli
