#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "beam/beam_model.h"
#include "beam/cpu_render.h"
#include "beam/phosphor_resolve.h"
#include "tests/beam/beam_fixtures.h"

namespace phosmira {
namespace {

using testing::Depth;
using testing::GuardedWorld;
using testing::Rgba;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kOneLight = 1.0f - std::exp(-1.0f);  // resolved value of v = 1

KtrGPUParams rasterParams(uint32_t width, uint32_t height) {
  KtrGPUParams p{};
  p.width = width;
  p.height = height;
  return p;
}

KtrAccumPoint splat(float x, float y, float diameter, float weight, float red = 255, float green = 255,
                    float blue = 255) {
  return KtrAccumPoint{x, y, diameter, weight, blue, green, red, 0.0f};
}

// Accumulation and resolve step by step: separate raster, every splat, every pixel of its box.
int literalBound(double v) { return (v >= INT_MIN && v < 2147483648.0) ? static_cast<int>(v) : INT_MIN; }

std::vector<float> literalSplatAndResolve(int width, int height, const std::vector<KtrAccumPoint>& splats) {
  std::vector<float> accum(static_cast<size_t>(width) * height * 3, 0.0f);
  for (const KtrAccumPoint& s : splats) {
    if (s.weight <= 0.0f || s.diameter <= 0.0f) continue;
    const float reach = std::max(0.0f, s.diameter * 0.5f) + 0.5f;
    const int xa = std::max(0, literalBound(std::floor(s.x - reach)));
    const int xb = std::min(literalBound(std::ceil(s.x + reach)), width - 1);
    const int ya = std::max(0, literalBound(std::floor(s.y - reach)));
    const int yb = std::min(literalBound(std::ceil(s.y + reach)), height - 1);
    if (xb < xa || yb < ya) continue;
    const float r = std::clamp(s.red / 255.0f, 0.0f, 1.0f);
    const float g = std::clamp(s.green / 255.0f, 0.0f, 1.0f);
    const float b = std::clamp(s.blue / 255.0f, 0.0f, 1.0f);
    for (int py = ya; py <= yb; ++py) {
      for (int px = xa; px <= xb; ++px) {
        const float dx = (px + 0.5f) - s.x;
        const float dy = (py + 0.5f) - s.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float a = std::clamp(std::clamp(reach - d, 0.0f, 1.0f) * s.weight, 0.0f, 1.0f);
        if (a > 0.0f) {
          float* p = &accum[(static_cast<size_t>(py) * width + px) * 3];
          p[0] += a * r;
          p[1] += a * g;
          p[2] += a * b;
        }
      }
    }
  }
  for (float& v : accum) v = std::clamp(1.0f - std::exp(-v), 0.0f, 1.0f);
  return accum;
}

float at(const std::vector<float>& raster, int width, int x, int y, int channel) {
  return raster[(static_cast<size_t>(y) * width + x) * 3 + channel];
}

TEST(SplatAndResolve, SingleSplatCoversOnlyItsPixel) {
  std::vector<float> resolved;
  splatAndResolve(rasterParams(5, 5), {splat(2.5f, 2.5f, 1.0f, 1.0f)}, resolved);
  ASSERT_EQ(resolved.size(), 75u);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const float expected = (x == 2 && y == 2) ? kOneLight : 0.0f;
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(at(resolved, 5, x, y, c), expected) << x << "," << y;
    }
  }
}

