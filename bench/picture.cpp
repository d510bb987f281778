// Per-frame cost of the picture signal: luminance sampling at each depth and the whole tracing
// chain at default settings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sources/contour_tracer.h"
#include "sources/edge_map.h"
#include "sources/picture_chain.h"
#include "sources/picture_sampling.h"
#include "sources/stroke_tracer.h"

namespace {

using namespace phosmira;

// A world of the given depth (8, 16 or 32 bits per channel) with rows padded by 64 bytes,
// filled with a deterministic colour pattern.
struct BenchWorld {
  // Owns the memory that world.data points into, so the world is valid only as long as this object
  // lives.
  std::vector<unsigned char> bytes;
  PF_EffectWorld world{};

  BenchWorld(int32_t w, int32_t h, int depth) {
    // Four channels of 1, 2 or 4 bytes. A depth other than 8 or 16 is treated as 32-bit float.
    const int32_t pixelBytes = depth == 8 ? 4 : depth == 16 ? 8 : 16;
    world.width = w;
    world.height = h;
    // The padding means rows must be stepped by rowbytes, not by width times pixel size: 1920
    // pixels at 8 bits take 7680 bytes, but the next row starts at 7744.
    world.rowbytes = w * pixelBytes + 64;
    // Only 16-bit worlds carry the deep flag. An 8-bit and a 32-bit world of the same size both
    // have flags of 0 and differ in rowbytes.
    world.world_flags = depth == 16 ? PF_WorldFlag_DEEP : 0;
    bytes.assign(static_cast<std::size_t>(world.rowbytes) * h, 0);
    world.data = bytes.data();
    // The fixed seed and the single draw per pixel give every depth the same picture, up to
    // rounding, so their timings can be compared.
    std::mt19937 rng(7);
    for (int32_t y = 0; y < h; ++y) {
      unsigned char* row = bytes.data() + static_cast<std::size_t>(world.rowbytes) * y;
      for (int32_t x = 0; x < w; ++x) {
        // Red and green are ramps that wrap at 256, blue is noise. At x = 100, y = 10 red is 310 %
        // 256 = 54, or about 0.212, and green is 150, or about 0.588.
        const float r = static_cast<float>((x * 3 + y) % 256) / 255.0f;
        const float g = static_cast<float>((x + y * 5) % 256) / 255.0f;
        const float b = static_cast<float>(rng() % 256) / 255.0f;
        unsigned char* p = row + static_cast<std::size_t>(x) * pixelBytes;
        if (depth == 8) {
          const PF_Pixel px{255, static_cast<A_u_char>(r * 255), static_cast<A_u_char>(g * 255),
                            static_cast<A_u_char>(b * 255)};
          std::memcpy(p, &px, sizeof px);
        } else if (depth == 16) {
          // Full scale at this depth is 32768, not 65535: a red of 54 / 255 is stored as 6939, the
          // fraction being cut off.
          const PF_Pixel16 px{32768, static_cast<A_u_short>(r * 32768),
                              static_cast<A_u_short>(g * 32768), static_cast<A_u_short>(b * 32768)};
          std::memcpy(p, &px, sizeof px);
        } else {
          const PF_PixelFloat px{1.0f, r, g, b};
          std::memcpy(p, &px, sizeof px);
        }
      }
    }
  }
};

void BM_SampleLuminance(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0));
  const auto h = static_cast<int32_t>(state.range(1));
  const BenchWorld bw(w, h, static_cast<int>(state.range(2)));
  for (auto _ : state) {
    LumaImage image = sampleLuminance(&bw.world, true, w, h);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  // The iteration count is 64-bit and comes first, so the whole product is computed in 64 bits.
  // One UHD iteration alone adds 8,294,400 pixels.
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_SampleLuminance)
    ->ArgNames({"w", "h", "depth"})
    ->ArgsProduct({{1920}, {1080}, {8, 16, 32}})
    ->ArgsProduct({{3840}, {2160}, {8, 16, 32}})
    ->Unit(benchmark::kMillisecond);

