#include "beam/cpu_render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "beam/splat_builder.h"
#include "beam/cpu_simd.h"
#include "beam/parallel_bands.h"
#include "beam/phosphor_resolve.h"
#include "beam/splat_math.h"

namespace phosmira {

namespace {

struct Rgb {
  float r, g, b;
};

template <typename Pixel>
struct PixelWriter;

template <>
struct PixelWriter<PF_PixelFloat> {
  static PF_PixelFloat make(float a, float r, float g, float b) { return PF_PixelFloat{a, r, g, b}; }
};

template <>
struct PixelWriter<PF_Pixel16> {
  static A_u_short q(float v) { return static_cast<A_u_short>(clampLowFirst(v * 32768.0f, 0.0f, 32768.0f)); }
  static PF_Pixel16 make(float a, float r, float g, float b) { return PF_Pixel16{q(a), q(r), q(g), q(b)}; }
};

template <>
struct PixelWriter<PF_Pixel> {
  static A_u_char q(float v) { return static_cast<A_u_char>(clampLowFirst(v * 255.0f, 0.0f, 255.0f)); }
  static PF_Pixel make(float a, float r, float g, float b) { return PF_Pixel{q(a), q(r), q(g), q(b)}; }
};

template <typename Pixel>
Pixel outputPixel(Rgb c, bool transparent) {
  const float r = clampLowFirst(c.r, 0.0f, 1.0f);
  const float g = clampLowFirst(c.g, 0.0f, 1.0f);
  const float b = clampLowFirst(c.b, 0.0f, 1.0f);
  const float alpha = clampLowFirst(transparent ? std::max(r, std::max(g, b)) : 1.0f, 0.0f, 1.0f);
  if (alpha <= 1e-6f) return PixelWriter<Pixel>::make(0.0f, 0.0f, 0.0f, 0.0f);
  if (!transparent) return PixelWriter<Pixel>::make(alpha, r, g, b);
  // Divided rather than multiplied by 1/alpha: alpha is the brightest channel itself, so that
  // channel comes out exactly 1 (255, 32768 or 1.0) instead of one step below after truncation.
  return PixelWriter<Pixel>::make(alpha, clampLowFirst(r / alpha, 0.0f, 1.0f), clampLowFirst(g / alpha, 0.0f, 1.0f),
                                  clampLowFirst(b / alpha, 0.0f, 1.0f));
}

// Pixels of one raster row tested together for being unlit.
constexpr int32_t kTestBlock = 32;

// Where the values of a row of pixels lie: channel c of pixel k at v[k * pixel + c * channel].
// Rasters interleave the channels (r g b r g b ...); tiles hold them in planes (LightTiles).
struct Layout {
  size_t pixel, channel;
};
constexpr Layout kInterleaved{3, 1};
constexpr Layout kPlanes{1, static_cast<size_t>(LightTiles::kColumns)};

// True when the count floats at v are all +0 (count a multiple of 16).
bool allZeroBits(const float* v, int count) {
#if defined(PHOSMIRA_VEC4)
  using namespace vec4;
  // Four independent chains keep the loads flowing.
  I any0 = zeroInts(), any1 = any0, any2 = any0, any3 = any0;
  for (int i = 0; i < count; i += 16) {
    any0 = orInts(any0, loadInts(v + i));
    any1 = orInts(any1, loadInts(v + i + 4));
    any2 = orInts(any2, loadInts(v + i + 8));
    any3 = orInts(any3, loadInts(v + i + 12));
  }
  return allZero(orInts(orInts(any0, any1), orInts(any2, any3)));
#else
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(v);
  uint64_t any = 0;
  for (int i = 0; i < count / 2; ++i) {
    uint64_t word;
    std::memcpy(&word, bytes + i * 8, 8);
    any |= word;
  }
  return any == 0;
#endif
}

// True when the kTestBlock pixels at v are all +0.
template <Layout kLayout>
bool allZeroPixels(const float* v) {
  if constexpr (kLayout.channel == 1) {
    return allZeroBits(v, kTestBlock * 3);
  } else {
    return allZeroBits(v, kTestBlock) && allZeroBits(v + kLayout.channel, kTestBlock) &&
           allZeroBits(v + 2 * kLayout.channel, kTestBlock);
  }
}

// Writes kTestBlock opaque pixels (outputPixel without transparency, which also gives the
// background for +0 values) from resolved values in planes channel floats apart at v to out, in
// groups of four.
using OpaqueBlockWriter = void (*)(const float* v, size_t channel, unsigned char* out);

#if defined(PHOSMIRA_VEC4)
// Four pixels' channels clamped to [0, 1] as clampLowFirst does (NaN becomes 0).
inline void clampGroup(const float* v, size_t channel, vec4::F& r, vec4::F& g, vec4::F& b) {
  using namespace vec4;
  const F none = zero(), one = splat(1.0f);
  r = vec4::min(vec4::max(load(v), none), one);
  g = vec4::min(vec4::max(load(v + channel), none), one);
  b = vec4::min(vec4::max(load(v + 2 * channel), none), one);
}

// Float pixels: alpha 1 and the clamped channels, the four channel vectors transposed to pixels.
void writeOpaqueFloatBlock(const float* v, size_t channel, unsigned char* out) {
  using namespace vec4;
  for (int k = 0; k < kTestBlock; k += 4, v += 4, out += 4 * sizeof(PF_PixelFloat)) {
    F a = splat(1.0f), r, g, b;
    clampGroup(v, channel, r, g, b);
    transpose(a, r, g, b);
    float* f = reinterpret_cast<float*>(out);
    store(f, a);
    store(f + 4, r);
    store(f + 8, g);
    store(f + 12, b);
  }
}

// 8-bit pixels: channels truncated from v * 255 (PixelWriter's clamp to [0, 255] that follows
// changes nothing for values in [0, 1]), each pixel's alpha 255, red, green and blue bytes
// shifted into one 32-bit lane (a little-endian word).
void writeOpaque8Block(const float* v, size_t channel, unsigned char* out) {
  using namespace vec4;
  const F scale = splat(255.0f);
  const I alpha = splatInt(0xFF);
  for (int k = 0; k < kTestBlock; k += 4, v += 4, out += 4 * sizeof(PF_Pixel)) {
    F r, g, b;
    clampGroup(v, channel, r, g, b);
    const I ir = truncate(mul(r, scale)), ig = truncate(mul(g, scale)), ib = truncate(mul(b, scale));
    const I pixels = orInts(orInts(alpha, shiftLeft(ir, 8)), orInts(shiftLeft(ig, 16), shiftLeft(ib, 24)));
    storeInts(out, pixels);
  }
}
#endif

// Writes count pixels from the resolved values v, laid out as kLayout says, to out; +0 values give
// the background pixel. opaque, when given, writes whole blocks of an opaque frame (planes only).
template <typename Pixel, Layout kLayout>
void writeSpan(const float* v, int32_t count, unsigned char* out, const Pixel& background,
               const Pixel* backgroundBlock, bool transparent, OpaqueBlockWriter opaque = nullptr) {
  constexpr size_t kPixel = kLayout.pixel, kChannel = kLayout.channel;
  int32_t block = 0;
  for (; block + kTestBlock <= count; block += kTestBlock) {
    unsigned char* blockOut = out + static_cast<size_t>(block) * sizeof(Pixel);
    const float* b = v + static_cast<size_t>(block) * kPixel;
    if (allZeroPixels<kLayout>(b)) {
      std::memcpy(blockOut, backgroundBlock, kTestBlock * sizeof(Pixel));
      continue;
    }
    if (opaque) {
      opaque(b, kChannel, blockOut);
      continue;
    }
    for (int32_t k = 0; k < kTestBlock; ++k, b += kPixel) {
      const Rgb c{b[0], b[kChannel], b[2 * kChannel]};
      const Pixel px = (c.r == 0.0f && c.g == 0.0f && c.b == 0.0f) ? background : outputPixel<Pixel>(c, transparent);
      std::memcpy(blockOut + static_cast<size_t>(k) * sizeof(Pixel), &px, sizeof(Pixel));
    }
  }
  for (int32_t x = block; x < count; ++x) {
    const float* b = v + static_cast<size_t>(x) * kPixel;
    const Rgb c{b[0], b[kChannel], b[2 * kChannel]};
    const Pixel px = (c.r != 0.0f || c.g != 0.0f || c.b != 0.0f) ? outputPixel<Pixel>(c, transparent) : background;
    std::memcpy(out + static_cast<size_t>(x) * sizeof(Pixel), &px, sizeof(Pixel));
  }
}

// writeSpan of count pixels of a tile row (kPlanes) holding light as accumulated, which is
// resolved in place (resolveValues) block by block as it is written; blocks without light are
// neither resolved nor read again (their light is +0, which resolves to +0).
template <typename Pixel>
void resolveAndWriteSpan(float* v, int32_t count, unsigned char* out, const Pixel& background,
                         const Pixel* backgroundBlock, bool transparent, OpaqueBlockWriter opaque) {
  for (int32_t block = 0; block < count; block += kTestBlock) {
    const int32_t n = std::min(kTestBlock, count - block);
    float* b = v + static_cast<size_t>(block);
    unsigned char* blockOut = out + static_cast<size_t>(block) * sizeof(Pixel);
    if (n == kTestBlock && allZeroPixels<kPlanes>(b)) {
      std::memcpy(blockOut, backgroundBlock, kTestBlock * sizeof(Pixel));
      continue;
    }
    for (size_t c = 0; c < 3; ++c) resolveValues(b + c * kPlanes.channel, static_cast<size_t>(n), true);
    if (opaque && n == kTestBlock) {
      opaque(b, kPlanes.channel, blockOut);
    } else {
      writeSpan<Pixel, kPlanes>(b, n, blockOut, background, backgroundBlock, transparent, opaque);
    }
  }
}

template <typename Pixel>
void writeRows(const std::vector<float>& raster, PF_EffectWorld& world, int32_t rasterWidth, int32_t columns,
               int32_t rows, bool transparent) {
  // Most of a frame is unlit: blocks of unlit pixels are copied from a row of the unlit pixel.
  const Pixel background = outputPixel<Pixel>(Rgb{0.0f, 0.0f, 0.0f}, transparent);
  const std::vector<Pixel> backgroundRow(static_cast<size_t>(std::max(columns, kTestBlock)), background);
  const size_t rasterPixels = raster.size() / 3;
  auto* base = static_cast<unsigned char*>(world.data);
  for (int32_t y = 0; y < rows; ++y) {
    // Stored byte-wise: a host's row length need not keep pixels aligned.
    unsigned char* out = base + static_cast<ptrdiff_t>(y) * world.rowbytes;
    const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(rasterWidth);
    const int32_t inRaster =
        rowStart >= rasterPixels ? 0 : static_cast<int32_t>(std::min<size_t>(columns, rasterPixels - rowStart));
    if (inRaster > 0) {
      writeSpan<Pixel, kInterleaved>(raster.data() + rowStart * 3, inRaster, out, background, backgroundRow.data(),
                                     transparent);
    }
    std::memcpy(out + static_cast<size_t>(inRaster) * sizeof(Pixel), backgroundRow.data(),
                static_cast<size_t>(columns - inRaster) * sizeof(Pixel));
  }
}

// One output row: runs of unlit tiles are written in one copy.
template <typename Pixel>
void writeTiledRow(const LightTiles& light, unsigned char* base, A_long rowbytes, int32_t y, int32_t columns,
                   const Pixel& background, const Pixel* backgroundRow, bool transparent, OpaqueBlockWriter opaque,
                   bool resolves) {
  unsigned char* out = base + static_cast<ptrdiff_t>(y) * rowbytes;
  const int32_t ty = y / LightTiles::kRows;
  const size_t rowOffset = static_cast<size_t>(y - ty * LightTiles::kRows) * LightTiles::kRowFloats;
  int32_t unlitFrom = 0;
  for (int32_t left = 0; left < columns; left += LightTiles::kColumns) {
    // Writable: a writer that resolves owns the tile row while it runs.
    float* t = light.tiles[light.slot(left / LightTiles::kColumns, ty)].get();
    if (!t) continue;
    std::memcpy(out + static_cast<size_t>(unlitFrom) * sizeof(Pixel), backgroundRow,
                static_cast<size_t>(left - unlitFrom) * sizeof(Pixel));
    const int32_t count = std::min(LightTiles::kColumns, columns - left);
    unsigned char* spanOut = out + static_cast<size_t>(left) * sizeof(Pixel);
    if (resolves) {
      resolveAndWriteSpan<Pixel>(t + rowOffset, count, spanOut, background, backgroundRow, transparent, opaque);
    } else {
      writeSpan<Pixel, kPlanes>(t + rowOffset, count, spanOut, background, backgroundRow, transparent, opaque);
    }
    unlitFrom = left + count;
  }
  std::memcpy(out + static_cast<size_t>(unlitFrom) * sizeof(Pixel), backgroundRow,
              static_cast<size_t>(columns - unlitFrom) * sizeof(Pixel));
}

// Writes the output rows of a tile row as writeOutputPixels writes them from the expanded tiles;
// with resolves, from tiles holding the light as accumulated.
template <typename Pixel>
struct TiledRowWriter {
  Pixel background;
  std::vector<Pixel> backgroundRow;
  OpaqueBlockWriter opaque = nullptr;
  unsigned char* base;
  A_long rowbytes;
  int32_t columns, rows;
  bool transparent, resolves;

