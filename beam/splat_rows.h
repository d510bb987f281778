// The row kernels of the light accumulation: the layers of one splat centre added to pixels of
// a tile row, pixel by pixel, four lanes at a time (SSE2, NEON) and eight (AVX, chosen at run
// time).
// Every path gives the bits of the pixel-by-pixel one (splatDistance, splatAlpha): every
// operation is correctly rounded, max and min pick the operands clampLowFirst's comparisons pick,
// and a layer is skipped only where it adds exactly +0.
//
// A row of light holds its channels in planes: the red values of its pixels side by side, the
// green kChannelStride floats further on and the blue as far again, so that the pixels of a group
// are one vector per channel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "beam/cpu_simd.h"
#include "beam/splat_math.h"

namespace phosmira::splat_rows {

// Floats from a pixel's red value to its green, and from its green to its blue.
inline constexpr int32_t kChannelStride = 32;
constexpr int32_t kGreen = kChannelStride, kBlue = 2 * kChannelStride;

// One splat of a centre as the kernels draw it: its reach (splatReach), weight and colour as
// fractions of 255, clamped to [0, 1].
struct Layer {
  float reach, weight, red, green, blue;
};

#if defined(PHOSMIRA_VEC4)
// A layer's values broadcast to four lanes.
struct LayerVectors {
  vec4::F reach, weight, red, green, blue;
};

inline LayerVectors toVectors(const Layer& l) {
  using namespace vec4;
  return LayerVectors{splat(l.reach), splat(l.weight), splat(l.red), splat(l.green), splat(l.blue)};
}
#endif

// The layers of one centre (x, y) in one row: columns x0..x1 of row, which lies dy = (py + 0.5) - y
// below the centre. Per pixel and channel, layer by layer: v += a * colour with
// a = clamp(clamp(reach - d, 0, 1) * weight, 0, 1) and d = sqrt(dx^2 + dy^2), dx = (px + 0.5) - x.
// A layer is skipped for four pixels when each lies at least its reach away along one axis: it
// would add exactly +0 there. The four-lane path gives the same bits as the scalar one (splatDistance,
// splatAlpha): every operation is correctly rounded and max/min pick the same operand as the
// comparisons of clampLowFirst.
inline void accumulatePixel(float* p, int32_t px, float x, float dySquared, const Layer* layers, int32_t layerCount) {
  const float distance = splatDistance(px, x, dySquared);
  for (int32_t j = 0; j < layerCount; ++j) {
    const Layer& l = layers[j];
    const float a = splatAlpha(l.reach, distance, l.weight);
    p[0] += a * l.red;
    p[kGreen] += a * l.green;
    p[kBlue] += a * l.blue;
  }
}

// The least distance from the centre x of pixels in columns first .. last whose offsets along the
// column are at least absDy: the offset of an end column, or 0 when the columns straddle the
// centre, which is max(first offset, -last offset, 0) (without a branch that the position would
// mispredict). The offsets are the vector lanes' values (px + 0.5) - x, computed as scalars.
inline float nearestOffset(int32_t first, int32_t last, float x, float absDy) {
  return std::max(absDy, std::max((static_cast<float>(first) + 0.5f) - x, -((static_cast<float>(last) + 0.5f) - x)));
}

#if defined(PHOSMIRA_VEC4)
// p points at pixel x0 of the row; the pixels x0 .. x1 follow it contiguously.
inline void accumulateRow(float* p, int32_t x0, int32_t x1, float x, float dy, const Layer* layers,
                          const LayerVectors* vectors, int32_t layerCount) {
  using namespace vec4;
  const float dySquared = dy * dy;
  const float absDy = fabsf(dy);
  const F dy2 = splat(dySquared);
  const F centreX = splat(x);
  const F half = splat(0.5f);
  const F four = splat(4.0f);
  const F none = zero();
  const F one = splat(1.0f);
  // Column numbers as floats are exact (below 2^24), so dx matches the scalar (px + 0.5) - x lane
  // by lane.
  F columns = add(splat(static_cast<float>(x0)), lanes0123());
  int32_t px = x0;
  for (; px + 3 <= x1; px += 4, p += 4, columns = add(columns, four)) {
    const F dx = sub(add(columns, half), centreX);
    const F distance = vec4::sqrt(add(mul(dx, dx), dy2));
    const float nearest = nearestOffset(px, px + 3, x, absDy);
    F r = load(p), g = load(p + kGreen), b = load(p + kBlue);
    for (int32_t j = 0; j < layerCount; ++j) {
      if (layers[j].reach <= nearest) continue;
      const LayerVectors& l = vectors[j];
      const F coverage = vec4::min(vec4::max(sub(l.reach, distance), none), one);
      F a = mul(coverage, l.weight);
      if (!(layers[j].weight <= 1.0f)) a = vec4::min(vec4::max(a, none), one);
      r = add(r, mul(a, l.red));
      g = add(g, mul(a, l.green));
      b = add(b, mul(a, l.blue));
    }
    store(p, r);
    store(p + kGreen, g);
    store(p + kBlue, b);
  }
  for (; px <= x1; ++px, ++p) accumulatePixel(p, px, x, dySquared, layers, layerCount);
}
#else
inline void accumulateRow(float* p, int32_t x0, int32_t x1, float x, float dy, const Layer* layers,
                          const Layer* /*vectors*/, int32_t layerCount) {
  for (int32_t px = x0; px <= x1; ++px, ++p) accumulatePixel(p, px, x, dy * dy, layers, layerCount);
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

// The layers added to the channels r, g and b of pixels whose distances from the centre are
// distance, none of them nearer than nearest (nearestOffset). Each lane goes through exactly the
// operations accumulateRow applies to its pixel. kSkip: a layer that reaches no lane is skipped
// (otherwise every layer is added; where it does not reach it adds exactly +0). kClamp: the
// opacity of a layer whose weight is not at most 1 is clamped; without it every weight lies in
// (0, 1], where the clamp changes nothing.
template <bool kSkip = true, bool kClamp = true>
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void addLayers(__m256& r, __m256& g, __m256& b,
                                                                         __m256 distance, float nearest,
                                                                         const Layer* layers, int32_t layerCount) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  for (int32_t j = 0; j < layerCount; ++j) {
    const Layer& l = layers[j];
    if (kSkip && l.reach <= nearest) continue;
    const __m256 coverage = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_broadcast_ss(&l.reach), distance), zero), one);
    __m256 a = _mm256_mul_ps(coverage, _mm256_broadcast_ss(&l.weight));
    if (kClamp && !(l.weight <= 1.0f)) a = _mm256_min_ps(_mm256_max_ps(a, zero), one);
    r = _mm256_add_ps(r, _mm256_mul_ps(a, _mm256_broadcast_ss(&l.red)));
    g = _mm256_add_ps(g, _mm256_mul_ps(a, _mm256_broadcast_ss(&l.green)));
    b = _mm256_add_ps(b, _mm256_mul_ps(a, _mm256_broadcast_ss(&l.blue)));
  }
}

