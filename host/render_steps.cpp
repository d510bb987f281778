/*
 * Carries a frame from host layers to drawn beam: it borrows the worlds, works out where they lie
 * in the frame, and turns a luminance raster into a beam job that is drawn on the CPU. Both
 * checkout classes borrow in the constructor and give back in the destructor. PictureCheckout also
 * writes to the caller's settings, so a lost picture is seen by whatever reads them afterwards. It
 * must therefore be constructed before the settings are used to sample or draw.
 */
#include "host/render_steps.h"

#include <algorithm>
#include <utility>

#include "assembly/signal_assembly.h"
#include "beam/cpu_render.h"
#include "host/frame_depth.h"
#include "host/interrupts.h"
#include "host/param_table.h"

namespace phosmira {

PictureCheckout::PictureCheckout(const PF_SmartRenderCallbacks& cb, PF_ProgPtr ref, FrameSettings& settings)
    : cb_(cb), ref_(ref), settings_(settings) {
  id_ = settings.pictureCheckoutId > param::transparent ? 0 : settings.pictureCheckoutId;
  if (!pictureUsedBy(settings)) return;
  PF_EffectWorld* world = nullptr;
  const PF_Err err = cb.checkout_layer_pixels ? cb.checkout_layer_pixels(ref, id_, &world) : PF_Err_INVALID_CALLBACK;
  // Stored before the error is looked at, so that drop() can check in a world that came with an
  // error. This must be finished before stopIfInterrupted, because a constructor left by an
  // exception gets no destructor call.
  world_ = world;
  if (err != PF_Err_NONE || !world) drop();
  // The user's interrupt stops the render rather than drawing without the picture.
  stopIfInterrupted(err);
}

PictureCheckout::~PictureCheckout() { checkIn(); }

void PictureCheckout::checkIn() {
  if (world_ && cb_.checkin_layer_pixels) cb_.checkin_layer_pixels(ref_, id_);
  // Clearing the pointer makes a second call do nothing, so drop() followed by the destructor
  // checks in once.
  world_ = nullptr;
}

void PictureCheckout::drop() {
  // Has to run first, since the check-in passes id_, which is zeroed below.
  checkIn();
  settings_.pictureLayerValid = false;
  settings_.pictureCheckoutId = 0;
  id_ = 0;
}

InputCheckout::InputCheckout(const PF_SmartRenderCallbacks& cb, PF_ProgPtr ref) : cb_(cb), ref_(ref) {
  PF_EffectWorld* world = nullptr;
  const PF_Err err =
      cb.checkout_layer_pixels ? cb.checkout_layer_pixels(ref, kInputCheckoutId, &world) : PF_Err_INVALID_CALLBACK;
  held_ = world != nullptr;
  if (err != PF_Err_NONE && held_) {
    if (cb_.checkin_layer_pixels) cb_.checkin_layer_pixels(ref_, kInputCheckoutId);
    held_ = false;
  }
  stopIfInterrupted(err);
}

InputCheckout::~InputCheckout() {
  if (held_ && cb_.checkin_layer_pixels) cb_.checkin_layer_pixels(ref_, kInputCheckoutId);
}

OutputWindow outputWindow(const PF_EffectWorld& output, const FrameSettings& settings) {
  OutputWindow window;
  // With origin_x 100 and layerLeft -20, x is 120: column 0 of the output shows column 120 of the
  // frame.
  window.x = output.origin_x - settings.layerLeft;
  window.y = output.origin_y - settings.layerTop;
  window.whole = window.x == 0 && window.y == 0 && output.width == settings.outputWidth &&
                 output.height == settings.outputHeight;
  return window;
}

bool pictureCoversItsExtent(const PF_EffectWorld& picture, const FrameSettings& settings) {
  // A picture size that is not positive counts as covered, so the caller does not try to build a
  // world of that extent.
  return settings.pictureWidth <= 0 || settings.pictureHeight <= 0 ||
         (picture.origin_x == settings.pictureLeft && picture.origin_y == settings.pictureTop &&
          picture.width == settings.pictureWidth && picture.height == settings.pictureHeight);
}

void drawFrameCpu(const PF_InData* in_data, LumaImage&& luma, const FrameSettings& settings,
                  const PF_EffectWorld* picture, PF_EffectWorld& target, int depthBits, bool deepFlag,
                  FrameWorkers& workers) {
  const A_long pixel = depthBits == 32 ? 16 : depthBits == 16 ? 8 : 4;
  // Without a picture the target's row length stands in for the input pitch.
  const A_long pictureRowBytes = picture ? picture->rowbytes : target.rowbytes;
  // A row of 7744 bytes at 8 bits gives 7744 / 4 = 1936 pixels. Negative row lengths become 0
  // before the cast, which would otherwise wrap them to huge unsigned values.
  const JobPitches pitches{static_cast<uint32_t>(std::max<A_long>(0, pictureRowBytes / pixel)),
                           static_cast<uint32_t>(std::max<A_long>(0, target.rowbytes / pixel))};
  pollAbort(in_data);
  const BeamRenderJob job = buildFrameJob(std::move(luma), settings, pitches, deepFlag ? 1u : 0u, &workers);
  pollAbort(in_data);
  renderBeamCpu(job, &target, depthBits == 32, depthBits == 16, &workers);
}

BeamRenderJob buildFrameJob(LumaImage&& luma, const FrameSettings& settings, JobPitches pitches, uint32_t deepColor,
                            FrameWorkers* workers) {
  AssembledSignal signal = assembleSignal(std::move(luma), settings, settings.fullWidth, settings.fullHeight, workers);
  const AudioBrightness audio = audioBrightnessFactor(settings);
  return buildBeamRenderJob(&settings, signal.segments, kMaxRenderedSegments, settings.outputWidth,
                            settings.outputHeight, settings.fullWidth, settings.fullHeight, pitches.input,
                            pitches.output, deepColor, audio.factor);
}

}  // namespace phosmira
