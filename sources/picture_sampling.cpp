#include "sources/picture_sampling.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "beam/cpu_simd.h"
#include "beam/parallel_bands.h"

namespace phosmira {
namespace {

constexpr float kWeightR = 0.299f;
constexpr float kWeightG = 0.587f;
constexpr float kWeightB = 0.114f;
constexpr float kScale16 = 3.0517578125e-05f;  // 2^-15: 16-bit white is 32768

// Luminance of one 8-bit pixel at p, white 1.
inline float luma8(const unsigned char* p) {
  const float y = kWeightR * static_cast<float>(p[1]) + kWeightG * static_cast<float>(p[2]) +
                  kWeightB * static_cast<float>(p[3]);
  return y / 255.0f;
}

#if defined(PHOSMIRA_VEC4)
// Luminance of four 8-bit pixels at p through the same correctly rounded operations in the same
// order as luma8, so the bits match. A pixel read as a little-endian word is
// a | r << 8 | g << 16 | b << 24.
inline vec4::F luma8x4(const unsigned char* p) {
  using namespace vec4;
  const I low = splatInt(0xFF);
  const I v = loadInts(p);
  const F r = toFloat(andInts(shiftRight(v, 8), low));
  const F g = toFloat(andInts(shiftRight(v, 16), low));
  const F b = toFloat(shiftRight(v, 24));
  const F y = add(add(mul(splat(kWeightR), r), mul(splat(kWeightG), g)), mul(splat(kWeightB), b));
  return div(y, splat(255.0f));
}
#endif

// One row of cols pixels starting at p into out[0 .. cols).
void sampleRow8(const unsigned char* p, int32_t cols, float* out) {
  int32_t c = 0;
#if defined(PHOSMIRA_VEC4)
  for (; c + 4 <= cols; c += 4, p += 4 * sizeof(PF_Pixel)) vec4::store(out + c, luma8x4(p));
#endif
  for (; c < cols; ++c, p += sizeof(PF_Pixel)) out[c] = luma8(p);
}

// One value into a column's sum and peak (copied into them when first), as startSumPeak and
// addSumPeak do.
inline void sumPeak(float v, bool first, float& sum, float& peak) {
  sum = first ? v : sum + v;
  peak = first ? v : std::max(peak, v);
}

#if defined(PHOSMIRA_VEC4)
// sumPeak for four columns: max(v, peak) keeps peak unless v is greater, std::max(peak, v) exactly.
inline void sumPeak4(vec4::F v, bool first, float* sum, float* peak) {
  vec4::store(sum, first ? v : vec4::add(vec4::load(sum), v));
  vec4::store(peak, first ? v : vec4::max(v, vec4::load(peak)));
}
#endif

// Row of cols 8-bit pixels starting at p added into the column sums and peaks (copied into them
// when first): the values of sampleRow8 with the operations of startSumPeak and addSumPeak, so
// the bits are those of sampling the row first, without the row ever being stored.
void accumulateRow8(const unsigned char* p, int32_t cols, bool first, float* colSum, float* colPeak) {
  int32_t c = 0;
#if defined(PHOSMIRA_VEC4)
  for (; c + 4 <= cols; c += 4, p += 4 * sizeof(PF_Pixel)) sumPeak4(luma8x4(p), first, colSum + c, colPeak + c);
#endif
  for (; c < cols; ++c, p += sizeof(PF_Pixel)) sumPeak(luma8(p), first, colSum[c], colPeak[c]);
}

#if defined(PHOSMIRA_AVX)
// sumPeak for eight columns, as sumPeak4 for four.
PHOSMIRA_TARGET_AVX inline void sumPeak8(__m256 v, bool first, float* sum, float* peak) {
  _mm256_storeu_ps(sum, first ? v : _mm256_add_ps(_mm256_loadu_ps(sum), v));
  _mm256_storeu_ps(peak, first ? v : _mm256_max_ps(v, _mm256_loadu_ps(peak)));
}

// accumulateRow8 eight pixels at a time (AVX2), lane for lane the same operations.
PHOSMIRA_TARGET_AVX2 void accumulateRow8Wide(const unsigned char* p, int32_t cols, bool first, float* colSum,
                                             float* colPeak) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256 weightR = _mm256_set1_ps(kWeightR), weightG = _mm256_set1_ps(kWeightG);
  const __m256 weightB = _mm256_set1_ps(kWeightB), white = _mm256_set1_ps(255.0f);
  int32_t c = 0;
  for (; c + 8 <= cols; c += 8, p += 8 * sizeof(PF_Pixel)) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), low));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), low));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24));
    const __m256 y = _mm256_div_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(weightR, r), _mm256_mul_ps(weightG, g)), _mm256_mul_ps(weightB, b)),
        white);
    sumPeak8(y, first, colSum + c, colPeak + c);
  }
  if (c < cols) accumulateRow8(p, cols - c, first, colSum + c, colPeak + c);
}
#endif