// Distances sqrt(dxSquared + dy2) from squared offsets, and sqrt(dx^2 + dy2) from offsets, lane
// by lane.
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256 distancesFromSquares(__m256 dxSquared, __m256 dy2) {
  return _mm256_sqrt_ps(_mm256_add_ps(dxSquared, dy2));
}
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256 distances(__m256 dx, __m256 dy2) {
  return distancesFromSquares(_mm256_mul_ps(dx, dx), dy2);
}

// addLayers to the light of four pixels at pa (the low halves) and four at pb (the high halves).
template <bool kSkip = true, bool kClamp = true>
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void addLayersToPair(float* pa, float* pb, __m256 distance,
                                                                               float nearest, const Layer* layers,
                                                                               int32_t layerCount) {
  __m256 r = loadPair(pa, pb), g = loadPair(pa + kGreen, pb + kGreen), b = loadPair(pa + kBlue, pb + kBlue);
  addLayers<kSkip, kClamp>(r, g, b, distance, nearest, layers, layerCount);
  storePair(pa, pb, r);
  storePair(pa + kGreen, pb + kGreen, g);
  storePair(pa + kBlue, pb + kBlue, b);
}

// addLayers to the light of eight pixels at p.
template <bool kSkip = true, bool kClamp = true>
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void addLayersToEight(float* p, __m256 distance,
                                                                                float nearest, const Layer* layers,
                                                                                int32_t layerCount) {
  __m256 r = _mm256_loadu_ps(p), g = _mm256_loadu_ps(p + kGreen), b = _mm256_loadu_ps(p + kBlue);
  addLayers<kSkip, kClamp>(r, g, b, distance, nearest, layers, layerCount);
  _mm256_storeu_ps(p, r);
  _mm256_storeu_ps(p + kGreen, g);
  _mm256_storeu_ps(p + kBlue, b);
}

