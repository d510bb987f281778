// Rendered worlds written as OpenEXR files of 32-bit float RGBA (read back with readPicture).
#pragma once

#include <string>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

// Writes the world as float R, G, B and A channels with white at 1, colour premultiplied by alpha
// as EXR readers expect, nothing clamped. 8- and 16-bit worlds are converted
// to the float scale. Written whole or not at all (see writeFileAtomically); throws CliError on
// failure.
void writeExr(const std::string& path, const testhost::PixelBuffer& world);

}  // namespace phosmira::cli
