// The beam stage's per-render record and its parameter blocks, built once per render after
// signal assembly. The phosphor formulas themselves live in beam/phosphor_model.h.
#pragma once

#include <cstdint>
#include <vector>

#include "beam/beam_records.h"
#include "beam/phosphor_model.h"
#include "records/frame_settings.h"
#include "records/signal_records.h"

namespace phosmira {

// At most this many strokes of a trace reach the beam stage.
constexpr int32_t kMaxBeamSegments = 65536;

struct BeamRenderJob {
  // Copy of the frame's settings with downsampling 1 and the sizes below.
  FrameSettings settings;
  std::vector<ContourSegment> segments;  // the whole assembled trace; only segmentCount are drawn
  int32_t segmentCount = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t fullWidth = 0;   // the beam is accumulated at full size...
  int32_t fullHeight = 0;  // ...and reduced to the output size at the end
  float maxReach = 10.0f;  // pixels
  int32_t visibleSegmentCount = 1;
  KtrGPUParams gpuParams{};
  KtrPreviewDownsampleParams downsampleParams{};
};

struct AudioBrightness {
  bool applies = false;
  float factor = 1.0f;
};

// Brightness gain from the loudness of the audio window; factor 1 when audio does not drive it.
AudioBrightness audioBrightnessFactor(const FrameSettings& settings);

// Builds the job of one render. settings may be null: the job then keeps maxReach 10, visible
// count 1 and zeroed parameter blocks, and draws nothing. Pitches are row lengths in pixels;
// deepColor is the output world's deep flag on the CPU, 0 on the GPU. Negative sizes count as 0
// in the parameter blocks.
BeamRenderJob buildBeamRenderJob(const FrameSettings* settings, const std::vector<ContourSegment>& segments,
                                 int32_t segmentCap, int32_t outputWidth, int32_t outputHeight, int32_t fullWidth,
                                 int32_t fullHeight, uint32_t inputPitch, uint32_t outputPitch, uint32_t deepColor,
                                 float audioFactor);

// Fills job.gpuParams from job.settings, the job's sizes, counts and reach.
void fillGpuParams(BeamRenderJob& job, uint32_t inputPitch, uint32_t outputPitch, uint32_t deepColor,
                   float audioFactor);

}  // namespace phosmira
