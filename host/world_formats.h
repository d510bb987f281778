// Pixel layouts of the worlds a host hands over, and the conversions between them and the
// alpha-first (ARGB) worlds with rows running down that the effect's stages read and write. The
// compositing host always hands ARGB worlds; the editing application hands the formats the
// effect registered (blue first) with rows that may run upwards (negative rowbytes: data is the
// top row and row y starts at data + y * rowbytes).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host_api.h"

namespace phosmira {

enum class ChannelOrder { Argb, Bgra };

// 8-bit channels have white 255, 16-bit ones white 32768, float ones white 1 in both orders.
struct WorldFormat {
  int depthBits = 8;
  ChannelOrder order = ChannelOrder::Argb;
};

// The layout of a pixel format the effect renders, or nothing for any other format.
std::optional<WorldFormat> worldFormatOf(PrPixelFormat format);

// The format of a world handed over. With the editing application's pixel format suite, what
// GetPixelFormat says (nothing for a format the effect does not render), or whenFormatUnknown
// when that call fails; without the suite, ARGB at the depth the host's bit depth (hostBits, 0
// when unknown), the row length and the deep flag show.
std::optional<WorldFormat> formatOfWorld(const PF_PixelFormatSuite1* suite, PF_EffectWorld& world, int hostBits,
                                         std::optional<WorldFormat> whenFormatUnknown = std::nullopt);

// Whether a world has pixels and rows long enough for its width at that format.
bool worldIsUsable(const PF_EffectWorld& world, const WorldFormat& format);
// Whether the stages can read or write the world as it is: ARGB with rows running down.
bool worldIsArgbDown(const PF_EffectWorld& world, const WorldFormat& format);

// An ARGB world with rows running down and no padding that the effect owns. Moving it keeps
// world.data valid.
struct OwnedWorld {
  std::vector<uint8_t> bytes;
  PF_EffectWorld world{};
};

// width x height transparent black pixels at the depth; 16-bit worlds carry PF_WorldFlag_DEEP.
OwnedWorld blankArgbWorld(A_long width, A_long height, int depthBits);
// The pixels of a usable world of that format, reordered to ARGB, rows running down.
OwnedWorld argbCopyOf(const PF_EffectWorld& source, const WorldFormat& format);
// Writes an ARGB world into a usable world of that format and the same size, channel values
// unchanged, rows in the target's direction; the target's row padding is left alone.
void copyArgbInto(const PF_EffectWorld& argb, PF_EffectWorld& target, const WorldFormat& format);

// Fills target (ARGB, rows running down) with source's pixels shifted: target pixel (x, y) is
// source pixel (x + dx, y + dy), transparent black where that lies outside source. Row padding of
// the target is left alone. Both worlds have depthBits channels.
void copyShifted(const PF_EffectWorld& source, PF_EffectWorld& target, A_long dx, A_long dy, int depthBits);

}  // namespace phosmira
