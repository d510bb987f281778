// PF_Cmd_RENDER: the frame rendered without smart render, as the editing application asks for it
// (the compositing host never sends it while smart render is declared). The host has checked the
// parameters out into params[] (params[0] is the input) and hands the output world; the frame's
// settings are read from there with the same checks as pre-render, the picture layer is checked
// out as a parameter, and the same assembly and beam render as the smart path draw the whole
// output world, whatever its pixel format and row direction.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "beam/frame_workers.h"
#include "host/commands.h"
#include "host/effect_identity.h"
#include "host/frame_params.h"
#include "host/host_kind.h"
#include "host/host_text.h"
#include "host/interrupts.h"
#include "host/layer_lookup.h"
#include "host/param_table.h"
#include "host/render_steps.h"
#include "host/suite_access.h"
#include "host/world_formats.h"
#include "records/frame_settings.h"
#include "sources/picture_sampling.h"
#include "sources/shape_paths.h"

namespace phosmira {
namespace {

// A layer parameter checked out at the frame time through checkout_param, checked in again when
// the object ends.
class LayerParamCheckout {
 public:
  LayerParamCheckout(const PF_InData& in, PF_ParamIndex index) : in_(in) {
    std::memset(&def_, 0, sizeof def_);
    const PF_Err err = in.inter.checkout_param ? in.inter.checkout_param(in.effect_ref, index, in.current_time,
                                                                         in.time_step, in.time_scale, &def_)
                                               : PF_Err_INVALID_CALLBACK;
    held_ = err == PF_Err_NONE;
    // The user's interrupt stops the render rather than drawing without the picture.
    stopIfInterrupted(err);
  }
  ~LayerParamCheckout() {
    if (held_ && in_.inter.checkin_param) in_.inter.checkin_param(in_.effect_ref, &def_);
  }
  LayerParamCheckout(const LayerParamCheckout&) = delete;
  LayerParamCheckout& operator=(const LayerParamCheckout&) = delete;

  // The layer's world, or null when the checkout failed or the parameter names no layer.
  PF_EffectWorld* world() {
    if (!held_ || def_.param_type != PF_Param_LAYER || !def_.u.ld.data) return nullptr;
    return &def_.u.ld;
  }

 private:
  const PF_InData& in_;
  PF_ParamDef def_;
  bool held_ = false;
};

// The four characters of a pixel format code, first character lowest, for messages.
void formatName(PrPixelFormat format, char (&name)[5]) {
  const auto code = static_cast<uint32_t>(format);
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xFFu);
    name[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  name[4] = '\0';
}

// A world the effect cannot read or write: said in the host's message line, and the command fails
// without drawing anything.
PF_Err refuseWorld(const PF_InData* in_data, PF_OutData* out_data, const PF_PixelFormatSuite1* suite,
                   PF_EffectWorld& world, const char* what) {
  if (out_data) {
    PrPixelFormat format = PrPixelFormat_Invalid;
    char name[5] = "?";
    if (suite && suite->GetPixelFormat && suite->GetPixelFormat(&world, &format) == PF_Err_NONE) {
      formatName(format, name);
    }
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    printToHost(in_data, out_data->return_msg,
                "%s cannot use the %s world (pixel format '%s'): it renders 8-, 16- and 32-bit BGRA "
                "or 8-bit ARGB.",
                kEffectName, what, name);
  }
  return PF_Err_BAD_CALLBACK_PARAM;
}

// The full-resolution size along one axis: the input's size when the output is that size at the
// render's downsampling (the host sends both), else the output scaled back up.
int32_t fullSizeOf(A_long output, A_long input, float downsample) {
  const A_long expected = static_cast<A_long>(std::ceil(static_cast<double>(input) * downsample));
  return fullSize(output, input > 0 && std::abs(expected - output) <= 1 ? input : 0, downsample);
}

}  // namespace

PF_Err renderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
  if (!in_data || !params || !output) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  SuiteAccess suites(in_data);
  // Only the editing application's worlds come in its own formats; the compositing host's are ARGB.
  const PF_PixelFormatSuite1* pixelFormats =
      hostIsPremiere(in_data) ? suites.find<PF_PixelFormatSuite1>() : nullptr;
  const std::optional<WorldFormat> outFormat = formatOfWorld(pixelFormats, *output, 0);
  if (!outFormat || !worldIsUsable(*output, *outFormat)) {
    return refuseWorld(in_data, out_data, pixelFormats, *output, "output");
  }

  // The frame's settings, read and checked as pre-render reads them.
  FrameSettings s;
  readFrameParams(paramArray(*in_data, params), s);
  AEGP_LayerH layer = nullptr;
  A_Time compTime{};
  s.audioLayerValid = findParamLayer(in_data, suites, param::audioLayer, layer, compTime);
  checkRanges(s);
  readFrameTiming(*in_data, s);
  // Layer audio and the path layer where the host offers them (the gatherers check); the test
  // signals need neither.
  gatherFrameAudio(in_data, s);
  if (!s.testSignal) {
    gatherShapePaths(in_data, suites, s.shapeOutlines, s.shapeAnchors);
    s.shapePathsFound = !s.shapeOutlines.empty() || !s.shapeAnchors.empty();
  }
  s.outputWidth = output->width;
  s.outputHeight = output->height;
  s.fullWidth = fullSizeOf(output->width, in_data->width, s.downsampleX);
  s.fullHeight = fullSizeOf(output->height, in_data->height, s.downsampleY);
  layOutInDisplayUnits(in_data->pixel_aspect_ratio, s);

  // The picture layer, checked out as a parameter; a world in another layout is read from an ARGB copy.
  std::optional<LayerParamCheckout> pictureParam;
  PF_EffectWorld* picture = nullptr;
  OwnedWorld pictureCopy;
  WorldFormat pictureFormat;
  if (!s.testSignal && s.pictureGain > 1e-4f) {
    pictureParam.emplace(*in_data, param::pictureLayer);
    picture = pictureParam->world();
    if (picture) {
      // Layers checked out as parameters come as 8-bit ARGB unless the effect asks otherwise.
      const std::optional<WorldFormat> format =
          formatOfWorld(pixelFormats, *picture, 0, WorldFormat{8, ChannelOrder::Argb});
      if (!format || !worldIsUsable(*picture, *format)) {
        return refuseWorld(in_data, out_data, pixelFormats, *picture, "picture");
      }
      pictureFormat = *format;
      if (!worldIsArgbDown(*picture, pictureFormat)) {
        pictureCopy = argbCopyOf(*picture, pictureFormat);
        picture = &pictureCopy.world;
      }
    }
  }
  s.pictureLayerValid = picture != nullptr;
  s.pictureCheckoutId = picture ? param::pictureLayer : 0;

  // The beam drawn into the output, or into an ARGB world copied into it afterwards.
  OwnedWorld targetCopy;
  PF_EffectWorld* target = output;
  if (!worldIsArgbDown(*output, *outFormat)) {
    targetCopy = blankArgbWorld(output->width, output->height, outFormat->depthBits);
    target = &targetCopy.world;
  }

  FrameWorkers workers;
  LumaImage luma = sampleAnalysisLuminance(picture, picture != nullptr, s.fullWidth, s.fullHeight, s,
                                           pictureFormat.depthBits, 0, true, &workers);
  drawFrameCpu(in_data, std::move(luma), s, picture, *target, outFormat->depthBits,
               (target->world_flags & PF_WorldFlag_DEEP) != 0, workers);
  if (target != output) copyArgbInto(*target, *output, *outFormat);
  return PF_Err_NONE;
}

}  // namespace phosmira
