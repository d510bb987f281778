#include "sources/shape_paths.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "host/layer_lookup.h"
#include "host/plugin_id.h"

namespace phosmira {
namespace {

constexpr const char* kVectorTransformGroup = "ADBE Vector Transform Group";
constexpr const char* kVectorAnchor = "ADBE Vector Anchor";
constexpr const char* kVectorPosition = "ADBE Vector Position";
constexpr const char* kVectorScale = "ADBE Vector Scale";
constexpr const char* kVectorSkew = "ADBE Vector Skew";
constexpr const char* kVectorSkewAxis = "ADBE Vector Skew Axis";
constexpr const char* kVectorRotation = "ADBE Vector Rotation";

// Anchors closer than this (squared composition pixels) to the previous one are one anchor.
constexpr float kAnchorMergeDistance2 = 1e-4f;

// Values are read after expressions: the shape as the composition shows it.
constexpr A_Boolean kAfterExpressions = 0;

// What every step of one walk shares: the suites, the plug-in id and the composition time.
struct ShapeWalk {
  const AEGP_StreamSuite6& streams;
  const AEGP_DynamicStreamSuite4& dynamicStreams;
  const AEGP_MaskOutlineSuite3& maskOutlines;
  AEGP_PluginID pluginId;
  A_Time time;
};

// A stream handle owned by the walk, disposed of when it leaves scope. A handle the host wrote
// along with a failing result is disposed of too.
class OwnedStream {
 public:
  explicit OwnedStream(const AEGP_StreamSuite6& suite) : suite_(&suite) {}
  ~OwnedStream() {
    if (handle_) hostGiveBack(suite_->AEGP_DisposeStream, handle_);
  }
  OwnedStream(OwnedStream&& other) noexcept
      : suite_(other.suite_), handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedStream(const OwnedStream&) = delete;
  OwnedStream& operator=(const OwnedStream&) = delete;
  OwnedStream& operator=(OwnedStream&&) = delete;

  AEGP_StreamRefH get() const { return handle_; }
  AEGP_StreamRefH* out() { return &handle_; }

 private:
  const AEGP_StreamSuite6* suite_;
  AEGP_StreamRefH handle_ = nullptr;
};

// A stream value owned by the walk; only a value obtained with a successful call is disposed of.
class OwnedStreamValue {
 public:
  explicit OwnedStreamValue(const AEGP_StreamSuite6& suite) : suite_(suite) {}
  ~OwnedStreamValue() {
    if (obtained_) hostGiveBack(suite_.AEGP_DisposeStreamValue, &value_);
  }
  OwnedStreamValue(const OwnedStreamValue&) = delete;
  OwnedStreamValue& operator=(const OwnedStreamValue&) = delete;

  // Reads the stream at the walk's composition time.
  bool read(const ShapeWalk& walk, AEGP_StreamRefH stream) {
    obtained_ = hostCall(suite_.AEGP_GetNewStreamValue, walk.pluginId, stream,
                         AEGP_LTimeMode_CompTime, &walk.time, kAfterExpressions,
                         &value_) == A_Err_NONE;
    return obtained_;
  }
  const AEGP_StreamVal& val() const { return value_.val; }

 private:
  const AEGP_StreamSuite6& suite_;
  AEGP_StreamValue value_{};
  bool obtained_ = false;
};

// A mask handle, disposed of when it leaves scope.
class OwnedMask {
 public:
  explicit OwnedMask(const AEGP_MaskSuite6& suite) : suite_(suite) {}
  ~OwnedMask() {
    if (handle_) hostGiveBack(suite_.AEGP_DisposeMask, handle_);
  }
  OwnedMask(const OwnedMask&) = delete;
  OwnedMask& operator=(const OwnedMask&) = delete;

  AEGP_MaskRefH get() const { return handle_; }
  AEGP_MaskRefH* out() { return &handle_; }

