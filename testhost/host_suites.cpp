// The suites the reference host serves. Tables have the host's full count of slots; a slot the
// reference host does not serve carries the unset pattern (testhost/host_tables.h), and a suite
// not listed in findSuite is missing.
#include <atomic>
#include <cmath>
#include <cstring>

#include "testhost/content_suites.h"
#include "testhost/gpu_device.h"
#include "testhost/host_state.h"
#include "testhost/host_tables.h"

namespace phosmira::testhost::detail {
namespace {

// Plug-in ids are unique across every host of the process, so that an id kept from another host
// is refused like any unknown id.
std::atomic<AEGP_PluginID> gNextPluginId{0x1000};

// Resolves a handle afresh on each call and gives null for a null handle or an id the composition
// no longer has. The layer functions below turn that null into A_Err_PARAMETER.
const Layer* layerOf(HostState& h, AEGP_LayerH layer) {
  return layer ? h.comp.findLayer(layerIdOf(layer)) : nullptr;
}

// The handle is the address of this host's own composition, so getLayerFromLayerID can recognise
// it by comparison and refuse a handle from another host.
AEGP_CompH compHandle(HostState& h) { return reinterpret_cast<AEGP_CompH>(&h.comp); }

// ---- AEGP Utility Suite

A_Err registerWithAEGP(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
  // h is used only after err has been tested, and the call passes through enterCall before its
  // arguments are checked. The other suite functions keep this order.
  auto [h, err] = enterCall("AEGP_RegisterWithAEGP");
  if (err) return err;
  if (!name || !id) return A_Err_PARAMETER;
  // The counter is shared by all hosts while h->mutex guards only one, so the increment has to be
  // atomic in itself. The first id given is 4096, the next 4097.
  const AEGP_PluginID given = gNextPluginId.fetch_add(1);
  std::lock_guard lock(h->mutex);
  // Registering again adds another id and keeps the earlier ones in the set; lastPluginId and
  // registeredName follow the newest call.
  h->pluginIds.insert(given);
  h->lastPluginId = given;
  h->registeredName = name;
  *id = given;
  return A_Err_NONE;
}

// ---- AEGP PF Interface Suite

A_Err getEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layer) {
  auto [h, err] = enterCall("AEGP_GetEffectLayer");
  if (err) return err;
  if (!contextOf(effect_ref) || !layer) return A_Err_PARAMETER;
  if (!h->effectLayer()) return A_Err_GENERIC;
  *layer = layerHandle(h->comp.effectLayerId);
  return A_Err_NONE;
}

// Creates a separate object on every call, even for the same effect, so each handle needs its own
// disposeEffect. The address is kept in h->effects, which lets later calls check a handle without
// dereferencing it.
A_Err getNewEffectForEffect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                            AEGP_EffectRefH* effect) {
  auto [h, err] = enterCall("AEGP_GetNewEffectForEffect");
  if (err) return err;
  if (!registeredPlugin(*h, plugin_id) || !contextOf(effect_ref) || !effect) return A_Err_PARAMETER;
  auto* object = new EffectObject;
  std::lock_guard lock(h->mutex);
  h->effects.insert(object);
  *effect = reinterpret_cast<AEGP_EffectRefH>(object);
  return A_Err_NONE;
}

// Shifts a layer time by the start of the effect's layer, in the caller's own scale. With a layer
// starting at 2.5 seconds, what_time 10 at scale 30 becomes 10 + 75 = 85, still at scale 30. The
// offset is rounded to the nearest tick; without an effect layer it is zero.
A_Err convertEffectToCompTime(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale,
                              A_Time* comp_time) {
  auto [h, err] = enterCall("AEGP_ConvertEffectToCompTime");
  if (err) return err;
  if (!contextOf(effect_ref) || !comp_time || time_scale == 0) return A_Err_PARAMETER;
  const Layer* layer = h->effectLayer();
  const double offset = layer ? layer->startTime : 0.0;
  comp_time->value = what_time + static_cast<A_long>(std::lround(offset * time_scale));
  comp_time->scale = time_scale;
  return A_Err_NONE;
}

