// The picture signal in one call: analysis raster, edge map, stroke or contour tracing, and the
// mapping of the traced paths to output pixels.
#pragma once

#include <cstdint>

#include "beam/frame_workers.h"
#include "records/frame_settings.h"
#include "records/signal_records.h"
#include "sources/picture_sampling.h"

namespace phosmira {

// Traces the picture into paths in output pixels. The analysis raster is luma's own `analysis`
// when it has the size computeAnalysisSize gives for these settings, else luma's pixels reduced.
// The analysis size, the downsampled luminance, the edge mask and the edge strengths are stored
// in `assembled`. Strokes of a line drawing are
// preferred; the edge contours are traced only when the stroke tracer yields nothing. Paths are
// scaled from the analysis raster to the picture, then to outWidth x outHeight (each replaced by
// the picture's size when below 1), then scaled by pictureGain about the output centre; each
// step is skipped when its factor is within 1e-6 of 1. The analysis raster moves from luma into
// `assembled`.
PolylineSet tracePicture(LumaImage luma, const FrameSettings& settings, int32_t outWidth,
                         int32_t outHeight, AssembledSignal& assembled, FrameWorkers* workers = nullptr);

}  // namespace phosmira