 private:
  const AEGP_MaskSuite6& suite_;
  AEGP_MaskRefH handle_ = nullptr;
};

bool isGroup(AEGP_StreamGroupingType grouping) {
  return grouping == AEGP_StreamGroupingType_NAMED_GROUP ||
         grouping == AEGP_StreamGroupingType_INDEXED_GROUP;
}

bool isFinite(const AEGP_MaskVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.tan_in_x) &&
         std::isfinite(v.tan_in_y) && std::isfinite(v.tan_out_x) && std::isfinite(v.tan_out_y);
}

bool readVertex(const AEGP_MaskOutlineSuite3& suite, AEGP_MaskOutlineValH outline, A_long index,
                AEGP_MaskVertex& vertex) {
  AEGP_MaskVertex v{};
  if (hostCall(suite.AEGP_GetMaskOutlineVertexInfo, outline, index, &v) != A_Err_NONE ||
      !isFinite(v)) {
    return false;
  }
  vertex = v;
  return true;
}

// The first direct child of stream whose match name equals name byte for byte, or an empty
// handle. Children passed over are disposed of at once.
OwnedStream findChildStream(const ShapeWalk& walk, AEGP_StreamRefH stream, const char* name) {
  OwnedStream none(walk.streams);
  // Only groups have children; a leaf, or a stream the host reads as neither, is not scanned.
  AEGP_StreamGroupingType grouping = AEGP_StreamGroupingType_NONE;
  if (hostCall(walk.dynamicStreams.AEGP_GetStreamGroupingType, stream, &grouping) != A_Err_NONE ||
      !isGroup(grouping)) {
    return none;
  }
  A_long count = 0;
  if (hostCall(walk.dynamicStreams.AEGP_GetNumStreamsInGroup, stream, &count) != A_Err_NONE) {
    return none;
  }
  for (A_long i = 0; i < count; ++i) {
    OwnedStream child(walk.streams);
    if (hostCall(walk.dynamicStreams.AEGP_GetNewStreamRefByIndex, walk.pluginId, stream, i,
                 child.out()) != A_Err_NONE ||
        !child.get()) {
      continue;
    }
    // The host writes at most AEGP_MAX_STREAM_MATCH_NAME_SIZE bytes; the terminator is set
    // again in case it wrote a name without one.
    A_char matchName[AEGP_MAX_STREAM_MATCH_NAME_SIZE] = {};
    if (hostCall(walk.dynamicStreams.AEGP_GetMatchName, child.get(), matchName) != A_Err_NONE) {
      continue;
    }
    matchName[AEGP_MAX_STREAM_MATCH_NAME_SIZE - 1] = '\0';
    if (std::strcmp(matchName, name) == 0) return child;
  }
  return none;
}

// The value of the child leaf named name when its type is one of the accepted ones, read into
// value; value stays as it was when the child is missing, of another type or unreadable.
bool readChildValue(const ShapeWalk& walk, AEGP_StreamRefH group, const char* name,
                    AEGP_StreamType accepted1, AEGP_StreamType accepted2, AEGP_StreamVal& value) {
  const OwnedStream child = findChildStream(walk, group, name);
  if (!child.get()) return false;
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  if (hostCall(walk.streams.AEGP_GetStreamType, child.get(), &type) != A_Err_NONE ||
      (type != accepted1 && type != accepted2)) {
    return false;
  }
  OwnedStreamValue read(walk.streams);
  if (!read.read(walk, child.get())) return false;
  value = read.val();
  return true;
}

// A one-dimensional property of a group, or fallback. A value that is not a finite number counts
// as unreadable, so that it cannot spread through every point of the group.
double readStreamScalar(const ShapeWalk& walk, AEGP_StreamRefH group, const char* name,
                        double fallback) {
  AEGP_StreamVal value{};
  if (!readChildValue(walk, group, name, AEGP_StreamType_OneD, AEGP_StreamType_OneD, value) ||
      !std::isfinite(value.one_d)) {
    return fallback;
  }
  return value.one_d;
}

// A two-dimensional property of a group (spatial or not), or fallback; see readStreamScalar.
AEGP_TwoDVal readStreamPoint(const ShapeWalk& walk, AEGP_StreamRefH group, const char* name,
                             AEGP_TwoDVal fallback) {
  AEGP_StreamVal value{};
  if (!readChildValue(walk, group, name, AEGP_StreamType_TwoD_SPATIAL, AEGP_StreamType_TwoD,
                      value) ||
      !std::isfinite(value.two_d.x) || !std::isfinite(value.two_d.y)) {
    return fallback;
  }
  return value.two_d;
}

// The transform of a shape group's transform group at the walk's time; properties that cannot be
// read keep their defaults.
GroupMatrix vectorGroupMatrix(const ShapeWalk& walk, AEGP_StreamRefH group) {
  VectorGroupValues v;
  const AEGP_TwoDVal anchor = readStreamPoint(walk, group, kVectorAnchor, {v.anchorX, v.anchorY});
  const AEGP_TwoDVal position =
      readStreamPoint(walk, group, kVectorPosition, {v.positionX, v.positionY});
  const AEGP_TwoDVal scale = readStreamPoint(walk, group, kVectorScale, {v.scaleX, v.scaleY});
  v.anchorX = anchor.x;
  v.anchorY = anchor.y;
  v.positionX = position.x;
  v.positionY = position.y;
  v.scaleX = scale.x;
  v.scaleY = scale.y;
  v.skew = readStreamScalar(walk, group, kVectorSkew, v.skew);
  v.skewAxis = readStreamScalar(walk, group, kVectorSkewAxis, v.skewAxis);
  v.rotation = readStreamScalar(walk, group, kVectorRotation, v.rotation);
  return groupMatrixFromValues(v);
}

// A leaf of mask type gives its path; other leaves give nothing.
void appendMaskLeaf(const ShapeWalk& walk, AEGP_StreamRefH leaf, const PathTransform& state,
                    PolylineSet& outlines, PolylineSet& anchors) {
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  if (hostCall(walk.streams.AEGP_GetStreamType, leaf, &type) != A_Err_NONE ||
      type != AEGP_StreamType_MASK) {
    return;
  }
  OwnedStreamValue value(walk.streams);
  if (!value.read(walk, leaf)) return;
  appendMaskOutline(walk.maskOutlines, value.val().mask, state, outlines, &anchors);
}

// Walks stream and everything below it, depth levels below the layer's root stream, collecting
// every mask-type leaf in depth-first order of child indices. A shape group's transform group
// (a direct child) transforms all of the group's children, after their own transforms.
void collectStreamPaths(const ShapeWalk& walk, AEGP_StreamRefH stream, const PathTransform& parent,
                        int depth, PolylineSet& outlines, PolylineSet& anchors) {
  if (!stream || depth > kMaxShapeStreamDepth || outlines.size() >= kMaxShapeOutlines) return;
  // A grouping that cannot be read, or that reads as neither leaf nor group, ends the walk here.
  AEGP_StreamGroupingType grouping = AEGP_StreamGroupingType_NONE;
  if (hostCall(walk.dynamicStreams.AEGP_GetStreamGroupingType, stream, &grouping) != A_Err_NONE ||
      (grouping != AEGP_StreamGroupingType_LEAF && !isGroup(grouping))) {
    return;
  }

  PathTransform state = parent;
  {
    const OwnedStream transform = findChildStream(walk, stream, kVectorTransformGroup);
    if (transform.get()) {
      state.groupMatrix =
          composeGroupMatrix(parent.groupMatrix, vectorGroupMatrix(walk, transform.get()));
    }
  }

  if (grouping == AEGP_StreamGroupingType_LEAF) {
    appendMaskLeaf(walk, stream, state, outlines, anchors);
    return;
  }
  A_long count = 0;
  if (hostCall(walk.dynamicStreams.AEGP_GetNumStreamsInGroup, stream, &count) != A_Err_NONE) {
    return;
  }
  for (A_long i = 0; i < count && outlines.size() < kMaxShapeOutlines; ++i) {
    OwnedStream child(walk.streams);
    if (hostCall(walk.dynamicStreams.AEGP_GetNewStreamRefByIndex, walk.pluginId, stream, i,
                 child.out()) != A_Err_NONE) {
      continue;
    }
    collectStreamPaths(walk, child.get(), state, depth + 1, outlines, anchors);
  }
}

}  // namespace

