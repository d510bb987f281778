/*
 * Converts pixel worlds between the host's layouts and ARGB, and builds blank worlds in memory
 * that own their pixels. A WorldFormat, found from the host's pixel format or from the world's
 * depth, steers the size check and the conversions. Rows are reached through rowOf, so the copies
 * work for rows running up as well as down. The copy functions do no checks of their own: the
 * worlds must have data and rows long enough for the depth passed in.
 */
#include "host/world_formats.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/interrupts.h"
#include "sources/picture_sampling.h"

namespace phosmira {
namespace {

// Four channels of 1, 2 or 4 bytes; a depth other than 16 or 32 counts as 8.
int bytesPerPixel(int depthBits) { return depthBits == 32 ? 16 : depthBits == 16 ? 8 : 4; }

const uint8_t* rowOf(const PF_EffectWorld& world, A_long y) {
  // The signed, widened offset lets a negative rowbytes step to lower addresses from row 0, and
  // keeps y * rowbytes from being computed in 32 bits.
  return static_cast<const uint8_t*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowbytes;
}
uint8_t* rowOf(PF_EffectWorld& world, A_long y) {
  return static_cast<uint8_t*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowbytes;
}

// Copies a row of width pixels of four channels of type T, reversing the channel order when
// asked: alpha, red, green, blue read backwards are blue, green, red, alpha, so one reversal
// converts either way.
template <class T>
void copyRow(const uint8_t* from, uint8_t* to, A_long width, bool reverse) {
  constexpr std::size_t kPixel = 4 * sizeof(T);
  if (!reverse) {
    std::memcpy(to, from, static_cast<std::size_t>(width) * kPixel);
    return;
  }
  for (A_long x = 0; x < width; ++x) {
    T in[4];
    // Going through a local array avoids any alignment demand on the row pointers, and reads the
    // whole pixel before any of it is written.
    std::memcpy(in, from + static_cast<std::size_t>(x) * kPixel, kPixel);
    const T out[4] = {in[3], in[2], in[1], in[0]};
    std::memcpy(to + static_cast<std::size_t>(x) * kPixel, out, kPixel);
  }
}

void copyRowAt(int depthBits, const uint8_t* from, uint8_t* to, A_long width, bool reverse) {
  if (depthBits == 32) {
    // Float channels are moved as 32-bit integers, so their bit patterns, NaNs included, arrive
    // unchanged.
    copyRow<uint32_t>(from, to, width, reverse);
  } else if (depthBits == 16) {
    copyRow<uint16_t>(from, to, width, reverse);
  } else {
    copyRow<uint8_t>(from, to, width, reverse);
  }
}

}  // namespace

std::optional<WorldFormat> worldFormatOf(PrPixelFormat format) {
  switch (format) {
    case PrPixelFormat_BGRA_4444_8u:
      return WorldFormat{8, ChannelOrder::Bgra};
    case PrPixelFormat_BGRA_4444_16u:
      return WorldFormat{16, ChannelOrder::Bgra};
    case PrPixelFormat_BGRA_4444_32f:
      return WorldFormat{32, ChannelOrder::Bgra};
    case PrPixelFormat_ARGB_4444_8u:
      return WorldFormat{8, ChannelOrder::Argb};
    default:
      return std::nullopt;
  }
}

std::optional<WorldFormat> formatOfWorld(const PF_PixelFormatSuite1* suite, PF_EffectWorld& world, int hostBits,
                                         std::optional<WorldFormat> whenFormatUnknown) {
  // Without the suite there is no format to ask for, so the order is taken as ARGB and only the
  // depth is worked out.
  if (!suite) return WorldFormat{worldDepthBits(world, world.width, hostBits), ChannelOrder::Argb};
  PrPixelFormat format = PrPixelFormat_Invalid;
  const PF_Err err = suite->GetPixelFormat ? suite->GetPixelFormat(&world, &format) : PF_Err_INVALID_CALLBACK;
  stopIfInterrupted(err);
  // Two different outcomes: a failed query yields the caller's fallback, while a successful one
  // naming a format that worldFormatOf does not list yields no format at all.
  return err == PF_Err_NONE ? worldFormatOf(format) : whenFormatUnknown;
}

bool worldIsUsable(const PF_EffectWorld& world, const WorldFormat& format) {
  if (!world.data || world.width <= 0 || world.height <= 0) return false;
  // Widened before the sign is flipped, so the lowest 32-bit value cannot overflow. For a width of
  // 100 at 16 bits the row needs 800 bytes: rowbytes of 800 or -800 pass, 796 does not.
  const int64_t span = world.rowbytes < 0 ? -static_cast<int64_t>(world.rowbytes) : world.rowbytes;
  return span >= static_cast<int64_t>(world.width) * bytesPerPixel(format.depthBits);
}

bool worldIsArgbDown(const PF_EffectWorld& world, const WorldFormat& format) {
  return format.order == ChannelOrder::Argb && world.rowbytes > 0;
}

OwnedWorld blankArgbWorld(A_long width, A_long height, int depthBits) {
  OwnedWorld owned;
  const A_long rowbytes = width * bytesPerPixel(depthBits);
  // Zero bytes make every pixel transparent black at all three depths, which copyShifted's callers
  // can rely on outside the copied part.
  owned.bytes.assign(static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(std::max<A_long>(0, height)), 0);
  PF_EffectWorld& w = owned.world;
  w.world_flags = PF_WorldFlag_WRITEABLE | (depthBits == 16 ? PF_WorldFlag_DEEP : 0);
  // The world points into the buffer held beside it, so it can be used only as long as that buffer
  // lives.
  w.data = owned.bytes.empty() ? nullptr : owned.bytes.data();
  w.rowbytes = rowbytes;
  w.width = width;
  w.height = height;
  w.extent_hint = PF_Rect{0, 0, width, height};
  w.pix_aspect_ratio = PF_RationalScale{1, 1};
  w.dephault = 0;
  return owned;
}

OwnedWorld argbCopyOf(const PF_EffectWorld& source, const WorldFormat& format) {
  OwnedWorld copy = blankArgbWorld(source.width, source.height, format.depthBits);
  const bool reverse = format.order == ChannelOrder::Bgra;
  // The copy's rows always run down, whatever the source's direction, because each side is
  // addressed with its own rowbytes.
  for (A_long y = 0; y < source.height; ++y) {
    copyRowAt(format.depthBits, rowOf(source, y), rowOf(copy.world, y), source.width, reverse);
  }
  return copy;
}

void copyArgbInto(const PF_EffectWorld& argb, PF_EffectWorld& target, const WorldFormat& format) {
  const bool reverse = format.order == ChannelOrder::Bgra;
  // Only the area common to both worlds is written; target pixels beyond it keep their contents.
  const A_long width = std::min(argb.width, target.width);
  const A_long height = std::min(argb.height, target.height);
  for (A_long y = 0; y < height; ++y) {
    copyRowAt(format.depthBits, rowOf(argb, y), rowOf(target, y), width, reverse);
  }
}

// Target pixel (x, y) receives source pixel (x + dx, y + dy), and target pixels with no source
// become transparent black. Channel order is not changed, so both worlds must share it as well as
// the depth.
void copyShifted(const PF_EffectWorld& source, PF_EffectWorld& target, A_long dx, A_long dy, int depthBits) {
  const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel(depthBits));
  for (A_long y = 0; y < target.height; ++y) {
    uint8_t* to = rowOf(target, y);
    // Clearing comes before the range tests, so rows and columns the source does not reach end up
    // blank. Padding past the width is left alone.
    std::memset(to, 0, pixel * static_cast<std::size_t>(target.width));
    const int64_t sy = int64_t{y} + dy;
    if (sy < 0 || sy >= source.height) continue;
    // Columns x of the target whose source column x + dx lies within the source.
    const int64_t first = std::max<int64_t>(0, -int64_t{dx});
    // With a target 100 wide, a source 80 wide and dx -30, first is 30 and last is min(100, 110) =
    // 100, so columns 30 to 99 take source columns 0 to 69. With dx 30 the range is 0 to 50.
    const int64_t last = std::min<int64_t>(target.width, int64_t{source.width} - dx);
    // No overlap in this row; going on would turn a negative count into a huge size for memcpy.
    if (first >= last) continue;
    std::memcpy(to + pixel * static_cast<std::size_t>(first),
                rowOf(source, static_cast<A_long>(sy)) + pixel * static_cast<std::size_t>(first + dx),
                pixel * static_cast<std::size_t>(last - first));
  }
}

}  // namespace phosmira