TEST(SplatAndResolve, CoverageIsAOnePixelRampTimesWeight) {
  // Splat centred on pixel 10 of a 21 x 1 raster; colour red 255, green 0, blue 127.5.
  struct Case {
    float diameter, weight;
    int distance;
    float light;
  } cases[] = {
      {4.0f, 1.0f, 0, 1.0f},   {4.0f, 1.0f, 1, 1.0f}, {4.0f, 1.0f, 2, 0.5f}, {4.0f, 1.0f, 3, 0.0f},
      {4.0f, 0.5f, 1, 0.5f},   {4.0f, 0.5f, 2, 0.25f}, {2.6f, 1.0f, 1, 0.8f}, {2.6f, 1.0f, 2, 0.0f},
      {0.5f, 1.0f, 0, 0.75f},  // a splat smaller than a pixel never covers it fully
  };
  for (const Case& c : cases) {
    std::vector<float> resolved;
    splatAndResolve(rasterParams(21, 1), {splat(10.5f, 0.5f, c.diameter, c.weight, 255, 0, 127.5f)}, resolved);
    for (int side : {-1, 1}) {
      const int x = 10 + side * c.distance;
      EXPECT_NEAR(at(resolved, 21, x, 0, 0), 1.0f - std::exp(-c.light), 1e-6f) << c.diameter << " d" << c.distance;
      EXPECT_EQ(at(resolved, 21, x, 0, 1), 0.0f);
      EXPECT_NEAR(at(resolved, 21, x, 0, 2), 1.0f - std::exp(-0.5f * c.light), 1e-6f);
    }
  }
}

TEST(SplatAndResolve, LightAddsBeforeTheResolveSaturatesIt) {
  std::vector<float> resolved;
  splatAndResolve(rasterParams(3, 3), {splat(1.5f, 1.5f, 1.0f, 0.5f), splat(1.5f, 1.5f, 1.0f, 0.5f)}, resolved);
  EXPECT_FLOAT_EQ(at(resolved, 3, 1, 1, 1), kOneLight);
  splatAndResolve(rasterParams(3, 3), std::vector<KtrAccumPoint>(40, splat(1.5f, 1.5f, 1.0f, 1.0f)), resolved);
  EXPECT_EQ(at(resolved, 3, 1, 1, 1), 1.0f);
  EXPECT_EQ(at(resolved, 3, 0, 0, 1), 0.0f);
}

TEST(SplatAndResolve, SplatsOffTheRasterOrDegenerateAddNothing) {
  const std::vector<KtrAccumPoint> splats = {
      splat(-10.0f, -10.0f, 4.0f, 1.0f), splat(20.0f, 4.0f, 4.0f, 1.0f), splat(4.0f, 13.0f, 4.0f, 1.0f),
      splat(kNaN, 4.0f, 4.0f, 1.0f),     splat(4.0f, kInf, 4.0f, 1.0f),  splat(-kInf, 4.0f, 4.0f, 1.0f),
      splat(3e9f, 4.0f, 4.0f, 1.0f),     splat(4.0f, 4.0f, 0.0f, 1.0f),  splat(4.0f, 4.0f, 4.0f, 0.0f),
      splat(4.0f, 4.0f, 4.0f, -1.0f),    splat(4.0f, 4.0f, kNaN, 1.0f),  splat(4.0f, 4.0f, 4.0f, kNaN),
      splat(4.0f, 4.0f, 1e30f, 1.0f),  // box bounds beyond the integer range: skipped
  };
  std::vector<float> resolved(7, 3.0f);
  splatAndResolve(rasterParams(8, 8), splats, resolved);
  ASSERT_EQ(resolved.size(), 192u);
  EXPECT_TRUE(std::all_of(resolved.begin(), resolved.end(), [](float v) { return v == 0.0f; }));

  splatAndResolve(rasterParams(0, 8), splats, resolved);
  EXPECT_TRUE(resolved.empty());
  splatAndResolve(rasterParams(0x80000000u, 8), splats, resolved);
  EXPECT_TRUE(resolved.empty());
}

