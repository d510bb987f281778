// Inside of the reference host, shared by its translation units: the host's state, the context
// of a command in progress, and the callback and suite tables.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testhost/effect_module.h"
#include "testhost/reference_host.h"

namespace phosmira::testhost::detail {

// Objects the effect obtains from functions with "New" in their name.
struct EffectObject {
  int unused = 0;
};
struct StreamObject {
  PF_ParamIndex paramIndex = 0;  // stream of an effect parameter
  // Streams of a layer (layerId not 0): the outline of mask maskIndex, or with maskIndex -1 the
  // stream reached from the layer's root stream through the child indices in path.
  AEGP_LayerIDVal layerId = 0;
  A_long maskIndex = -1;
  std::vector<A_long> path{};
};
struct MaskObject {
  AEGP_LayerIDVal layerId = 0;
  A_long maskIndex = 0;
};
// A mask outline handed out in a stream value, a copy of the path it was read from.
struct MaskOutlineObject {
  MaskPath path;
};
// A checked-out audio window: the bytes get_audio_data hands out and their layout.
struct AudioWindowObject {
  std::vector<uint8_t> bytes;
  A_long frames = 0;
  PF_UFixed rate = 0;
  A_long bytesPerSample = 0;
  A_long channels = 0;
  A_long format = 0;
};
struct PreparedState;
struct RenderCall;
struct RenderCommandCall;
class WorldCache;

struct HostState {
  std::unique_ptr<EffectModule> module;
  PF_EffectMainFunc entry = nullptr;
  Composition comp;
  Faults faults;
  A_long applId = kReferenceHostApplId;
  HostApp app = HostApp::AfterEffects;

  std::vector<PF_ParamDef> declared;
  std::deque<std::string> texts;  // labels and choice texts the declared records point to
  std::map<PF_ParamIndex, ParamValue> values;

  // Everything below changes while commands run and is guarded by mutex.
  mutable std::mutex mutex;
  std::map<std::string, int> calls;
  int hostCalls = 0;  // calls of any name since the last resetHostCalls, for the counted failure
  int abortPolls = 0;  // abort callback polls since the last resetHostCalls
  // Names of the calls since the last resetHostCalls, in order, and whether the counted failure
  // hit a call that gives something back.
  std::vector<std::string> callLog;  // kept only while logCalls is on
  bool logCalls = false;
  bool countedFailureGaveBack = false;
  std::map<std::string, int> heldSuites;  // "name#version" -> acquisitions not yet released
  int suitesAcquired = 0;
  int suitesReleased = 0;
  int badReleases = 0;
  std::set<EffectObject*> effects;
  std::set<StreamObject*> streams;
  std::set<MaskObject*> masks;
  std::set<MaskOutlineObject*> maskOutlines;
  std::vector<ReferenceHost::ParamUiUpdate> paramUiUpdates;
  int liveStreamValues = 0;
  int paramsCheckedOut = 0;
  std::set<AudioWindowObject*> audioWindows;
  int badAudioCheckins = 0;
  int layerPixelsOut = 0;
  int badPixelCheckins = 0;
  int preRenderDataLive = 0;
  int textOverflows = 0;
  // Editing application: the formats registered through the pixel format suite, and the format
  // of every world handed out and not yet taken back, by its data pointer.
  std::vector<PrPixelFormat> pixelFormats;
  std::map<const void*, PrPixelFormat> worldFormats;
  bool layersInRenderFormat = false;  // the effect asked for layer checkouts in the render's format
  std::set<void*> deviceMemory;  // device memory the effect allocated through the GPU device suite
  std::shared_ptr<WorldCache> worldCache;  // created with the first frame
  std::vector<PixelBuffer> outputPool;     // output worlds given back by recycleOutput

  // GPU devices the effect accepted at GPU device setup: device index -> its per-device data,
  // handed to every GPU render on that device and back at setdown. Guarded by gpuMutex.
  std::mutex gpuMutex;
  std::map<A_u_long, void*> gpuDevices;
  // The host's own hold on the CUDA driver and its device's context, taken on the first GPU
  // device query when a driver library is installed (see gpu_device.cpp).
  std::shared_ptr<void> cudaContext;
  std::set<AEGP_PluginID> pluginIds;
  AEGP_PluginID lastPluginId = 0;
  std::string registeredName;

