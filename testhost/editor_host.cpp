// The editing application the reference host can play: its application id and version, the
// suites it serves (no AEGP suite at all, its own pixel format suite), and frames rendered through
// frame setup, PF_Cmd_RENDER and frame setdown into worlds of the registered format, rows running
// upwards on request.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "testhost/content_suites.h"
#include "testhost/frame_state.h"
#include "testhost/host_state.h"
#include "testhost/host_tables.h"

namespace phosmira::testhost {
namespace detail {
namespace {

// The formats the reference host renders in when the effect registers them.
bool offered(PrPixelFormat format) {
  return format == PrPixelFormat_BGRA_4444_8u || format == PrPixelFormat_BGRA_4444_16u ||
         format == PrPixelFormat_BGRA_4444_32f;
}

// ---- PF Pixel Format Suite, version 1. Formats are registered only at global setup.

PF_Err addSupportedPixelFormat(PF_ProgPtr effect_ref, PrPixelFormat format) {
  auto [h, err] = enterCall("AddSupportedPixelFormat");
  if (err) return err;
  CallContext* c = contextOf(effect_ref);
  if (!c || c->cmd != PF_Cmd_GLOBAL_SETUP) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(h->mutex);
  h->pixelFormats.push_back(format);
  return PF_Err_NONE;
}

PF_Err clearSupportedPixelFormats(PF_ProgPtr effect_ref) {
  auto [h, err] = enterCall("ClearSupportedPixelFormats");
  if (err) return err;
  CallContext* c = contextOf(effect_ref);
  if (!c || c->cmd != PF_Cmd_GLOBAL_SETUP) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(h->mutex);
  h->pixelFormats.clear();
  return PF_Err_NONE;
}

// Worlds are known by their pixels, so that a copy of a world record the effect made is known too.
PF_Err getPixelFormat(PF_EffectWorld* world, PrPixelFormat* format) {
  auto [h, err] = enterCall("GetPixelFormat");
  if (err) return err;
  if (!world || !format) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(h->mutex);
  const auto it = h->worldFormats.find(world->data);
  if (it == h->worldFormats.end()) return PF_Err_BAD_CALLBACK_PARAM;
  *format = it->second;
  return PF_Err_NONE;
}

const SuiteTable<PF_PixelFormatSuite1> kPixelFormatSuite([] {
  auto s = patterned<PF_PixelFormatSuite1>();
  s.AddSupportedPixelFormat = addSupportedPixelFormat;
  s.ClearSupportedPixelFormats = clearSupportedPixelFormats;
  s.GetPixelFormat = getPixelFormat;
  return s;
}());

// ---- PF Utility Suite, version 4: only the request for layers in the render's format.

PF_Err effectWantsCheckedOutFramesToMatchRenderPixelFormat(PF_ProgPtr effect_ref) {
  auto [h, err] = enterCall("EffectWantsCheckedOutFramesToMatchRenderPixelFormat");
  if (err) return err;
  CallContext* c = contextOf(effect_ref);
  if (!c || c->cmd != PF_Cmd_GLOBAL_SETUP) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(h->mutex);
  h->layersInRenderFormat = true;
  return PF_Err_NONE;
}

const SuiteTable<PF_UtilitySuite4> kUtilitySuite4([] {
  auto s = patterned<PF_UtilitySuite4>();
  s.EffectWantsCheckedOutFramesToMatchRenderPixelFormat = effectWantsCheckedOutFramesToMatchRenderPixelFormat;
  return s;
}());

}  // namespace

PF_EffectWorld worldFacing(PixelBuffer& buffer, bool bottomUp) {
  PF_EffectWorld world = *buffer.world();
  if (bottomUp && buffer.height() > 0) {
    world.data = buffer.row(buffer.height() - 1);
    world.rowbytes = -buffer.rowbytes();
  }
  return world;
}

PixelBuffer rowsReversed(PixelBuffer&& buffer, bool reverse) {
  if (!reverse) return std::move(buffer);
  PixelBuffer flipped(buffer);
  const std::size_t bytes = static_cast<std::size_t>(buffer.rowbytes());
  for (A_long y = 0; y < buffer.height(); ++y) {
    std::memcpy(flipped.row(y), buffer.row(buffer.height() - 1 - y), bytes);
  }
  return flipped;
}

PixelBuffer inPixelFormat(PixelBuffer&& argb, PrPixelFormat format) {
  return format == PrPixelFormat_ARGB_4444_8u ? std::move(argb) : reversedChannels(argb);
}

const void* findSuiteOf(HostApp app, const std::string& name, A_long version) {
  if (app == HostApp::PremierePro) {
    if (isSuite<PF_PixelFormatSuite1>(name, version)) return kPixelFormatSuite.table();
    if (isSuite<PF_UtilitySuite4>(name, version)) return kUtilitySuite4.table();
    // No AEGP suite, and no world or GPU device suite to rely on.
    if (name.rfind("AEGP", 0) == 0 || name == PF_WorldSuite2::kSuiteName || name == PF_GPUDeviceSuite1::kSuiteName) {
      return nullptr;
    }
    return findSuite(name, version);
  }
  // The compositing host's suites of these names are other versions with other records.
  if (isSuite<PF_PixelFormatSuite1>(name, version) || isSuite<PF_UtilitySuite4>(name, version)) return nullptr;
  return findSuite(name, version);
}

}  // namespace detail

using detail::CallContext;
using detail::HostState;

void ReferenceHost::setHostApp(HostApp app) {
  state_->app = app;
  state_->applId = app == HostApp::PremierePro ? kEditorApplId : kReferenceHostApplId;
}

HostApp ReferenceHost::hostApp() const { return state_->app; }

std::vector<PrPixelFormat> ReferenceHost::registeredPixelFormats() const {
  std::lock_guard lock(state_->mutex);
  return state_->pixelFormats;
}

PrPixelFormat ReferenceHost::preferredPixelFormat() const {
  for (const PrPixelFormat format : registeredPixelFormats()) {
    if (detail::offered(format)) return format;
  }
  return PrPixelFormat_ARGB_4444_8u;
}

bool ReferenceHost::editorLoads(const CommandResult& globalSetup) {
  return globalSetup.err == PF_Err_NONE && (globalSetup.out.out_flags & PF_OutFlag_I_USE_AUDIO) == 0;
}

RenderOutcome ReferenceHost::renderWithoutSmartRender(const FrameRequest& request) {
  HostState& h = *state_;
  const PrPixelFormat forced = h.faults.unregisteredPixelFormat;
  const PrPixelFormat format = forced != 0 ? forced : request.pixelFormat.value_or(preferredPixelFormat());
  // A forced format is handed as 8-bit or float pixels of its size, whatever they mean.
  const int depth = forced == PrPixelFormat_VUYA_4444_32f ? 32 : forced != 0 ? 8 : depthOfPixelFormat(format);
  if (depth == 0) throw std::invalid_argument("the reference host does not render that pixel format");
  if (forced == 0 && request.pixelFormat && format != PrPixelFormat_ARGB_4444_8u) {
    const std::vector<PrPixelFormat> registered = registeredPixelFormats();
    if (std::find(registered.begin(), registered.end(), format) == registered.end()) {
      throw std::invalid_argument("the effect did not register that pixel format");
    }
  }
  if (request.rowPadding < 0) throw std::invalid_argument("negative row padding");

  CommandOptions options;
  options.currentTime = request.currentTime;
  options.downsampleX = request.downsampleX;
  options.downsampleY = request.downsampleY;
  options.pixelAspect = request.pixelAspect;
  RenderOutcome outcome;
  outcome.pixelFormat = format;
  const CommandResult setup = send(PF_Cmd_FRAME_SETUP, nullptr, options);
  if (setup.err != PF_Err_NONE) {
    outcome.err = setup.err;
    return outcome;
  }

  // The input: the effect's own layer in the render's format; the output: the whole layer.
  const Layer* own = h.effectLayer();
  const LayerSize size = own ? layerSize(*own, h.comp) : LayerSize{h.comp.width, h.comp.height};
  const double seconds = h.comp.timeScale != 0 ? static_cast<double>(request.currentTime) / h.comp.timeScale : 0.0;
  // A world whose rows run upwards holds its top row last in memory.
  PixelBuffer input = detail::rowsReversed(
      own && detail::layerHasPixels(*own)
          ? detail::inPixelFormat(detail::layerPixelsAt(*own, size, seconds, request, depth), format)
          : PixelBuffer(downsampledSize(size.width, request.downsampleX), downsampledSize(size.height, request.downsampleY),
                        depth, request.rowPadding),
      request.bottomUp);
  PixelBuffer output(downsampledSize(size.width, request.downsampleX), downsampledSize(size.height, request.downsampleY),
                     depth, request.rowPadding, request.outputFill);
  PF_EffectWorld inputWorld = detail::worldFacing(input, request.bottomUp);
  PF_EffectWorld outputWorld = detail::worldFacing(output, request.bottomUp);

  detail::RenderCommandCall call;
  call.request = request;
  // Layers checked out as parameters come 8-bit ARGB unless the effect asked for the render's
  // format at global setup.
  bool renderFormatLayers = false;
  {
    std::lock_guard lock(h.mutex);
    renderFormatLayers = h.layersInRenderFormat;
  }
  call.layerDepth = renderFormatLayers ? depth : 8;
  call.layerFormat = renderFormatLayers ? format : PrPixelFormat_ARGB_4444_8u;
  call.layerRowsUp = renderFormatLayers && request.bottomUp;
  {
    std::lock_guard lock(h.mutex);
    h.worldFormats[inputWorld.data] = format;
    h.worldFormats[outputWorld.data] = format;
  }
  CallContext context;
  detail::openContext(context, h, PF_Cmd_RENDER, options);
  context.renderCommand = &call;
  context.paramValues[0].u.ld = inputWorld;
  context.paramValues[0].u.ld.dephault = PF_LayerDefault_MYSELF;
  outcome.err = h.entry(PF_Cmd_RENDER, &context.in, &context.out, context.paramPointers.data(), &outputWorld, nullptr);
  detail::closeContext(context);
  outcome.message = context.out.return_msg;
  {
    std::lock_guard lock(h.mutex);
    h.worldFormats.erase(inputWorld.data);
    h.worldFormats.erase(outputWorld.data);
    for (const auto& world : call.layerWorlds) {
      h.worldFormats.erase(world->world()->data);
      if (world->height() > 0) h.worldFormats.erase(world->row(world->height() - 1));
    }
  }
  outcome.outputCheckouts = 1;
  outcome.output = detail::rowsReversed(std::move(output), request.bottomUp);

  const CommandResult setdown = send(PF_Cmd_FRAME_SETDOWN, nullptr, options);
  if (outcome.err == PF_Err_NONE) outcome.err = setdown.err;
  return outcome;
}

}  // namespace phosmira::testhost
