// Geometry of mask and shape paths: the transforms a path point passes through on its way to
// composition pixels, and the flattening of Bezier segments into polylines. Pure functions; the
// host-facing walk that feeds them is in sources/shape_paths.h.
#pragma once

#include <cstddef>

#include "platform/aegp_suites.h"
#include "records/signal_records.h"

namespace phosmira {

// At most this many outline polylines come from one layer; a new mask or child stream is started
// only while fewer exist.
inline constexpr std::size_t kMaxShapeOutlines = 512;
// The shape stream walk goes at most this many levels below the layer's root stream.
inline constexpr int kMaxShapeStreamDepth = 32;

// A 2-D affine transform mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty): (a, b) is the image
// of the unit x vector, (c, d) that of the unit y vector. The default is the identity.
struct GroupMatrix {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double tx = 0.0;
  double ty = 0.0;
};

// What a point of a path at some depth of the walk passes through: first the accumulated
// transforms of its enclosing shape groups, then the layer-to-world matrix when the host gave one.
struct PathTransform {
  bool hasLayerToWorld = false;
  // Row-vector convention: (x, y, z, 1) multiplies from the left, row 3 holds the translation.
  A_Matrix4 layerToWorld{};
  GroupMatrix groupMatrix{};
};

// The properties of a shape group's transform, as the host stores them.
struct VectorGroupValues {
  double anchorX = 0.0, anchorY = 0.0;
  double positionX = 0.0, positionY = 0.0;
  double scaleX = 100.0, scaleY = 100.0;  // percent
  double skew = 0.0;                       // degrees; below 1e-8 rad in size counts as none
  double skewAxis = 0.0;                   // degrees
  double rotation = 0.0;                   // degrees; positive turns clockwise on screen (y down)
};

// The matrix of a group's transform: p -> R(rotation) · Q(skew, axis) · S(scale) · (p - anchor)
// + position, in double precision.
GroupMatrix groupMatrixFromValues(const VectorGroupValues& values);

// parent ∘ group: the group's own transform applies first, then the parent's.
GroupMatrix composeGroupMatrix(const GroupMatrix& parent, const GroupMatrix& group);

// A path point in the path's own coordinates taken to composition pixels. A projective w of at
// most 1e-12 in size is not divided by.
PathPoint transformPathPoint(const PathTransform& state, double x, double y);

// Pieces a cubic segment is cut into for a control polygon of length controlLength (path units):
// one per 8 units, at least 2 and at most 96. A length that is not a number gives 2.
int bezierSegmentSteps(float controlLength);

// Appends the cubic segment from -> to (tangents relative to their vertices) to outline as
// transformed points at t = 1/n ... 1, preceded by the transformed start vertex when outline is
// empty. Control points and the curve are evaluated in single precision.
void flattenBezierSegment(Polyline& outline, const AEGP_MaskVertex& from,
                          const AEGP_MaskVertex& to, const PathTransform& state);

}  // namespace phosmira