void sampleRow16(const unsigned char* p, int32_t cols, float* out) {
  for (int32_t c = 0; c < cols; ++c, p += sizeof(PF_Pixel16)) {
    uint16_t red, green, blue;  // rows need not be aligned
    std::memcpy(&red, p + offsetof(PF_Pixel16, red), sizeof red);
    std::memcpy(&green, p + offsetof(PF_Pixel16, green), sizeof green);
    std::memcpy(&blue, p + offsetof(PF_Pixel16, blue), sizeof blue);
    const float y = kWeightR * static_cast<float>(red) + kWeightG * static_cast<float>(green) +
                    kWeightB * static_cast<float>(blue);
    out[c] = y * kScale16;
  }
}

void sampleRowFloat(const unsigned char* p, int32_t cols, float* out) {
  for (int32_t c = 0; c < cols; ++c, p += sizeof(PF_PixelFloat)) {
    float red, green, blue;
    std::memcpy(&red, p + offsetof(PF_PixelFloat, red), sizeof red);
    std::memcpy(&green, p + offsetof(PF_PixelFloat, green), sizeof green);
    std::memcpy(&blue, p + offsetof(PF_PixelFloat, blue), sizeof blue);
    out[c] = sanitiseLuminance(kWeightR * red + kWeightG * green + kWeightB * blue);
  }
}

// Row of cols float pixels starting at p added into the column sums and peaks (copied into them
// when first): the values of sampleRowFloat with the operations of startSumPeak and addSumPeak.
void accumulateRowFloat(const unsigned char* p, int32_t cols, bool first, float* colSum, float* colPeak) {
  int32_t c = 0;
#if defined(PHOSMIRA_VEC4)
  // Four pixels (alpha, red, green, blue each) turned into channel vectors; the luminance through
  // the same operations in the same order, sanitised with masks: NaN fails the comparison with
  // itself and becomes 0, max and min clamp every other value as std::clamp does.
  using namespace vec4;
  static_assert(sizeof(PF_PixelFloat) == 16, "float pixels are four floats");
  const F weightR = splat(kWeightR), weightG = splat(kWeightG), weightB = splat(kWeightB);
  const F low = splat(-kLuminanceLimit), high = splat(kLuminanceLimit);
  for (; c + 4 <= cols; c += 4, p += 4 * sizeof(PF_PixelFloat)) {
    F p0 = load(reinterpret_cast<const float*>(p));
    F p1 = load(reinterpret_cast<const float*>(p + 16));
    F p2 = load(reinterpret_cast<const float*>(p + 32));
    F p3 = load(reinterpret_cast<const float*>(p + 48));
    transpose(p0, p1, p2, p3);  // p1 red, p2 green, p3 blue
    const F y = add(add(mul(weightR, p1), mul(weightG, p2)), mul(weightB, p3));
    sumPeak4(keep(equal(y, y), vec4::min(vec4::max(y, low), high)), first, colSum + c, colPeak + c);
  }
#endif
  for (; c < cols; ++c, p += sizeof(PF_PixelFloat)) {
    float v = 0.0f;
    sampleRowFloat(p, 1, &v);
    sumPeak(v, first, colSum[c], colPeak[c]);
  }
}

#if defined(PHOSMIRA_AVX)
// Float pixels k and k + 4 from f, in the low and the high half.
PHOSMIRA_TARGET_AVX inline __m256 pixelPair(const float* f, int k) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 4 * k)), _mm_loadu_ps(f + 4 * (k + 4)), 1);
}

