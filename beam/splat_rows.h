// The row kernels of the light accumulation: the layers of one splat centre added to pixels of
// a tile row, pixel by pixel, four lanes at a time (SSE2) and eight (AVX, chosen at run time).
// Every path gives the bits of the pixel-by-pixel one (splatDistance, splatAlpha): every
// operation is correctly rounded, max and min pick the operands clampLowFirst's comparisons pick,
// and a layer is skipped only where it adds exactly +0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "beam/cpu_simd.h"
#include "beam/splat_math.h"

namespace phosmira::splat_rows {

// One splat of a centre as the kernels draw it: its reach (splatReach), weight and colour as
// fractions of 255, clamped to [0, 1].
struct Layer {
  float reach, weight, red, green, blue;
};

#if defined(PHOSMIRA_SSE2)
// A layer's values broadcast to four lanes.
struct LayerVectors {
  __m128 reach, weight, red, green, blue;
};

inline LayerVectors toVectors(const Layer& l) {
  return LayerVectors{_mm_set1_ps(l.reach), _mm_set1_ps(l.weight), _mm_set1_ps(l.red), _mm_set1_ps(l.green),
                      _mm_set1_ps(l.blue)};
}
#endif

// The layers of one centre (x, y) in one row: columns x0..x1 of row, which lies dy = (py + 0.5) - y
// below the centre. Per pixel and channel, layer by layer: v += a * colour with
// a = clamp(clamp(reach - d, 0, 1) * weight, 0, 1) and d = sqrt(dx^2 + dy^2), dx = (px + 0.5) - x.
// A layer is skipped for four pixels when each lies at least its reach away along one axis: it
// would add exactly +0 there. The SSE2 path gives the same bits as the scalar one (splatDistance,
// splatAlpha): every operation is correctly rounded and max/min pick the same operand as the
// comparisons of clampLowFirst.
inline void accumulatePixel(float* p, int32_t px, float x, float dySquared, const Layer* layers, int32_t layerCount) {
  const float distance = splatDistance(px, x, dySquared);
  for (int32_t j = 0; j < layerCount; ++j) {
    const Layer& l = layers[j];
    const float a = splatAlpha(l.reach, distance, l.weight);
    p[0] += a * l.red;
    p[1] += a * l.green;
    p[2] += a * l.blue;
  }
}

// The least distance from the centre x of pixels in columns first .. last whose offsets along the
// column are at least absDy: the offset of an end column, or 0 when the columns straddle the
// centre, which is max(first offset, -last offset, 0) (without a branch that the position would
// mispredict). The offsets are the vector lanes' values (px + 0.5) - x, computed as scalars.
inline float nearestOffset(int32_t first, int32_t last, float x, float absDy) {
  return std::max(absDy, std::max((static_cast<float>(first) + 0.5f) - x, -((static_cast<float>(last) + 0.5f) - x)));
}

#if defined(PHOSMIRA_SSE2)
// p points at pixel x0 of the row; the pixels x0 .. x1 follow it contiguously.
inline void accumulateRow(float* p, int32_t x0, int32_t x1, float x, float dy, const Layer* layers,
                          const LayerVectors* vectors, int32_t layerCount) {
  const float dySquared = dy * dy;
  const float absDy = fabsf(dy);
  const __m128 dy2 = _mm_set1_ps(dySquared);
  const __m128 centreX = _mm_set1_ps(x);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 four = _mm_set1_ps(4.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  // Column numbers as floats are exact (below 2^24), so dx matches the scalar (px + 0.5) - x lane
  // by lane.
  __m128 columns = _mm_add_ps(_mm_set1_ps(static_cast<float>(x0)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
  int32_t px = x0;
  for (; px + 3 <= x1; px += 4, p += 12, columns = _mm_add_ps(columns, four)) {
    const __m128 dx = _mm_sub_ps(_mm_add_ps(columns, half), centreX);
    const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2));
    const float nearest = nearestOffset(px, px + 3, x, absDy);

    // Four interleaved pixels r g b r | g b r g | b r g b to three channel vectors.
    const __m128 m0 = _mm_loadu_ps(p), m1 = _mm_loadu_ps(p + 4), m2 = _mm_loadu_ps(p + 8);
    const __m128 m12 = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(1, 1, 2, 2));
    __m128 r = _mm_shuffle_ps(m0, m12, _MM_SHUFFLE(2, 0, 3, 0));
    __m128 g = _mm_shuffle_ps(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(0, 0, 1, 1)),
                              _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    __m128 b = _mm_shuffle_ps(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(1, 1, 2, 2)), m2, _MM_SHUFFLE(3, 0, 2, 0));
    for (int32_t j = 0; j < layerCount; ++j) {
      if (layers[j].reach <= nearest) continue;
      const LayerVectors& l = vectors[j];
      const __m128 coverage = _mm_min_ps(_mm_max_ps(_mm_sub_ps(l.reach, distance), zero), one);
      __m128 a = _mm_mul_ps(coverage, l.weight);
      if (!(layers[j].weight <= 1.0f)) a = _mm_min_ps(_mm_max_ps(a, zero), one);
      r = _mm_add_ps(r, _mm_mul_ps(a, l.red));
      g = _mm_add_ps(g, _mm_mul_ps(a, l.green));
      b = _mm_add_ps(b, _mm_mul_ps(a, l.blue));
    }
    // And back to r g b r | g b r g | b r g b.
    const __m128 o0 = _mm_shuffle_ps(_mm_shuffle_ps(r, g, _MM_SHUFFLE(0, 0, 0, 0)),
                                     _mm_shuffle_ps(b, r, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 o1 = _mm_shuffle_ps(_mm_shuffle_ps(g, b, _MM_SHUFFLE(1, 1, 1, 1)),
                                     _mm_shuffle_ps(r, g, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 o2 = _mm_shuffle_ps(_mm_shuffle_ps(b, r, _MM_SHUFFLE(3, 3, 2, 2)),
                                     _mm_shuffle_ps(g, b, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storeu_ps(p, o0);
    _mm_storeu_ps(p + 4, o1);
    _mm_storeu_ps(p + 8, o2);
  }
  for (; px <= x1; ++px, p += 3) accumulatePixel(p, px, x, dySquared, layers, layerCount);
}
#else
inline void accumulateRow(float* p, int32_t x0, int32_t x1, float x, float dy, const Layer* layers,
                          const Layer* /*vectors*/, int32_t layerCount) {
  for (int32_t px = x0; px <= x1; ++px, p += 3) accumulatePixel(p, px, x, dy * dy, layers, layerCount);
}
#endif

#if defined(PHOSMIRA_AVX)
// Runs narrower than this many columns (the small splats of fine lines) compute every layer for
// every group instead of skipping the layers that reach none of its pixels: with one or two groups
// per row which layers reach a group changes from group to group, and a mispredicted skip costs
// more than the layer (which adds exactly +0 where it does not reach). A nearest offset below every
// reach skips none.
constexpr int32_t kNarrowColumns = 8;
constexpr float kReachesAll = -1.0f;

// Four floats at a (low half) and four at b (high half), and back.
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256 loadPair(const float* a, const float* b) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
}
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void storePair(float* a, float* b, __m256 v) {
  _mm_storeu_ps(a, _mm256_castps256_ps128(v));
  _mm_storeu_ps(b, _mm256_extractf128_ps(v, 1));
}

// Eight pixels: four at pa (the low half of every vector) and four at pb (the high half), with
// their offsets dx from the centre along the row, dy2 the squared offsets along the column and
// nearest none of them nearer (nearestOffset). Each half goes through exactly the operations
// accumulateRow applies to its four pixels (the 256-bit shuffles work within halves). A layer is
// skipped only when it reaches none of the eight.
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void accumulateEight(float* pa, float* pb, __m256 dx,
                                                                               __m256 dy2, float nearest,
                                                                               const Layer* layers,
                                                                               int32_t layerCount) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 distance = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), dy2));

  const __m256 m0 = loadPair(pa, pb), m1 = loadPair(pa + 4, pb + 4), m2 = loadPair(pa + 8, pb + 8);
  const __m256 m12 = _mm256_shuffle_ps(m1, m2, _MM_SHUFFLE(1, 1, 2, 2));
  __m256 r = _mm256_shuffle_ps(m0, m12, _MM_SHUFFLE(2, 0, 3, 0));
  __m256 g = _mm256_shuffle_ps(_mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(0, 0, 1, 1)),
                               _mm256_shuffle_ps(m1, m2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  __m256 b = _mm256_shuffle_ps(_mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(1, 1, 2, 2)), m2, _MM_SHUFFLE(3, 0, 2, 0));
  for (int32_t j = 0; j < layerCount; ++j) {
    const Layer& l = layers[j];
    if (l.reach <= nearest) continue;
    const __m256 coverage = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_broadcast_ss(&l.reach), distance), zero), one);
    __m256 a = _mm256_mul_ps(coverage, _mm256_broadcast_ss(&l.weight));
    if (!(l.weight <= 1.0f)) a = _mm256_min_ps(_mm256_max_ps(a, zero), one);
    r = _mm256_add_ps(r, _mm256_mul_ps(a, _mm256_broadcast_ss(&l.red)));
    g = _mm256_add_ps(g, _mm256_mul_ps(a, _mm256_broadcast_ss(&l.green)));
    b = _mm256_add_ps(b, _mm256_mul_ps(a, _mm256_broadcast_ss(&l.blue)));
  }
  storePair(pa, pb, _mm256_shuffle_ps(_mm256_shuffle_ps(r, g, _MM_SHUFFLE(0, 0, 0, 0)),
                                      _mm256_shuffle_ps(b, r, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0)));
  storePair(pa + 4, pb + 4, _mm256_shuffle_ps(_mm256_shuffle_ps(g, b, _MM_SHUFFLE(1, 1, 1, 1)),
                                              _mm256_shuffle_ps(r, g, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0)));
  storePair(pa + 8, pb + 8, _mm256_shuffle_ps(_mm256_shuffle_ps(b, r, _MM_SHUFFLE(3, 3, 2, 2)),
                                              _mm256_shuffle_ps(g, b, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Two rows of one run, dyA and dyB below its centre, columns x0 .. x1 of each (pa and pb point at
// pixel x0 of each row): four columns of both rows at a time.
PHOSMIRA_TARGET_AVX inline void accumulateRowPair(float* pa, float* pb, int32_t x0, int32_t x1, float x, float dyA,
                                                  float dyB, const Layer* layers, int32_t layerCount) {
  const float dyA2 = dyA * dyA, dyB2 = dyB * dyB;
  const float absDy = std::min(fabsf(dyA), fabsf(dyB));
  const __m256 dy2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(dyA2)), _mm_set1_ps(dyB2), 1);
  const __m256 centreX = _mm256_set1_ps(x);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 four = _mm256_set1_ps(4.0f);
  __m256 columns = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0)),
                                 _mm256_set_ps(3.0f, 2.0f, 1.0f, 0.0f, 3.0f, 2.0f, 1.0f, 0.0f));
  int32_t px = x0;
  const bool narrow = x1 - x0 < kNarrowColumns;
  for (; px + 3 <= x1; px += 4, pa += 12, pb += 12, columns = _mm256_add_ps(columns, four)) {
    const float nearest = narrow ? kReachesAll : nearestOffset(px, px + 3, x, absDy);
    accumulateEight(pa, pb, _mm256_sub_ps(_mm256_add_ps(columns, half), centreX), dy2, nearest, layers, layerCount);
  }
  for (; px <= x1; ++px, pa += 3, pb += 3) {
    accumulatePixel(pa, px, x, dyA2, layers, layerCount);
    accumulatePixel(pb, px, x, dyB2, layers, layerCount);
  }
}

