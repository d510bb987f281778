// Pixel depth of an output world and the sources a render draws from, shared by the CPU and GPU
// render drivers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "assembly/frame_settings.h"
#include "platform/pf_basic.h"

namespace phosmira {

// The renderers draw at most this many strokes of the assembled trace.
constexpr int32_t kMaxRenderedSegments = 65536;

enum class OutputDepth { Bits8, Bits16, Float32 };

// The host's bit depth of the render (8, 16 or 32 bits per channel) when it gives one. Otherwise
// decided from the row length: more than 8 bytes per pixel is float, else the deep flag means
// 16 bits (a width of 0 counts as 1). The row length alone misreads a narrow world with padded
// rows (4 pixels of 16 bits with 48 bytes of padding look like float), and would have the frame
// written in the wrong format.
inline OutputDepth outputDepth(const PF_EffectWorld& world, int32_t outputWidth, A_short hostBitDepth) {
  if (hostBitDepth == 32) return OutputDepth::Float32;
  if (hostBitDepth == 16) return OutputDepth::Bits16;
  if (hostBitDepth == 8) return OutputDepth::Bits8;
  const A_long bytes = world.rowbytes / std::max<A_long>(1, outputWidth);
  if (bytes > 8) return OutputDepth::Float32;
  return (world.world_flags & PF_WorldFlag_DEEP) ? OutputDepth::Bits16 : OutputDepth::Bits8;
}

inline A_long bytesPerPixel(OutputDepth depth) {
  return depth == OutputDepth::Float32 ? 16 : depth == OutputDepth::Bits16 ? 8 : 4;
}

// Whether the frame draws from the picture layer.
inline bool pictureUsedBy(const FrameSettings& s) {
  return !s.testSignal && s.pictureLayerValid && s.pictureGain > 1e-4f && (s.signalSource == 1 || s.signalSource == 3);
}

}  // namespace phosmira