// addLayers to the light of four pixels at p, their distances in the low half (the high lanes,
// zeros, are computed and dropped).
template <bool kSkip = true, bool kClamp = true>
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void addLayersToFour(float* p, __m256 distance,
                                                                               float nearest, const Layer* layers,
                                                                               int32_t layerCount) {
  __m256 r = _mm256_zextps128_ps256(_mm_loadu_ps(p));
  __m256 g = _mm256_zextps128_ps256(_mm_loadu_ps(p + kGreen));
  __m256 b = _mm256_zextps128_ps256(_mm_loadu_ps(p + kBlue));
  addLayers<kSkip, kClamp>(r, g, b, distance, nearest, layers, layerCount);
  _mm_storeu_ps(p, _mm256_castps256_ps128(r));
  _mm_storeu_ps(p + kGreen, _mm256_castps256_ps128(g));
  _mm_storeu_ps(p + kBlue, _mm256_castps256_ps128(b));
}

// Two rows of one run, dyA and dyB below its centre, columns x0 .. x1 of each (pa and pb point at
// pixel x0 of each row): four columns of both rows at a time, row A in the low half of every
// vector and row B in the high half.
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
  for (; px + 3 <= x1; px += 4, pa += 4, pb += 4, columns = _mm256_add_ps(columns, four)) {
    const float nearest = narrow ? kReachesAll : nearestOffset(px, px + 3, x, absDy);
    addLayersToPair(pa, pb, distances(_mm256_sub_ps(_mm256_add_ps(columns, half), centreX), dy2), nearest, layers,
                    layerCount);
  }
  for (; px <= x1; ++px, ++pa, ++pb) {
    accumulatePixel(pa, px, x, dyA2, layers, layerCount);
    accumulatePixel(pb, px, x, dyB2, layers, layerCount);
  }
}

// One row as accumulateRow draws it, eight columns at a time, then four in the low half of the
// vectors (aligned runs end on a whole group of four).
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
  for (; px + 7 <= x1; px += 8, p += 8, columns = _mm256_add_ps(columns, eight)) {
    const float nearest = narrow ? kReachesAll : nearestOffset(px, px + 7, x, absDy);
    addLayersToEight(p, distances(_mm256_sub_ps(_mm256_add_ps(columns, half), centreX), dy2), nearest, layers,
                     layerCount);
  }
  if (px + 3 <= x1) {
    // Four columns left; the layers skipped are those that reach none of the four.
    const float nearest = narrow ? kReachesAll : nearestOffset(px, px + 3, x, absDy);
    addLayersToFour(p, distances(_mm256_sub_ps(_mm256_add_ps(columns, half), centreX), dy2), nearest, layers,
                    layerCount);
    px += 4;
    p += 4;
  }
  for (; px <= x1; ++px, ++p) accumulatePixel(p, px, x, dy * dy, layers, layerCount);
}

