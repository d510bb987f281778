// Reduction of the picture layer to a full-size luminance raster, and of that raster to the
// smaller analysis raster on which the edge map and the tracers work.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "beam/frame_workers.h"
#include "platform/pf_basic.h"
#include "records/frame_settings.h"

namespace phosmira {

struct AnalysisSize {
  int32_t width = 2;
  int32_t height = 2;
};

// Row-major luminance, row 0 at the top: width x height samples, or empty when no picture was
// used. Black is 0, white 8- and 16-bit pixels are 1; float pictures keep their own range.
// A picture sampled straight to its analysis raster (sampleAnalysisLuminance) has no pixels but
// that raster in `analysis`, analysisSize.width x analysisSize.height samples; otherwise
// `analysis` is empty.
struct LumaImage {
  std::vector<float> pixels;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> analysis;
  AnalysisSize analysisSize;
};

// Largest luminance magnitude the analysis stages ever see. Far above any real float picture,
// yet small enough that Sobel sums (8 x), their squares and box sums over any raster that fits
// in memory stay finite in single precision.
constexpr float kLuminanceLimit = 1.0e6f;

// NaN becomes 0 (no light); infinities and finite values beyond the limit are clamped to
// +-kLuminanceLimit. Every other value passes unchanged.
inline float sanitiseLuminance(float y) {
  return y == y ? std::clamp(y, -kLuminanceLimit, kLuminanceLimit) : 0.0f;
}

// Luminance 0.299 R + 0.587 G + 0.114 B of every pixel, alpha ignored; 8-bit divided by 255,
// 16-bit scaled by 2^-15 (white 32768), float taken as it is (then sanitised).
// Without pictureUsed the pixel list stays empty and the size is the frame's (at least 1 x 1).
// Without a world (or without pixel data) the raster is zeros. A world of width or height 0 or
// less counts as 1 pixel in that direction; only as many columns as its |rowbytes| can hold are
// read, so a world whose rows are shorter than its width claims never reads past its rows.
// The depth: worldDepthBits of the world, its width (at least 1) and depthBits, the host's bit
// depth of the render (declared below). Rows may run upwards (negative rowbytes).
LumaImage sampleLuminance(const PF_EffectWorld* world, bool pictureUsed, int32_t fullWidth,
                          int32_t fullHeight, int depthBits = 0);

// Bits per channel (8, 16 or 32) of a world width pixels wide: hostBits when it is 8, 16 or 32
// (the host's bit depth of the render, at which it delivers layers and output); otherwise float
// when |rowbytes| / max(1, width) exceeds 8, else 16 when PF_WorldFlag_DEEP is set, else 8. The
// row length alone takes a narrow world with padded rows for float.
inline int worldDepthBits(const PF_EffectWorld& world, int32_t width, int hostBits) {
  if (hostBits == 8 || hostBits == 16 || hostBits == 32) return hostBits;
  const int64_t rowSpan = world.rowbytes < 0 ? -static_cast<int64_t>(world.rowbytes) : world.rowbytes;
  if (rowSpan / std::max<int32_t>(1, width) > 8) return 32;
  return (world.world_flags & PF_WorldFlag_DEEP) != 0 ? 16 : 8;
}

// Size of the analysis raster for a picture: its long side is at most "Analysis Max Size"
// (clamped to 128..4096), a quarter of the frame's long side and the picture's own long side;
// both sides are at least 2.
AnalysisSize computeAnalysisSize(int32_t pictureWidth, int32_t pictureHeight,
                                 const FrameSettings& settings);

// The picture chain's analysis raster without the full-size raster: for a used picture, equal
// to downsampleLuma of sampleLuminance's pixels to computeAnalysisSize of its size, bit for bit,
// with the same width and height and no pixels. Without pictureUsed the result is that of
// sampleLuminance (no pixels, no analysis raster).
// The rows of the analysis raster are split over threads (0: chosen by the picture's size); any
// number gives the same raster. wide lets 8-bit rows take eight pixels at a time where the
// processor has AVX2, and float rows where it has AVX; four give the same raster.
LumaImage sampleAnalysisLuminance(const PF_EffectWorld* world, bool pictureUsed, int32_t fullWidth,
                                  int32_t fullHeight, const FrameSettings& settings, int depthBits = 0,
                                  int threads = 0, bool wide = true, FrameWorkers* workers = nullptr);

// Box reduction of a row-major raster to targetWidth x targetHeight. Each target sample is
// max(box mean, 0.55 x box peak), the peak taken from 0, so a thin bright line survives with
// 55 % of its brightness. Equal sizes copy. Samples are sanitised as they are read, so the
// result is always finite. A source list shorter than its size claims reads as all zeros;
// non-positive target sizes give an empty list.
std::vector<float> downsampleLuma(const std::vector<float>& source, int32_t sourceWidth,
                                  int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight);

}  // namespace phosmira
