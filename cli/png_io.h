// Rendered worlds written as 8- or 16-bit PNG (pictures are read by picture_file.h).
#pragma once

#include <string>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

// Writes the world as a PNG of bits (8 or 16) per channel: RGB when every pixel is opaque, else
// RGBA. 16-bit worlds scale 32768 to 65535; float worlds are clamped to [0, 1]. Written whole or
// not at all (see writeFileAtomically); throws CliError on failure.
void writePng(const std::string& path, const testhost::PixelBuffer& world, int bits);

}  // namespace phosmira::cli
