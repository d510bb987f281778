#include "host/layer_lookup.h"

#include "host/host_kind.h"
#include "host/plugin_id.h"

namespace phosmira {

bool findParamLayer(const PF_InData* in_data, SuiteAccess& suites, PF_ParamIndex index,
                    AEGP_LayerH& layer, A_Time& compTime, AEGP_LayerIDVal* chosenId) {
  layer = nullptr;
  if (chosenId) *chosenId = 0;
  compTime = A_Time{0, 1};
  const AEGP_PluginID id = pluginId();
  if (!hostOffersLayerServices(in_data) || id == 0) return false;

  // Every suite is acquired before the first host object is created, so a missing suite cannot
  // stop the command while an effect or stream handle is still undisposed.
  const AEGP_PFInterfaceSuite1& effects = suites.get<AEGP_PFInterfaceSuite1>();
  const AEGP_StreamSuite6& streams = suites.get<AEGP_StreamSuite6>();
  const AEGP_EffectSuite4& effectSuite = suites.get<AEGP_EffectSuite4>();
  const AEGP_LayerSuite9& layers = suites.get<AEGP_LayerSuite9>();

  A_Time converted{};
  if (hostCall(effects.AEGP_ConvertEffectToCompTime, in_data->effect_ref, in_data->current_time,
               in_data->time_scale, &converted) == A_Err_NONE) {
    compTime = converted;
  } else {
    compTime = A_Time{in_data->current_time, in_data->time_scale != 0 ? in_data->time_scale : 1u};
  }

  // Handles are given back when their holders end, newest first (value, stream, effect), also
  // when the user's interrupt stops the command half-way.
  struct EffectHold {
    const AEGP_EffectSuite4& suite;
    AEGP_EffectRefH handle = nullptr;
    ~EffectHold() {
      if (handle) hostGiveBack(suite.AEGP_DisposeEffect, handle);
    }
  } effect{effectSuite};
  if (hostCall(effects.AEGP_GetNewEffectForEffect, id, in_data->effect_ref, &effect.handle) != A_Err_NONE ||
      !effect.handle) {
    return false;
  }

  // A stream handed back with a failed lookup is disposed of too.
  struct StreamHold {
    const AEGP_StreamSuite6& suite;
    AEGP_StreamRefH handle = nullptr;
    ~StreamHold() {
      if (handle) hostGiveBack(suite.AEGP_DisposeStream, handle);
    }
  } stream{streams};
  struct ValueHold {
    const AEGP_StreamSuite6& suite;
    AEGP_StreamValue value{};
    bool held = false;
    ~ValueHold() {
      if (held) hostGiveBack(suite.AEGP_DisposeStreamValue, &value);
    }
  } value{streams};

  bool found = false;
  if (hostCall(streams.AEGP_GetNewEffectStreamByIndex, id, effect.handle, index, &stream.handle) == A_Err_NONE) {
    // Read before expressions: the choice the user made, not what an expression derives.
    value.held = hostCall(streams.AEGP_GetNewStreamValue, id, stream.handle, AEGP_LTimeMode_CompTime, &compTime,
                          A_Boolean{1}, &value.value) == A_Err_NONE;
    if (value.held && value.value.val.layer_id != 0) {
      AEGP_LayerH effectLayer = nullptr;
      AEGP_CompH comp = nullptr;
      AEGP_LayerH chosen = nullptr;
      found = hostCall(effects.AEGP_GetEffectLayer, in_data->effect_ref, &effectLayer) == A_Err_NONE &&
              hostCall(layers.AEGP_GetLayerParentComp, effectLayer, &comp) == A_Err_NONE &&
              hostCall(layers.AEGP_GetLayerFromLayerID, comp, value.value.val.layer_id, &chosen) == A_Err_NONE &&
              chosen != nullptr;
      if (found) {
        layer = chosen;
        if (chosenId) *chosenId = value.value.val.layer_id;
      }
    }
  }
  return found;
}

}  // namespace phosmira