// accumulateRowFloat eight pixels at a time (AVX), lane for lane the same operations: pixels
// c .. c + 3 in the low halves and c + 4 .. c + 7 in the high halves, each half transposed into
// channels as the four-pixel path does.
PHOSMIRA_TARGET_AVX void accumulateRowFloatWide(const unsigned char* p, int32_t cols, bool first, float* colSum,
                                                float* colPeak) {
  const __m256 weightR = _mm256_set1_ps(kWeightR), weightG = _mm256_set1_ps(kWeightG);
  const __m256 weightB = _mm256_set1_ps(kWeightB);
  const __m256 low = _mm256_set1_ps(-kLuminanceLimit), high = _mm256_set1_ps(kLuminanceLimit);
  int32_t c = 0;
  for (; c + 8 <= cols; c += 8, p += 8 * sizeof(PF_PixelFloat)) {
    const float* f = reinterpret_cast<const float*>(p);
    const __m256 p0 = pixelPair(f, 0), p1 = pixelPair(f, 1), p2 = pixelPair(f, 2), p3 = pixelPair(f, 3);
    const __m256 t0 = _mm256_unpacklo_ps(p0, p1);  // alpha, alpha, red, red
    const __m256 t1 = _mm256_unpacklo_ps(p2, p3);
    const __m256 t2 = _mm256_unpackhi_ps(p0, p1);  // green, green, blue, blue
    const __m256 t3 = _mm256_unpackhi_ps(p2, p3);
    const __m256 r = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 g = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 y =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(weightR, r), _mm256_mul_ps(weightG, g)), _mm256_mul_ps(weightB, b));
    const __m256 v = _mm256_and_ps(_mm256_cmp_ps(y, y, _CMP_EQ_OQ), _mm256_min_ps(_mm256_max_ps(y, low), high));
    sumPeak8(v, first, colSum + c, colPeak + c);
  }
  if (c < cols) accumulateRowFloat(p, cols - c, first, colSum + c, colPeak + c);
}
#endif

// floor or ceil of a non-negative box bound, as an index no larger than limit.
int32_t boundIndex(float v, int32_t limit) {
  return v >= static_cast<float>(limit) ? limit : static_cast<int32_t>(v);
}

// How the rows of one world are read: the row sampler for its depth, and how many rows and
// columns hold pixels (the rest of the raster is 0).
struct RowReader {
  void (*sampleRow)(const unsigned char*, int32_t, float*) = sampleRow8;
  const unsigned char* base = nullptr;
  std::ptrdiff_t stride = 0;
  int32_t rows = 0;
  int32_t cols = 0;

  // Row r (0 <= r < the raster's height) into out[0 .. width), zeros where the world has none.
  void read(int32_t r, int32_t width, float* out) const {
    if (r < rows) {
      sampleRow(base + stride * r, cols, out);
      std::fill(out + cols, out + width, 0.0f);
    } else {
      std::fill(out, out + width, 0.0f);
    }
  }
};

// The raster size sampleLuminance gives, and a reader for the world's rows (no base when the
// world has no pixel data). Returns false when no picture is used.
bool pictureRaster(const PF_EffectWorld* world, bool pictureUsed, int32_t fullWidth, int32_t fullHeight,
                   int depthBits, LumaImage& image, RowReader& reader) {
  image.width = std::max<int32_t>(1, fullWidth);
  image.height = std::max<int32_t>(1, fullHeight);
  if (!pictureUsed) {
    return false;
  }
  if (world != nullptr) {
    image.width = std::max<int32_t>(1, world->width);
    image.height = std::max<int32_t>(1, world->height);
  }
  if (world == nullptr || world->data == nullptr) {
    return true;
  }
  const std::ptrdiff_t stride = world->rowbytes;
  const int64_t rowSpan = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  int64_t pixelBytes = sizeof(PF_Pixel);
  const int bits = worldDepthBits(*world, image.width, depthBits);
  if (bits == 32) {
    reader.sampleRow = sampleRowFloat;
    pixelBytes = sizeof(PF_PixelFloat);
  } else if (bits == 16) {
    reader.sampleRow = sampleRow16;
    pixelBytes = sizeof(PF_Pixel16);
  }
  reader.base = static_cast<const unsigned char*>(world->data);
  reader.stride = stride;
  reader.rows = std::max<int32_t>(0, world->height);
  reader.cols = static_cast<int32_t>(
      std::min<int64_t>(std::max<int32_t>(0, world->width), rowSpan / pixelBytes));
  return true;
}

