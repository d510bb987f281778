// One frame's sources turned into the ordered stroke list the beam draws.
#pragma once

#include <cstdint>
#include <vector>

#include "beam/frame_workers.h"
#include "records/frame_settings.h"
#include "records/signal_records.h"
#include "sources/picture_sampling.h"

namespace phosmira {

// Picture edges, shape paths and audio reduced to "Signal resolution" samples each, summed
// about the frame centre, smoothed, cut into strokes and numbered; the test figure replaces
// every source when the test signal is on. frameWidth/frameHeight below 1 take the luminance
// raster's size. Coordinates of the result are pixels of that frame. The luminance rasters move
// from luma into the result.
AssembledSignal assembleSignal(LumaImage luma, const FrameSettings& settings, int32_t frameWidth,
                               int32_t frameHeight, FrameWorkers* workers = nullptr);

// Sum of several traces about the centre: every sample of the first trace plus the offsets of
// the later traces from (cx, cy), the later ones repeated cyclically (no traces
// give an empty result; empty later traces are skipped).
Polyline mixTraces(const std::vector<Polyline>& traces, float cx, float cy);

}  // namespace phosmira
