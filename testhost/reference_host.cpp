/*
 * Sends commands to an effect's entry point and keeps what has to outlast them: declared
 * parameters, their values over time, call counts and GPU device data. A send builds a CallContext
 * from the composition and the options, links it into a per-thread list, calls the entry point and
 * unlinks it; a Session keeps such a context open around code the caller runs itself. The list
 * leads from the running thread or an effect_ref back to the context and its host. Values can be
 * stored only for parameters already declared. Call bookkeeping is guarded by mutex, device data
 * by gpuMutex.
 */
#include "testhost/reference_host.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "testhost/host_state.h"
#include "testhost/host_tables.h"

namespace phosmira::testhost {
namespace detail {
namespace {

// Head of this thread's list of open contexts, innermost first, linked through previous; null
// while none is open. Being per thread, it lets commands run side by side without a lock.
thread_local CallContext* tCurrent = nullptr;

// Sliders move linearly between keyframes unless they cannot interpolate; the other kinds hold.
bool holds(const PF_ParamDef& def) {
  if (def.flags & PF_ParamFlag_CANNOT_INTERP) return true;
  return def.param_type != PF_Param_FLOAT_SLIDER && def.param_type != PF_Param_SLIDER;
}

double declaredDefault(const PF_ParamDef& def, AEGP_LayerIDVal effectLayerId) {
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return def.u.fs_d.value;
    case PF_Param_SLIDER:
      return def.u.sd.value;
    case PF_Param_CHECKBOX:
      return def.u.bd.value;
    case PF_Param_POPUP:
      return def.u.pd.value;
    case PF_Param_LAYER:
      // A layer parameter's value is a layer ID carried as a double; every default other than
      // "myself" gives 0.
      return def.u.ld.dephault == PF_LayerDefault_MYSELF ? effectLayerId : 0;
    default:
      return 0.0;
  }
}

// Entry 0 of the parameter array, the effect's own input layer. Its world is not filled: an
// effect rendering through smart render checks its layers out instead.
PF_ParamDef inputLayerRecord() {
  PF_ParamDef def = patterned<PF_ParamDef>();
  def.uu.id = 0;
  def.ui_flags = PF_PUI_NONE;
  def.ui_width = 0;
  def.ui_height = 0;
  def.param_type = PF_Param_LAYER;
  std::memset(def.name, 0, sizeof def.name);
  def.flags = PF_ParamFlag_NONE;
  def.u.ld.data = nullptr;
  def.u.ld.dephault = PF_LayerDefault_MYSELF;
  return def;
}

// out_data as the host passes it in: the fields an effect may write start as the options give
// them, everything else carries the pattern.
PF_OutData outDataFor(const PF_OutData& given) {
  PF_OutData out = patterned<PF_OutData>();
  out.my_version = given.my_version;
  std::memcpy(out.name, given.name, sizeof out.name);
  out.num_params = given.num_params;
  out.width = given.width;
  out.height = given.height;
  out.out_flags = given.out_flags;
  std::memcpy(out.return_msg, given.return_msg, sizeof out.return_msg);
  out.out_flags2 = given.out_flags2;
  return out;
}

}  // namespace

// The state owns these objects through raw pointers, so whatever is still in the containers, such
// as handles the effect did not dispose, is deleted here.
HostState::~HostState() {
  for (EffectObject* e : effects) delete e;
  for (StreamObject* s : streams) delete s;
  for (AudioWindowObject* w : audioWindows) delete w;
  for (MaskObject* m : masks) delete m;
  for (MaskOutlineObject* o : maskOutlines) delete o;
}

// Counts a call and merges both kinds of requested failure into one result; a failure requested by
// name wins over one requested by call number.
A_Err HostState::enter(const std::string& name) {
  A_Err deferred = A_Err_NONE;
  const A_Err named = count(name, false, deferred);
  return named != A_Err_NONE ? named : deferred;
}

// Keeps the two failures apart: the one requested by name is returned, the one requested by call
// number goes to deferred, so the caller can still tell them apart when something is being given
// back.
A_Err HostState::enterGiveBack(const std::string& name, A_Err& deferred) { return count(name, true, deferred); }

A_Err HostState::count(const std::string& name, bool givesBack, A_Err& deferred) {
  std::lock_guard lock(mutex);
  // Two counts advance together: n for this name and k over all names. Both start at 1 for the
  // first call, and calls that are about to fail are counted too.
  const int n = ++calls[name];
  const int k = ++hostCalls;
  if (logCalls) callLog.push_back(name);
  deferred = A_Err_NONE;
  // Matches on equality, so one call fails and later ones pass until resetHostCalls restarts the
  // count. A call number of 0 matches nothing, as k is at least 1 here.
  if (faults.countedCall.call == k) {
    deferred = faults.countedCall.error;
    countedFailureGaveBack = givesBack;
  }
  const auto it = faults.failingCalls.find(name);
  // With succeedFirst at 2, calls 1 and 2 of the name pass and the third and all later ones fail.
  if (it == faults.failingCalls.end() || n <= it->second.succeedFirst) return A_Err_NONE;
  return it->second.error;
}

// Leaves just the input layer's record, so index 0 is present even before a parameter setup. The
// records go before the texts they may point to. Stored values are left alone and stay tied to
// their index.
void HostState::resetDeclared() {
  declared.assign(1, inputLayerRecord());
  texts.clear();
}

// Takes the time in seconds. A parameter without a stored value reads as its declared default, and
// the input layer does so in any case. An undeclared index throws from at(), a negative one
// included, since the cast makes it huge.
double HostState::valueAt(PF_ParamIndex index, double layerTime) const {
  const PF_ParamDef& def = declared.at(static_cast<std::size_t>(index));
  const auto it = values.find(index);
  if (index == 0 || it == values.end()) return declaredDefault(def, comp.effectLayerId);
  return it->second.at(layerTime, holds(def));
}

// Works on a copy, so the declared record keeps its default. Slider and popup values are rounded
// to the nearest whole number with halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
PF_ParamDef HostState::recordAt(PF_ParamIndex index, double layerTime) const {
  PF_ParamDef def = declared.at(static_cast<std::size_t>(index));
  const double v = valueAt(index, layerTime);
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      def.u.fs_d.value = v;
      break;
    case PF_Param_SLIDER:
      def.u.sd.value = static_cast<A_long>(std::lround(v));
      break;
    case PF_Param_CHECKBOX:
      def.u.bd.value = v != 0.0 ? 1 : 0;
      break;
    case PF_Param_POPUP:
      def.u.pd.value = static_cast<A_long>(std::lround(v));
      break;
    case PF_Param_LAYER:
      // The chosen layer is read through its stream (AEGP_GetNewStreamValue), not the record.
      break;
    default:
      break;
  }
  return def;
}