// Column boxes of a box reduction from W to targetWidth columns: [c0, c1) of target column o at
// 2 o and 2 o + 1. Every box holds at least one column.
std::vector<int32_t> columnBoxes(int32_t W, int32_t targetWidth) {
  const float sx = static_cast<float>(W) / static_cast<float>(targetWidth);
  std::vector<int32_t> bounds(static_cast<std::size_t>(targetWidth) * 2);
  for (int32_t o = 0; o < targetWidth; ++o) {
    const int32_t c0 = std::max<int32_t>(0, boundIndex(std::floor(sx * static_cast<float>(o)), W));
    const int32_t c1 = std::min<int32_t>(
        W, std::max<int32_t>(c0 + 1, boundIndex(std::ceil(sx * static_cast<float>(o + 1)), W)));
    bounds[2 * o] = c0;
    bounds[2 * o + 1] = c1;
  }
  return bounds;
}

// Source rows [r0, r1) of target row e in a reduction from H to targetHeight rows.
void rowBox(int32_t e, float sy, int32_t H, int32_t& r0, int32_t& r1) {
  r0 = std::max<int32_t>(0, boundIndex(std::floor(sy * static_cast<float>(e)), H));
  r1 = std::min<int32_t>(
      H, std::max<int32_t>(r0 + 1, boundIndex(std::ceil(sy * static_cast<float>(e + 1)), H)));
}

// Per-column sum, peak and low of the rows of one box row: the first row copied, the later ones
// added in order.
void startColumns(const float* row, int32_t W, float* colSum, float* colPeak, float* colLow) {
  for (int32_t c = 0; c < W; ++c) {
    colSum[c] = row[c];
    colPeak[c] = row[c];
    colLow[c] = row[c];
  }
}

void addColumns(const float* row, int32_t W, float* colSum, float* colPeak, float* colLow) {
  for (int32_t c = 0; c < W; ++c) {
    const float v = row[c];
    colSum[c] += v;
    colPeak[c] = std::max(colPeak[c], v);
    colLow[c] = std::min(colLow[c], v);
  }
}

// The same without the lows, for rows already sanitised.
void startSumPeak(const float* row, int32_t W, float* colSum, float* colPeak) {
  for (int32_t c = 0; c < W; ++c) {
    colSum[c] = row[c];
    colPeak[c] = row[c];
  }
}

void addSumPeak(const float* row, int32_t W, float* colSum, float* colPeak) {
  for (int32_t c = 0; c < W; ++c) {
    const float v = row[c];
    colSum[c] += v;
    colPeak[c] = std::max(colPeak[c], v);
  }
}

// Sum, peak (from 0) and low (from 0) of the column sums of one box.
struct BoxTotals {
  float sum = 0.0f;
  float peak = 0.0f;
  float low = 0.0f;
};

BoxTotals boxTotals(const float* colSum, const float* colPeak, const float* colLow, int32_t c0, int32_t c1) {
  BoxTotals t;
  for (int32_t c = c0; c < c1; ++c) {
    t.sum += colSum[c];
    t.peak = std::max(t.peak, colPeak[c]);
    t.low = std::min(t.low, colLow[c]);
  }
  return t;
}

float boxValue(float sum, float peak, int64_t count) {
  const float mean = count > 0 ? sum / static_cast<float>(count) : 0.0f;
  return std::max(mean, 0.55f * peak);
}