// The frame render's sampling: straight to the analysis raster of a frame of the picture's size.
void BM_SampleAnalysisLuminance(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0));
  const auto h = static_cast<int32_t>(state.range(1));
  const BenchWorld bw(w, h, static_cast<int>(state.range(2)));
  // Only the full size is set; the other settings keep the defaults of FrameSettings.
  FrameSettings settings;
  settings.fullWidth = w;
  settings.fullHeight = h;
  for (auto _ : state) {
    LumaImage image = sampleAnalysisLuminance(&bw.world, true, w, h, settings);
    benchmark::DoNotOptimize(image.analysis.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_SampleAnalysisLuminance)
    ->ArgNames({"w", "h", "depth"})
    ->ArgsProduct({{1920}, {1080}, {8, 16, 32}})
    ->ArgsProduct({{3840}, {2160}, {8, 16, 32}})
    ->Unit(benchmark::kMillisecond);

// Bright strokes about 3 px wide on black: circles, a spiral and straight lines.
LumaImage lineDrawing(int32_t w, int32_t h) {
  LumaImage image{std::vector<float>(static_cast<std::size_t>(w) * h, 0.0f), w, h, {}, {}};
  // Lights a 3 x 3 block around the truncated position: (10.7, 5.2) fills columns 9 to 11 and rows
  // 4 to 6. Pixels off the raster are skipped, so a shape may cross the border.
  auto plot = [&](float x, float y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
        if (px >= 0 && py >= 0 && px < w && py < h) image.pixels[static_cast<std::size_t>(py) * w + px] = 1.0f;
      }
    }
  };
  const float cx = w * 0.5f, cy = h * 0.5f;
  // The step must stay below a pixel or the strokes break into dots. On a 2160-line raster the
  // large circle has a radius of 864 px, so 0.0005 rad moves about 0.43 px.
  for (float t = 0; t < 6.2832f; t += 0.0005f) {
    plot(cx + 0.4f * h * std::cos(t), cy + 0.4f * h * std::sin(t));
    plot(cx * 0.5f + 0.15f * h * std::cos(t), cy * 0.6f + 0.15f * h * std::sin(2 * t));
  }
  // The radius grows to 180 px whatever the raster size, over nearly five turns about 38 px apart.
  for (float t = 0; t < 30.0f; t += 0.0004f) {
    plot(cx * 1.5f + 6.0f * t * std::cos(t), cy * 1.2f + 6.0f * t * std::sin(t));
  }
  for (float s = 0; s < 1.0f; s += 0.0002f) {
    plot(w * 0.05f + s * w * 0.9f, h * 0.1f + s * h * 0.05f);
    plot(w * 0.1f + s * w * 0.2f, h * 0.9f - s * h * 0.6f);
  }
  return image;
}

// Smooth gradients, soft and hard shapes, texture and grain: many edges of every strength.
LumaImage photoLike(int32_t w, int32_t h) {
  LumaImage image{std::vector<float>(static_cast<std::size_t>(w) * h, 0.0f), w, h, {}, {}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  struct Disc {
    float x, y, r, v;
  };
  std::vector<Disc> discs;
  for (int i = 0; i < 24; ++i) {
    // A braced list is evaluated left to right, so the four draws always go to x, y, r and v in
    // that order. Radii run from 20 px to 20 px plus a fifth of the height; v lies between -0.5
    // and 0.5, so discs darken as well as brighten.
    discs.push_back({unit(rng) * w, unit(rng) * h, 20.0f + unit(rng) * 0.2f * h, unit(rng) - 0.5f});
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
      float v = 0.3f + 0.3f * fy + 0.1f * std::sin(fx * 17.0f + fy * 5.0f) * std::cos(fy * 11.0f);
      for (const Disc& d : discs) {
        const float dist = std::hypot(x - d.x, y - d.y);
        // The factor stays between 0.2 and 1 and does not fade to zero at the rim, so the disc
        // ends in a step there. Overlapping discs add up.
        if (dist < d.r) v += d.v * (0.6f + 0.4f * std::cos(dist * 0.05f));
      }
      // Grain of at most 0.02 either way.
      v += 0.04f * (unit(rng) - 0.5f);
      image.pixels[static_cast<std::size_t>(y) * w + x] = std::clamp(v, 0.0f, 1.0f);
    }
  }
  return image;
}