bool appendMaskOutline(const AEGP_MaskOutlineSuite3& suite, AEGP_MaskOutlineValH outline,
                       const PathTransform& state, PolylineSet& outlines, PolylineSet* anchors) {
  A_long segments = 0;
  if (hostCall(suite.AEGP_GetMaskOutlineNumSegments, outline, &segments) != A_Err_NONE ||
      segments < 0) {
    return false;
  }

  AEGP_MaskVertex from{};
  if (segments == 0) {
    if (!anchors || !readVertex(suite, outline, 0, from)) return false;
    anchors->push_back(Polyline{transformPathPoint(state, from.x, from.y)});
    return true;
  }

  Polyline points;
  Polyline anchorPoints;
  // Segment i ends where segment i + 1 starts, so each vertex is asked for once while the reads
  // succeed.
  bool haveFrom = false;
  for (A_long i = 0; i < segments; ++i) {
    if (!haveFrom) haveFrom = readVertex(suite, outline, i, from);
    AEGP_MaskVertex to{};
    const bool haveTo = readVertex(suite, outline, i + 1, to);
    if (haveFrom && haveTo) {
      const PathPoint anchor = transformPathPoint(state, from.x, from.y);
      if (anchorPoints.empty()) {
        anchorPoints.push_back(anchor);
      } else {
        const float dx = anchor.x - anchorPoints.back().x;
        const float dy = anchor.y - anchorPoints.back().y;
        if (!(dx * dx + dy * dy < kAnchorMergeDistance2)) anchorPoints.push_back(anchor);
      }
      flattenBezierSegment(points, from, to, state);
    }
    from = to;
    haveFrom = haveTo;
  }

  if (anchors && !anchorPoints.empty()) anchors->push_back(std::move(anchorPoints));
  if (points.size() < 2) return false;
  outlines.push_back(std::move(points));
  return true;
}

