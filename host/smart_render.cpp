// The CPU frame render: the host's record copied, the picture and output worlds checked out, the
// picture reduced to luminance, the signal assembled, the beam modelled and drawn into the output.
#include <algorithm>
#include <utility>

#include "assembly/frame_settings.h"
#include "assembly/signal_assembly.h"
#include "beam/beam_model.h"
#include "beam/cpu_render.h"
#include "host/commands.h"
#include "host/frame_depth.h"
#include "host/param_table.h"
#include "sources/picture_sampling.h"

namespace phosmira {

PF_Err smartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
  if (!in_data || !extra || !extra->input || !extra->cb || !extra->input->pre_render_data) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  // The host's record stays untouched: several renders of one frame may read it at once.
  FrameSettings settings = copyFrameSettings(*static_cast<const FrameSettings*>(extra->input->pre_render_data));
  A_long pictureId = settings.pictureCheckoutId > param::transparent ? 0 : settings.pictureCheckoutId;
  const PF_SmartRenderCallbacks& cb = *extra->cb;
  const PF_EffectRef ref = in_data->effect_ref;

  PF_EffectWorld* picture = nullptr;
  if (pictureUsedBy(settings)) {
    const PF_Err err = cb.checkout_layer_pixels ? cb.checkout_layer_pixels(ref, pictureId, &picture)
                                                : PF_Err_INVALID_CALLBACK;
    if (err != PF_Err_NONE || !picture) {
      if (picture && cb.checkin_layer_pixels) cb.checkin_layer_pixels(ref, pictureId);
      picture = nullptr;
      settings.pictureLayerValid = false;
      settings.pictureCheckoutId = 0;
      pictureId = 0;
    }
  }
  // The picture is checked back in on every way out, exceptions included.
  struct PictureCheckin {
    const PF_SmartRenderCallbacks& cb;
    PF_EffectRef ref;
    PF_EffectWorld*& picture;
    A_long& id;
    ~PictureCheckin() {
      if (picture && cb.checkin_layer_pixels) cb.checkin_layer_pixels(ref, id);
    }
  } checkin{cb, ref, picture, pictureId};

  PF_EffectWorld* output = nullptr;
  const PF_Err outputErr = cb.checkout_output ? cb.checkout_output(ref, &output) : PF_Err_INVALID_CALLBACK;
  if (outputErr != PF_Err_NONE || !output) return outputErr;

  LumaImage luma = sampleLuminance(picture, picture != nullptr, settings.fullWidth, settings.fullHeight);
  AssembledSignal signal = assembleSignal(luma, settings, settings.fullWidth, settings.fullHeight);
  luma = LumaImage{};
  const AudioBrightness audio = audioBrightnessFactor(settings);

  const OutputDepth depth = outputDepth(*output, settings.outputWidth);
  const A_long divisor = bytesPerPixel(depth);
  const uint32_t inputPitch = static_cast<uint32_t>(std::max<A_long>(0, (picture ? picture->rowbytes : output->rowbytes) / divisor));
  const uint32_t outputPitch = static_cast<uint32_t>(std::max<A_long>(0, output->rowbytes / divisor));
  const bool deep = (output->world_flags & PF_WorldFlag_DEEP) != 0;

  const BeamRenderJob job =
      buildBeamRenderJob(&settings, signal.segments, kMaxRenderedSegments, settings.outputWidth, settings.outputHeight,
                         settings.fullWidth, settings.fullHeight, inputPitch, outputPitch, deep ? 1u : 0u, audio.factor);
  renderBeamCpu(job, output, depth == OutputDepth::Float32, deep);
  return outputErr;
}

}  // namespace phosmira