#if defined(PHOSMIRA_AVX)
// Column j (0 .. 3) of eight boxes of four columns from the 32 columns at v: boxes 0 .. 3 in the
// low half, 4 .. 7 in the high half (each half a transposed block of four rows of four).
PHOSMIRA_TARGET_AVX inline void boxColumns(const float* v, __m256& c0, __m256& c1, __m256& c2, __m256& c3) {
  const __m256 a = pixelPair(v, 0), b = pixelPair(v, 1), c = pixelPair(v, 2), d = pixelPair(v, 3);
  const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
  const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
  c0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  c1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  c2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  c3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The values of boxes 0 .. boxes - 1 of four columns each (box o: columns 4o .. 4o + 3), each of
// `cells` pixels (> 0), eight boxes at a time: lane for lane the column loop and boxValue, the sum
// from +0 adding the columns left to right, the peak from 0 through std::max (whose pick maxps
// makes with the operands swapped). Returns the boxes done, a multiple of eight.
PHOSMIRA_TARGET_AVX int32_t boxValuesOfFourWide(const float* colSum, const float* colPeak, int32_t boxes, float cells,
                                                float* out) {
  const __m256 zero = _mm256_setzero_ps(), count = _mm256_set1_ps(cells), share = _mm256_set1_ps(0.55f);
  int32_t o = 0;
  for (; o + 8 <= boxes; o += 8) {
    __m256 s0, s1, s2, s3, p0, p1, p2, p3;
    boxColumns(colSum + 4 * o, s0, s1, s2, s3);
    boxColumns(colPeak + 4 * o, p0, p1, p2, p3);
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(zero, s0), s1), s2), s3);
    const __m256 peak = _mm256_max_ps(p3, _mm256_max_ps(p2, _mm256_max_ps(p1, _mm256_max_ps(p0, zero))));
    const __m256 mean = _mm256_div_ps(sum, count);
    _mm256_storeu_ps(out + o, _mm256_max_ps(_mm256_mul_ps(share, peak), mean));
  }
  return o;
}
#endif

// The values of the w boxes of one analysis row from the column sums and peaks of its `rows`
// source rows (box o: columns colBounds[2o] .. colBounds[2o + 1] - 1): the columns added left to
// right from +0, the peak taken from 0, then boxValue. boxesOfFour: every box is columns
// 4o .. 4o + 3, whose boxes go eight at a time where the build has AVX.
void boxValues(const float* colSum, const float* colPeak, const std::vector<int32_t>& colBounds, int32_t w,
               int32_t rows, bool boxesOfFour, float* out) {
  int32_t o = 0;
#if defined(PHOSMIRA_AVX)
  if (boxesOfFour) o = boxValuesOfFourWide(colSum, colPeak, w, static_cast<float>(int64_t{rows} * 4), out);
#else
  (void)boxesOfFour;
#endif
  for (; o < w; ++o) {
    const int32_t c0 = colBounds[2 * o];
    const int32_t c1 = colBounds[2 * o + 1];
    float sum = 0.0f;
    float peak = 0.0f;
    for (int32_t c = c0; c < c1; ++c) {
      sum += colSum[c];
      peak = std::max(peak, colPeak[c]);
    }
    out[o] = boxValue(sum, peak, static_cast<int64_t>(rows) * (c1 - c0));
  }
}

}  // namespace

LumaImage sampleLuminance(const PF_EffectWorld* world, bool pictureUsed, int32_t fullWidth,
                          int32_t fullHeight, int depthBits) {
  LumaImage image;
  RowReader reader;
  if (!pictureRaster(world, pictureUsed, fullWidth, fullHeight, depthBits, image, reader)) {
    return image;
  }
  const std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (reader.base == nullptr) {
    image.pixels.assign(count, 0.0f);
    return image;
  }
  // Rows are sampled into a cache-resident buffer and appended, so the full-size list is written
  // once instead of being zero-filled first. Columns beyond cols stay 0 in the buffer.
  image.pixels.reserve(count);
  std::vector<float> row(static_cast<std::size_t>(image.width), 0.0f);
  for (int32_t r = 0; r < reader.rows; ++r) {
    reader.sampleRow(reader.base + reader.stride * r, reader.cols, row.data());
    image.pixels.insert(image.pixels.end(), row.begin(), row.end());
  }
  image.pixels.resize(count, 0.0f);
  return image;
}

