// The reference host: a small in-process model of the compositing host that loads the effect
// module and drives it the way a host does, with a composition, parameter values over time, the
// interaction callbacks, the host suites, bookkeeping of what the effect takes and gives back,
// and failures on request.
//
// Typical use:
//   ReferenceHost host(PHOSMIRA_MODULE_PATH);
//   host.globalSetup();
//   host.paramsSetup();
//   host.setParamByDiskId(1, ParamValue::constant(0.3));
//   auto result = host.send(PF_Cmd_USER_CHANGED_PARAM, &extra);
//   FrameResult frame = host.renderFrame({.currentTime = 30, .depth = 16});
//
// Commands may be sent from several threads at once once setup is done; composition, values and
// faults are changed only between commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host_api.h"
#include "testhost/composition.h"
#include "testhost/faults.h"
#include "testhost/frame_render.h"

namespace phosmira::testhost {

namespace detail {
struct HostState;
struct CallContext;
}  // namespace detail

// Application id the reference host reports unless told otherwise.
inline constexpr A_long kReferenceHostApplId = PF_FourCC("RfHs");
// Application id of the sister editing application.
inline constexpr A_long kEditorApplId = PF_FourCC("PrMr");

// The application the reference host plays.
//  - AfterEffects: the compositing host. Smart pre-render and smart render, the AEGP suites,
//    alpha-first (ARGB) worlds.
//  - PremierePro: the editing application. appl_id "PrMr" and effect API version 13.4; every
//    AEGP suite (and the world and GPU device suites) is missing; the "PF Pixel Format Suite"
//    version 1 records the formats the effect registers at global setup; frames come as
//    PF_Cmd_FRAME_SETUP, PF_Cmd_RENDER and PF_Cmd_FRAME_SETDOWN with the parameters checked out
//    into params[] (params[0] the input) and the output world handed over, both in the
//    preferred registered format (blue first), rows running upwards on request; layer
//    parameters checked out during the render deliver 8-bit ARGB worlds; no layer audio.
enum class HostApp { AfterEffects, PremierePro };

// How the host sends one command.
struct CommandOptions {
  A_long currentTime = 0;  // layer time of the frame, in units of the composition's time scale
  PF_OutData outData{};    // out_data as the host passes it in
  bool passInData = true;  // false sends a null in_data
  bool passOutData = true;
  PF_LayerDef* output = nullptr;
  // Selector the host is in while a Session is open; callbacks such as add_param are accepted
  // only during the command they belong to.
  PF_Cmd sessionCommand = -1;
  // in_data's downsampling: 1/2 for a half-resolution frame.
  PF_RationalScale downsampleX{1, 1};
  PF_RationalScale downsampleY{1, 1};
  // in_data's pixel_aspect_ratio: a layer pixel's displayed width over its height.
  PF_RationalScale pixelAspect{1, 1};
};

struct CommandResult {
  PF_Err err = PF_Err_NONE;
  PF_OutData out{};   // out_data after the command
  PF_OutData sent{};  // out_data as the host passed it in (unset fields carry the pattern)
};

// What the effect holds of the host; everything returns to 0 (or acquired == released) when the
// effect gives back all it takes.
struct HostCounters {
  int suitesAcquired = 0;
  int suitesReleased = 0;
  int badReleases = 0;      // releases of suites not held
  int liveEffects = 0;      // AEGP_GetNewEffectForEffect without AEGP_DisposeEffect
  int liveStreams = 0;      // stream handles not disposed
  int liveStreamValues = 0;  // AEGP_GetNewStreamValue without AEGP_DisposeStreamValue
  int liveMasks = 0;         // AEGP_GetLayerMaskByIndex without AEGP_DisposeMask
  int liveMaskOutlines = 0;  // mask outlines of stream values not yet disposed
  int paramsCheckedOut = 0;  // checkout_param without checkin_param
  int layerPixelsOut = 0;    // checkout_layer_pixels without checkin_layer_pixels
  int badPixelCheckins = 0;  // checkin_layer_pixels of ids not checked out
  int audioOut = 0;          // checkout_layer_audio without checkin_layer_audio
  int badAudioCheckins = 0;  // checkin_layer_audio of windows not checked out
  int preRenderDataLive = 0;  // pre-render data handed over and not yet deleted
  int textOverflows = 0;      // texts formatted into return_msg that did not fit it
  int deviceMemoryLive = 0;   // AllocateDeviceMemory without FreeDeviceMemory
};

class ReferenceHost {
 public:
  // Loads the module at path; throws std::runtime_error when it cannot.
  explicit ReferenceHost(const std::string& modulePath);
  // Drives an entry point linked into the calling program.
  explicit ReferenceHost(PF_EffectMainFunc entry);
  ~ReferenceHost();
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  Composition& composition();
  Faults& faults();
  void setApplicationId(A_long applId);
  // Plays that application from the next command on (also sets its application id).
  void setHostApp(HostApp app);
  HostApp hostApp() const;
  // The pixel formats the effect registered, in its order of preference (editing application).
  std::vector<PrPixelFormat> registeredPixelFormats() const;
  // The format the editing application renders a frame in: the first registered format it
  // offers (8-, 16-bit or float BGRA), else 8-bit ARGB.
  PrPixelFormat preferredPixelFormat() const;

