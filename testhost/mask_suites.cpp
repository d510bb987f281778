// A layer's masks and stream tree as the reference host serves them: the Layer Mask, Mask Outline
// and Dynamic Stream Suites, mask outline streams, and the types and values of a layer's streams.
#include <algorithm>
#include <cstring>

#include "testhost/host_tables.h"
#include "testhost/content_suites.h"

namespace phosmira::testhost::detail {
namespace {

// Mask outline streams have no node in the tree to take a name from, so getMatchName answers with
// this one.
constexpr const char* kMaskOutlineStreamName = "Mask Outline";

const Layer* layerOf(HostState& h, AEGP_LayerH layer) {
  return layer ? h.comp.findLayer(layerIdOf(layer)) : nullptr;
}

// The handle is only compared with the registered pointers and not followed, so a stale or foreign
// one gives null. The lock covers the lookup alone: the object must not be disposed of while the
// caller still uses the result.
StreamObject* liveStream(HostState& h, AEGP_StreamRefH stream) {
  auto* object = reinterpret_cast<StreamObject*>(stream);
  std::lock_guard lock(h.mutex);
  return h.streams.count(object) ? object : nullptr;
}

// Works as liveStream does, against the set that getLayerMaskByIndex fills and disposeMask
// empties.
MaskObject* liveMask(HostState& h, AEGP_MaskRefH mask) {
  auto* object = reinterpret_cast<MaskObject*>(mask);
  std::lock_guard lock(h.mutex);
  return h.masks.count(object) ? object : nullptr;
}

// Outlines get into this set through newLayerStreamValue and leave it in releaseStreamValueLocked,
// so a handle stops working once its stream value is released.
MaskOutlineObject* liveOutline(HostState& h, AEGP_MaskOutlineValH outline) {
  auto* object = reinterpret_cast<MaskOutlineObject*>(outline);
  std::lock_guard lock(h.mutex);
  return h.maskOutlines.count(object) ? object : nullptr;
}

// Moves the object to the heap and registers it. Without the entry in h.streams, liveStream would
// refuse the handle returned here.
AEGP_StreamRefH newStream(HostState& h, StreamObject object) {
  auto* stream = new StreamObject(std::move(object));
  std::lock_guard lock(h.mutex);
  h.streams.insert(stream);
  return reinterpret_cast<AEGP_StreamRefH>(stream);
}

// Looks the mask up afresh by layer id and index, so a handle whose layer or mask has gone gives
// null. The pointer leads into the layer's own mask list and must not be kept across a change to
// it.
const MaskPath* maskPathOf(HostState& h, AEGP_LayerIDVal layerId, A_long index) {
  const Layer* l = h.comp.findLayer(layerId);
  if (!l || index < 0 || static_cast<std::size_t>(index) >= l->masks.size()) return nullptr;
  return &l->masks[static_cast<std::size_t>(index)];
}

// The node a tree stream names, or null for other streams and for a node that no longer exists.
const StreamNode* nodeOf(HostState& h, const StreamObject& s) {
  // A layerId of 0 marks a stream that belongs to no layer, and a maskIndex of 0 or more marks a
  // mask outline; neither has a place in the tree.
  if (s.layerId == 0 || s.maskIndex >= 0) return nullptr;
  const Layer* l = h.comp.findLayer(s.layerId);
  if (!l) return nullptr;
  const StreamNode* node = &l->streams;
  // Each step picks a child by position: an empty path stays at the root, and the path 2, 0 leads
  // to the first child of the root's third child.
  for (const A_long i : s.path) {
    if (i < 0 || static_cast<std::size_t>(i) >= node->children.size()) return nullptr;
    node = &node->children[static_cast<std::size_t>(i)];
  }
  return node;
}

// Only these two groupings let a caller count or open children; a node with any other grouping is
// refused by both functions that do so.
bool isGroup(const StreamNode& node) {
  return node.grouping == AEGP_StreamGroupingType_NAMED_GROUP ||
         node.grouping == AEGP_StreamGroupingType_INDEXED_GROUP;
}

// ---- AEGP Layer Mask Suite

A_Err getLayerNumMasks(AEGP_LayerH layer, A_long* count) {
  // Entering the host comes before the argument checks, so an error from it wins over a bad
  // handle. The other suite functions here keep the same order.
  auto [h, err] = enterCall("AEGP_GetLayerNumMasks");
  if (err) return err;
  const Layer* l = layerOf(*h, layer);
  if (!l || !count) return A_Err_PARAMETER;
  *count = static_cast<A_long>(l->masks.size());
  return A_Err_NONE;
}

// Every call makes a new handle, even for the same index, and each needs its own disposeMask. The
// handle holds the layer id and index, not a pointer to the mask.
A_Err getLayerMaskByIndex(AEGP_LayerH layer, A_long index, AEGP_MaskRefH* mask) {
  auto [h, err] = enterCall("AEGP_GetLayerMaskByIndex");
  if (err) return err;
  const Layer* l = layerOf(*h, layer);
  if (!l || !mask || !maskPathOf(*h, l->id, index)) return A_Err_PARAMETER;
  auto* object = new MaskObject{l->id, index};
  std::lock_guard lock(h->mutex);
  h->masks.insert(object);
  *mask = reinterpret_cast<AEGP_MaskRefH>(object);
  return A_Err_NONE;
}

// The pointer is deleted only if it was still registered, so a second disposal of the same handle
// returns A_Err_PARAMETER and frees nothing.
A_Err disposeMask(AEGP_MaskRefH mask) {
  auto [h, err, deferred] = enterGiveBackCall("AEGP_DisposeMask");
  if (err) return err;
  auto* object = reinterpret_cast<MaskObject*>(mask);
  std::lock_guard lock(h->mutex);
  if (!h->masks.erase(object)) return A_Err_PARAMETER;
  delete object;
  // The error set aside on entry is reported only now, after the handle has been given back; a
  // caller that sees it must not dispose of the mask again.
  return deferred;
}

// ---- AEGP Mask Outline Suite

A_Err getMaskOutlineNumSegments(AEGP_MaskOutlineValH outline, A_long* count) {
  auto [h, err] = enterCall("AEGP_GetMaskOutlineNumSegments");
  if (err) return err;
  const MaskOutlineObject* object = liveOutline(*h, outline);
  if (!object || !count) return A_Err_PARAMETER;
  *count = object->path.numSegments();
  return A_Err_NONE;
}

// The range of which_point is left to the path itself, whose refusal becomes a parameter error.
A_Err getMaskOutlineVertexInfo(AEGP_MaskOutlineValH outline, A_long which_point,
                               AEGP_MaskVertex* vertex) {
  auto [h, err] = enterCall("AEGP_GetMaskOutlineVertexInfo");
  if (err) return err;
  const MaskOutlineObject* object = liveOutline(*h, outline);
  if (!object || !vertex) return A_Err_PARAMETER;
  return object->path.vertex(which_point, *vertex) ? A_Err_NONE : A_Err_PARAMETER;
}

// ---- AEGP Dynamic Stream Suite

A_Err getNewStreamRefForLayer(AEGP_PluginID plugin_id, AEGP_LayerH layer,
                              AEGP_StreamRefH* stream) {
  auto [h, err] = enterCall("AEGP_GetNewStreamRefForLayer");
  if (err) return err;
  const Layer* l = layerOf(*h, layer);
  if (!registeredPlugin(*h, plugin_id) || !l || !stream) return A_Err_PARAMETER;
  // Only the layer is filled in: a path without steps is how nodeOf finds the root of the tree.
  StreamObject root;
  root.layerId = l->id;
  *stream = newStream(*h, std::move(root));
  return A_Err_NONE;
}

A_Err getStreamGroupingType(AEGP_StreamRefH stream, AEGP_StreamGroupingType* type) {
  auto [h, err] = enterCall("AEGP_GetStreamGroupingType");
  if (err) return err;
  const StreamObject* object = liveStream(*h, stream);
  if (!object || !type) return A_Err_PARAMETER;
  if (object->layerId == 0 || object->maskIndex >= 0) {
    *type = AEGP_StreamGroupingType_LEAF;  // parameter and mask outline streams hold a value
    return A_Err_NONE;
  }
  // A tree stream whose node has disappeared is an error here, not a leaf.
  const StreamNode* node = nodeOf(*h, *object);
  if (!node) return A_Err_PARAMETER;
  *type = node->grouping;
  return A_Err_NONE;
}

A_Err getNumStreamsInGroup(AEGP_StreamRefH stream, A_long* count) {
  auto [h, err] = enterCall("AEGP_GetNumStreamsInGroup");
  if (err) return err;
  const StreamObject* object = liveStream(*h, stream);
  // Parameter and mask outline streams have no node, so they are refused here although
  // getStreamGroupingType answers for them with a leaf.
  const StreamNode* node = object ? nodeOf(*h, *object) : nullptr;
  if (!node || !isGroup(*node) || !count) return A_Err_PARAMETER;
  *count = static_cast<A_long>(node->children.size());
  return A_Err_NONE;
}

A_Err getNewStreamRefByIndex(AEGP_PluginID plugin_id, AEGP_StreamRefH parent, A_long index,
                             AEGP_StreamRefH* stream) {
  auto [h, err] = enterCall("AEGP_GetNewStreamRefByIndex");
  if (err) return err;
  const StreamObject* object = liveStream(*h, parent);
  const StreamNode* node = object ? nodeOf(*h, *object) : nullptr;
  // The index is tested for being negative before the cast, which would turn it into a huge
  // unsigned number.
  if (!registeredPlugin(*h, plugin_id) || !node || !isGroup(*node) || !stream || index < 0 ||
      static_cast<std::size_t>(index) >= node->children.size()) {
    return A_Err_PARAMETER;
  }
  // The child is described by its parent's path plus one step: parent path 1 and index 2 give 1,
  // 2. It therefore names a position in the tree and stays usable after the parent's handle is
  // gone.
  StreamObject child;
  child.layerId = object->layerId;
  child.path = object->path;
  child.path.push_back(index);
  *stream = newStream(*h, std::move(child));
  return A_Err_NONE;
}

A_Err getMatchName(AEGP_StreamRefH stream, A_char* name) {
  auto [h, err] = enterCall("AEGP_GetMatchName");
  if (err) return err;
  const StreamObject* object = liveStream(*h, stream);
  // Streams without a layer have no match name to give, so they are refused before the mask and
  // tree cases are told apart.
  if (!object || object->layerId == 0 || !name) return A_Err_PARAMETER;
  std::string matchName = kMaskOutlineStreamName;
  if (object->maskIndex < 0) {
    const StreamNode* node = nodeOf(*h, *object);
    if (!node) return A_Err_PARAMETER;
    matchName = node->matchName;
  }
  // The name is cut so that the terminator still fits. The caller's array must have room for
  // AEGP_MAX_STREAM_MATCH_NAME_SIZE characters, as its real size is not known here.
  const std::size_t n = std::min(matchName.size(), static_cast<std::size_t>(AEGP_MAX_STREAM_MATCH_NAME_SIZE - 1));
  std::memcpy(name, matchName.data(), n);
  name[n] = '\0';
  return A_Err_NONE;
}

// The table starts out as patterned() leaves it, and only the functions assigned below are served.
// The other two suites are built the same way.
const SuiteTable<AEGP_MaskSuite6> kLayerMaskSuite([] {
  auto s = patterned<AEGP_MaskSuite6>();
  s.AEGP_GetLayerNumMasks = getLayerNumMasks;
  s.AEGP_GetLayerMaskByIndex = getLayerMaskByIndex;
  s.AEGP_DisposeMask = disposeMask;
  return s;
}());
const SuiteTable<AEGP_MaskOutlineSuite3> kMaskOutlineSuite([] {
  auto s = patterned<AEGP_MaskOutlineSuite3>();
  s.AEGP_GetMaskOutlineNumSegments = getMaskOutlineNumSegments;
  s.AEGP_GetMaskOutlineVertexInfo = getMaskOutlineVertexInfo;
  return s;
}());
const SuiteTable<AEGP_DynamicStreamSuite4> kDynamicStreamSuite([] {
  auto s = patterned<AEGP_DynamicStreamSuite4>();
  s.AEGP_GetNewStreamRefForLayer = getNewStreamRefForLayer;
  s.AEGP_GetStreamGroupingType = getStreamGroupingType;
  s.AEGP_GetNumStreamsInGroup = getNumStreamsInGroup;
  s.AEGP_GetNewStreamRefByIndex = getNewStreamRefByIndex;
  s.AEGP_GetMatchName = getMatchName;
  return s;
}());

}  // namespace

// Tries the suites defined here first, then passes the request on to the item suites and last to
// the parameter utilities, whose null means that none of them matched this name and version.
const void* findContentSuite(const std::string& name, A_long version) {
  if (isSuite<AEGP_MaskSuite6>(name, version)) return kLayerMaskSuite.table();
  if (isSuite<AEGP_MaskOutlineSuite3>(name, version)) return kMaskOutlineSuite.table();
  if (isSuite<AEGP_DynamicStreamSuite4>(name, version)) return kDynamicStreamSuite.table();
  if (const void* suite = findItemSuite(name, version)) return suite;
  return findParamUtilsSuite(name, version);
}

// Only the outline stream of a mask is served. The mask itself is looked up again because its
// handle can outlive it.
A_Err getNewMaskStream(AEGP_PluginID plugin_id, AEGP_MaskRefH mask, AEGP_MaskStream which,
                       AEGP_StreamRefH* stream) {
  auto [h, err] = enterCall("AEGP_GetNewMaskStream");
  if (err) return err;
  const MaskObject* object = liveMask(*h, mask);
  if (!registeredPlugin(*h, plugin_id) || !object || which != AEGP_MaskStream_OUTLINE || !stream ||
      !maskPathOf(*h, object->layerId, object->maskIndex)) {
    return A_Err_PARAMETER;
  }
  // The layer id and index are copied out of the mask object, so the stream still works after
  // disposeMask has deleted that object.
  StreamObject outline;
  outline.layerId = object->layerId;
  outline.maskIndex = object->maskIndex;
  *stream = newStream(*h, std::move(outline));
  return A_Err_NONE;
}

// Mask streams are handled first because nodeOf gives null for them. A group reports NO_DATA and
// succeeds, while a stream without a layer is an error, so the caller has to deal with parameter
// streams itself.
A_Err layerStreamType(HostState& h, const StreamObject& object, AEGP_StreamType& type) {
  if (object.maskIndex >= 0) {
    if (!maskPathOf(h, object.layerId, object.maskIndex)) return A_Err_PARAMETER;
    type = AEGP_StreamType_MASK;
    return A_Err_NONE;
  }
  const StreamNode* node = nodeOf(h, object);
  if (!node) return A_Err_PARAMETER;
  type = node->grouping == AEGP_StreamGroupingType_LEAF ? node->type : AEGP_StreamType_NO_DATA;
  return A_Err_NONE;
}

// Fills value from a mask or a leaf of the tree. The refusals all come before the lock, so a
// failed call leaves value, the outline set and the count unchanged. Groups are refused, although
// layerStreamType accepts them.
A_Err newLayerStreamValue(HostState& h, const StreamObject& object, AEGP_StreamValue& value) {
  const MaskPath* path = nullptr;
  AEGP_StreamVal val{};
  if (object.maskIndex >= 0) {
    path = maskPathOf(h, object.layerId, object.maskIndex);
    if (!path) return A_Err_PARAMETER;
  } else {
    const StreamNode* node = nodeOf(h, object);
    if (!node || node->grouping != AEGP_StreamGroupingType_LEAF) return A_Err_PARAMETER;
    switch (node->type) {
      case AEGP_StreamType_OneD:
        val.one_d = node->oneD;
        break;
      case AEGP_StreamType_TwoD:
      case AEGP_StreamType_TwoD_SPATIAL:
        val.two_d = node->twoD;
        break;
      case AEGP_StreamType_MASK:
        // A leaf can hold a mask path of its own; it shares the outline step below with the
        // layer's masks.
        path = &node->path;
        break;
      default:
        return A_Err_PARAMETER;
    }
  }
  std::lock_guard lock(h.mutex);
  if (path) {
    // The outline has to be registered: liveOutline accepts only handles in this set, and
    // releaseStreamValueLocked finds it there when the value is given back.
    auto* outline = new MaskOutlineObject{*path};
    h.maskOutlines.insert(outline);
    val.mask = reinterpret_cast<AEGP_MaskOutlineValH>(outline);
  }
  std::memset(&value, 0, sizeof value);
  // The value refers back to the very object passed in, so this must be the registered stream and
  // not a temporary copy. The cast only forms the handle; nothing is written through it.
  value.streamH = reinterpret_cast<AEGP_StreamRefH>(const_cast<StreamObject*>(&object));
  value.val = val;
  ++h.liveStreamValues;
  return A_Err_NONE;
}

// The caller must already hold h.mutex, since the set is changed here without locking.
// liveStreamValues is not lowered here either.
void releaseStreamValueLocked(HostState& h, const AEGP_StreamValue& value) {
  // The value's kind is not recorded in it; a mask outline is recognised by its handle. The
  // bits are copied rather than read through the union member another kind may have written.
  MaskOutlineObject* outline = nullptr;
  std::memcpy(&outline, &value.val, sizeof outline);
  // Nothing is deleted unless the bits match a registered outline, so a value holding plain
  // numbers normally passes through without effect.
  if (h.maskOutlines.erase(outline)) delete outline;
}

}  // namespace phosmira::testhost::detail
