// PF_Cmd_UPDATE_PARAMS_UI: the signal status line (the name of the disabled checkbox "Signal
// status") and the enabled state of the source controls, which grey out while the test signal
// drives the beam.
#include <algorithm>
#include <cstring>

#include "host/commands.h"
#include "host/host_kind.h"
#include "host/layer_lookup.h"
#include "host/param_table.h"
#include "host/suite_access.h"
#include "sources/shape_paths.h"

namespace phosmira {
namespace {

// A layer with a source item: footage, a solid or a composition.
bool sourceItemShowsVideo(SuiteAccess& suites, AEGP_LayerH layer) {
  AEGP_ItemH item = nullptr;
  if (hostCall(suites.get<AEGP_LayerSuite9>().AEGP_GetLayerSourceItem, layer, &item) !=
          A_Err_NONE ||
      !item) {
    return false;
  }
  const AEGP_ItemSuite6& items = suites.get<AEGP_ItemSuite6>();
  AEGP_ItemFlags flags = 0;
  if (hostCall(items.AEGP_GetItemFlags, item, &flags) != A_Err_NONE ||
      !(flags & AEGP_ItemFlag_HAS_VIDEO) || (flags & AEGP_ItemFlag_MISSING)) {
    return false;
  }
  A_long width = 0;
  A_long height = 0;
  return hostCall(items.AEGP_GetItemDimensions, item, &width, &height) == A_Err_NONE &&
         width > 0 && height > 0;
}

// Whether the "Picture signal" layer can give a picture. The checks run in order and the first
// that fails, or whose host call fails, decides.
bool pictureCanServe(const PF_InData* in_data, SuiteAccess& suites) {
  AEGP_LayerH layer = nullptr;
  A_Time time{};
  if (!findParamLayer(in_data, suites, param::pictureLayer, layer, time)) return false;
  const AEGP_LayerSuite9& layers = suites.get<AEGP_LayerSuite9>();
  AEGP_LayerFlags flags = 0;
  if (hostCall(layers.AEGP_GetLayerFlags, layer, &flags) != A_Err_NONE ||
      !(flags & AEGP_LayerFlag_VIDEO_ACTIVE) || (flags & AEGP_LayerFlag_NULL_LAYER)) {
    return false;
  }
  AEGP_ObjectType type = AEGP_ObjectType_NONE;
  if (hostCall(layers.AEGP_GetLayerObjectType, layer, &type) != A_Err_NONE) return false;
  switch (type) {
    case AEGP_ObjectType_TEXT:
    case AEGP_ObjectType_VECTOR:
    case AEGP_ObjectType_RESERVED1:
      // Drawn by the host itself: the layer has a picture without a source item.
      return true;
    case AEGP_ObjectType_AV:
      return sourceItemShowsVideo(suites, layer);
    default:
      // Lights and cameras have no picture.
      return false;
  }
}

// Whether the "Audio signal" layer can give audio.
bool audioCanServe(const PF_InData* in_data, SuiteAccess& suites) {
  AEGP_LayerH layer = nullptr;
  A_Time time{};
  if (!findParamLayer(in_data, suites, param::audioLayer, layer, time)) return false;
  const AEGP_LayerSuite9& layers = suites.get<AEGP_LayerSuite9>();
  AEGP_LayerFlags layerFlags = 0;
  if (hostCall(layers.AEGP_GetLayerFlags, layer, &layerFlags) != A_Err_NONE ||
      !(layerFlags & AEGP_LayerFlag_AUDIO_ACTIVE)) {
    return false;
  }
  AEGP_ItemH item = nullptr;
  if (hostCall(layers.AEGP_GetLayerSourceItem, layer, &item) != A_Err_NONE || !item) return false;
  const AEGP_ItemSuite6& items = suites.get<AEGP_ItemSuite6>();
  AEGP_ItemFlags itemFlags = 0;
  if (hostCall(items.AEGP_GetItemFlags, item, &itemFlags) != A_Err_NONE ||
      !(itemFlags & AEGP_ItemFlag_HAS_AUDIO) || (itemFlags & AEGP_ItemFlag_MISSING)) {
    return false;
  }
  AEGP_ItemType itemType = AEGP_ItemType_NONE;
  if (hostCall(items.AEGP_GetItemType, item, &itemType) != A_Err_NONE ||
      itemType != AEGP_ItemType_FOOTAGE) {
    return false;
  }
  const AEGP_FootageSuite5& footage = suites.get<AEGP_FootageSuite5>();
  AEGP_FootageH mainFootage = nullptr;
  if (hostCall(footage.AEGP_GetMainFootageFromItem, item, &mainFootage) != A_Err_NONE ||
      !mainFootage) {
    return false;
  }
  AEGP_SoundDataFormat format{};
  // A rate that is not a number fails the comparison and counts as no audio.
  return hostCall(footage.AEGP_GetFootageSoundDataFormat, mainFootage, &format) == A_Err_NONE &&
         format.num_channelsL > 0 && format.sample_rateF > 0.0;
}

bool pathLayerHasPaths(const PF_InData* in_data, SuiteAccess& suites) {
  PolylineSet outlines;
  PolylineSet anchors;
  return gatherShapePaths(in_data, suites, outlines, anchors);
}

bool hasEntry(const PF_InData* in_data, PF_ParamDef* params[], PF_ParamIndex index) {
  return index < in_data->num_params && params[index] != nullptr;
}

// The status line where only the test figure and the picture can draw.
constexpr const char* kPictureOnlyStatus = "Signal: picture (no audio/path)";

// The status line for the test-signal state and the three sources' problems.
const char* signalStatusText(bool testSignal, bool pictureProblem, bool audioProblem,
                             bool pathProblem) {
  if (testSignal) return "Signal: test signal";
  if (pictureProblem) {
    if (audioProblem) return pathProblem ? "Signal: no pic/audio/path" : "Signal: no pic/audio";
    return pathProblem ? "Signal: no pic/path" : "Signal: no picture";
  }
  if (audioProblem) return pathProblem ? "Signal: no audio/path" : "Signal: no audio";
  return pathProblem ? "Signal: no path/mask" : "Signal status: OK";
}

}  // namespace

PF_Err updateParamsUi(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[]) {
  if (!in_data || !params || !hasEntry(in_data, params, param::signalStatus)) return PF_Err_NONE;

  const bool testSignal = hasEntry(in_data, params, param::testSignal) &&
                          params[param::testSignal]->u.bd.value != 0;
  // Without the host's layer services (the editing application) only the test figure and the
  // picture can draw: the status says so, and the audio and path controls stay greyed out.
  const bool layerServices = hostOffersLayerServices(in_data);

  SuiteAccess suites(in_data);
  const char* statusText = kPictureOnlyStatus;
  if (layerServices || testSignal) {
    AEGP_LayerH layer = nullptr;
    A_Time time{};
    const bool pictureSet = findParamLayer(in_data, suites, param::pictureLayer, layer, time);
    const bool audioSet = findParamLayer(in_data, suites, param::audioLayer, layer, time);
    const bool pathSet = findParamLayer(in_data, suites, param::pathLayer, layer, time);

    const bool pictureProblem = pictureSet && !pictureCanServe(in_data, suites);
    const bool audioProblem = audioSet && !audioCanServe(in_data, suites);
    const bool pathProblem = pathSet && !pathLayerHasPaths(in_data, suites);
    statusText = signalStatusText(testSignal, pictureProblem, audioProblem, pathProblem);
  }

  const PF_ParamUtilsSuite3& paramUtils = suites.get<PF_ParamUtilsSuite3>();

  PF_ParamDef status = *params[param::signalStatus];
  status.ui_flags |= PF_PUI_DISABLED;
  std::memset(status.name, 0, sizeof status.name);
  // At most PF_MAX_EFFECT_PARAM_NAME_LEN characters; the byte after them stays 0.
  std::memcpy(status.name, statusText, std::min(std::strlen(statusText), std::size_t{PF_MAX_EFFECT_PARAM_NAME_LEN}));
  PF_Err err = hostCall(paramUtils.PF_UpdateParamUI, in_data->effect_ref, param::signalStatus,
                        &status);

  // The source controls: greyed out exactly while the test signal is on (and, without layer
  // services, the audio and path controls always). Hidden ones stay as they are, and after the
  // first failing update nothing more is asked of the host.
  for (PF_ParamIndex index = param::pictureLayer; index <= param::pathGain && err == PF_Err_NONE;
       ++index) {
    if (!hasEntry(in_data, params, index)) continue;
    const PF_ParamDef& current = *params[index];
    if (current.ui_flags & PF_PUI_INVISIBLE) continue;
    const bool disabled = testSignal || (!layerServices && index >= param::audioLayer);
    if (((current.ui_flags & PF_PUI_DISABLED) != 0) == disabled) continue;
    PF_ParamDef update = current;
    if (disabled) {
      update.ui_flags |= PF_PUI_DISABLED;
    } else {
      update.ui_flags &= ~PF_PUI_DISABLED;
    }
    err = hostCall(paramUtils.PF_UpdateParamUI, in_data->effect_ref, index, &update);
  }
  return err;
}

}  // namespace phosmira
