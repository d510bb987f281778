// Rendered frames as the bytes the video encoder reads: 8-bit ARGB rows, or planar YUV 4:2:0 that
// this program converts itself (the encoder's own conversion of packed RGB costs it about three
// times as much, and the pipe carries less than half the bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

enum class EncoderPixels {
  // 8 bits a channel, alpha first, as an 8-bit world holds them: the encoder's "argb".
  Argb,
  // 8-bit BT.601 video-range Y, then U, then V at half the width and height: "yuv420p".
  Yuv420,
};

// The name of the raw input format the encoder is told ("argb", "yuv420p").
const char* encoderPixelFormat(EncoderPixels pixels);

// Bytes of one frame of width x height (even sides for Yuv420).
std::size_t encodedFrameBytes(EncoderPixels pixels, int width, int height);

// A world's channel as an 8-bit code: clamped to [0, 1] (NaN as 0), rounded to the nearest of
// 255 steps; what PixelBuffer::get reads, scaled and rounded.
uint8_t eightBitCode(float channel);

// One 2 x 2 block of 8-bit RGB pixels (in [p][channel], channels R G B) as video-range BT.601:
// each pixel's Y, and U and V of the block's mean. The literal formula in 15-bit fixed point,
// rounded half up: white is Y 235, black Y 16, greys U = V = 128.
struct YuvBlock {
  uint8_t y[4];
  uint8_t u;
  uint8_t v;
};
YuvBlock yuvOfBlock(const uint8_t rgb[4][3]);

// Writes the frame into out (encodedFrameBytes(pixels, width, height) bytes) by typed row loops:
// an 8-bit world's rows as they are, 16-bit codes through a table, floats by eightBitCode. For
// Yuv420, width x height is the stored size, at least the frame's: pixels beyond the frame are
// black.
void packFrame(const testhost::PixelBuffer& frame, EncoderPixels pixels, int width, int height, uint8_t* out);

// The same bytes pixel by pixel through PixelBuffer::get and yuvOfBlock: the literal conversion
// the row loops are tested against.
std::vector<uint8_t> packFrameReference(const testhost::PixelBuffer& frame, EncoderPixels pixels, int width,
                                        int height);

}  // namespace phosmira::cli
