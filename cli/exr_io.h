// Rendered worlds written as OpenEXR files of 32-bit float RGBA, and read back.
#pragma once

#include <string>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

// Writes the world as float R, G, B and A channels with white at 1, colour premultiplied by alpha
// as EXR readers expect, nothing clamped. 8- and 16-bit worlds are converted
// to the float scale. Written whole or not at all (see writeFileAtomically); throws CliError on
// failure.
void writeExr(const std::string& path, const testhost::PixelBuffer& world);

// The file's R, G, B and A channels as stored (colour premultiplied) in a 32-bit float world (a
// missing channel reads as 0, a missing alpha as 1). Throws CliError naming the file when it is
// missing or damaged.
testhost::PixelBuffer readExr(const std::string& path);

}  // namespace phosmira::cli