// One row as accumulateRow draws it, eight columns at a time, then four (aligned runs end on a
// whole group of four).
PHOSMIRA_TARGET_AVX inline void accumulateRowEight(float* p, int32_t x0, int32_t x1, float x, float dy,
                                                   const Layer* layers, int32_t layerCount) {
  const __m256 dy2 = _mm256_set1_ps(dy * dy);
  const float absDy = fabsf(dy);
  const __m256 centreX = _mm256_set1_ps(x);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 eight = _mm256_set1_ps(8.0f);
  __m256 columns = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0)),
                                 _mm256_set_ps(7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f));
  int32_t px = x0;
  const bool narrow = x1 - x0 < kNarrowColumns;
  for (; px + 7 <= x1; px += 8, p += 24, columns = _mm256_add_ps(columns, eight)) {
    const float nearest = narrow ? kReachesAll : nearestOffset(px, px + 7, x, absDy);
    accumulateEight(p, p + 12, _mm256_sub_ps(_mm256_add_ps(columns, half), centreX), dy2, nearest, layers, layerCount);
  }
  if (px + 3 <= x1) {
    // Four columns left: the high half goes through the same steps into a scratch group that is
    // dropped; the layers skipped are those that reach none of the four.
    float scratch[12] = {};
    const float nearest = narrow ? kReachesAll : nearestOffset(px, px + 3, x, absDy);
    accumulateEight(p, scratch, _mm256_sub_ps(_mm256_add_ps(columns, half), centreX), dy2, nearest, layers, layerCount);
    px += 4;
    p += 12;
  }
  for (; px <= x1; ++px, p += 3) accumulatePixel(p, px, x, dy * dy, layers, layerCount);
}
#endif

}  // namespace phosmira::splat_rows