// ---- AEGP Stream Suite

StreamObject* liveStream(HostState& h, AEGP_StreamRefH stream) {
  // The handle is only compared as an address until the set confirms it, so an unknown or disposed
  // one is never read. The returned pointer is good until disposeStream deletes the object.
  auto* object = reinterpret_cast<StreamObject*>(stream);
  std::lock_guard lock(h.mutex);
  return h.streams.count(object) ? object : nullptr;
}

A_Err getNewEffectStreamByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                PF_ParamIndex index, AEGP_StreamRefH* stream) {
  auto [h, err] = enterCall("AEGP_GetNewEffectStreamByIndex");
  if (err) return err;
  if (!registeredPlugin(*h, plugin_id) || !stream) return A_Err_PARAMETER;
  if (index < 0 || static_cast<std::size_t>(index) >= h->declared.size()) return A_Err_PARAMETER;
  std::lock_guard lock(h->mutex);
  // The effect is looked up under the same lock that adds the stream, so it cannot be disposed
  // between the two steps.
  if (!h->effects.count(reinterpret_cast<EffectObject*>(effect))) return A_Err_PARAMETER;
  // Only the parameter index is set. layerId stays 0, which is how getStreamType and
  // getNewStreamValue tell a parameter stream from a layer's stream.
  auto* object = new StreamObject{index};
  h->streams.insert(object);
  *stream = reinterpret_cast<AEGP_StreamRefH>(object);
  return A_Err_NONE;
}

A_Err disposeStream(AEGP_StreamRefH stream) {
  auto [h, err, deferred] = enterGiveBackCall("AEGP_DisposeStream");
  if (err) return err;
  std::lock_guard lock(h->mutex);
  auto* object = reinterpret_cast<StreamObject*>(stream);
  // Erasing comes first and decides ownership: an unknown or already disposed handle erases
  // nothing and never reaches delete.
  if (!h->streams.erase(object)) return A_Err_PARAMETER;
  delete object;
  // A deferred error is returned after the stream is gone, so the caller must not dispose of it a
  // second time on seeing it.
  return deferred;
}

A_Err getStreamType(AEGP_StreamRefH stream, AEGP_StreamType* type) {
  auto [h, err] = enterCall("AEGP_GetStreamType");
  if (err) return err;
  StreamObject* object = liveStream(*h, stream);
  if (!object || !type) return A_Err_PARAMETER;
  if (object->layerId != 0) return layerStreamType(*h, *object, *type);
  // The index was checked against h->declared when the stream was created, so it is not checked
  // again here.
  const PF_ParamType kind = h->declared[static_cast<std::size_t>(object->paramIndex)].param_type;
  *type = kind == PF_Param_LAYER ? AEGP_StreamType_LAYER_ID : AEGP_StreamType_OneD;
  return A_Err_NONE;
}

// Reads a parameter at a given time into a fresh value and counts it as live until
// disposeStreamValue. Streams of a layer branch off before the time is used; the time must still
// be non-null with a non-zero scale.
A_Err getNewStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode mode,
                        const A_Time* time, A_Boolean, AEGP_StreamValue* value) {
  auto [h, err] = enterCall("AEGP_GetNewStreamValue");
  if (err) return err;
  StreamObject* object = liveStream(*h, stream);
  if (!registeredPlugin(*h, plugin_id) || !object || !time || time->scale == 0 || !value) {
    return A_Err_PARAMETER;
  }
  if (object->layerId != 0) return newLayerStreamValue(*h, *object, *value);
  double seconds = static_cast<double>(time->value) / time->scale;
  // Parameters are stored in layer time, so composition time is moved back by the layer's start: 5
  // seconds with a layer starting at 2 reads the parameter at 3. This is the reverse of
  // convertEffectToCompTime.
  if (mode == AEGP_LTimeMode_CompTime) {
    const Layer* layer = h->effectLayer();
    seconds -= layer ? layer->startTime : 0.0;
  }
  const PF_ParamDef record = h->recordAt(object->paramIndex, seconds);
  *value = patterned<AEGP_StreamValue2>();
  value->streamH = stream;
  if (record.param_type == PF_Param_LAYER) {
    // valueAt returns a double even for a layer choice, so the id is rounded to the nearest
    // integer, not cut: 6.9999 still gives 7.
    value->val.layer_id = static_cast<AEGP_LayerIDVal>(std::lround(h->valueAt(object->paramIndex, seconds)));
  } else {
    value->val.one_d = h->valueAt(object->paramIndex, seconds);
  }
  std::lock_guard lock(h->mutex);
  ++h->liveStreamValues;
  return A_Err_NONE;
}