// Gives null for an undeclared index or a parameter of another kind. The range check has to come
// before valueAt, which would throw instead.
const Layer* HostState::layerOfParam(PF_ParamIndex index, double layerTime) const {
  if (index == 0) return effectLayer();
  if (index < 0 || static_cast<std::size_t>(index) >= declared.size()) return nullptr;
  if (declared[static_cast<std::size_t>(index)].param_type != PF_Param_LAYER) return nullptr;
  return comp.findLayer(static_cast<AEGP_LayerIDVal>(std::lround(valueAt(index, layerTime))));
}

// Fills the context and makes it the innermost one on this thread. The context must stay at the
// same address until closeContext, because the list, effect_ref and the parameter pointers all
// refer to it.
void openContext(CallContext& c, HostState& host, PF_Cmd cmd, const CommandOptions& options) {
  const Composition& comp = host.comp;
  c.host = &host;
  c.cmd = cmd;
  c.out = outDataFor(options.outData);

  PF_InData& in = c.in;
  in = patterned<PF_InData>();
  // The editing application reports effect API version 13.4.
  in.version = host.app == HostApp::PremierePro ? PF_SpecVersion{13, 4} : PF_SpecVersion{13, 29};
  in.appl_id = host.applId;
  // The reference is the context's own address, which contextOf looks for in the list.
  in.effect_ref = reinterpret_cast<PF_ProgPtr>(&c);
  in.inter = interactCallbacks();
  in.utils = utilCallbacks();
  in.pica_basicP = basicSuite();
  in.quality = 1;
  in.field = 0;
  in.current_time = options.currentTime;
  in.time_step = comp.timeStep;
  in.local_time_step = comp.timeStep;
  in.time_scale = comp.timeScale;
  // Converts seconds to time scale units: 10 seconds at a scale of 30 give 300.
  in.total_time = static_cast<A_long>(std::lround(comp.duration * comp.timeScale));
  // The input is the effect's own layer, at full resolution.
  LayerSize size{comp.width, comp.height};
  // Without an effect layer the composition's size set above stands.
  if (const Layer* layer = host.effectLayer()) size = layerSize(*layer, comp);
  in.width = size.width;
  in.height = size.height;
  in.extent_hint = PF_Rect{0, 0, size.width, size.height};
  in.downsample_x = options.downsampleX;
  in.downsample_y = options.downsampleY;
  in.pixel_aspect_ratio = options.pixelAspect;

  // The cast keeps fractions of a second: time 15 at scale 30 is 0.5, where integer division would
  // give 0. A scale of 0 yields time 0 instead of a division by zero.
  const double seconds =
      comp.timeScale != 0 ? static_cast<double>(options.currentTime) / comp.timeScale : 0.0;
  // While parameters are being declared the effect gets the input layer alone. send has already
  // reset the declarations by then, but a Session opened for this command has not, so the count is
  // limited here.
  const std::size_t count = cmd == PF_Cmd_PARAMS_SETUP ? 1 : host.declared.size();
  c.paramValues.clear();
  for (std::size_t i = 0; i < count; ++i) {
    c.paramValues.push_back(host.recordAt(static_cast<PF_ParamIndex>(i), seconds));
  }
  c.paramPointers.clear();
  // Pointers are taken only once paramValues is complete, since a push_back may move the records
  // and leave earlier pointers dangling.
  for (PF_ParamDef& def : c.paramValues) c.paramPointers.push_back(&def);
  // The closing null is not included in num_params, which is taken from paramValues.
  c.paramPointers.push_back(nullptr);
  in.num_params = static_cast<A_long>(c.paramValues.size());

  // Linked last, so an exception while the records are being filled leaves the thread's list as it
  // was.
  c.previous = tCurrent;
  tCurrent = &c;
}