FrameSettings defaultSettings(int32_t w, int32_t h) {
  FrameSettings s;
  s.pictureThreshold = 0.15f;
  s.pictureGain = 1.0f;
  s.analysisMaxSize = 800;
  s.fullWidth = w;
  s.fullHeight = h;
  return s;
}

// Times the whole chain on a picture the caller has already drawn, so drawing it is not measured.
void tracePictureBench(benchmark::State& state, const LumaImage& luma) {
  const FrameSettings settings = defaultSettings(luma.width, luma.height);
  std::size_t points = 0;
  for (auto _ : state) {
    AssembledSignal assembled;
    PolylineSet paths = tracePicture(luma, settings, luma.width, luma.height, assembled);
    // Reset on each pass, so the counter reports the points of one trace and not the sum over all
    // iterations.
    points = 0;
    for (const Polyline& line : paths) points += line.size();
    benchmark::DoNotOptimize(paths.data());
  }
  state.counters["points"] = static_cast<double>(points);
}

void BM_TracePicture_LineDrawing(benchmark::State& state) {
  const LumaImage luma = lineDrawing(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  tracePictureBench(state, luma);
}
BENCHMARK(BM_TracePicture_LineDrawing)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_TracePicture_PhotoLike(benchmark::State& state) {
  const LumaImage luma = photoLike(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  tracePictureBench(state, luma);
}
BENCHMARK(BM_TracePicture_PhotoLike)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The stages of the photo-like chain on their own, at the default 480 x 270 analysis size.
void BM_Stage_Downsample(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0));
  const auto h = static_cast<int32_t>(state.range(1));
  const LumaImage luma = photoLike(w, h);
  for (auto _ : state) {
    std::vector<float> out = downsampleLuma(luma.pixels, w, h, 480, 270);
    benchmark::DoNotOptimize(out.data());
  }
}
// The first two sizes shrink by whole factors, 4 and 8. The third shrinks by 2000 / 480, about
// 4.17, so its source pixels do not line up with the output pixels.
BENCHMARK(BM_Stage_Downsample)->Args({1920, 1080})->Args({3840, 2160})->Args({2000, 1125})->Unit(benchmark::kMicrosecond);

void BM_Stage_EdgeMap(benchmark::State& state) {
  const LumaImage luma = photoLike(1920, 1080);
  const std::vector<float> small = downsampleLuma(luma.pixels, 1920, 1080, 480, 270);
  std::vector<uint8_t> mask;
  std::vector<float> strength;
  for (auto _ : state) {
    computeEdgeMap(small, mask, strength, 480, 270, 0.15f);
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_Stage_EdgeMap)->Unit(benchmark::kMicrosecond);

void BM_Stage_Contours(benchmark::State& state) {
  const LumaImage luma = photoLike(1920, 1080);
  const std::vector<float> small = downsampleLuma(luma.pixels, 1920, 1080, 480, 270);
  std::vector<uint8_t> mask;
  std::vector<float> strength;
  // The edge map is made once, ahead of the loop, which leaves only the contour tracing to be
  // timed.
  computeEdgeMap(small, mask, strength, 480, 270, 0.15f);
  for (auto _ : state) {
    PolylineSet paths = traceContours(mask, strength, 480, 270);
    benchmark::DoNotOptimize(paths.data());
  }
}
BENCHMARK(BM_Stage_Contours)->Unit(benchmark::kMicrosecond);

// Strokes are traced straight from the reduced luminance, with no edge map in between, hence the
// line drawing as input.
void BM_Stage_Strokes(benchmark::State& state) {
  const LumaImage luma = lineDrawing(1920, 1080);
  const std::vector<float> small = downsampleLuma(luma.pixels, 1920, 1080, 480, 270);
  for (auto _ : state) {
    PolylineSet paths = traceStrokes(small, 480, 270, 0.15f);
    benchmark::DoNotOptimize(paths.data());
  }
}
BENCHMARK(BM_Stage_Strokes)->Unit(benchmark::kMicrosecond);

}  // namespace
