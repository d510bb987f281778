/*
 * Answers index queries on mask paths and builds stream trees. Each stream builder returns a node
 * by value and takes its children ready made, so a tree grows from the leaves up: shapeGroup wraps
 * the given contents and the result of transformGroup through streamGroup. A leaf builder fills
 * the one value field that its type calls for and leaves the others at their defaults.
 */
#include "testhost/shape_content.h"

namespace phosmira::testhost {

A_long MaskPath::numSegments() const {
  const auto n = static_cast<A_long>(vertices.size());
  if (n < 2) return 0;
  // A closed path of 2 vertices has 2 segments, out and back; an open one has 1.
  return closed ? n : n - 1;
}

bool MaskPath::vertex(A_long index, AEGP_MaskVertex& out) const {
  const auto n = static_cast<A_long>(vertices.size());
  if (index < 0 || n == 0) return false;
  if (index < n) {
    out = vertices[static_cast<std::size_t>(index)];
    return true;
  }
  // A closed square answers index 4 with vertex 0, so the end of segment 3 can be fetched like any
  // other. A lone closed vertex has no segment, hence its index 1 is refused.
  if (index == n && closed && n >= 2) {
    out = vertices.front();
    return true;
  }
  return false;
}

MaskPath polygonPath(const std::vector<A_FloatPoint>& points, bool closed) {
  MaskPath path;
  path.closed = closed;
  for (const A_FloatPoint& p : points) path.vertices.push_back(AEGP_MaskVertex{p.x, p.y, 0, 0, 0, 0});
  return path;
}

StreamNode streamGroup(std::string matchName, std::vector<StreamNode> children,
                       AEGP_StreamGroupingType grouping) {
  StreamNode node;
  node.matchName = std::move(matchName);
  node.grouping = grouping;
  node.children = std::move(children);
  return node;
}

StreamNode scalarStream(std::string matchName, double value) {
  StreamNode node;
  node.matchName = std::move(matchName);
  node.grouping = AEGP_StreamGroupingType_LEAF;
  node.type = AEGP_StreamType_OneD;
  node.oneD = value;
  return node;
}

StreamNode pointStream(std::string matchName, double x, double y, AEGP_StreamType type) {
  StreamNode node;
  node.matchName = std::move(matchName);
  node.grouping = AEGP_StreamGroupingType_LEAF;
  // The type is stored unchecked; it must be a two-dimensional one, as the value goes into twoD
  // alone.
  node.type = type;
  node.twoD = AEGP_TwoDVal{x, y};
  return node;
}

StreamNode pathStream(MaskPath path, std::string matchName) {
  StreamNode node;
  node.matchName = std::move(matchName);
  node.grouping = AEGP_StreamGroupingType_LEAF;
  node.type = AEGP_StreamType_MASK;
  node.path = std::move(path);
  return node;
}

StreamNode transformGroup(const ShapeTransform& t) {
  // Scale overrides the default spatial type, since it holds percentages and not a place.
  return streamGroup(kVectorTransformGroupName,
                     {pointStream(kVectorAnchorName, t.anchorX, t.anchorY),
                      pointStream(kVectorPositionName, t.positionX, t.positionY),
                      pointStream(kVectorScaleName, t.scaleX, t.scaleY, AEGP_StreamType_TwoD),
                      scalarStream(kVectorSkewName, t.skew),
                      scalarStream(kVectorSkewAxisName, t.skewAxis),
                      scalarStream(kVectorRotationName, t.rotation)});
}

StreamNode shapeGroup(const ShapeTransform& transform, std::vector<StreamNode> contents) {
  return streamGroup(kShapeGroupName, {streamGroup(kShapeContentsName, std::move(contents),
                                                   AEGP_StreamGroupingType_INDEXED_GROUP),
                                       transformGroup(transform)});
}

StreamNode layerRootStream(std::vector<StreamNode> contents) {
  return streamGroup(kLayerRootStreamName, std::move(contents));
}

}  // namespace phosmira::testhost