// Has to run on the thread that opened the context: the list is per thread, and another thread's
// list does not contain it.
void closeContext(CallContext& c) {
  // Contexts normally close innermost first; unlink this one wherever it sits.
  for (CallContext** link = &tCurrent; *link; link = &(*link)->previous) {
    // link addresses whichever pointer leads to the context, tCurrent itself or the previous field
    // of a more deeply nested one, so removing the head needs no special case.
    if (*link == &c) {
      *link = c.previous;
      break;
    }
  }
  c.previous = nullptr;
}

CallContext* currentContext() { return tCurrent; }

// Compares addresses without dereferencing effect_ref, so a null or foreign reference simply gives
// null, as does a context open on another thread.
CallContext* contextOf(PF_ProgPtr effect_ref) {
  for (CallContext* c = tCurrent; c; c = c->previous) {
    if (reinterpret_cast<PF_ProgPtr>(c) == effect_ref) return c;
  }
  return nullptr;
}

HostState* currentHost() { return tCurrent ? tCurrent->host : nullptr; }

}  // namespace detail

using detail::CallContext;
using detail::HostState;

ReferenceHost::ReferenceHost(const std::string& modulePath) : state_(std::make_unique<HostState>()) {
  // The state holds the module along with the entry point taken from it, so the two live equally
  // long.
  state_->module = std::make_unique<EffectModule>(modulePath);
  state_->entry = state_->module->entry();
  state_->resetDeclared();
}

ReferenceHost::ReferenceHost(PF_EffectMainFunc entry) : state_(std::make_unique<HostState>()) {
  if (!entry) throw std::invalid_argument("ReferenceHost needs an entry point");
  state_->entry = entry;
  state_->resetDeclared();
}

ReferenceHost::~ReferenceHost() {
  // A host sets its GPU devices down before it unloads the module.
  std::vector<A_u_long> devices;
  {
    // The indexes are copied first because gpuDeviceSetdown takes this same mutex and erases from
    // the map, which would break a loop running over it.
    std::lock_guard lock(state_->gpuMutex);
    for (const auto& [index, data] : state_->gpuDevices) devices.push_back(index);
  }
  for (A_u_long index : devices) {
    // The try sits inside the loop so that a failed setdown does not keep the remaining devices
    // from theirs, and no exception leaves the destructor.
    try {
      gpuDeviceSetdown(index);
    } catch (...) {
      // Nothing more can be given back.
    }
  }
}

