// Rasters of the picture analysis as image files: 32-bit float PFM and 8-bit PGM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phosmira::cli {

// A one-channel PFM ("Pf", little-endian, rows stored bottom first as the format wants) of a
// row-major raster whose row 0 is the top. Throws CliError when values.size() != width * height
// or the file cannot be written; written whole or not at all.
void writePfm(const std::string& path, const std::vector<float>& values, int32_t width, int32_t height);

// A binary PGM ("P5", 8 bits, top row first). Masks of 0/1 are stretched to 0/255 so that they
// can be seen; other values are written as they are. Same failures as writePfm.
void writePgm(const std::string& path, const std::vector<uint8_t>& values, int32_t width, int32_t height);

}  // namespace phosmira::cli
