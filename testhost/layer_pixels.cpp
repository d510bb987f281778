/*
 * The code keeps a byte vector and the PF_EffectWorld describing it in step, and makes new
 * pictures from existing ones by conversion, cropping, resampling or channel reversal.
 * Constructing a sized buffer, copying or moving one ends in point(), which rebuilds the world
 * around the bytes now held. Pixel access goes through row() to the channel functions, which put
 * all depths on one float scale. The free functions leave their source untouched and return a
 * buffer that owns its rows.
 */
#include "testhost/layer_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "testhost/host_tables.h"

namespace phosmira::testhost {

bool isValidDepth(int depth) { return depth == 8 || depth == 16 || depth == 32; }

int bytesPerPixel(int depth) {
  switch (depth) {
    case 8:
      return 4;
    case 16:
      return 8;
    case 32:
      return 16;
    default:
      return 0;
  }
}

// The arguments are checked before any arithmetic, because bytesPerPixel gives 0 for an unknown
// depth and a negative size would turn huge in the cast to size_t.
PixelBuffer::PixelBuffer(A_long width, A_long height, int depth, A_long rowPadding, uint8_t fill)
    : width_(width), height_(height), depth_(depth) {
  if (!isValidDepth(depth)) throw std::invalid_argument("pixel depth must be 8, 16 or 32");
  if (width < 0 || height < 0 || rowPadding < 0) {
    throw std::invalid_argument("negative world size or padding");
  }
  // The row length is worked out in 64 bits because the product can pass the 32-bit rowbytes
  // field: 200,000,000 pixels at depth 32 need 3,200,000,000 bytes, more than INT32_MAX.
  const int64_t rowbytes = int64_t{width} * bytesPerPixel(depth) + rowPadding;
  if (rowbytes > INT32_MAX) throw std::bad_alloc();
  bytes_.assign(static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(height), fill);
  // rowbytes goes into the world before point() runs, since point() carries it over and no other
  // member records the padding.
  world_.rowbytes = static_cast<A_long>(rowbytes);
  point();
}

// The copied world still points at the other buffer's rows until point() redirects it; its
// rowbytes and origin are what the copy is needed for.
PixelBuffer::PixelBuffer(const PixelBuffer& other)
    : width_(other.width_), height_(other.height_), depth_(other.depth_), bytes_(other.bytes_),
      world_(other.world_) {
  point();
}

// The source is left as an empty 0 x 0 buffer with a cleared world, so its size and data pointer
// no longer describe rows that now belong here.
PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : width_(other.width_), height_(other.height_), depth_(other.depth_),
      bytes_(std::move(other.bytes_)), world_(other.world_) {
  point();
  other.width_ = other.height_ = 0;
  other.bytes_.clear();
  other.world_ = PF_EffectWorld{};
}

// The copy is made in full before anything here changes, so a failed allocation leaves this buffer
// as it was.
PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  if (this != &other) {
    PixelBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// point() has to come after both bytes_ and world_ are taken over, since it reads the new data
// pointer and the new rowbytes and origin.
PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    width_ = other.width_;
    height_ = other.height_;
    depth_ = other.depth_;
    bytes_ = std::move(other.bytes_);
    world_ = other.world_;
    point();
    other.width_ = other.height_ = 0;
    other.bytes_.clear();
    other.world_ = PF_EffectWorld{};
  }
  return *this;
}

// Rebuilds the world from the members. rowbytes and the origin live only in the world, so they are
// saved before the pattern overwrites it and then put back.
void PixelBuffer::point() {
  // Fields a host world carries but the reference host has no value for keep the pattern.
  const A_long rowbytes = world_.rowbytes;
  const A_long originX = world_.origin_x;
  const A_long originY = world_.origin_y;
  world_ = patterned<PF_EffectWorld>();
  world_.rowbytes = rowbytes;
  world_.pix_aspect_ratio = PF_RationalScale{1, 1};
  world_.origin_x = originX;
  world_.origin_y = originY;
  world_.world_flags = PF_WorldFlag_WRITEABLE | (depth_ == 16 ? PF_WorldFlag_DEEP : 0);
  // This tests the bytes and not empty(): a buffer 0 wide and 3 high with 8 bytes of padding still
  // owns 24 bytes and gets a non-null pointer.
  world_.data = bytes_.empty() ? nullptr : bytes_.data();
  world_.width = width_;
  world_.height = height_;
  world_.extent_hint = PF_Rect{0, 0, width_, height_};
  world_.platform_ref = nullptr;
}

// Wider channels are read with memcpy because any row padding is allowed, so a row may start at an
// address not aligned for them. A 16-bit value above white is not clamped here: 65535 reads as
// about 2.
float channelToFloat(int depth, const uint8_t* pixel, int channel) {
  switch (depth) {
    case 8:
      return static_cast<float>(pixel[channel]) / 255.0f;
    case 16: {
      uint16_t v;
      std::memcpy(&v, pixel + 2 * channel, sizeof v);
      return static_cast<float>(v) / static_cast<float>(PF_MAX_CHAN16);
    }
    default: {
      float v;
      std::memcpy(&v, pixel + 4 * channel, sizeof v);
      return v;
    }
  }
}