TEST(SplatAndResolve, MatchesTheLiteralAccumulationExactly) {
  // Overlapping splats over every edge, runs of splats sharing a centre (as the layers of one
  // trace position do, some runs longer than any layer set) with degenerate members among them.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-6.0f, 70.0f), size(0.0f, 9.0f), unit(0.0f, 1.0f), colour(-20.0f, 300.0f);
  std::uniform_int_distribution<int> runLength(1, 20), oddity(0, 30);
  std::vector<KtrAccumPoint> splats;
  while (splats.size() < 4000) {
    const float x = pos(rng), y = pos(rng) * 0.6f;
    const int n = runLength(rng);
    for (int i = 0; i < n; ++i) {
      KtrAccumPoint s = splat(x, y, size(rng), unit(rng) * 1.2f - 0.1f, colour(rng), colour(rng), colour(rng));
      switch (oddity(rng)) {
        case 0: s.weight = kNaN; break;
        case 1: s.diameter = 1e30f; break;
        case 2: s.weight = 0.0f; break;
        case 3: s.diameter = 40.0f; break;
        default: break;
      }
      splats.push_back(s);
    }
  }
  splats.push_back(splat(kNaN, 3.0f, 2.0f, 1.0f));
  // Faint splats reaching millions of pixels, one centred far off the raster.
  splats.push_back(splat(20.0f, 10.0f, 9e6f, 0.001f));
  splats.push_back(splat(3e6f, 10.0f, 6.1e6f, 0.002f, 0, 255, 90));
  // Rasters wide and narrow (fewer columns than a splat spans).
  for (auto [width, height] : {std::pair{64, 37}, {3, 2}, {5, 9}, {150, 40}}) {
    std::vector<KtrAccumPoint> scaled = splats;
    for (KtrAccumPoint& s : scaled) {
      s.x *= width / 64.0f;
      s.y *= height / 37.0f;
    }
    const std::vector<float> reference = literalSplatAndResolve(width, height, scaled);
    // The output vector may come in empty, shorter or longer, and full of old values; the tile
    // rows split over any number of threads.
    // With and without the eight-lane path.
    for (size_t initial : {size_t{0}, size_t{20}, size_t{100000}}) {
      for (int threads : {0, 1, 2, 3}) {
        for (bool wide : {true, false}) {
          std::vector<float> resolved(initial, 9.0f);
          splatAndResolve(rasterParams(width, height), scaled, resolved, threads, wide);
          ASSERT_EQ(resolved.size(), reference.size());
          EXPECT_EQ(resolved, reference) << width << " x " << height << ", initial size " << initial << ", threads "
                                         << threads << (wide ? ", wide" : ", four lanes");
        }
      }
    }
  }
}

TEST(ResolveValues, GivesTheBitsOfResolvePhosphor) {
  // Every 4099th float from +0 to infinity (every binade: values whose exponential is subnormal,
  // values where 1 - expf rounds to 1), the limits around 20 where the vector path stops, and
  // groups holding NaN, negative values or zeros of either sign beside lit ones.
  std::vector<float> values;
  for (uint32_t bits = 0; bits < 0x7f800000u; bits += 4099) values.push_back(std::bit_cast<float>(bits));
  for (float v : {20.0f, std::nextafter(20.0f, 0.0f), std::nextafter(20.0f, kInf), 17.3f, 0.5f, kInf, kNaN, 0.25f,
                  -0.0f, 3.0f, 0.0f, 1e-45f, -1.0f, 2.0f}) {
    values.push_back(v);
  }
  values.resize((values.size() + 7) / 8 * 8, 0.0f);
  std::vector<float> reference = values;
  for (float& v : reference) {
    if (v != 0.0f) v = resolvePhosphor(v);
  }
  for (bool fast : {true, false}) {
    std::vector<float> resolved = values;
    resolveValues(resolved.data(), resolved.size(), fast);
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(resolved[i]), std::bit_cast<uint32_t>(reference[i]))
          << "v = " << values[i] << (fast ? ", fast" : ", value by value");
    }
  }
}

StrokeSplats strokeOf(float x0, float y0, float x1, float y1, float n, std::vector<float> diameters, size_t count) {
  StrokeSplats s{};
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  s.n = n;
  s.layerCount = static_cast<int32_t>(diameters.size());
  for (size_t j = 0; j < diameters.size(); ++j) {
    s.diameter[j] = diameters[j];
    s.weight[j] = 0.15f + 0.2f * static_cast<float>(j);
    s.colour[j][0] = 40.0f * static_cast<float>(j);
    s.colour[j][1] = 255.0f;
    s.colour[j][2] = 300.0f - 90.0f * static_cast<float>(j);
  }
  s.count = count;
  return s;
}