  TiledRowWriter(PF_EffectWorld& world, int32_t columns, int32_t rows, bool transparent, bool resolves)
      : background(outputPixel<Pixel>(Rgb{0.0f, 0.0f, 0.0f}, transparent)),
        backgroundRow(static_cast<size_t>(std::max(columns, kTestBlock)), background),
        base(static_cast<unsigned char*>(world.data)),
        rowbytes(world.rowbytes),
        columns(columns),
        rows(rows),
        transparent(transparent),
        resolves(resolves) {
    if (!transparent) {
#if defined(PHOSMIRA_VEC4)
      if constexpr (std::is_same_v<Pixel, PF_PixelFloat>) opaque = writeOpaqueFloatBlock;
      if constexpr (std::is_same_v<Pixel, PF_Pixel>) opaque = writeOpaque8Block;
#endif
    }
  }

  void writeTileRow(const LightTiles& light, int32_t ty) const {
    const int32_t rowEnd = std::min(rows, (ty + 1) * LightTiles::kRows);
    for (int32_t y = ty * LightTiles::kRows; y < rowEnd; ++y) {
      writeTiledRow(light, base, rowbytes, y, columns, background, backgroundRow.data(), transparent, opaque,
                    resolves);
    }
  }
};

template <typename Pixel>
TileRowSink rowWriterSink(PF_EffectWorld& world, int32_t columns, int32_t rows, bool transparent, bool resolves) {
  auto writer = std::make_shared<const TiledRowWriter<Pixel>>(world, columns, rows, transparent, resolves);
  return TileRowSink{[writer](const LightTiles& light, int32_t ty) { writer->writeTileRow(light, ty); }, resolves};
}

// Threads for writing rows x columns pixels, by tile rows.
int writerThreads(int32_t columns, int32_t rows) {
  const int32_t tileRows = (rows - 1) / LightTiles::kRows + 1;
  const size_t pixelsPerThread = 500000;
  return bandThreads(tileRows, static_cast<size_t>(columns) * static_cast<size_t>(rows), pixelsPerThread);
}

// Column or row bounds [start, end) of output cell i when full pixels map onto out cells.
struct Span {
  int32_t start, end;
};

Span boxSpan(float scale, int32_t i, int32_t full) {
  const int32_t lo = toInt32Saturating(floorf(scale * static_cast<float>(i)));
  const int32_t hi = toInt32Saturating(ceilf(scale * static_cast<float>(i + 1)));
  const int32_t start = std::max(0, lo);
  const int32_t end = std::min(std::max(start + 1, hi), full);
  return Span{start, end};
}

}  // namespace

void downsampleResolved(const std::vector<float>& resolved, int32_t fullWidth, int32_t fullHeight,
                        std::vector<float>& output, int32_t outputWidth, int32_t outputHeight) {
  const size_t outW = static_cast<size_t>(std::max(0, outputWidth));
  const size_t outH = static_cast<size_t>(std::max(0, outputHeight));
  output.assign(outW * outH * 3, 0.0f);
  if (outW == 0 || outH == 0 || fullWidth <= 0 || fullHeight <= 0) return;
  const size_t fullW = static_cast<size_t>(fullWidth);
  if (resolved.size() < fullW * static_cast<size_t>(fullHeight) * 3) return;

  const float scaleX = static_cast<float>(fullWidth) / static_cast<float>(outputWidth);
  const float scaleY = static_cast<float>(fullHeight) / static_cast<float>(outputHeight);
  std::vector<Span> columns(outW);
  for (int32_t c = 0; c < outputWidth; ++c) columns[static_cast<size_t>(c)] = boxSpan(scaleX, c, fullWidth);

  for (int32_t r = 0; r < outputHeight; ++r) {
    const Span rows = boxSpan(scaleY, r, fullHeight);
    float* out = output.data() + static_cast<size_t>(r) * outW * 3;
    for (size_t c = 0; c < outW; ++c, out += 3) {
      const Span cols = columns[c];
      if (rows.end <= rows.start || cols.end <= cols.start) continue;
      float sum[3] = {0.0f, 0.0f, 0.0f};
      for (int32_t y = rows.start; y < rows.end; ++y) {
        const float* v = resolved.data() + (static_cast<size_t>(y) * fullW + static_cast<size_t>(cols.start)) * 3;
        for (int32_t x = cols.start; x < cols.end; ++x, v += 3) {
          sum[0] += v[0];
          sum[1] += v[1];
          sum[2] += v[2];
        }
      }
      const float count = static_cast<float>(rows.end - rows.start) * static_cast<float>(cols.end - cols.start);
      out[0] = sum[0] / count;
      out[1] = sum[1] / count;
      out[2] = sum[2] / count;
    }
  }
}

void writeOutputPixels(const std::vector<float>& raster, PF_EffectWorld* world, int32_t outputWidth,
                       int32_t outputHeight, bool isFloat, bool isDeep, bool transparent) {
  if (world == nullptr || world->data == nullptr || world->rowbytes <= 0 || outputWidth <= 0 || outputHeight <= 0) {
    return;
  }
  const int32_t pixelBytes = isFloat ? 16 : (isDeep ? 8 : 4);
  const int32_t columns = std::min({outputWidth, world->width, world->rowbytes / pixelBytes});
  const int32_t rows = std::min(outputHeight, world->height);
  if (columns <= 0 || rows <= 0) return;
  if (isFloat) {
    writeRows<PF_PixelFloat>(raster, *world, outputWidth, columns, rows, transparent);
  } else if (isDeep) {
    writeRows<PF_Pixel16>(raster, *world, outputWidth, columns, rows, transparent);
  } else {
    writeRows<PF_Pixel>(raster, *world, outputWidth, columns, rows, transparent);
  }
}

TiledOutput tiledOutputWriter(PF_EffectWorld* world, int32_t width, int32_t height, bool isFloat, bool isDeep,
                              bool transparent, bool resolves) {
  if (world == nullptr || world->data == nullptr || world->rowbytes <= 0 || width <= 0 || height <= 0) return {};
  const int32_t pixelBytes = isFloat ? 16 : (isDeep ? 8 : 4);
  const int32_t columns = std::min({width, world->width, world->rowbytes / pixelBytes});
  const int32_t rows = std::min(height, world->height);
  if (columns <= 0 || rows <= 0) return {};
  TiledOutput out;
  out.threads = writerThreads(columns, rows);
  if (isFloat) {
    out.sink = rowWriterSink<PF_PixelFloat>(*world, columns, rows, transparent, resolves);
  } else if (isDeep) {
    out.sink = rowWriterSink<PF_Pixel16>(*world, columns, rows, transparent, resolves);
  } else {
    out.sink = rowWriterSink<PF_Pixel>(*world, columns, rows, transparent, resolves);
  }
  return out;
}

void writeTiledOutputPixels(const LightTiles& light, PF_EffectWorld* world, bool isFloat, bool isDeep,
                            bool transparent) {
  const TiledOutput output = tiledOutputWriter(world, light.width, light.height, isFloat, isDeep, transparent);
  if (!output.sink) return;
  // Rows of tiles split over threads as the light was: each output row is written by one thread.
  runOnThreads(std::min(output.threads, light.tilesY), [&](int k, int count) {
    for (int32_t ty = k; ty < light.tilesY; ty += count) output.sink(light, ty);
  });
}

void renderBeamCpu(const BeamRenderJob& job, PF_EffectWorld* world, bool isFloat, bool isDeep,
                   FrameWorkers* workers) {
  const int32_t segmentCount =
      static_cast<int32_t>(std::min<int64_t>(std::max(0, job.segmentCount), static_cast<int64_t>(job.segments.size())));
  const int32_t outW = std::max(0, job.outputWidth);
  const int32_t outH = std::max(0, job.outputHeight);
  const bool transparent = job.gpuParams.transparent != 0;
  const bool sizesPositive = job.fullWidth > 0 && job.fullHeight > 0 && outW > 0 && outH > 0;
  const PlannedStrokes strokes = planSplatStrokes(job.gpuParams, job.segments.data(), segmentCount, workers);
  if (sizesPositive && outW == job.fullWidth && outH == job.fullHeight &&
      static_cast<int64_t>(job.gpuParams.width) == outW && static_cast<int64_t>(job.gpuParams.height) == outH) {
    // Full size: each tile row is written by the thread that resolved it, while it is in cache.
    const TiledOutput output = tiledOutputWriter(world, outW, outH, isFloat, isDeep, transparent, true);
    if (output.sink) splatAndResolveStrokeTiles(job.gpuParams, strokes, 0, true, output.sink, output.threads, workers);
    return;
  }
  const LightTiles light = splatAndResolveStrokeTiles(job.gpuParams, strokes, 0, true, {}, 1, workers);
  std::vector<float> raster;
  if (sizesPositive && light.width > 0) {
    std::vector<float> resolved;
    expandLightTiles(light, resolved);
    downsampleResolved(resolved, job.fullWidth, job.fullHeight, raster, outW, outH);
  } else {
    raster.assign(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 3, 0.0f);
  }
  writeOutputPixels(raster, world, outW, outH, isFloat, isDeep, transparent);
}

}  // namespace phosmira
