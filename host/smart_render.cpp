// The CPU frame render: the host's record copied, the picture and output worlds checked out, the
// picture reduced to luminance, the signal assembled, the beam modelled and drawn into the output.
#include <algorithm>
#include <optional>
#include <utility>

#include "beam/frame_workers.h"
#include "host/commands.h"
#include "host/frame_depth.h"
#include "host/interrupts.h"
#include "host/render_steps.h"
#include "host/world_formats.h"
#include "records/frame_settings.h"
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
  // At least one input is checked out before the output.
  std::optional<InputCheckout> input;
  if (!picture.world()) input.emplace(cb, ref);

  PF_EffectWorld* output = nullptr;
  const PF_Err outputErr = cb.checkout_output ? cb.checkout_output(ref, &output) : PF_Err_INVALID_CALLBACK;
  if (outputErr != PF_Err_NONE || !output) return outputErr;

  // A picture world that covers part of its layer is placed at its origin in the layer's extent.
  const int pictureBits = worldDepthBits(picture.world() ? *picture.world() : *output,
                                         picture.world() ? picture.world()->width : output->width,
                                         extra->input->bitdepth);
  OwnedWorld placedPicture;
  PF_EffectWorld* pictureWorld = picture.world();
  if (pictureWorld && !pictureCoversItsExtent(*pictureWorld, settings)) {
    placedPicture = blankArgbWorld(settings.pictureWidth, settings.pictureHeight, pictureBits);
    copyShifted(*pictureWorld, placedPicture.world, settings.pictureLeft - pictureWorld->origin_x,
                settings.pictureTop - pictureWorld->origin_y, pictureBits);
    pictureWorld = &placedPicture.world;
  }

  // A held picture is always traced (the checkout holds it only then), so only its analysis
  // raster is sampled; the full-size luminance raster is never built.
  // Layers come at the render's depth, which the host gives; a narrow picture with padded rows
  // would look like float by its row length.
  // The frame's stages share their helper threads.
  FrameWorkers workers;
  LumaImage luma = sampleAnalysisLuminance(pictureWorld, pictureWorld != nullptr, settings.fullWidth,
                                           settings.fullHeight, settings, extra->input->bitdepth, 0, true, &workers);

  const OutputDepth depth = outputDepth(*output, output->width, extra->input->bitdepth);
  const int depthBits = depth == OutputDepth::Float32 ? 32 : depth == OutputDepth::Bits16 ? 16 : 8;
  // The beam is drawn over the whole frame: into the output when it is the frame, else into a
  // frame-sized world whose part the output shows is copied into it.
  const OutputWindow window = outputWindow(*output, settings);
  OwnedWorld frame;
  PF_EffectWorld* target = output;
  if (!window.whole) {
    frame = blankArgbWorld(settings.outputWidth, settings.outputHeight, depthBits);
    frame.world.world_flags = output->world_flags;
    target = &frame.world;
  }
  drawFrameCpu(in_data, std::move(luma), settings, pictureWorld, *target, depthBits,
               (output->world_flags & PF_WorldFlag_DEEP) != 0, workers);
  if (target != output) copyShifted(*target, *output, window.x, window.y, depthBits);
  return outputErr;
}

}  // namespace phosmira
