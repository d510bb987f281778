// Shared fixtures of the beam tests and benchmark: default frame settings, stroke figures and
// output worlds wrapped in guard bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pf_basic.h"
#include "records/frame_settings.h"
#include "records/signal_records.h"
#include "tests/common/default_settings.h"

namespace phosmira::testing {

// The record pre-render builds with every parameter at its default, at 1 s of a 30 fps comp.
inline FrameSettings defaultBeamSettings(int32_t width = 1920, int32_t height = 1080) {
  return defaultFrameSettings(width, height);
}

inline ContourSegment stroke(float x0, float y0, float x1, float y1, int32_t drawIndex, int32_t pathIndex = 0) {
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  return ContourSegment{x0, y0, x1, y1, std::sqrt(dx * dx + dy * dy), pathIndex, drawIndex};
}

// A closed polygon of count strokes around a circle, numbered in drawing order.
inline std::vector<ContourSegment> circleStrokes(float cx, float cy, float radius, int count) {
  std::vector<ContourSegment> out;
  for (int i = 0; i < count; ++i) {
    const double a0 = 2.0 * M_PI * i / count;
    const double a1 = 2.0 * M_PI * (i + 1) / count;
    out.push_back(stroke(static_cast<float>(cx + radius * std::cos(a0)), static_cast<float>(cy + radius * std::sin(a0)),
                         static_cast<float>(cx + radius * std::cos(a1)), static_cast<float>(cy + radius * std::sin(a1)),
                         i));
  }
  return out;
}

enum class Depth { k8, k16, k32 };

inline int pixelBytes(Depth d) { return d == Depth::k32 ? 16 : (d == Depth::k16 ? 8 : 4); }

struct Rgba {
  float a, r, g, b;
};

// An output world whose rows are padded and whose buffer is wrapped in guard bytes, all filled
// with a sentinel so that writes outside the pixels and unwritten pixels can be found.
class GuardedWorld {
 public:
  static constexpr unsigned char kSentinel = 0xA5;
  static constexpr size_t kGuard = 64;

  GuardedWorld(Depth depth, int32_t width, int32_t height, int32_t rowPadding = 12)
      : depth_(depth), bytes_(kGuard * 2 + static_cast<size_t>(height) *
                                              static_cast<size_t>(width * pixelBytes(depth) + rowPadding),
                              kSentinel) {
    world.width = width;
    world.height = height;
    world.rowbytes = width * pixelBytes(depth) + rowPadding;
    world.world_flags = depth == Depth::k16 ? PF_WorldFlag_DEEP : 0;
    world.data = bytes_.data() + kGuard;
  }

  bool isFloat() const { return depth_ == Depth::k32; }
  bool isDeep() const { return depth_ == Depth::k16; }

  // True when every byte outside the pixel area (guards and row padding) still holds the sentinel.
  bool outsideUntouched() const {
    const size_t rowPixels = static_cast<size_t>(world.width * pixelBytes(depth_));
    for (size_t i = 0; i < bytes_.size(); ++i) {
      if (bytes_[i] == kSentinel) continue;
      if (i < kGuard) return false;
      const size_t offset = i - kGuard;
      const size_t row = offset / static_cast<size_t>(world.rowbytes);
      if (row >= static_cast<size_t>(world.height)) return false;
      if (offset % static_cast<size_t>(world.rowbytes) >= rowPixels) return false;
    }
    return true;
  }

  // True when the pixel's bytes no longer all hold the sentinel (no valid output pixel does).
  bool written(int32_t x, int32_t y) const {
    const unsigned char* p = pixelAddress(x, y);
    for (int i = 0; i < pixelBytes(depth_); ++i) {
      if (p[i] != kSentinel) return true;
    }
    return false;
  }

  bool allWritten() const {
    for (int32_t y = 0; y < world.height; ++y) {
      for (int32_t x = 0; x < world.width; ++x) {
        if (!written(x, y)) return false;
      }
    }
    return true;
  }

  unsigned char dataByte(size_t offset) const { return bytes_[kGuard + offset]; }

  // The pixel as 0..1 values whatever the depth.
  Rgba pixel(int32_t x, int32_t y) const {
    const unsigned char* p = pixelAddress(x, y);
    if (depth_ == Depth::k32) {
      PF_PixelFloat v;
      std::memcpy(&v, p, sizeof v);
      return Rgba{v.alpha, v.red, v.green, v.blue};
    }
    if (depth_ == Depth::k16) {
      PF_Pixel16 v;
      std::memcpy(&v, p, sizeof v);
      const float s = 1.0f / 32768.0f;
      return Rgba{v.alpha * s, v.red * s, v.green * s, v.blue * s};
    }
    PF_Pixel v;
    std::memcpy(&v, p, sizeof v);
    const float s = 1.0f / 255.0f;
    return Rgba{v.alpha * s, v.red * s, v.green * s, v.blue * s};
  }

  // Raw integer channel values (alpha, red, green, blue) of an 8- or 16-bit pixel.
  std::vector<int> raw(int32_t x, int32_t y) const {
    const unsigned char* p = pixelAddress(x, y);
    if (depth_ == Depth::k16) {
      PF_Pixel16 v;
      std::memcpy(&v, p, sizeof v);
      return {v.alpha, v.red, v.green, v.blue};
    }
    PF_Pixel v;
    std::memcpy(&v, p, sizeof v);
    return {v.alpha, v.red, v.green, v.blue};
  }

  PF_EffectWorld world{};

 private:
  const unsigned char* pixelAddress(int32_t x, int32_t y) const {
    return bytes_.data() + kGuard + static_cast<size_t>(y) * static_cast<size_t>(world.rowbytes) +
           static_cast<size_t>(x) * static_cast<size_t>(pixelBytes(depth_));
  }

  Depth depth_;
  std::vector<unsigned char> bytes_;
};

}  // namespace phosmira::testing