TEST(SplatAndResolveStrokeTiles, MatchesTheLiteralAccumulationOfTheListItStandsFor) {
  // A planned trace running off two edges, then strokes that the planner makes only in odd cases:
  // a last position cut short by the cap, positions whose wider layers leave the integer range,
  // a stroke that stands still (every position at one centre), one wholly off the raster, one
  // whose only layer adds nothing, one along the top and left edges whose reach ends between -1
  // and 0 (the bounds' floor is not their truncation there).
  FrameSettings settings = testing::defaultBeamSettings(96, 64);
  settings.beamPointDensity = 1.3f;
  const std::vector<ContourSegment> loop = testing::circleStrokes(80.0f, 40.0f, 30.0f, 90);
  const KtrGPUParams planned = buildBeamRenderJob(&settings, loop, static_cast<int32_t>(loop.size()), 96, 64, 96, 64,
                                                  0, 0, 0, 1.0f)
                                   .gpuParams;
  std::vector<StrokeSplats> strokes = planSplats(planned, loop.data(), static_cast<int32_t>(loop.size()));
  ASSERT_GT(strokes.size(), 100u);
  strokes.push_back(strokeOf(3.0f, 5.0f, 40.0f, 20.0f, 12.0f, {4.0f, 2.0f, 7.0f}, 3 * 11 + 2));
  strokes.push_back(strokeOf(5.0f, 10.0f, 60.0f, 12.0f, 4.0f, {1.0f, 5e9f, 2.0f}, 12));
  strokes.push_back(strokeOf(20.0f, 30.0f, 20.0f, 30.0f, 5.0f, {3.0f, 1.0f}, 10));
  strokes.push_back(strokeOf(500.0f, -300.0f, 700.0f, -100.0f, 6.0f, {5.0f}, 6));
  StrokeSplats faint = strokeOf(10.0f, 10.0f, 30.0f, 50.0f, 5.0f, {2.0f, 3.0f}, 10);
  faint.weight[0] = 0.0f;
  strokes.push_back(faint);
  strokes.push_back(strokeOf(90.0f, 60.0f, 50.0f, 2.0f, 20.0f, {2.5f, 6.0f, 1.0f, 9.0f, 0.5f}, 100));
  strokes.push_back(strokeOf(-1.3f, 0.7f, 60.2f, 1.6f, 24.0f, {1.0f, 2.5f}, 2 * 24));
  strokes.push_back(strokeOf(0.6f, 50.0f, 1.4f, 2.0f, 21.0f, {2.5f, 1.0f}, 2 * 21));

  std::vector<KtrAccumPoint> splats;
  for (const StrokeSplats& s : strokes) appendStrokeSplats(splats, s);
  for (auto [width, height] : {std::pair{96, 64}, {7, 5}, {150, 40}}) {
    const std::vector<float> reference = literalSplatAndResolve(width, height, splats);
    for (int threads : {0, 1, 2, 3}) {
      for (bool wide : {true, false}) {
        std::vector<float> resolved;
        expandLightTiles(splatAndResolveStrokeTiles(rasterParams(width, height), strokes, threads, wide), resolved);
        EXPECT_EQ(resolved, reference) << width << " x " << height << ", threads " << threads
                                       << (wide ? ", wide" : ", four lanes");
      }
    }
  }

  // The planned strokes where they were planned, in a record moved since, light the raster as the
  // list of their copies does.
  PlannedStrokes where = planSplatStrokes(planned, loop.data(), static_cast<int32_t>(loop.size()));
  const PlannedStrokes moved = std::move(where);
  const std::vector<StrokeSplats> copies = planSplats(planned, loop.data(), static_cast<int32_t>(loop.size()));
  ASSERT_EQ(moved.strokes.size(), copies.size());
  for (int threads : {1, 3}) {
    std::vector<float> fromPlaces, fromCopies;
    expandLightTiles(splatAndResolveStrokeTiles(rasterParams(96, 64), moved, threads), fromPlaces);
    expandLightTiles(splatAndResolveStrokeTiles(rasterParams(96, 64), copies, threads), fromCopies);
    EXPECT_EQ(fromPlaces, fromCopies) << "threads " << threads;
  }
}

