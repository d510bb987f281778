// What one thread of each GPU kernel does: the luminance of one picture pixel, the fixed-point
// accumulation of one splat, and the resolve and box reduction of one output pixel. The CUDA
// kernels (kinetrace_kernels.cu) and the emulated device (kernels_emulated.cpp) both run these
// bodies, so the two differ only in the arithmetic approximations the device build enables.
//
// Accumulation raster: width x height x 3 unsigned 32-bit cells, row-major, channels blue, green,
// red; one unit is 1/ACCUM_SIGNAL_SCALE of light. Pitches are in float4 pixels, not bytes.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "beam/beam_records.h"
#include "beam/host_device.h"
#include "beam/phosphor_model.h"
#include "beam/splat_math.h"
#include "platform/cuda_runtime_api.h"

#if !defined(__CUDA_ARCH__)
#include <atomic>
#endif

namespace phosmira::gpu {

// Largest number of units one splat adds to one channel of one pixel (2^24 - 1).
constexpr float kMaxSplatUnits = 16777215.0f;
// A channel that would pass this many units stays here: white, whatever more light arrives.
constexpr uint32_t kAccumSaturated = 0xFFFFFFFFu;

// Adds units to a cell shared with other threads, saturating at kAccumSaturated instead of
// wrapping around. A thread whose addition wrapped (old value + units > 2^32 - 1) sets the cell
// to kAccumSaturated afterwards. Every wrapping addition is followed by such a store, and any
// addition to a saturated cell wraps again, so once any addition has wrapped the last word on
// the cell is a saturating store; otherwise the cell holds the exact sum. The result,
// min(sum, 2^32 - 1), therefore does not depend on the order in which threads add, and the
// common path costs one atomic addition.
PHOSMIRA_HD inline void addUnitsSaturating(unsigned* cell, unsigned units) {
#if defined(__CUDA_ARCH__)
  const unsigned old = atomicAdd(cell, units);
  if (old > kAccumSaturated - units) atomicExch(cell, kAccumSaturated);
#else
  std::atomic_ref<unsigned> shared(*cell);
  const unsigned old = shared.fetch_add(units, std::memory_order_relaxed);
  if (old > kAccumSaturated - units) shared.store(kAccumSaturated, std::memory_order_relaxed);
#endif
}

// Luminance of picture pixel (x, y): 0.299 red + 0.587 green + 0.114 blue as fused
// multiply-adds, alpha ignored, in the float picture's own range.
PHOSMIRA_HD inline void luminancePixel(const float4* src, float* dst, int srcPitch, unsigned width,
                                       unsigned height, unsigned x, unsigned y) {
  if (x >= width || y >= height) return;
  const float4 p = src[static_cast<ptrdiff_t>(y) * srcPitch + x];
  dst[static_cast<size_t>(y) * width + x] = fmaf(p.x, 0.114f, fmaf(p.z, 0.299f, p.y * 0.587f));
}

// Adds splat i of count to the accumulation raster of params.width x params.height pixels:
// per pixel of its box the coverage and opacity of the CPU accumulation, each channel's light
// rounded to whole units; contributions that round to 0 are not added.
PHOSMIRA_HD inline void accumulateSplat(const KtrGPUParams* params, const KtrAccumPoint* points, unsigned* accum,
                                        unsigned count, unsigned i) {
  if (i >= count) return;
  const KtrAccumPoint s = points[i];
  if (!(s.weight > 0.0f) || !(s.diameter > 0.0f)) return;
  const int32_t width = static_cast<int32_t>(params->width);
  const int32_t height = static_cast<int32_t>(params->height);
  const float reach = splatReach(s.diameter);
  const SplatBox box = splatBox(s.x, s.y, reach, width, height);
  if (box.empty()) return;
  const float colour[3] = {clampLowFirst(s.blue / 255.0f, 0.0f, 1.0f), clampLowFirst(s.green / 255.0f, 0.0f, 1.0f),
                           clampLowFirst(s.red / 255.0f, 0.0f, 1.0f)};
  for (int32_t py = box.y0; py <= box.y1; ++py) {
    const float dy = (static_cast<float>(py) + 0.5f) - s.y;
    const float dySquared = dy * dy;
    unsigned* row = accum + static_cast<size_t>(py) * static_cast<size_t>(width) * 3;
    for (int32_t px = box.x0; px <= box.x1; ++px) {
      const float a = splatAlpha(reach, splatDistance(px, s.x, dySquared), s.weight);
      if (!(a > 0.0f)) continue;
      for (int k = 0; k < 3; ++k) {
        const unsigned units =
            static_cast<unsigned>(clampLowFirst(colour[k] * a * ACCUM_SIGNAL_SCALE + 0.5f, 0.0f, kMaxSplatUnits));
        if (units != 0) addUnitsSaturating(row + static_cast<size_t>(px) * 3 + k, units);
      }
    }
  }
}

// Source pixels [start, end) that output pixel i covers along one axis of source size n
// (at least 1) at scale source/target. Never empty, also when the target is larger.
struct ReduceSpan {
  int32_t start, end;
};

PHOSMIRA_HD inline ReduceSpan reduceSpan(float scale, unsigned i, int32_t n) {
  int32_t start = toInt32Saturating(floorf(scale * static_cast<float>(i)));
  start = start < 0 ? 0 : (start < n - 1 ? start : n - 1);
  int32_t end = toInt32Saturating(ceilf(scale * static_cast<float>(i + 1u)));
  end = end > start ? (end < n ? end : n) : start + 1;
  return ReduceSpan{start, end};
}

// Output pixel (x, y): the mean of 1 - exp(-v) over its box of the accumulation raster, then
// opaque, or straight colour with alpha = the brightest channel when params.transparent is set.
// Written as (blue, green, red, alpha). With a window, (x, y) counts from the window's corner in
// the target; a window pixel outside the target is written transparent black.
PHOSMIRA_HD inline void resolveDownsamplePixel(const unsigned* accum, float4* out, const KtrGPUParams* params,
                                               const KtrPreviewDownsampleParams* reduce, unsigned outX, unsigned outY) {
  unsigned x = outX;
  unsigned y = outY;
  if (reduce->windowWidth != 0 || reduce->windowHeight != 0) {
    if (outX >= reduce->windowWidth || outY >= reduce->windowHeight) return;
    x = outX + (reduce->windowOrigin & 0xFFFFu);
    y = outY + (reduce->windowOrigin >> 16);
    if (x >= reduce->targetWidth || y >= reduce->targetHeight) {
      out[static_cast<size_t>(outY) * reduce->targetPitch + outX] = float4{0.0f, 0.0f, 0.0f, 0.0f};
      return;
    }
  }
  if (x >= reduce->targetWidth || y >= reduce->targetHeight) return;
  const int32_t sw = reduce->sourceWidth > 1 ? reduce->sourceWidth : 1;
  const int32_t sh = reduce->sourceHeight > 1 ? reduce->sourceHeight : 1;
  const float sx = static_cast<float>(sw) / static_cast<float>(reduce->targetWidth > 0 ? reduce->targetWidth : 1u);
  const float sy = static_cast<float>(sh) / static_cast<float>(reduce->targetHeight > 0 ? reduce->targetHeight : 1u);
  const ReduceSpan cols = reduceSpan(sx, x, sw);
  const ReduceSpan rows = reduceSpan(sy, y, sh);

  float sum[3] = {0.0f, 0.0f, 0.0f};
  unsigned count = 0;
  for (int32_t row = rows.start; row < rows.end; ++row) {
    const unsigned* cell = accum + (static_cast<size_t>(params->width) * static_cast<size_t>(row) +
                                    static_cast<size_t>(cols.start)) * 3;
    for (int32_t column = cols.start; column < cols.end; ++column, cell += 3) {
      for (int k = 0; k < 3; ++k) sum[k] += resolvePhosphor(static_cast<float>(cell[k]) / ACCUM_SIGNAL_SCALE);
      ++count;
    }
  }
  float c[3] = {0.0f, 0.0f, 0.0f};
  if (count != 0) {
    const float inverse = 1.0f / static_cast<float>(count);
    for (int k = 0; k < 3; ++k) c[k] = clampLowFirst(sum[k] * inverse, 0.0f, 1.0f);
  }
  float alpha = 1.0f;
  if (params->transparent != 0) {
    const float brightest = fmaxf(c[0], fmaxf(c[1], c[2]));
    alpha = clampLowFirst(brightest, 0.0f, 1.0f);
    if (alpha <= 1e-6f) {
      c[0] = c[1] = c[2] = alpha = 0.0f;
    } else {
      for (int k = 0; k < 3; ++k) c[k] = clampLowFirst(c[k] / alpha, 0.0f, 1.0f);
    }
  }
  out[static_cast<size_t>(outY) * reduce->targetPitch + outX] = float4{c[0], c[1], c[2], alpha};
}

}  // namespace phosmira::gpu
