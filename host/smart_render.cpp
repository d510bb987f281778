// The CPU frame render: the host's record copied, the picture and output worlds checked out, the
// picture reduced to luminance, the signal assembled, the beam modelled and drawn into the output.
#include <algorithm>
#include <utility>

#include "assembly/frame_settings.h"
#include "beam/cpu_render.h"
#include "beam/frame_workers.h"
#include "host/commands.h"
#include "host/frame_depth.h"
#include "host/interrupts.h"
#include "host/render_steps.h"
#include "sources/picture_sampling.h"

namespace phosmira {

PF_Err smartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
  if (!in_data || !extra || !extra->input || !extra->cb || !extra->input->pre_render_data) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  // The host's record stays untouched: several renders of one frame may read it at once.
  FrameSettings settings = copyFrameSettings(*static_cast<const FrameSettings*>(extra->input->pre_render_data));
  const PF_SmartRenderCallbacks& cb = *extra->cb;
  const PF_ProgPtr ref = in_data->effect_ref;

  const PictureCheckout picture(cb, ref, settings);

  PF_EffectWorld* output = nullptr;
  const PF_Err outputErr = cb.checkout_output ? cb.checkout_output(ref, &output) : PF_Err_INVALID_CALLBACK;
  if (outputErr != PF_Err_NONE || !output) return outputErr;

  // A held picture is always traced (the checkout holds it only then), so only its analysis
  // raster is sampled; the full-size luminance raster is never built.
  // Layers come at the render's depth, which the host gives; a narrow picture with padded rows
  // would look like float by its row length.
  // The frame's stages share their helper threads.
  FrameWorkers workers;
  LumaImage luma = sampleAnalysisLuminance(picture.world(), picture.world() != nullptr, settings.fullWidth,
                                           settings.fullHeight, settings, extra->input->bitdepth, 0, true, &workers);

  const OutputDepth depth = outputDepth(*output, settings.outputWidth, extra->input->bitdepth);
  const A_long divisor = bytesPerPixel(depth);
  const A_long inputRowBytes = picture.world() ? picture.world()->rowbytes : output->rowbytes;
  const JobPitches pitches{static_cast<uint32_t>(std::max<A_long>(0, inputRowBytes / divisor)),
                           static_cast<uint32_t>(std::max<A_long>(0, output->rowbytes / divisor))};
  const bool deepFlag = (output->world_flags & PF_WorldFlag_DEEP) != 0;

  pollAbort(in_data);
  const BeamRenderJob job = buildFrameJob(std::move(luma), settings, pitches, deepFlag ? 1u : 0u, &workers);
  pollAbort(in_data);
  renderBeamCpu(job, output, depth == OutputDepth::Float32, depth == OutputDepth::Bits16, &workers);
  return outputErr;
}

}  // namespace phosmira