A_Err disposeStreamValue(AEGP_StreamValue* value) {
  auto [h, err, deferred] = enterGiveBackCall("AEGP_DisposeStreamValue");
  if (err) return err;
  std::lock_guard lock(h->mutex);
  // Live values are only counted, so this catches a disposal when none is outstanding but cannot
  // tell which value is being returned.
  if (!value || h->liveStreamValues == 0) return A_Err_PARAMETER;
  // Runs with h->mutex already held, so it must not lock that mutex again.
  releaseStreamValueLocked(*h, *value);
  --h->liveStreamValues;
  return deferred;
}

// ---- AEGP Effect Suite

A_Err disposeEffect(AEGP_EffectRefH effect) {
  // Removes only the effect object. Streams obtained from it are tracked separately in h->streams
  // and remain usable until each is disposed.
  auto [h, err, deferred] = enterGiveBackCall("AEGP_DisposeEffect");
  if (err) return err;
  std::lock_guard lock(h->mutex);
  auto* object = reinterpret_cast<EffectObject*>(effect);
  if (!h->effects.erase(object)) return A_Err_PARAMETER;
  delete object;
  return deferred;
}

// ---- AEGP Layer Suite

A_Err getLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
  auto [h, err] = enterCall("AEGP_GetLayerParentComp");
  if (err) return err;
  // A host has one composition, so the answer is the same for every layer; the handle is still
  // resolved so that a stale one is refused.
  if (!layerOf(*h, layer) || !comp) return A_Err_PARAMETER;
  *comp = compHandle(*h);
  return A_Err_NONE;
}

// An id that names no layer is not an error: the call succeeds and stores a null handle, so
// callers must test the handle as well as the result. Only a foreign composition or a null output
// pointer fails.
A_Err getLayerFromLayerID(AEGP_CompH comp, AEGP_LayerIDVal id, AEGP_LayerH* layer) {
  auto [h, err] = enterCall("AEGP_GetLayerFromLayerID");
  if (err) return err;
  if (comp != compHandle(*h) || !layer) return A_Err_PARAMETER;
  *layer = h->comp.findLayer(id) ? layerHandle(id) : nullptr;
  return A_Err_NONE;
}

A_Err getLayerID(AEGP_LayerH layer, AEGP_LayerIDVal* id) {
  auto [h, err] = enterCall("AEGP_GetLayerID");
  if (err) return err;
  const Layer* l = layerOf(*h, layer);
  if (!l || !id) return A_Err_PARAMETER;
  *id = l->id;
  return A_Err_NONE;
}

A_Err getLayerFlags(AEGP_LayerH layer, AEGP_LayerFlags* flags) {
  auto [h, err] = enterCall("AEGP_GetLayerFlags");
  if (err) return err;
  const Layer* l = layerOf(*h, layer);
  if (!l || !flags) return A_Err_PARAMETER;
  *flags = l->flags;
  return A_Err_NONE;
}

A_Err getLayerObjectType(AEGP_LayerH layer, AEGP_ObjectType* type) {
  auto [h, err] = enterCall("AEGP_GetLayerObjectType");
  if (err) return err;
  const Layer* l = layerOf(*h, layer);
  if (!l || !type) return A_Err_PARAMETER;
  *type = l->objectType;
  return A_Err_NONE;
}