  ~HostState();

  // Counts a call of the named function and returns the failure injected for it, if any.
  A_Err enter(const std::string& name);
  // Counts a call that gives back what the effect holds. A failure injected by name is returned
  // at once, before anything is given back; the counted failure goes to deferred, which the
  // call returns after it has taken the object back.
  A_Err enterGiveBack(const std::string& name, A_Err& deferred);
  // Both: counts and logs the call; the counted failure in deferred, an injected one returned.
  A_Err count(const std::string& name, bool givesBack, A_Err& deferred);
  // Resets the declared parameters to the input layer alone.
  void resetDeclared();
  // Value of a parameter at a layer time, from the stored values or else the declared default.
  double valueAt(PF_ParamIndex index, double layerTime) const;
  PF_ParamDef recordAt(PF_ParamIndex index, double layerTime) const;
  // The layer a layer parameter (0: the effect's own layer) names at a layer time, or null.
  const Layer* layerOfParam(PF_ParamIndex index, double layerTime) const;
  const Layer* effectLayer() const { return comp.findLayer(comp.effectLayerId); }
};

// One command (or session) in progress on a thread. in.effect_ref points back to it.
struct CallContext {
  HostState* host = nullptr;
  PF_Cmd cmd = -1;
  PF_InData in{};
  PF_OutData out{};
  std::vector<PF_ParamDef> paramValues;
  std::vector<PF_ParamDef*> paramPointers;
  CallContext* previous = nullptr;  // the context this one interrupted on the same thread
  PreparedState* preRender = nullptr;  // during PF_Cmd_SMART_PRE_RENDER
  RenderCall* render = nullptr;        // during PF_Cmd_SMART_RENDER
  RenderCommandCall* renderCommand = nullptr;  // during PF_Cmd_RENDER

  CallContext() = default;
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;
};

// Fills a context for a command at the options' time and makes it current on this thread.
void openContext(CallContext& context, HostState& host, PF_Cmd cmd, const CommandOptions& options);
// Makes the interrupted context current again.
void closeContext(CallContext& context);

// The innermost open context of this thread, or null.
CallContext* currentContext();
// The open context of this thread that effect_ref names, or null.
CallContext* contextOf(PF_ProgPtr effect_ref);
// The host of the current context, or null outside commands.
HostState* currentHost();

const PF_InteractCallbacks& interactCallbacks();
// Layer audio of the interaction callbacks (testhost/audio_serving.cpp).
PF_Err checkoutLayerAudio(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                          A_long duration, A_u_long time_scale, PF_UFixed rate,
                          A_long bytes_per_sample, A_long num_channels, A_long fmt,
                          PF_LayerAudio* audio);
PF_Err checkinLayerAudio(PF_ProgPtr effect_ref, PF_LayerAudio audio);
PF_Err getAudioData(PF_ProgPtr effect_ref, PF_LayerAudio audio, PF_SndSamplePtr* data,
                    A_long* num_samples, PF_UFixed* rate, A_long* bytes_per_sample,
                    A_long* num_channels, A_long* fmt);
PF_UtilCallbacks* utilCallbacks();
SPBasicSuite* basicSuite();
// The table the host serves under name and version, or null.
const void* findSuite(const std::string& name, A_long version);
// The table the host playing app serves under name and version, or null.
const void* findSuiteOf(HostApp app, const std::string& name, A_long version);

// Layer handles carry the layer id; a handle of a deleted layer names no layer.
inline AEGP_LayerH layerHandle(AEGP_LayerIDVal id) {
  return reinterpret_cast<AEGP_LayerH>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
}
inline AEGP_LayerIDVal layerIdOf(AEGP_LayerH layer) {
  return static_cast<AEGP_LayerIDVal>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(layer)));
}

}  // namespace phosmira::testhost::detail
