// Pixel depth of an output world and the sources a render draws from, shared by the CPU and GPU
// render drivers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/pf_basic.h"
#include "records/frame_settings.h"
#include "sources/picture_sampling.h"

namespace phosmira {

// The renderers draw at most this many strokes of the assembled trace.
constexpr int32_t kMaxRenderedSegments = 65536;

enum class OutputDepth { Bits8, Bits16, Float32 };

// The output's depth by worldDepthBits: the host's bit depth of the render when it gives one,
// else the row length and the deep flag.
inline OutputDepth outputDepth(const PF_EffectWorld& world, int32_t outputWidth, A_short hostBitDepth) {
  const int bits = worldDepthBits(world, outputWidth, hostBitDepth);
  return bits == 32 ? OutputDepth::Float32 : bits == 16 ? OutputDepth::Bits16 : OutputDepth::Bits8;
}

// Whether the frame draws from the picture layer.
inline bool pictureUsedBy(const FrameSettings& s) {
  return !s.testSignal && s.pictureLayerValid && s.pictureGain > 1e-4f && (s.signalSource == 1 || s.signalSource == 3);
}

}  // namespace phosmira