TEST(WriteTiledOutputPixels, WritesWhatTheExpandedRasterWrites) {
  // Light in a few tiles of a raster whose last tile column and row are partial; every other
  // tile stays unlit and unallocated.
  const int width = 150, height = 40;
  std::vector<KtrAccumPoint> splats = {splat(10.0f, 5.0f, 6.0f, 1.0f), splat(63.5f, 20.0f, 3.0f, 0.7f, 255, 40, 0),
                                       splat(149.0f, 39.0f, 4.0f, 0.2f), splat(100.0f, 33.0f, 1.0f, 0.001f)};
  const LightTiles light = splatAndResolveTiles(rasterParams(width, height), splats);
  ASSERT_EQ(light.tilesX, (width - 1) / LightTiles::kColumns + 1);
  ASSERT_EQ(light.tilesY, (height - 1) / LightTiles::kRows + 1);
  ASSERT_GE(light.tilesX, 3);
  EXPECT_EQ(light.tile(2, 0), nullptr);
  std::vector<float> raster;
  expandLightTiles(light, raster);
  for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
    for (bool transparent : {false, true}) {
      // Worlds of the raster's size, clipped smaller, and larger (pixels beyond stay untouched).
      for (auto [w, h] : {std::pair{width, height}, {100, 17}, {160, 44}}) {
        GuardedWorld tiled(depth, w, h), dense(depth, w, h);
        writeTiledOutputPixels(light, &tiled.world, tiled.isFloat(), tiled.isDeep(), transparent);
        writeOutputPixels(raster, &dense.world, width, height, dense.isFloat(), dense.isDeep(), transparent);
        EXPECT_TRUE(tiled.outsideUntouched());
        const size_t bytes = static_cast<size_t>(h) * static_cast<size_t>(tiled.world.rowbytes);
        size_t differing = 0;
        for (size_t i = 0; i < bytes; ++i) differing += tiled.dataByte(i) != dense.dataByte(i);
        EXPECT_EQ(differing, 0u) << w << " x " << h << " transparent " << transparent;
      }
    }
  }
  // No tiles (a zero-sized raster) write nothing.
  GuardedWorld untouched(Depth::k8, 4, 4);
  writeTiledOutputPixels(splatAndResolveTiles(rasterParams(0, 4), splats), &untouched.world, false, false, false);
  EXPECT_FALSE(untouched.written(0, 0));
}

TEST(TiledOutputWriter, WritingEachTileRowAsItResolvesWritesWhatTheTilesWrite) {
  // A planned loop crossing tile rows and columns of a raster with partial last tiles; the rows
  // written by the threads that resolve them, on any number of threads, every tile row once.
  const int width = 150, height = 40;
  FrameSettings settings = testing::defaultBeamSettings(width, height);
  const std::vector<ContourSegment> loop = testing::circleStrokes(90.0f, 22.0f, 17.0f, 60);
  const KtrGPUParams params = buildBeamRenderJob(&settings, loop, static_cast<int32_t>(loop.size()), width, height,
                                                 width, height, 0, 0, 0, 1.0f)
                                  .gpuParams;
  const std::vector<StrokeSplats> strokes = planSplats(params, loop.data(), static_cast<int32_t>(loop.size()));
  const LightTiles light = splatAndResolveStrokeTiles(params, strokes);
  ASSERT_EQ(light.tilesY, 3);
  for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
    for (bool transparent : {false, true}) {
      GuardedWorld reference(depth, width, height);
      writeTiledOutputPixels(light, &reference.world, reference.isFloat(), reference.isDeep(), transparent);
      // Writers that take resolved light and writers that resolve the light as they read it.
      for (bool resolves : {false, true}) {
        for (int threads : {1, 2, 3}) {
          for (int sinkThreads : {1, 3}) {
            GuardedWorld world(depth, width, height);
            const TiledOutput output = tiledOutputWriter(&world.world, width, height, world.isFloat(), world.isDeep(),
                                                         transparent, resolves);
            ASSERT_TRUE(output.sink);
            ASSERT_EQ(output.sink.resolves, resolves);
            std::vector<std::atomic<int>> calls(static_cast<size_t>(light.tilesY));
            const TileRowSink counted{[&](const LightTiles& tiles, int32_t ty) {
                                        ++calls[static_cast<size_t>(ty)];
                                        output.sink(tiles, ty);
                                      },
                                      output.sink.resolves};
            splatAndResolveStrokeTiles(params, strokes, threads, true, counted, sinkThreads);
            for (const std::atomic<int>& c : calls) EXPECT_EQ(c.load(), 1);
            EXPECT_TRUE(world.outsideUntouched());
            const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(world.world.rowbytes);
            size_t differing = 0;
            for (size_t i = 0; i < bytes; ++i) differing += world.dataByte(i) != reference.dataByte(i);
            EXPECT_EQ(differing, 0u) << "threads " << threads << ", sink threads " << sinkThreads << ", transparent "
                                     << transparent << ", resolves " << resolves;
          }
        }
      }
    }
  }
  // Nothing to write into: no sink.
  EXPECT_FALSE(tiledOutputWriter(nullptr, width, height, false, false, false).sink);
}