// Depth 32 stores the value as given, including values outside 0 to 1 and NaN; the clamping below
// serves the integer depths only.
void floatToChannel(int depth, float value, uint8_t* pixel, int channel) {
  if (depth == 32) {
    std::memcpy(pixel + 4 * channel, &value, sizeof value);
    return;
  }
  // NaN is the one value not equal to itself. It has to be caught here because clamp would pass it
  // on and lround has no defined result for it. At depth 8, 0.5 becomes 127.5 and rounds to 128.
  const float v = value == value ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
  if (depth == 8) {
    pixel[channel] = static_cast<uint8_t>(std::lround(v * 255.0f));
  } else {
    const auto c = static_cast<uint16_t>(std::lround(v * static_cast<float>(PF_MAX_CHAN16)));
    std::memcpy(pixel + 2 * channel, &c, sizeof c);
  }
}

// x and y are not checked: they must lie inside the picture, and the same holds for set().
PF_PixelFloat PixelBuffer::get(A_long x, A_long y) const {
  const uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel(depth_);
  return PF_PixelFloat{channelToFloat(depth_, p, 0), channelToFloat(depth_, p, 1),
                       channelToFloat(depth_, p, 2), channelToFloat(depth_, p, 3)};
}

void PixelBuffer::set(A_long x, A_long y, const PF_PixelFloat& pixel) {
  uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel(depth_);
  floatToChannel(depth_, pixel.alpha, p, 0);
  floatToChannel(depth_, pixel.red, p, 1);
  floatToChannel(depth_, pixel.green, p, 2);
  floatToChannel(depth_, pixel.blue, p, 3);
}

// Converts the colour once and copies the resulting bytes, so the pixels are identical bit for bit
// and the padding keeps its content.
void PixelBuffer::fill(const PF_PixelFloat& pixel) {
  if (empty()) return;
  set(0, 0, pixel);
  const int bpp = bytesPerPixel(depth_);
  for (A_long y = 0; y < height_; ++y) {
    uint8_t* r = row(y);
    // The first row starts at 1 because pixel 0 is the source of the copies, and memcpy must not
    // be given overlapping ranges.
    for (A_long x = (y == 0 ? 1 : 0); x < width_; ++x) std::memcpy(r + x * bpp, row(0), bpp);
  }
}

