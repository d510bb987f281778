// PNG pictures in and out: 8- and 16-bit files of any colour type read into host pixel worlds,
// and rendered worlds written as 8- or 16-bit PNG.
#pragma once

#include <string>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

// Longest side of a picture the renderer accepts, in pixels.
inline constexpr A_long kMaxPictureSide = 30000;

// The picture as an 8-bit world (files of up to 8 bits per channel) or a 16-bit world (16-bit
// files; 65535 maps to 32768, the host's white). Palettes, grey and missing alpha are expanded
// to opaque RGBA. Throws CliError naming the file for a missing, unreadable or damaged file.
testhost::PixelBuffer readPng(const std::string& path);

// Writes the world as a PNG of bits (8 or 16) per channel: RGB when every pixel is opaque, else
// RGBA. 16-bit worlds scale 32768 to 65535; float worlds are clamped to [0, 1]. Written whole or
// not at all (see writeFileAtomically); throws CliError on failure.
void writePng(const std::string& path, const testhost::PixelBuffer& world, int bits);

}  // namespace phosmira::cli
