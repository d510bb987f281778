// The reference host's model of a layer's vector content: mask paths, the layer's stream tree
// (shape groups with their transform groups, and path leaves), and the source item behind a
// layer with its footage.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/aegp_suites.h"

namespace phosmira::testhost {

// A Bezier path as the host stores a mask or a shape path: vertices with tangents relative to
// them. A closed path has one segment per vertex, the last running back to vertex 0, which the
// host answers again as the vertex after the last; an open path has one segment fewer. A path of
// fewer than 2 vertices has no segment but can still answer its vertex 0.
struct MaskPath {
  std::vector<AEGP_MaskVertex> vertices;
  bool closed = true;

  A_long numSegments() const;
  // Vertex index as the host answers it (index numVertices of a closed path is vertex 0).
  bool vertex(A_long index, AEGP_MaskVertex& out) const;
};

// A path of straight segments through the points (all tangents zero).
MaskPath polygonPath(const std::vector<A_FloatPoint>& points, bool closed = true);

// One stream of a layer's stream tree. Groups hold child streams in index order; a leaf holds a
// value of its type: oneD for AEGP_StreamType_OneD, twoD for the two-dimensional types, path for
// AEGP_StreamType_MASK. Values are constant over time.
struct StreamNode {
  std::string matchName;
  AEGP_StreamGroupingType grouping = AEGP_StreamGroupingType_NAMED_GROUP;
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  double oneD = 0.0;
  AEGP_TwoDVal twoD{0.0, 0.0};
  MaskPath path;
  std::vector<StreamNode> children;
};

// Match names of the streams a shape group's transform is read from, and of the group itself.
inline constexpr const char* kVectorTransformGroupName = "ADBE Vector Transform Group";
inline constexpr const char* kVectorAnchorName = "ADBE Vector Anchor";
inline constexpr const char* kVectorPositionName = "ADBE Vector Position";
inline constexpr const char* kVectorScaleName = "ADBE Vector Scale";
inline constexpr const char* kVectorSkewName = "ADBE Vector Skew";
inline constexpr const char* kVectorSkewAxisName = "ADBE Vector Skew Axis";
inline constexpr const char* kVectorRotationName = "ADBE Vector Rotation";
// Names the reference host gives the other streams it builds; the effect filters by none of them.
inline constexpr const char* kLayerRootStreamName = "Layer Root";
inline constexpr const char* kShapeGroupName = "Shape Group";
inline constexpr const char* kShapeContentsName = "Shape Contents";
inline constexpr const char* kShapePathName = "Shape Path";

StreamNode streamGroup(std::string matchName, std::vector<StreamNode> children = {},
                       AEGP_StreamGroupingType grouping = AEGP_StreamGroupingType_NAMED_GROUP);
StreamNode scalarStream(std::string matchName, double value);
StreamNode pointStream(std::string matchName, double x, double y,
                       AEGP_StreamType type = AEGP_StreamType_TwoD_SPATIAL);
StreamNode pathStream(MaskPath path, std::string matchName = kShapePathName);

// A shape group's transform: p -> R(rotation) · skew · S(scale) · (p - anchor) + position.
struct ShapeTransform {
  double anchorX = 0.0, anchorY = 0.0;
  double positionX = 0.0, positionY = 0.0;
  double scaleX = 100.0, scaleY = 100.0;  // percent
  double skew = 0.0;                       // degrees
  double skewAxis = 0.0;                   // degrees
  double rotation = 0.0;                   // degrees, clockwise on screen
};

// The transform group of a shape group, with all six properties.
StreamNode transformGroup(const ShapeTransform& transform);
// A shape group as the host lists it: its contents first, then its transform group.
StreamNode shapeGroup(const ShapeTransform& transform, std::vector<StreamNode> contents);
// The root stream of a layer whose content is the given streams.
StreamNode layerRootStream(std::vector<StreamNode> contents = {});

// The project item a layer shows (its source) and that item's main footage. Each layer has its
// own; a layer without one (text, shape, camera, light) has present false.
struct SourceItem {
  bool present = true;
  AEGP_ItemType type = AEGP_ItemType_FOOTAGE;
  AEGP_ItemFlags flags = AEGP_ItemFlag_HAS_VIDEO;
  A_long width = 1920;
  A_long height = 1080;
  // Footage items have a main footage; its sound format has 0 channels when it has no audio.
  bool hasMainFootage = true;
  AEGP_SoundDataFormat sound{0.0, AEGP_SoundEncoding_SIGNED_PCM, 2, 0};
};

}  // namespace phosmira::testhost
