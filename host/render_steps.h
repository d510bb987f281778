// Steps that the CPU and the GPU frame render share: the picture layer's checkout with its
// fallback and its guaranteed check-in, and the way from a luminance raster to a beam job.
#pragma once

#include <cstdint>

#include "beam/beam_model.h"
#include "beam/frame_workers.h"
#include "platform/host_api.h"
#include "records/frame_settings.h"
#include "sources/picture_sampling.h"

namespace phosmira {

// The picture layer of one render. When the settings say the frame draws from the picture
// (pictureUsedBy), it is checked out under the settings' checkout id (0 for ids above the last
// parameter); a failed checkout, or one without a world, drops the picture: a world the host did
// return is checked back in at once, and the settings lose pictureLayerValid and their checkout
// id; the user's interrupt stops the command instead (after checking back in a world handed out
// with it). A picture that is held is checked back in, with the id it was checked out with, when
// the object ends, whatever way the render leaves.
class PictureCheckout {
 public:
  PictureCheckout(const PF_SmartRenderCallbacks& cb, PF_ProgPtr ref, FrameSettings& settings);
  ~PictureCheckout();
  PictureCheckout(const PictureCheckout&) = delete;
  PictureCheckout& operator=(const PictureCheckout&) = delete;

  // The checked-out world, or null when the frame renders without the picture.
  PF_EffectWorld* world() const { return world_; }
  // Checks the picture back in now and renders on without it, as after a failed checkout.
  void drop();

 private:
  void checkIn();

  const PF_SmartRenderCallbacks& cb_;
  PF_ProgPtr ref_;
  FrameSettings& settings_;
  A_long id_ = 0;
  PF_EffectWorld* world_ = nullptr;
};

// Checkout id under which pre-render checks out the effect's own layer (index 0).
constexpr A_long kInputCheckoutId = 42;

// The effect's own input, checked out at render before the output when no picture is held: the
// host wants at least one input checked out before the output. Checked back in when the object
// ends; a failed checkout changes nothing but the user's interrupt, which stops the command.
class InputCheckout {
 public:
  InputCheckout(const PF_SmartRenderCallbacks& cb, PF_ProgPtr ref);
  ~InputCheckout();
  InputCheckout(const InputCheckout&) = delete;
  InputCheckout& operator=(const InputCheckout&) = delete;

 private:
  const PF_SmartRenderCallbacks& cb_;
  PF_ProgPtr ref_;
  bool held_ = false;
};

// Where an output world lies in the frame (the effect layer's whole extent at this downsampling,
// settings.outputWidth x outputHeight): its top-left pixel's place in the frame, from the world's
// origin in the layer; whole when the world is exactly the frame.
struct OutputWindow {
  A_long x = 0;
  A_long y = 0;
  bool whole = true;
};
OutputWindow outputWindow(const PF_EffectWorld& output, const FrameSettings& settings);

// Whether a picture world covers the picture layer's whole extent from its origin, as the render
// samples it; otherwise it is placed at its origin in a world of that extent first.
bool pictureCoversItsExtent(const PF_EffectWorld& picture, const FrameSettings& settings);

// Row lengths of the beam job, in pixels.
struct JobPitches {
  uint32_t input = 0;
  uint32_t output = 0;
};

// The CPU frame's last stages, shared by the smart and the non-smart render: the beam job built
// from the luminance raster (taken over) and drawn into target, an ARGB world with rows running
// down at depthBits; the job's pitches are the picture's and the target's rows in target pixels.
// The host's abort callback is polled before and after the signal is assembled.
void drawFrameCpu(const PF_InData* in_data, LumaImage&& luma, const FrameSettings& settings,
                  const PF_EffectWorld* picture, PF_EffectWorld& target, int depthBits, bool deepFlag,
                  FrameWorkers& workers);

// Assembles the frame's signal from the luminance raster (taken over and released early), then
// builds the beam job at the settings' output and full sizes with the audio brightness factor
// and at most kMaxRenderedSegments strokes.
BeamRenderJob buildFrameJob(LumaImage&& luma, const FrameSettings& settings, JobPitches pitches, uint32_t deepColor,
                            FrameWorkers* workers = nullptr);

}  // namespace phosmira
