// Rendered worlds written as 8- or 16-bit PNG (pictures are read by picture_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

// zlib level of PNG files unless the user asks for another. Measured on a 30-frame 1080p
// sequence from audio: level 1 without filtering took the whole render from 4.6 s to about 2 s
// against the library's default (level 6, adaptive filters), for files about 40 % larger.
inline constexpr int kPngDefaultCompression = 1;

// Writes the world as a PNG of bits (8 or 16) per channel: RGB when every pixel is opaque, else
// RGBA. 16-bit worlds scale 32768 to 65535; float worlds are clamped to [0, 1]. compression is
// the zlib level, 0 (none) to 9 (smallest). Written whole or not at all (see
// writeFileAtomically); throws CliError on failure.
void writePng(const std::string& path, const testhost::PixelBuffer& world, int bits,
              int compression = kPngDefaultCompression);

// The rows writePng stores, before compression: samples of bits (8 or 16, big-endian) per
// channel, RGB when every pixel is opaque (channels set to 3) else RGBA (4). The reference form
// reads pixel by pixel through the world's generic reader; the fast form gives the same bytes.
std::vector<uint8_t> encodePngRows(const testhost::PixelBuffer& world, int bits, int* channels);
std::vector<uint8_t> encodePngRowsReference(const testhost::PixelBuffer& world, int bits, int* channels);

}  // namespace phosmira::cli