Composition& ReferenceHost::composition() { return state_->comp; }
Faults& ReferenceHost::faults() { return state_->faults; }
void ReferenceHost::setApplicationId(A_long applId) { state_->applId = applId; }

CommandResult ReferenceHost::send(PF_Cmd cmd, void* extra, const CommandOptions& options) {
  // Comes before openContext, which copies the declared records into the context.
  if (cmd == PF_Cmd_PARAMS_SETUP) state_->resetDeclared();
  CallContext context;
  detail::openContext(context, *state_, cmd, options);
  // Copied before the call, because the effect writes into context.out; comparing the two shows
  // what it changed.
  const PF_OutData sent = context.out;
  const PF_Err err =
      state_->entry(cmd, options.passInData ? &context.in : nullptr,
                    options.passOutData ? &context.out : nullptr, context.paramPointers.data(),
                    options.output, extra);
  detail::closeContext(context);
  return CommandResult{err, context.out, sent};
}

CommandResult ReferenceHost::about() { return send(PF_Cmd_ABOUT); }
CommandResult ReferenceHost::globalSetup() { return send(PF_Cmd_GLOBAL_SETUP); }
CommandResult ReferenceHost::paramsSetup() { return send(PF_Cmd_PARAMS_SETUP); }

CommandResult ReferenceHost::userChangedParam(PF_ParamIndex index, const CommandOptions& options) {
  PF_UserChangedParamExtra extra{index};
  return send(PF_Cmd_USER_CHANGED_PARAM, &extra, options);
}

CommandResult ReferenceHost::gpuDeviceSetup(PF_GPU_Framework framework, A_u_long deviceIndex,
                                            const CommandOptions& options) {
  // Has to precede the new setup: storing the new data would overwrite the old pointer, and the
  // effect would never get it back.
  if (gpuDeviceAccepted(deviceIndex)) gpuDeviceSetdown(deviceIndex);
  PF_GPUDeviceSetupInput input{framework, deviceIndex};
  PF_GPUDeviceSetupOutput output{nullptr};
  PF_GPUDeviceSetupExtra extra{&input, &output};
  CommandResult result = send(PF_Cmd_GPU_DEVICE_SETUP, &extra, options);
  // Acceptance takes all three: no error, non-null device data and the GPU flag. out_flags2 starts
  // as options.outData gives it, so a flag set there and left untouched by the effect counts as
  // well.
  if (result.err == PF_Err_NONE && output.gpu_data && (result.out.out_flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32)) {
    std::lock_guard lock(state_->gpuMutex);
    state_->gpuDevices[deviceIndex] = output.gpu_data;
  }
  return result;
}

CommandResult ReferenceHost::gpuDeviceSetdown(A_u_long deviceIndex) {
  void* data = nullptr;
  {
    // The entry is taken out before the command is sent, so the device no longer counts as
    // accepted even if the setdown fails. The lock ends with this block and is not held while the
    // effect runs.
    std::lock_guard lock(state_->gpuMutex);
    const auto it = state_->gpuDevices.find(deviceIndex);
    if (it != state_->gpuDevices.end()) {
      data = it->second;
      state_->gpuDevices.erase(it);
    }
  }
  PF_GPUDeviceSetdownInput input{data, PF_GPU_Framework_CUDA, deviceIndex};
  PF_GPUDeviceSetdownExtra extra{&input};
  return send(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
}

bool ReferenceHost::gpuDeviceAccepted(A_u_long deviceIndex) const {
  std::lock_guard lock(state_->gpuMutex);
  return state_->gpuDevices.count(deviceIndex) != 0;
}

const std::vector<PF_ParamDef>& ReferenceHost::params() const { return state_->declared; }

PF_ParamIndex ReferenceHost::indexOfDiskId(A_long diskId) const {
  // Skips the input layer, whose own ID is 0. If two parameters share a disk ID, the lower index
  // wins.
  for (std::size_t i = 1; i < state_->declared.size(); ++i) {
    if (state_->declared[i].uu.id == diskId) return static_cast<PF_ParamIndex>(i);
  }
  return -1;
}

void ReferenceHost::setParam(PF_ParamIndex index, ParamValue value) {
  // Index 0 is refused here although paramAt allows it: the input layer can be read but has no
  // settable value.
  if (index < 1 || static_cast<std::size_t>(index) >= state_->declared.size()) {
    throw std::out_of_range("no declared parameter at index " + std::to_string(index));
  }
  state_->values[index] = std::move(value);
}

void ReferenceHost::setParamByDiskId(A_long diskId, ParamValue value) {
  const PF_ParamIndex index = indexOfDiskId(diskId);
  if (index < 0) throw std::out_of_range("no declared parameter with disk ID " + std::to_string(diskId));
  setParam(index, std::move(value));
}

PF_ParamDef ReferenceHost::paramAt(PF_ParamIndex index, double layerTime) const {
  if (index < 0 || static_cast<std::size_t>(index) >= state_->declared.size()) {
    throw std::out_of_range("no declared parameter at index " + std::to_string(index));
  }
  return state_->recordAt(index, layerTime);
}

AEGP_PluginID ReferenceHost::pluginId() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastPluginId;
}

