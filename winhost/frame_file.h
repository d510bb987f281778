// Rendered frames as the driver writes, reads and compares them. A plain format, so that frames
// rendered on different systems can be compared without image libraries:
//   the text line "PHOSMIRA-FRAME <width> <height> <bits per channel>\n", then the pixels in rows
//   top to bottom, tightly packed, each pixel alpha first (A, R, G, B) as the host's worlds hold
//   them: bytes at 8 bits, little-endian u16 (0 to 32768) at 16 bits, little-endian IEEE floats
//   at 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pf_basic.h"

namespace phosmira::winhost {

struct FrameImage {
  int width = 0;
  int height = 0;
  int bitsPerChannel = 8;  // 8, 16 or 32
  std::vector<uint8_t> data;  // width * height * 4 channels, packed as in the file

  std::size_t channelCount() const { return static_cast<std::size_t>(width) * height * 4; }
  // Channel i (pixel i / 4, A R G B order) in the depth's own units: 0-255, 0-32768 or float.
  double channel(std::size_t i) const;
};

// Copies a world of the given depth into a packed frame; rows may be padded in the world.
FrameImage frameFromWorld(const PF_EffectWorld& world, int bitsPerChannel);

// Write the file format above; false (with error set) when the file cannot be written.
bool writeFrameFile(const std::string& path, const FrameImage& frame, std::string& error);
// Reads the format back; nothing (with error set) for a missing, truncated or malformed file.
std::optional<FrameImage> readFrameFile(const std::string& path, std::string& error);

// How far two frames of the same shape may differ, in the depth's channel units: at most
// `fraction` of the channel values may differ by more than `perValue`, and none by more than
// `hardLimit`.
struct FrameTolerance {
  double perValue = 0.0;
  double fraction = 0.0;
  double hardLimit = 0.0;
};

struct FrameDifference {
  bool sameShape = false;       // same width, height and depth
  double maxDifference = 0.0;   // infinite when one value is NaN and the other is not
  std::size_t valuesOver = 0;   // values differing by more than perValue
  std::size_t values = 0;
  std::size_t firstOver = 0;    // index of the first value over perValue, when there is one
};

FrameDifference compareFrames(const FrameImage& a, const FrameImage& b, double perValue);
bool withinTolerance(const FrameDifference& d, const FrameTolerance& tolerance);

}  // namespace phosmira::winhost
