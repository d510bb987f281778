#include "sources/picture_sampling.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "beam/cpu_simd.h"

namespace phosmira {
namespace {

constexpr float kWeightR = 0.299f;
constexpr float kWeightG = 0.587f;
constexpr float kWeightB = 0.114f;
constexpr float kScale16 = 3.0517578125e-05f;  // 2^-15: 16-bit white is 32768

// One row of cols pixels starting at p into out[0 .. cols).
void sampleRow8(const unsigned char* p, int32_t cols, float* out) {
  int32_t c = 0;
#if defined(PHOSMIRA_SSE2)
  // Four pixels at a time through the same correctly rounded operations in the same order, so
  // the bits match the scalar loop. A pixel read as a little-endian word is a | r << 8 | g << 16
  // | b << 24.
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128 wr = _mm_set1_ps(kWeightR), wg = _mm_set1_ps(kWeightG), wb = _mm_set1_ps(kWeightB);
  const __m128 white = _mm_set1_ps(255.0f);
  for (; c + 4 <= cols; c += 4, p += 4 * sizeof(PF_Pixel)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), low));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), low));
    const __m128 b = _mm_cvtepi32_ps(_mm_srli_epi32(v, 24));
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, r), _mm_mul_ps(wg, g)), _mm_mul_ps(wb, b));
    _mm_storeu_ps(out + c, _mm_div_ps(y, white));
  }
#endif
  for (; c < cols; ++c, p += sizeof(PF_Pixel)) {
    const float y = kWeightR * static_cast<float>(p[1]) + kWeightG * static_cast<float>(p[2]) +
                    kWeightB * static_cast<float>(p[3]);
    out[c] = y / 255.0f;
  }
}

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

// floor or ceil of a non-negative box bound, as an index no larger than limit.
int32_t boundIndex(float v, int32_t limit) {
  return v >= static_cast<float>(limit) ? limit : static_cast<int32_t>(v);
}

}  // namespace

LumaImage sampleLuminance(const PF_EffectWorld* world, bool pictureUsed, int32_t fullWidth,
                          int32_t fullHeight) {
  LumaImage image;
  image.width = std::max<int32_t>(1, fullWidth);
  image.height = std::max<int32_t>(1, fullHeight);
  if (!pictureUsed) {
    return image;
  }
  if (world != nullptr) {
    image.width = std::max<int32_t>(1, world->width);
    image.height = std::max<int32_t>(1, world->height);
  }
  const std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (world == nullptr || world->data == nullptr) {
    image.pixels.assign(count, 0.0f);
    return image;
  }

  const std::ptrdiff_t stride = world->rowbytes;
  const int64_t rowSpan = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  void (*sampleRow)(const unsigned char*, int32_t, float*) = sampleRow8;
  int64_t pixelBytes = sizeof(PF_Pixel);
  if (rowSpan / image.width > 8) {
    sampleRow = sampleRowFloat;
    pixelBytes = sizeof(PF_PixelFloat);
  } else if ((world->world_flags & PF_WorldFlag_DEEP) != 0) {
    sampleRow = sampleRow16;
    pixelBytes = sizeof(PF_Pixel16);
  }
  const int32_t rows = std::max<int32_t>(0, world->height);
  const int32_t cols = static_cast<int32_t>(
      std::min<int64_t>(std::max<int32_t>(0, world->width), rowSpan / pixelBytes));
  const auto* base = static_cast<const unsigned char*>(world->data);
  // Rows are sampled into a cache-resident buffer and appended, so the full-size list is written
  // once instead of being zero-filled first. Columns beyond cols stay 0 in the buffer.
  image.pixels.reserve(count);
  std::vector<float> row(static_cast<std::size_t>(image.width), 0.0f);
  for (int32_t r = 0; r < rows; ++r) {
    sampleRow(base + stride * r, cols, row.data());
    image.pixels.insert(image.pixels.end(), row.begin(), row.end());
  }
  image.pixels.resize(count, 0.0f);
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

  const float sx = static_cast<float>(W) / static_cast<float>(targetWidth);
  const float sy = static_cast<float>(H) / static_cast<float>(targetHeight);
  // Column boxes are the same for every target row.
  std::vector<int32_t> colBounds(static_cast<std::size_t>(targetWidth) * 2);
  for (int32_t o = 0; o < targetWidth; ++o) {
    const int32_t c0 = std::max<int32_t>(0, boundIndex(std::floor(sx * static_cast<float>(o)), W));
    const int32_t c1 = std::min<int32_t>(
        W, std::max<int32_t>(c0 + 1, boundIndex(std::ceil(sx * static_cast<float>(o + 1)), W)));
    colBounds[2 * o] = c0;
    colBounds[2 * o + 1] = c1;
  }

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
    const int32_t r0 = std::max<int32_t>(0, boundIndex(std::floor(sy * static_cast<float>(e)), H));
    const int32_t r1 = std::min<int32_t>(
        H, std::max<int32_t>(r0 + 1, boundIndex(std::ceil(sy * static_cast<float>(e + 1)), H)));
    float* out = target.data() + static_cast<std::size_t>(e) * targetWidth;
    if (r0 >= r1) {
      continue;  // an empty box row: mean and peak 0
    }
    const float* first = src + static_cast<std::size_t>(r0) * W;
    for (int32_t c = 0; c < W; ++c) {
      colSum[c] = first[c];
      colPeak[c] = first[c];
      colLow[c] = first[c];
    }
    for (int32_t r = r0 + 1; r < r1; ++r) {
      const float* row = src + static_cast<std::size_t>(r) * W;
      for (int32_t c = 0; c < W; ++c) {
        const float v = row[c];
        colSum[c] += v;
        colPeak[c] = std::max(colPeak[c], v);
        colLow[c] = std::min(colLow[c], v);
      }
    }
    for (int32_t o = 0; o < targetWidth; ++o) {
      const int32_t c0 = colBounds[2 * o];
      const int32_t c1 = colBounds[2 * o + 1];
      float sum = 0.0f;
      float peak = 0.0f;
      float low = 0.0f;
      for (int32_t c = c0; c < c1; ++c) {
        sum += colSum[c];
        peak = std::max(peak, colPeak[c]);
        low = std::min(low, colLow[c]);
      }
      if (!(sum - sum == 0.0f && peak <= kLuminanceLimit && low >= -kLuminanceLimit)) {
        sum = 0.0f;
        peak = 0.0f;
        for (int32_t r = r0; r < r1; ++r) {
          const float* row = src + static_cast<std::size_t>(r) * W;
          for (int32_t c = c0; c < c1; ++c) {
            const float v = sanitiseLuminance(row[c]);
            sum += v;
            peak = std::max(peak, v);
          }
        }
      }
      const int64_t count = static_cast<int64_t>(r1 - r0) * (c1 - c0);
      const float mean = count > 0 ? sum / static_cast<float>(count) : 0.0f;
      out[o] = std::max(mean, 0.55f * peak);
    }
  }
  return target;
}

}  // namespace phosmira
