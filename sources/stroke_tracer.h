// Centre lines of the bright strokes of a line drawing: binarise at a level derived from the
// picture threshold, thin to one-pixel skeletons, walk the skeletons into polylines.
#pragma once

#include <cstdint>
#include <vector>

#include "records/signal_records.h"

namespace phosmira {

struct StrokeLevel {
  bool accepted = false;
  float level = 0.0f;
};

// Binarisation level for a threshold in [0.001, 1] (0.15 is the reference): from
// max(0.02, 0.08 peak) at the lowest threshold through max(0.35, 0.45 peak) at 0.15 to
// max(that, min(0.98, 0.98 peak)) at 1. Accepted only when the peak is at least 0.35 and between
// 32 pixels and 8 % of the raster reach the level (a line drawing). Samples are sanitised as in
// sampling, so non-finite values never decide the level. Rejected for an empty raster or a list
// shorter than w x h.
StrokeLevel chooseStrokeLevel(const std::vector<float>& luminance, int32_t w, int32_t h,
                              float threshold);

// Two-sub-pass thinning of the set (non-zero) pixels, in place, until an iteration clears
// nothing or after 96 iterations. Border pixels never change; rasters of 2 or fewer pixels in
// either direction (or lists shorter than w x h) are left alone.
void thinMask(std::vector<uint8_t>& mask, int32_t w, int32_t h);

// Set pixels among the eight neighbours of (x, y) that lie inside the raster.
int neighbourCount(const std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t x, int32_t y);

// Skeleton walked into polylines of pixel centres (column + 0.5, row + 0.5). Walks start at
// stroke ends first, then inside strokes, then at junctions (row-major among equals), go as
// straight as they can and use each step between two neighbours at most once in either
// direction. Only polylines of at least 2 points are kept.
PolylineSet walkSkeleton(const std::vector<uint8_t>& mask, int32_t w, int32_t h);

// The stroke tracer: empty when the raster is not a line drawing or when the walked polylines
// hold fewer than 24 points in total.
PolylineSet traceStrokes(const std::vector<float>& luminance, int32_t w, int32_t h,
                         float threshold);

}  // namespace phosmira