LumaImage sampleAnalysisLuminance(const PF_EffectWorld* world, bool pictureUsed, int32_t fullWidth,
                                  int32_t fullHeight, const FrameSettings& settings, int depthBits,
                                  int threads, bool wide, FrameWorkers* workers) {
  LumaImage image;
  RowReader reader;
  if (!pictureRaster(world, pictureUsed, fullWidth, fullHeight, depthBits, image, reader)) {
    return image;
  }
  const AnalysisSize size = computeAnalysisSize(image.width, image.height, settings);
  const int32_t W = image.width;
  const int32_t H = image.height;
  const int32_t w = size.width;
  const int32_t h = size.height;
  image.analysisSize = size;
  image.analysis.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0f);
  if (reader.base == nullptr) {
    return image;  // a raster of zeros reduces to zeros
  }
  if (W == w && H == h) {
    // Equal sizes copy; sampled values are already sanitised.
    for (int32_t r = 0; r < H; ++r) {
      reader.read(r, W, image.analysis.data() + static_cast<std::size_t>(r) * W);
    }
    return image;
  }

  // The sums of downsampleLuma over the sampled raster, in the same order, with each source row
  // sampled once into a cache-resident buffer (a row shared by two box rows is kept). Sampled
  // values are sanitised, so no box needs downsampleLuma's second, sanitising pass, nor the lows
  // that decide it.
  // Rows of the analysis raster are split into contiguous pieces, a few per thread, which the
  // threads take as they come free, each thread with buffers of its own; every row depends only
  // on its box, so the raster does not depend on the split.
  const std::vector<int32_t> colBounds = columnBoxes(W, w);
  const float sy = static_cast<float>(H) / static_cast<float>(h);
  // 8-bit and float rows go straight into the column sums; the sampled values are not kept.
  void (*direct)(const unsigned char*, int32_t, bool, float*, float*) = nullptr;
  if (reader.sampleRow == sampleRow8) direct = accumulateRow8;
  if (reader.sampleRow == sampleRowFloat) direct = accumulateRowFloat;
#if defined(PHOSMIRA_AVX)
  if (reader.sampleRow == sampleRow8 && wide && cpuHasAvx2()) direct = accumulateRow8Wide;
  if (reader.sampleRow == sampleRowFloat && wide && cpuHasAvx()) direct = accumulateRowFloatWide;
  // The common reduction by four (a picture of the frame's size): box o holds columns 4o .. 4o + 3.
  bool boxesOfFour = wide && W >= 4 * w && cpuHasAvx();
  for (int32_t o = 0; boxesOfFour && o < w; ++o) {
    boxesOfFour = colBounds[2 * o] == 4 * o && colBounds[2 * o + 1] == 4 * o + 4;
  }
#else
  (void)wide;
  const bool boxesOfFour = false;
#endif
  const size_t pixelsPerThread = 1000000;
  const int n = threads > 0 ? std::min(threads, h)
                            : bandThreads(h, static_cast<size_t>(W) * static_cast<size_t>(H), pixelsPerThread);
  const int pieceCount = piecesForThreads(n);
  runOnThreadsByPiece(n, pieceCount, [&](auto next) {
    std::vector<float> buffers(static_cast<std::size_t>(W) * 3);
    float* row = buffers.data();
    float* colSum = row + W;
    float* colPeak = colSum + W;
    int32_t rowHeld = -1;  // the source row in `row`, whichever piece read it
    for (int k; (k = next()) >= 0;) {
      const Piece rows = pieceOf(static_cast<size_t>(h), k, pieceCount);
      for (int32_t e = static_cast<int32_t>(rows.first); e < static_cast<int32_t>(rows.end); ++e) {
        int32_t r0 = 0, r1 = 0;
        rowBox(e, sy, H, r0, r1);
        if (r0 >= r1) {
          continue;
        }
        for (int32_t r = r0; r < r1; ++r) {
          if (direct && r < reader.rows) {
            // Columns from reader.cols on, which the rows cannot hold, are left alone: they start
            // at 0 and every row adds 0 to them, so 0 is what they hold.
            direct(reader.base + reader.stride * r, reader.cols, r == r0, colSum, colPeak);
            rowHeld = -1;
            continue;
          }
          if (r != rowHeld) {
            reader.read(r, W, row);
            rowHeld = r;
          }
          if (r == r0) {
            startSumPeak(row, W, colSum, colPeak);
          } else {
            addSumPeak(row, W, colSum, colPeak);
          }
        }
        boxValues(colSum, colPeak, colBounds, w, r1 - r0, boxesOfFour,
                  image.analysis.data() + static_cast<std::size_t>(e) * w);
      }
    }
  }, workers);
  return image;
}

