/*
 * Turns mask and shape path segments into polylines in composition pixels. A group's stored
 * properties become one affine matrix, nested groups are folded into a single matrix by
 * composition, and that matrix travels in the path state. Flattening picks a piece count from the
 * control polygon, evaluates the cubic in path units and sends each point through the group matrix
 * and then the optional layer matrix. Nothing is kept between calls except the outline the caller
 * passes in.
 */
#include "sources/path_geometry.h"

#include <cmath>

namespace phosmira {
namespace {

constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;
// Below this size (radians) a skew angle is no skew: tan would only add rounding noise.
constexpr double kMinSkew = 1e-8;
constexpr float kPointsPerUnit = 0.125f;  // one piece per 8 units of control polygon
constexpr int kMinSegmentSteps = 2;
// Reached once the control polygon is longer than 760 units; longer segments get coarser pieces
// instead of more points.
constexpr int kMaxSegmentSteps = 96;

float distance(float x0, float y0, float x1, float y1) {
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

GroupMatrix groupMatrixFromValues(const VectorGroupValues& v) {
  const double sx = v.scaleX / 100.0;
  const double sy = v.scaleY / 100.0;

  // Q = R(axis) · [[1, k], [0, 1]] · R(-axis), written out.
  double q00 = 1.0, q01 = 0.0, q10 = 0.0, q11 = 1.0;
  const double skew = v.skew * kDegreesToRadians;
  if (std::fabs(skew) >= kMinSkew) {
    const double k = std::tan(skew);
    const double axis = v.skewAxis * kDegreesToRadians;
    const double ca = std::cos(axis);
    const double sa = std::sin(axis);
    // The determinant of Q is 1 for every axis, so skew shears without changing area. With axis 0
    // and skew 45 degrees, k is 1 and (x, y) goes to (x + y, y).
    q00 = 1.0 - k * sa * ca;
    q01 = k * ca * ca;
    q10 = -k * sa * sa;
    q11 = 1.0 + k * sa * ca;
  }

  const double theta = v.rotation * kDegreesToRadians;
  const double cr = std::cos(theta);
  const double sr = std::sin(theta);
  // R · Q
  const double rq00 = cr * q00 - sr * q10;
  const double rq01 = cr * q01 - sr * q11;
  const double rq10 = sr * q00 + cr * q10;
  const double rq11 = sr * q01 + cr * q11;

  GroupMatrix m;
  // (R · Q) · S: the columns scale.
  m.a = rq00 * sx;
  m.b = rq10 * sx;
  m.c = rq01 * sy;
  m.d = rq11 * sy;
  // Needs the finished linear part: the translation is chosen so that the anchor lands on the
  // position. With scale 200, anchor x 10, position x 50 and no rotation or skew, tx is -20 + 50 =
  // 30, and x = 10 maps to 50.
  m.tx = m.a * -v.anchorX + m.c * -v.anchorY + v.positionX;
  m.ty = m.b * -v.anchorX + m.d * -v.anchorY + v.positionY;
  return m;
}

GroupMatrix composeGroupMatrix(const GroupMatrix& p, const GroupMatrix& g) {
  GroupMatrix m;
  m.a = p.a * g.a + p.c * g.b;
  m.b = p.b * g.a + p.d * g.b;
  m.c = p.a * g.c + p.c * g.d;
  m.d = p.b * g.c + p.d * g.d;
  // The group's offset passes through the parent's linear part: under a parent scaled by 2, a
  // group offset of 5 counts as 10.
  m.tx = p.a * g.tx + p.c * g.ty + p.tx;
  m.ty = p.b * g.tx + p.d * g.ty + p.ty;
  return m;
}

PathPoint transformPathPoint(const PathTransform& state, double x, double y) {
  const GroupMatrix& g = state.groupMatrix;
  double X = g.a * x + g.c * y + g.tx;
  double Y = g.b * x + g.d * y + g.ty;
  if (state.hasLayerToWorld) {
    const auto& m = state.layerToWorld.mat;
    // The point lies at z = 0, so row 2 of the matrix drops out.
    const double w = X * m[0][3] + Y * m[1][3] + m[3][3];
    const double xw = X * m[0][0] + Y * m[1][0] + m[3][0];
    const double yw = X * m[0][1] + Y * m[1][1] + m[3][1];
    if (std::fabs(w) > 1e-12) {
      X = xw / w;
      Y = yw / w;
    } else {
      X = xw;
      Y = yw;
    }
  }
  return PathPoint{static_cast<float>(X), static_cast<float>(Y)};
}

int bezierSegmentSteps(float controlLength) {
  const float steps = std::ceil(controlLength * kPointsPerUnit);
  // Written so that NaN falls to the minimum and infinity to the maximum without an int cast of
  // either.
  if (!(steps > static_cast<float>(kMinSegmentSteps))) return kMinSegmentSteps;
  if (!(steps < static_cast<float>(kMaxSegmentSteps))) return kMaxSegmentSteps;
  // In range by now, so the cast is exact: 100 units give 12.5, rounded up to 13.
  return static_cast<int>(steps);
}

void flattenBezierSegment(Polyline& outline, const AEGP_MaskVertex& from,
                          const AEGP_MaskVertex& to, const PathTransform& state) {
  const float x0 = static_cast<float>(from.x);
  const float y0 = static_cast<float>(from.y);
  const float x1 = x0 + static_cast<float>(from.tan_out_x);
  const float y1 = y0 + static_cast<float>(from.tan_out_y);
  const float x3 = static_cast<float>(to.x);
  const float y3 = static_cast<float>(to.y);
  const float x2 = x3 + static_cast<float>(to.tan_in_x);
  const float y2 = y3 + static_cast<float>(to.tan_in_y);

  // Measured before the transform, so group or layer scaling does not change the piece count.
  const float length =
      distance(x1, y1, x2, y2) + distance(x0, y0, x1, y1) + distance(x2, y2, x3, y3);
  const int n = bezierSegmentSteps(length);

  // A later segment relies on the previous one having ended on its start vertex, so segments must
  // be appended in path order.
  if (outline.empty()) outline.push_back(transformPathPoint(state, x0, y0));
  for (int i = 1; i <= n; ++i) {
    // At i = n, t is exactly 1 and u is 0, so finite segments end exactly on the target vertex.
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float u = 1.0f - t;
    const float w0 = u * u * u;
    const float w1 = 3.0f * u * u * t;
    const float w2 = 3.0f * u * t * t;
    const float w3 = t * t * t;
    const float x = w0 * x0 + w1 * x1 + w2 * x2 + w3 * x3;
    const float y = w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3;
    outline.push_back(transformPathPoint(state, x, y));
  }
}

}  // namespace phosmira
