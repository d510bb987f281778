// Pictures drawn from formulas for tests and benchmarks: the same arguments always give the same
// pixels, so frames rendered from them can be compared and hashed.
#pragma once

#include <cstdint>

#include "testhost/layer_pixels.h"

namespace phosmira::testhost {

// Bright anti-aliased strokes on black: concentric circles, a polygon and a spiral, about
// width / 400 pixels wide (at least 1.5), opaque.
PixelBuffer lineDrawingPicture(A_long width, A_long height, int depth);

// Something like a photograph: smooth sky and ground gradients, soft blobs of light, a few
// hard-edged shapes and fine per-pixel grain from a hash of (x, y, seed); opaque.
PixelBuffer photoLikePicture(A_long width, A_long height, int depth, uint32_t seed = 1);

}  // namespace phosmira::testhost