TEST(TiledOutputWriter, ResolvingAsItReadsWritesWhatTheResolvedTilesWrite) {
  // Hand-made light in three tiles of a raster whose last tile column is partial (blocks of fewer
  // pixels than a test block), with values at the resolve's edges: tiny ones that resolve to 0,
  // ones above 20 that resolve to 1, NaN, negative and infinite light.
  const int width = 100, height = 20;
  const float specials[] = {1e-30f,  std::numeric_limits<float>::denorm_min(), 20.0f, 20.5f, 1e9f,
                            0.5f,    std::numeric_limits<float>::quiet_NaN(),  -0.25f, -0.0f,
                            std::numeric_limits<float>::infinity()};
  // Unlit stretches, lit ones and a special value now and then, the same on every call.
  const int32_t tilesX = (width - 1) / LightTiles::kColumns + 1, tilesY = (height - 1) / LightTiles::kRows + 1;
  ASSERT_NE(width % LightTiles::kColumns, 0);
  // A whole tile, the partial last one of the first tile row and the first of the second.
  const size_t lit[] = {1, static_cast<size_t>(tilesX - 1), static_cast<size_t>(tilesX)};
  auto accumulated = [&]() {
    LightTiles raw;
    raw.width = width;
    raw.height = height;
    raw.tilesX = tilesX;
    raw.tilesY = tilesY;
    raw.tiles.resize(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> light(0.0f, 3.0f);
    for (size_t t : lit) {
      raw.tiles[t] = std::make_unique<float[]>(LightTiles::kFloats);
      for (size_t i = 0; i < LightTiles::kFloats; ++i) {
        const size_t pixelRow = i / (LightTiles::kColumns * 3);
        const bool lit = (i / 40 + pixelRow) % 3 != 0;
        raw.tiles[t][i] = !lit ? 0.0f : (i % 7 == 0 ? specials[(i / 7) % std::size(specials)] : light(random));
      }
    }
    return raw;
  };
  // Value by value: resolvePhosphor of every value but +0 and -0.
  LightTiles resolved = accumulated();
  for (size_t t : lit) resolveValues(resolved.tiles[t].get(), LightTiles::kFloats, false);
  for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
    for (bool transparent : {false, true}) {
      GuardedWorld reference(depth, width, height), world(depth, width, height);
      writeTiledOutputPixels(resolved, &reference.world, reference.isFloat(), reference.isDeep(), transparent);
      const TiledOutput output =
          tiledOutputWriter(&world.world, width, height, world.isFloat(), world.isDeep(), transparent, true);
      ASSERT_TRUE(output.sink.resolves);
      const LightTiles raw = accumulated();
      for (int32_t ty = 0; ty < raw.tilesY; ++ty) output.sink(raw, ty);
      EXPECT_TRUE(world.outsideUntouched());
      const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(world.world.rowbytes);
      size_t differing = 0;
      for (size_t i = 0; i < bytes; ++i) differing += world.dataByte(i) != reference.dataByte(i);
      EXPECT_EQ(differing, 0u) << "depth " << static_cast<int>(depth) << ", transparent " << transparent;
    }
  }
}

