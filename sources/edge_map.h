// Sobel edge map of the analysis raster: where its luminance changes sharply.
#pragma once

#include <cstdint>
#include <vector>

#include "beam/frame_workers.h"

namespace phosmira {

// Fills edgeStrength (w x h, the Sobel gradient magnitude relative to the raster's own peak,
// in [0, 1]) and edgeMask (w x h, 1 where the strength reaches threshold). Both lists are
// resized to w x h and overwritten entirely. Border pixels have strength 0; so does every pixel
// when the peak magnitude is at most 1e-4, when w or h is below 3, or when luminance holds fewer
// than w x h samples. A non-finite gradient counts as the largest finite one (infinity) or as
// none (NaN), so the strengths are always finite. threads 0 picks the number of threads by the
// size of the raster; any number gives the same map.
void computeEdgeMap(const std::vector<float>& luminance, std::vector<uint8_t>& edgeMask,
                    std::vector<float>& edgeStrength, int32_t w, int32_t h, float threshold, int threads = 0,
                    FrameWorkers* workers = nullptr);

}  // namespace phosmira