namespace {

// 8-bit <-> 16-bit directly in integers, so that a round trip through 16 bit is exact.
uint16_t eightToSixteen(uint8_t v) { return static_cast<uint16_t>((v * 32768u + 127u) / 255u); }
// Values above white are cut to 32768 first, so the result stays within 255; adding 16384, half
// the divisor, rounds to nearest. For example 8-bit 128 becomes 16448, and 16448 comes back as
// 128.
uint8_t sixteenToEight(uint16_t v) {
  const uint32_t c = std::min<uint32_t>(v, PF_MAX_CHAN16);
  return static_cast<uint8_t>((c * 255u + 16384u) / 32768u);
}

// A rectangle that misses the picture comes out with zero width or height, never a negative one,
// which the PixelBuffer constructor would refuse. With width 100, left 120 and right 150 give
// right 100, raised to 120.
PF_LRect clipRect(const PF_LRect& rect, A_long width, A_long height) {
  PF_LRect r{std::max<A_long>(0, rect.left), std::max<A_long>(0, rect.top),
             std::min(width, rect.right), std::min(height, rect.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

}  // namespace

// The result starts with origin 0, 0 and zeroed padding; neither is taken from the source.
PixelBuffer convertPixels(const PixelBuffer& source, int depth, A_long rowPadding,
                          const PF_LRect& rect) {
  const PF_LRect r = clipRect(rect, source.width(), source.height());
  PixelBuffer out(r.right - r.left, r.bottom - r.top, depth, rowPadding);
  const int from = source.depth();
  const int inBpp = bytesPerPixel(from);
  const int outBpp = bytesPerPixel(depth);
  for (A_long y = 0; y < out.height(); ++y) {
    const uint8_t* in = source.row(r.top + y) + static_cast<std::size_t>(r.left) * inBpp;
    uint8_t* o = out.row(y);
    // Equal depths copy raw bytes, so float values outside 0 to 1 survive. Only the pixels are
    // copied, as the two buffers may differ in padding.
    if (from == depth) {
      std::memcpy(o, in, static_cast<std::size_t>(out.width()) * outBpp);
      continue;
    }
    for (A_long x = 0; x < out.width(); ++x, in += inBpp, o += outBpp) {
      for (int c = 0; c < 4; ++c) {
        if (from == 8 && depth == 16) {
          const uint16_t v = eightToSixteen(in[c]);
          std::memcpy(o + 2 * c, &v, sizeof v);
        } else if (from == 16 && depth == 8) {
          uint16_t v;
          std::memcpy(&v, in + 2 * c, sizeof v);
          o[c] = sixteenToEight(v);
        } else {
          // The pairs left over have float on one side, so they go through the float scale.
          floatToChannel(depth, channelToFloat(from, in, c), o, c);
        }
      }
    }
  }
  return out;
}

PixelBuffer convertPixels(const PixelBuffer& source, int depth, A_long rowPadding) {
  return convertPixels(source, depth, rowPadding, PF_LRect{0, 0, source.width(), source.height()});
}

// Target pixel x covers the source span from x * sx to (x + 1) * sx. Reducing width 3 to 2 gives
// sx 1.5, so target 0 takes source pixel 0 with weight 1 and pixel 1 with weight 0.5. Channels are
// averaged separately, without weighting colour by alpha.
PixelBuffer resamplePixels(const PixelBuffer& source, A_long width, A_long height) {
  PixelBuffer out(width, height, source.depth(), source.rowPadding());
  if (out.empty() || source.empty()) return out;
  const double sx = static_cast<double>(source.width()) / width;
  const double sy = static_cast<double>(source.height()) / height;
  for (A_long y = 0; y < height; ++y) {
    const double y0 = y * sy;
    const double y1 = y0 + sy;
    for (A_long x = 0; x < width; ++x) {
      const double x0 = x * sx;
      const double x1 = x0 + sx;
      double sum[4] = {0, 0, 0, 0};
      double area = 0.0;
      // The start is never negative, so the cast rounds down to the first row touched. The test
      // against the source height stops a rounding error in y1 from reading past the last row.
      for (auto j = static_cast<A_long>(y0); j < source.height() && j < y1; ++j) {
        const double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        if (wy <= 0.0) continue;
        for (auto i = static_cast<A_long>(x0); i < source.width() && i < x1; ++i) {
          const double wx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
          if (wx <= 0.0) continue;
          const PF_PixelFloat p = source.get(i, j);
          const double w = wx * wy;
          sum[0] += w * p.alpha;
          sum[1] += w * p.red;
          sum[2] += w * p.green;
          sum[3] += w * p.blue;
          area += w;
        }
      }
      // The sums are divided by the weight really gathered, so a span cut off at the edge does not
      // darken. Without any weight the pixel becomes all zeros instead of dividing by zero.
      if (area <= 0.0) area = 1.0;
      out.set(x, y,
              PF_PixelFloat{static_cast<float>(sum[0] / area), static_cast<float>(sum[1] / area),
                            static_cast<float>(sum[2] / area), static_cast<float>(sum[3] / area)});
    }
  }
  return out;
}

A_long downsampledSize(A_long fullSize, const PF_RationalScale& scale) {
  if (fullSize <= 0) return 0;
  const int64_t den = scale.den == 0 ? 1 : scale.den;
  const int64_t num = std::max<int64_t>(0, scale.num);
  // Adding den - 1 makes the division round up: 101 pixels at 1/2 give 102 / 2 = 51. The sum is
  // kept in 64 bits because the product can exceed 32.
  const int64_t size = (int64_t{fullSize} * num + den - 1) / den;
  // The lower limit matters when num is 0 or negative: the quotient is then 0 and the layer still
  // gets one pixel.
  return static_cast<A_long>(std::clamp<int64_t>(size, 1, INT32_MAX));
}

}  // namespace phosmira::testhost

namespace phosmira::testhost {

int depthOfPixelFormat(PrPixelFormat format) {
  switch (format) {
    case PrPixelFormat_BGRA_4444_8u:
    case PrPixelFormat_ARGB_4444_8u:
      return 8;
    case PrPixelFormat_BGRA_4444_16u:
      return 16;
    case PrPixelFormat_BGRA_4444_32f:
      return 32;
    default:
      return 0;
  }
}

// Starting from a full copy keeps the row padding and the origin. Reversing twice restores the
// original pixels.
PixelBuffer reversedChannels(const PixelBuffer& source) {
  PixelBuffer out(source);
  const int channel = bytesPerPixel(source.depth()) / 4;
  for (A_long y = 0; y < out.height(); ++y) {
    uint8_t* pixel = out.row(y);
    for (A_long x = 0; x < out.width(); ++x, pixel += 4 * channel) {
      // Sixteen bytes hold the largest pixel, four floats. The pixel is copied out first because
      // the loop would otherwise overwrite channels it has yet to read.
      uint8_t copy[16];
      std::memcpy(copy, pixel, static_cast<std::size_t>(4 * channel));
      for (int c = 0; c < 4; ++c) {
        std::memcpy(pixel + c * channel, copy + (3 - c) * channel, static_cast<std::size_t>(channel));
      }
    }
  }
  return out;
}

// Any format other than 8-bit ARGB is taken to be BGRA, so format should be one that
// depthOfPixelFormat knows.
PixelBuffer argbPixels(const PixelBuffer& source, PrPixelFormat format) {
  return format == PrPixelFormat_ARGB_4444_8u ? source : reversedChannels(source);
}

}  // namespace phosmira::testhost
