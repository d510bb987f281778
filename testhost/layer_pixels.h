// Pixel worlds the reference host owns: layer pictures, the worlds it hands out at render and the
// output worlds, with the depth conversions, crops and reductions a host applies to footage.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pf_basic.h"
#include "platform/pr_pixel_formats.h"

namespace phosmira::testhost {

// Bits per channel of a world: 8, 16 (white is 32768) or 32 (float, white is 1).
bool isValidDepth(int depth);
// 4, 8 or 16 bytes per alpha-first pixel; 0 for an unknown depth.
int bytesPerPixel(int depth);

// A world that owns its rows. Rows are rowbytes bytes long: width pixels, then padding bytes
// that the owner fills and a well-behaved effect leaves alone.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  // width x height pixels of the depth, every byte (padding included) set to fill. Throws
  // std::invalid_argument for a bad depth or negative sizes or padding, std::bad_alloc when the
  // rows cannot be allocated.
  PixelBuffer(A_long width, A_long height, int depth, A_long rowPadding = 0, uint8_t fill = 0);
  PixelBuffer(const PixelBuffer& other);
  PixelBuffer(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(const PixelBuffer& other);
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;

  bool empty() const { return width_ == 0 || height_ == 0; }
  A_long width() const { return width_; }
  A_long height() const { return height_; }
  int depth() const { return depth_; }
  A_long rowbytes() const { return world_.rowbytes; }
  A_long rowPadding() const { return world_.rowbytes - width_ * bytesPerPixel(depth_); }

  // Where the world's top-left pixel sits in its layer (origin_x, origin_y of the world; 0, 0
  // unless set), kept by copies.
  void setOrigin(A_long x, A_long y) {
    world_.origin_x = x;
    world_.origin_y = y;
  }

  // The world as a host hands it to an effect: 16-bit worlds carry PF_WorldFlag_DEEP. The
  // pointer stays valid as long as this buffer lives and is not assigned to.
  PF_EffectWorld* world() { return &world_; }
  const PF_EffectWorld* world() const { return &world_; }

  uint8_t* row(A_long y) { return bytes_.data() + static_cast<std::size_t>(y) * rowbytes(); }
  const uint8_t* row(A_long y) const {
    return bytes_.data() + static_cast<std::size_t>(y) * rowbytes();
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // A pixel as floats with white at 1 whatever the depth; alpha first.
  PF_PixelFloat get(A_long x, A_long y) const;
  // Stores a pixel converted to the buffer's depth as a host converts (clamped, rounded).
  void set(A_long x, A_long y, const PF_PixelFloat& pixel);
  void fill(const PF_PixelFloat& pixel);

 private:
  void point();

  A_long width_ = 0;
  A_long height_ = 0;
  int depth_ = 8;
  std::vector<uint8_t> bytes_;
  PF_EffectWorld world_{};
};

// One channel value of a depth to and from the float scale (white 1). Integer conversions clamp
// to the depth's range and round to nearest; NaN becomes 0.
float channelToFloat(int depth, const uint8_t* pixel, int channel);
void floatToChannel(int depth, float value, uint8_t* pixel, int channel);

// The editing application's formats the reference host renders in: 8-, 16-bit and float BGRA
// and 8-bit ARGB. Depth of one (8, 16 or 32), 0 for any other format.
int depthOfPixelFormat(PrPixelFormat format);
// The pixels with their four channels in reverse order: BGRA to ARGB and back.
PixelBuffer reversedChannels(const PixelBuffer& source);
// An output of that format as ARGB (a copy when the format is already ARGB).
PixelBuffer argbPixels(const PixelBuffer& source, PrPixelFormat format);

// The pixels of rect (clipped to the source) at another depth and row padding: 8 <-> 16 bit maps
// 255 to 32768 with rounding, float clamps to [0, 1] for the integer depths.
PixelBuffer convertPixels(const PixelBuffer& source, int depth, A_long rowPadding,
                          const PF_LRect& rect);
PixelBuffer convertPixels(const PixelBuffer& source, int depth, A_long rowPadding = 0);

// The picture reduced (or enlarged) to width x height as a host renders footage at a lower
// resolution: every target pixel is the area-weighted mean of the source pixels it covers,
// computed in float and stored at the source's depth.
PixelBuffer resamplePixels(const PixelBuffer& source, A_long width, A_long height);

// Size of a layer of fullSize pixels at a downsampling factor num / den (den 0 reads as 1):
// ceil(fullSize * num / den), at least 1 for a non-empty layer.
A_long downsampledSize(A_long fullSize, const PF_RationalScale& scale);

}  // namespace phosmira::testhost