std::string ReferenceHost::registeredName() const {
  std::lock_guard lock(state_->mutex);
  return state_->registeredName;
}

ReferenceHost::Session::Session(std::unique_ptr<CallContext> context)
    : context_(std::move(context)) {}
ReferenceHost::Session::Session(Session&&) noexcept = default;
ReferenceHost::Session::~Session() {
  // A session that was moved from holds no context, so the context is closed once, by the session
  // that ended up with it.
  if (context_) detail::closeContext(*context_);
}
PF_InData* ReferenceHost::Session::inData() { return &context_->in; }
PF_OutData* ReferenceHost::Session::outData() { return &context_->out; }
PF_ParamDef** ReferenceHost::Session::params() { return context_->paramPointers.data(); }

ReferenceHost::Session ReferenceHost::session(const CommandOptions& options) {
  // Allocated on the heap so that moving the Session leaves the context's address, and every
  // pointer handed out from it, unchanged.
  auto context = std::make_unique<CallContext>();
  detail::openContext(*context, *state_, options.sessionCommand, options);
  return Session(std::move(context));
}

HostCounters ReferenceHost::counters() const {
  // One lock covers all the reads, so the counters belong to the same moment even while other
  // threads make calls. Most live counts are container sizes, while suitesAcquired and
  // suitesReleased are running totals to be compared.
  std::lock_guard lock(state_->mutex);
  HostCounters c;
  c.suitesAcquired = state_->suitesAcquired;
  c.suitesReleased = state_->suitesReleased;
  c.badReleases = state_->badReleases;
  c.liveEffects = static_cast<int>(state_->effects.size());
  c.liveStreams = static_cast<int>(state_->streams.size());
  c.liveStreamValues = state_->liveStreamValues;
  c.liveMasks = static_cast<int>(state_->masks.size());
  c.liveMaskOutlines = static_cast<int>(state_->maskOutlines.size());
  c.paramsCheckedOut = state_->paramsCheckedOut;
  c.layerPixelsOut = state_->layerPixelsOut;
  c.badPixelCheckins = state_->badPixelCheckins;
  c.audioOut = static_cast<int>(state_->audioWindows.size());
  c.badAudioCheckins = state_->badAudioCheckins;
  c.preRenderDataLive = state_->preRenderDataLive;
  c.textOverflows = state_->textOverflows;
  c.deviceMemoryLive = static_cast<int>(state_->deviceMemory.size());
  return c;
}

int ReferenceHost::hostCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->hostCalls;
}

void ReferenceHost::resetHostCalls() {
  std::lock_guard lock(state_->mutex);
  // Numbering restarts at 1 for Faults::countedCall. The counts by name are kept, so failures
  // requested by name carry on from where they were.
  state_->hostCalls = 0;
  state_->abortPolls = 0;
  state_->callLog.clear();
  state_->countedFailureGaveBack = false;
}

void ReferenceHost::logCalls(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->logCalls = on;
  // Turning logging off discards the log, so it has to be read before that.
  if (!on) state_->callLog.clear();
}

std::vector<std::string> ReferenceHost::callLog() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy made under the lock, which later calls do not change.
  return state_->callLog;
}

bool ReferenceHost::countedFailureGaveBack() const {
  std::lock_guard lock(state_->mutex);
  return state_->countedFailureGaveBack;
}

int ReferenceHost::callCount(const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  // Looks the name up with find, so asking about a name that was never called adds no entry and
  // gives 0.
  const auto it = state_->calls.find(name);
  return it == state_->calls.end() ? 0 : it->second;
}

}  // namespace phosmira::testhost