  // Sends a command with the host's records: in_data for the composition and the options,
  // the parameter array at the current time, the extra record as given.
  CommandResult send(PF_Cmd cmd, void* extra = nullptr, const CommandOptions& options = {});
  CommandResult about();
  CommandResult globalSetup();
  // Whether the editing application keeps an effect after this global setup: no error, and no
  // PF_OutFlag_I_USE_AUDIO in out_flags.
  static bool editorLoads(const CommandResult& globalSetup);
  // Forgets the declared parameters and collects them anew through add_param.
  CommandResult paramsSetup();
  CommandResult userChangedParam(PF_ParamIndex index, const CommandOptions& options = {});
  // GPU device setup; when the effect accepts the device, the host keeps the per-device data it
  // returns for the GPU renders on that device until setdown (a setup of a device already set
  // up sets it down first). The host sets down every device it holds before it unloads the module.
  CommandResult gpuDeviceSetup(PF_GPU_Framework framework, A_u_long deviceIndex = 0,
                               const CommandOptions& options = {});
  // PF_Cmd_GPU_DEVICE_SETDOWN with the device's per-device data (null if it holds none).
  CommandResult gpuDeviceSetdown(A_u_long deviceIndex = 0);
  // Whether the effect accepted the device at its last setup and it has not been set down.
  bool gpuDeviceAccepted(A_u_long deviceIndex = 0) const;

  // Frames through smart pre-render and smart render. Renders of one prepared frame may run on
  // several threads at once, and whole frames may be rendered on several threads at once.
  std::unique_ptr<PreparedFrame> preRender(const FrameRequest& request);
  RenderOutcome render(const PreparedFrame& frame);
  // threads renders of the same prepared frame started together, one per thread.
  std::vector<RenderOutcome> renderConcurrently(const PreparedFrame& frame, int threads);
  FrameResult renderFrame(const FrameRequest& request);
  // One frame as the editing application renders it: frame setup, PF_Cmd_RENDER of the whole
  // output world in request.pixelFormat (else the preferred format), frame setdown. May run on
  // several threads at once. The outcome's output holds the rows top to bottom whatever their
  // direction in the world the effect saw, channels in the format's order.
  RenderOutcome renderWithoutSmartRender(const FrameRequest& request);
  // Gives an output world back once its pixels have been used, as a host returns worlds to its
  // pool: a later frame of the same size, depth and row padding gets it as its output world with
  // the old pixels still in it (not filled with the request's outputFill), which saves
  // allocating and clearing a frame. A few worlds are kept; others are freed.
  void recycleOutput(PixelBuffer&& world);

  // Parameter records as declared (index 0 is the input layer the host supplies); texts the
  // records point to are the host's copies.
  const std::vector<PF_ParamDef>& params() const;
  // Index of the declared parameter with that disk ID, or -1.
  PF_ParamIndex indexOfDiskId(A_long diskId) const;
  // Stores a parameter's value over time, as a project does. Throws std::out_of_range for an
  // index or disk ID that was not declared.
  void setParam(PF_ParamIndex index, ParamValue value);
  void setParamByDiskId(A_long diskId, ParamValue value);
  // The record checkout_param gives for index at a layer time in seconds.
  PF_ParamDef paramAt(PF_ParamIndex index, double layerTime) const;

  // The plug-in id the host gave at the last successful registration, 0 before, and the name it
  // was registered with.
  AEGP_PluginID pluginId() const;
  std::string registeredName() const;

  // For calling host-facing code linked into the test directly: while a session is open on a
  // thread, that thread sees the host's records and suites as during a command.
  class Session {
   public:
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) = delete;
    PF_InData* inData();
    PF_OutData* outData();
    PF_ParamDef** params();

   private:
    friend class ReferenceHost;
    explicit Session(std::unique_ptr<detail::CallContext> context);
    std::unique_ptr<detail::CallContext> context_;
  };
  Session session(const CommandOptions& options = {});

  HostCounters counters() const;
  // Calls the effect made of a callback or suite function, by name, failed ones included.
  int callCount(const std::string& name) const;
  // Calls of every name (AcquireSuite and ReleaseSuite included) since the last resetHostCalls;
  // Faults::countedCall fails one of them by this count.
  int hostCalls() const;
  void resetHostCalls();
  // The names of those calls in order while logging is on (off at first), and whether the call
  // Faults::countedCall failed was one that gives something back (a check-in, a disposal, a
  // suite release).
  void logCalls(bool on);
  std::vector<std::string> callLog() const;
  bool countedFailureGaveBack() const;

  // PF_UpdateParamUI calls the host accepted, oldest first: index, new ui_flags and name.
  struct ParamUiUpdate {
    PF_ParamIndex index;
    PF_ParamUIFlags uiFlags;
    std::string name;
  };
  std::vector<ParamUiUpdate> paramUiUpdates() const;

 private:
  std::unique_ptr<detail::HostState> state_;
};

}  // namespace phosmira::testhost