A_Err getLayerToWorldXform(AEGP_LayerH layer, const A_Time* comp_time, A_Matrix4* transform) {
  auto [h, err] = enterCall("AEGP_GetLayerToWorldXform");
  if (err) return err;
  const Layer* l = layerOf(*h, layer);
  // The transform is the same at every time, so comp_time is required but its value is not read.
  if (!l || !comp_time || !transform) return A_Err_PARAMETER;
  *transform = l->layerToWorld;
  return A_Err_NONE;
}

// The tables in this block are filled during static initialisation and shared by all hosts. Code
// that runs in another source file's static initialisers must not rely on them being ready.
const SuiteTable<AEGP_UtilitySuite3> kUtilitySuite([] {
  auto s = patterned<AEGP_UtilitySuite3>();
  s.AEGP_RegisterWithAEGP = registerWithAEGP;
  return s;
}());
const SuiteTable<AEGP_PFInterfaceSuite1> kPFInterfaceSuite([] {
  auto s = patterned<AEGP_PFInterfaceSuite1>();
  s.AEGP_GetEffectLayer = getEffectLayer;
  s.AEGP_GetNewEffectForEffect = getNewEffectForEffect;
  s.AEGP_ConvertEffectToCompTime = convertEffectToCompTime;
  return s;
}());
const SuiteTable<AEGP_StreamSuite6> kStreamSuite([] {
  auto s = patterned<AEGP_StreamSuite6>();
  s.AEGP_GetNewEffectStreamByIndex = getNewEffectStreamByIndex;
  // Mask streams are released through the same slots as parameter streams, so disposeStream and
  // getStreamType have to handle both kinds.
  s.AEGP_GetNewMaskStream = getNewMaskStream;
  s.AEGP_DisposeStream = disposeStream;
  s.AEGP_GetStreamType = getStreamType;
  s.AEGP_GetNewStreamValue = getNewStreamValue;
  s.AEGP_DisposeStreamValue = disposeStreamValue;
  return s;
}());
const SuiteTable<AEGP_EffectSuite4> kEffectSuite([] {
  auto s = patterned<AEGP_EffectSuite4>();
  s.AEGP_DisposeEffect = disposeEffect;
  return s;
}());
const SuiteTable<AEGP_LayerSuite9> kLayerSuite([] {
  auto s = patterned<AEGP_LayerSuite9>();
  s.AEGP_GetLayerParentComp = getLayerParentComp;
  s.AEGP_GetLayerFromLayerID = getLayerFromLayerID;
  s.AEGP_GetLayerID = getLayerID;
  s.AEGP_GetLayerFlags = getLayerFlags;
  s.AEGP_GetLayerObjectType = getLayerObjectType;
  s.AEGP_GetLayerSourceItem = getLayerSourceItem;
  s.AEGP_GetLayerToWorldXform = getLayerToWorldXform;
  return s;
}());

}  // namespace

// Tries the tables of this file first, then the content suites, then the GPU suites, whose null is
// the final answer for an unknown name or version. Filling in a new table above has no effect
// until it is also listed here.
const void* findSuite(const std::string& name, A_long version) {
  if (isSuite<AEGP_UtilitySuite3>(name, version)) return kUtilitySuite.table();
  if (isSuite<AEGP_PFInterfaceSuite1>(name, version)) return kPFInterfaceSuite.table();
  if (isSuite<AEGP_StreamSuite6>(name, version)) return kStreamSuite.table();
  if (isSuite<AEGP_EffectSuite4>(name, version)) return kEffectSuite.table();
  if (isSuite<AEGP_LayerSuite9>(name, version)) return kLayerSuite.table();
  if (const void* suite = findContentSuite(name, version)) return suite;
  return findGpuSuite(name, version);
}

}  // namespace phosmira::testhost::detail