TEST(DownsampleResolved, AveragesTheBoxOfEachOutputPixel) {
  // Channel 0 holds the pixel index, channel 1 twice that, channel 2 zero.
  auto ramp = [](int width, int height) {
    std::vector<float> r(static_cast<size_t>(width) * height * 3, 0.0f);
    for (int i = 0; i < width * height; ++i) {
      r[i * 3] = static_cast<float>(i);
      r[i * 3 + 1] = 2.0f * i;
    }
    return r;
  };
  struct Case {
    const char* name;
    int fullW, fullH, outW, outH;
    std::vector<float> expected;  // channel 0 of every output pixel
  } cases[] = {
      {"same size", 3, 2, 3, 2, {0, 1, 2, 3, 4, 5}},
      {"half size", 4, 2, 2, 1, {2.5f, 4.5f}},                // (0+1+4+5)/4, (2+3+6+7)/4
      {"two thirds", 3, 3, 2, 2, {2.0f, 3.0f, 5.0f, 6.0f}},   // boxes [0,2) and [1,3) overlap
      {"double size", 2, 2, 4, 4, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}},
      {"one row", 4, 2, 1, 1, {3.5f}},
  };
  for (const Case& c : cases) {
    std::vector<float> out;
    downsampleResolved(ramp(c.fullW, c.fullH), c.fullW, c.fullH, out, c.outW, c.outH);
    ASSERT_EQ(out.size(), c.expected.size() * 3) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_FLOAT_EQ(out[i * 3], c.expected[i]) << c.name << " pixel " << i;
      EXPECT_FLOAT_EQ(out[i * 3 + 1], 2.0f * c.expected[i]) << c.name << " pixel " << i;
      EXPECT_EQ(out[i * 3 + 2], 0.0f);
    }
  }

  // A raster smaller than its stated size, or zero sizes, give zeros and never read past it.
  std::vector<float> out = {5.0f};
  downsampleResolved(std::vector<float>(10, 1.0f), 4, 4, out, 2, 2);
  EXPECT_EQ(out, std::vector<float>(12, 0.0f));
  downsampleResolved(ramp(4, 4), 0, 4, out, 2, 2);
  EXPECT_EQ(out, std::vector<float>(12, 0.0f));
  downsampleResolved(ramp(4, 4), 4, 4, out, -2, 2);
  EXPECT_TRUE(out.empty());
}

TEST(WriteOutputPixels, ConvertsEveryDepthOpaqueAndTransparent) {
  struct Case {
    const char* name;
    float r, g, b;
    bool transparent;
    std::vector<int> eight, sixteen;  // alpha, red, green, blue
    Rgba full;
  } cases[] = {
      {"truncates", 0.999f, 0.5f, 0.0f, false, {255, 254, 127, 0}, {32768, 32735, 16384, 0}, {1, 0.999f, 0.5f, 0}},
      {"unlit opaque", 0.0f, 0.0f, 0.0f, false, {255, 0, 0, 0}, {32768, 0, 0, 0}, {1, 0, 0, 0}},
      {"clamped", 2.0f, -1.0f, kNaN, false, {255, 255, 0, 0}, {32768, 32768, 0, 0}, {1, 1, 0, 0}},
      {"straight colour", 0.5f, 0.25f, 0.0f, true, {127, 255, 127, 0}, {16384, 32768, 16384, 0}, {0.5f, 1, 0.5f, 0}},
      {"green brightest", 0.1f, 0.8f, 0.4f, true, {204, 31, 255, 127}, {26214, 4096, 32768, 16384},
       {0.8f, 0.125f, 1, 0.5f}},
      {"faint straight colour", 0.007f, 0.0035f, 0.0f, true, {1, 255, 127, 0}, {229, 32768, 16384, 0},
       {0.007f, 1, 0.5f, 0}},  // 0.007 * (1 / 0.007) would be 0.99999994, truncated to 254
      {"unlit transparent", 0.0f, 0.0f, 0.0f, true, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"below alpha floor", 1e-7f, 0.0f, 0.0f, true, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<float> raster = {c.r, c.g, c.b};
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
      GuardedWorld out(depth, 1, 1);
      writeOutputPixels(raster, &out.world, 1, 1, out.isFloat(), out.isDeep(), c.transparent);
      ASSERT_TRUE(out.outsideUntouched()) << c.name;
      if (depth == Depth::k8) {
        EXPECT_EQ(out.raw(0, 0), c.eight) << c.name;
      }
      if (depth == Depth::k16) {
        EXPECT_EQ(out.raw(0, 0), c.sixteen) << c.name;
      }
      if (depth == Depth::k32) {
        const Rgba p = out.pixel(0, 0);
        EXPECT_FLOAT_EQ(p.a, c.full.a) << c.name;
        EXPECT_FLOAT_EQ(p.r, c.full.r) << c.name;
        EXPECT_FLOAT_EQ(p.g, c.full.g) << c.name;
        EXPECT_FLOAT_EQ(p.b, c.full.b) << c.name;
      }
    }
  }
  // isFloat wins over isDeep.
  GuardedWorld both(Depth::k32, 1, 1);
  writeOutputPixels({0.25f, 0.5f, 0.75f}, &both.world, 1, 1, true, true, false);
  EXPECT_FLOAT_EQ(both.pixel(0, 0).b, 0.75f);
}