// Narrow runs (fewer than kNarrowColumns columns: one or two groups of four) as a whole, every
// layer for every pixel: the squared offsets along the row of columns x0 .. x0 + 7 are computed
// once for all the run's rows, as the row kernels compute them ((px + 0.5) - x, squared).
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256 columnOffsetsSquared(int32_t x0, float x) {
  const __m256 columns = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0)),
                                       _mm256_set_ps(7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f));
  const __m256 dx = _mm256_sub_ps(_mm256_add_ps(columns, _mm256_set1_ps(0.5f)), _mm256_set1_ps(x));
  return _mm256_mul_ps(dx, dx);
}

// The squared offsets along the column of rows y (low half) and y + 1 (high half) from a centre
// at row position centreY, as the row kernels compute them.
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256 rowPairOffsetsSquared(int32_t y, float centreY) {
  const float dyA = (static_cast<float>(y) + 0.5f) - centreY;
  const float dyB = (static_cast<float>(y + 1) + 0.5f) - centreY;
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(dyA * dyA)), _mm_set1_ps(dyB * dyB), 1);
}

// Group g (0 or 1) of the squared offsets in both halves, for a pair of rows.
template <int kGroup>
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256 groupOffsetsSquared(__m256 dxSquared) {
  return _mm256_permute2f128_ps(dxSquared, dxSquared, kGroup == 0 ? 0x00 : 0x11);
}

// Two groups of four columns of two rows at once (pa, pb and qa, qb as addLayersToPair takes them;
// the columns' squared offsets in both halves of dxSquared and dxSquaredQ, the rows' in dy2 and
// dy2Q), every layer added, each read once for both; each lane goes through the operations
// addLayers applies to it.
template <bool kClamp>
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void addNarrowPairs(float* pa, float* pb, __m256 dxSquared,
                                                                              __m256 dy2, float* qa, float* qb,
                                                                              __m256 dxSquaredQ, __m256 dy2Q,
                                                                              const Layer* layers, int32_t layerCount) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 distance = distancesFromSquares(dxSquared, dy2);
  const __m256 distanceQ = distancesFromSquares(dxSquaredQ, dy2Q);
  __m256 r = loadPair(pa, pb), g = loadPair(pa + kGreen, pb + kGreen), b = loadPair(pa + kBlue, pb + kBlue);
  __m256 rQ = loadPair(qa, qb), gQ = loadPair(qa + kGreen, qb + kGreen), bQ = loadPair(qa + kBlue, qb + kBlue);
  for (int32_t j = 0; j < layerCount; ++j) {
    const Layer& l = layers[j];
    const __m256 reach = _mm256_broadcast_ss(&l.reach), weight = _mm256_broadcast_ss(&l.weight);
    __m256 a = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(reach, distance), zero), one), weight);
    __m256 aQ = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(reach, distanceQ), zero), one), weight);
    if (kClamp && !(l.weight <= 1.0f)) {
      a = _mm256_min_ps(_mm256_max_ps(a, zero), one);
      aQ = _mm256_min_ps(_mm256_max_ps(aQ, zero), one);
    }
    const __m256 red = _mm256_broadcast_ss(&l.red), green = _mm256_broadcast_ss(&l.green);
    const __m256 blue = _mm256_broadcast_ss(&l.blue);
    r = _mm256_add_ps(r, _mm256_mul_ps(a, red));
    g = _mm256_add_ps(g, _mm256_mul_ps(a, green));
    b = _mm256_add_ps(b, _mm256_mul_ps(a, blue));
    rQ = _mm256_add_ps(rQ, _mm256_mul_ps(aQ, red));
    gQ = _mm256_add_ps(gQ, _mm256_mul_ps(aQ, green));
    bQ = _mm256_add_ps(bQ, _mm256_mul_ps(aQ, blue));
  }
  storePair(pa, pb, r);
  storePair(pa + kGreen, pb + kGreen, g);
  storePair(pa + kBlue, pb + kBlue, b);
  storePair(qa, qb, rQ);
  storePair(qa + kGreen, qb + kGreen, gQ);
  storePair(qa + kBlue, qb + kBlue, bQ);
}

#endif

}  // namespace phosmira::splat_rows
