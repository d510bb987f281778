// Still pictures in any format OpenImageIO reads (PNG, JPEG, TIFF, EXR, ...) as host pixel worlds,
// read by the picture reader library, which is loaded on first use.
#pragma once

#include <string>

#include "cli/cli_error.h"
#include "testhost/layer_pixels.h"

namespace phosmira::cli {

// Longest side of a picture the renderer accepts, in pixels.
inline constexpr A_long kMaxPictureSide = 30000;

// Size and channel type of a picture, read from its header only.
struct PictureInfo {
  A_long width = 0;
  A_long height = 0;
  int depth = 8;  // the world depth readPicture gives: 8, 16 or 32 (float)
};

// Throws CliError naming the file when a side of the picture exceeds kMaxPictureSide.
inline void checkPictureSides(const std::string& path, A_long width, A_long height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    throw CliError("cannot read picture " + path + ": too large (at most " + std::to_string(kMaxPictureSide) +
                   " pixels a side)");
  }
}

// The header of the picture at path. Throws CliError naming the file when it is missing, not a
// picture OpenImageIO reads, empty or larger than kMaxPictureSide a side.
PictureInfo probePicture(const std::string& path);

// The picture as a world of its own precision: 8-bit for files of up to 8 bits per channel,
// 16-bit for 16-bit integer files (65535 maps to 32768, the host's white), float for half, float
// and 32-bit integer files. Grey is expanded to RGB, a missing alpha is opaque, and colour is
// taken as stored (not premultiplied by OpenImageIO). Throws CliError naming the file.
testhost::PixelBuffer readPicture(const std::string& path);

}  // namespace phosmira::cli