TEST(WriteOutputPixels, StaysInsideRowsAndTheWorld) {
  std::vector<float> raster(7 * 5 * 3);
  for (size_t i = 0; i < raster.size(); ++i) raster[i] = (i % 7) / 7.0f;
  for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
    for (bool transparent : {false, true}) {
      GuardedWorld exact(depth, 7, 5, 20);
      writeOutputPixels(raster, &exact.world, 7, 5, exact.isFloat(), exact.isDeep(), transparent);
      EXPECT_TRUE(exact.allWritten());
      EXPECT_TRUE(exact.outsideUntouched());

      // A world smaller than the output size is clipped to its own size.
      GuardedWorld small(depth, 4, 3, 4);
      writeOutputPixels(raster, &small.world, 7, 5, small.isFloat(), small.isDeep(), transparent);
      EXPECT_TRUE(small.allWritten());
      EXPECT_TRUE(small.outsideUntouched());

      // A world larger than the output keeps its other pixels.
      GuardedWorld large(depth, 9, 6, 8);
      writeOutputPixels(raster, &large.world, 7, 5, large.isFloat(), large.isDeep(), transparent);
      EXPECT_TRUE(large.written(6, 4));
      EXPECT_FALSE(large.written(7, 0));
      EXPECT_FALSE(large.written(0, 5));
      EXPECT_TRUE(large.outsideUntouched());

      // A raster shorter than the output: the missing pixels are unlit.
      GuardedWorld shortRaster(depth, 7, 5);
      writeOutputPixels(std::vector<float>(40, 0.5f), &shortRaster.world, 7, 5, shortRaster.isFloat(),
                        shortRaster.isDeep(), transparent);
      EXPECT_TRUE(shortRaster.allWritten());
      EXPECT_TRUE(shortRaster.outsideUntouched());
      EXPECT_EQ(shortRaster.pixel(6, 4).a, transparent ? 0.0f : 1.0f);
    }
  }
  // Rows too short for the pixels, no data, no world: nothing is written.
  GuardedWorld narrow(Depth::k32, 4, 2);
  narrow.world.rowbytes = 40;  // room for two float pixels per row
  writeOutputPixels(raster, &narrow.world, 4, 2, true, false, false);
  for (size_t offset = 0; offset < 80; ++offset) {
    const bool inPixel = offset % 40 < 32;
    EXPECT_EQ(narrow.dataByte(offset) != GuardedWorld::kSentinel, inPixel) << offset;
  }
  EXPECT_TRUE(narrow.outsideUntouched());
  narrow.world.data = nullptr;
  writeOutputPixels(raster, &narrow.world, 4, 2, true, false, false);
  writeOutputPixels(raster, nullptr, 4, 2, true, false, false);
}

}  // namespace
}  // namespace phosmira