bool gatherShapePaths(const PF_InData* in_data, SuiteAccess& suites, PolylineSet& outlines,
                      PolylineSet& anchors) {
  AEGP_LayerH layer = nullptr;
  A_Time time{0, 1};
  if (!findParamLayer(in_data, suites, kPathLayerParamIndex, layer, time)) return false;

  // Every suite is acquired before the first handle is obtained, so that a missing suite cannot
  // stop the command while a handle is still undisposed.
  const AEGP_LayerSuite9& layers = suites.get<AEGP_LayerSuite9>();
  const AEGP_MaskSuite6& masks = suites.get<AEGP_MaskSuite6>();
  const ShapeWalk walk{suites.get<AEGP_StreamSuite6>(), suites.get<AEGP_DynamicStreamSuite4>(),
                       suites.get<AEGP_MaskOutlineSuite3>(), pluginId(), time};

  PathTransform root;
  A_Matrix4 layerToWorld{};
  if (hostCall(layers.AEGP_GetLayerToWorldXform, layer, &walk.time, &layerToWorld) ==
      A_Err_NONE) {
    root.hasLayerToWorld = true;
    root.layerToWorld = layerToWorld;
  }
  const std::size_t entryCount = outlines.size();

  A_long maskCount = 0;
  if (hostCall(masks.AEGP_GetLayerNumMasks, layer, &maskCount) == A_Err_NONE) {
    for (A_long i = 0; i < maskCount && outlines.size() < kMaxShapeOutlines; ++i) {
      // Declared in this order so that value, stream and mask are disposed of in that order.
      OwnedMask mask(masks);
      if (hostCall(masks.AEGP_GetLayerMaskByIndex, layer, i, mask.out()) != A_Err_NONE) continue;
      OwnedStream stream(walk.streams);
      if (hostCall(walk.streams.AEGP_GetNewMaskStream, walk.pluginId, mask.get(),
                   AEGP_MaskStream_OUTLINE, stream.out()) != A_Err_NONE) {
        continue;
      }
      OwnedStreamValue value(walk.streams);
      if (!value.read(walk, stream.get())) continue;
      appendMaskOutline(walk.maskOutlines, value.val().mask, root, outlines, &anchors);
    }
  }

  // The layer's stream tree: its root is walked like any stream, at depth 0, so its own transform
  // group applies to everything below it and its children are walked at depth 1.
  OwnedStream rootStream(walk.streams);
  if (hostCall(walk.dynamicStreams.AEGP_GetNewStreamRefForLayer, walk.pluginId, layer,
               rootStream.out()) == A_Err_NONE) {
    collectStreamPaths(walk, rootStream.get(), root, 0, outlines, anchors);
  }

  return outlines.size() > entryCount || !anchors.empty();
}

}  // namespace phosmira