AnalysisSize computeAnalysisSize(int32_t pictureWidth, int32_t pictureHeight,
                                 const FrameSettings& settings) {
  const int32_t a = pictureWidth;
  const int32_t b = pictureHeight;
  const int32_t longSide = std::max(a, b);
  const int32_t cap = std::clamp<int32_t>(settings.analysisMaxSize, 128, 4096);
  int32_t frameCap = std::max<int32_t>(2, longSide);
  if (settings.fullWidth >= 1 && settings.fullHeight >= 1) {
    const float frameLong = static_cast<float>(std::max(settings.fullWidth, settings.fullHeight));
    frameCap = std::max<int32_t>(2, static_cast<int32_t>(std::floor(frameLong * 0.25f)));
  }
  int32_t target = std::min(frameCap, cap);
  target = std::min(target, longSide);
  target = std::max<int32_t>(target, 2);

  AnalysisSize size;
  if (longSide > target) {
    const float ratio = static_cast<float>(target) / static_cast<float>(longSide);
    size.width = std::max<int32_t>(2, static_cast<int32_t>(std::lroundf(ratio * static_cast<float>(a))));
    size.height = std::max<int32_t>(2, static_cast<int32_t>(std::lroundf(ratio * static_cast<float>(b))));
  } else {
    size.width = std::max<int32_t>(2, a);
    size.height = std::max<int32_t>(2, b);
  }
  return size;
}

std::vector<float> downsampleLuma(const std::vector<float>& source, int32_t sourceWidth,
                                  int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight) {
  if (targetWidth <= 0 || targetHeight <= 0) {
    return {};
  }
  const std::size_t targetCount =
      static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight);
  std::vector<float> target(targetCount, 0.0f);
  const int32_t W = sourceWidth;
  const int32_t H = sourceHeight;
  if (W <= 0 || H <= 0 ||
      source.size() < static_cast<std::size_t>(W) * static_cast<std::size_t>(H)) {
    return target;
  }
  if (W == targetWidth && H == targetHeight) {
    for (std::size_t i = 0; i < targetCount; ++i) {
      target[i] = sanitiseLuminance(source[i]);
    }
    return target;
  }
  const float sy = static_cast<float>(H) / static_cast<float>(targetHeight);
  const std::vector<int32_t> colBounds = columnBoxes(W, targetWidth);

  // Two passes per target row: the box rows are first summed column by column into one row of
  // column sums (a contiguous, vectorisable pass over the source), then the column sums of each
  // box are added up. Samples are summed as they are; a box whose sum is not finite or whose
  // samples leave [-kLuminanceLimit, kLuminanceLimit] is summed again from sanitised samples, so
  // the result is that of sanitising every sample.
  std::vector<float> columns(static_cast<std::size_t>(W) * 3);
  float* colSum = columns.data();
  float* colPeak = colSum + W;
  float* colLow = colPeak + W;
  const float* src = source.data();
  for (int32_t e = 0; e < targetHeight; ++e) {
    int32_t r0 = 0, r1 = 0;
    rowBox(e, sy, H, r0, r1);
    float* out = target.data() + static_cast<std::size_t>(e) * targetWidth;
    if (r0 >= r1) {
      continue;  // an empty box row: mean and peak 0
    }
    startColumns(src + static_cast<std::size_t>(r0) * W, W, colSum, colPeak, colLow);
    for (int32_t r = r0 + 1; r < r1; ++r) {
      addColumns(src + static_cast<std::size_t>(r) * W, W, colSum, colPeak, colLow);
    }
    for (int32_t o = 0; o < targetWidth; ++o) {
      const int32_t c0 = colBounds[2 * o];
      const int32_t c1 = colBounds[2 * o + 1];
      BoxTotals t = boxTotals(colSum, colPeak, colLow, c0, c1);
      if (!(t.sum - t.sum == 0.0f && t.peak <= kLuminanceLimit && t.low >= -kLuminanceLimit)) {
        t.sum = 0.0f;
        t.peak = 0.0f;
        for (int32_t r = r0; r < r1; ++r) {
          const float* row = src + static_cast<std::size_t>(r) * W;
          for (int32_t c = c0; c < c1; ++c) {
            const float v = sanitiseLuminance(row[c]);
            t.sum += v;
            t.peak = std::max(t.peak, v);
          }
        }
      }
      out[o] = boxValue(t.sum, t.peak, static_cast<int64_t>(r1 - r0) * (c1 - c0));
    }
  }
  return target;
}

}  // namespace phosmira
