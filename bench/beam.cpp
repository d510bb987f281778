// CPU beam stages on a 1920 x 1080 frame at default settings: a closed loop of 5,000 strokes
// (about 3,000 px of trace). The floor a whole frame is measured against is in bench/frame.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "beam/beam_model.h"
#include "beam/cpu_render.h"
#include "beam/splat_builder.h"
#include "tests/beam/beam_fixtures.h"

namespace {

using namespace phosmira;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Holds the input of every stage, computed once. A benchmark takes what it needs from here, so the
// cost of the earlier stages stays out of its own figure.
struct Frame {
  BeamRenderJob job;
  std::vector<StrokeSplats> strokes;
  std::vector<KtrAccumPoint> splats;
  std::vector<float> resolved;

  Frame() {
    const FrameSettings settings = testing::defaultBeamSettings(kWidth, kHeight);
    // A radius of 3000 / 6.2831853 is about 477.5 px, which gives a circumference of 3,000 px and
    // strokes about 0.6 px long. Centred at (960, 540), the circle stays some 62 px inside the top
    // and bottom edges.
    const std::vector<ContourSegment> loop = testing::circleStrokes(960.0f, 540.0f, 3000.0f / 6.2831853f, 5000);
    // The job has to be built first: the strokes, the splat list and the resolved raster below are
    // all computed from its parameters.
    job = buildBeamRenderJob(&settings, loop, static_cast<int32_t>(loop.size()), kWidth, kHeight, kWidth, kHeight,
                             kWidth, kWidth, 0, 1.0f);
    strokes = planSplats(job.gpuParams, job.segments.data(), job.segmentCount);
    buildSplatList(job.gpuParams, job.segments.data(), job.segmentCount, splats);
    splatAndResolve(job.gpuParams, splats, resolved);
  }
};

// Built on the first call, then shared read-only. The benchmarks call it before their timing loop,
// which keeps the set-up out of the measured time.
const Frame& frame() {
  static const Frame f;
  return f;
}

// The world keeps a bare pointer into pixels, so a copy of this struct would still point at the
// first one's buffer. Rows are packed: 1920 pixels of 4 bytes make a rowbytes of 7680.
struct World8 {
  std::vector<PF_Pixel> pixels = std::vector<PF_Pixel>(static_cast<size_t>(kWidth) * kHeight);
  PF_EffectWorld world{};
  World8() {
    world.data = pixels.data();
    world.rowbytes = kWidth * static_cast<A_long>(sizeof(PF_Pixel));
    world.width = kWidth;
    world.height = kHeight;
  }
};

void BM_BuildSplatList(benchmark::State& state) {
  const Frame& f = frame();
  std::vector<KtrAccumPoint> splats;
  for (auto _ : state) {
    buildSplatList(f.job.gpuParams, f.job.segments.data(), f.job.segmentCount, splats);
    benchmark::DoNotOptimize(splats.data());
  }
  state.counters["splats"] = static_cast<double>(splats.size());
}
BENCHMARK(BM_BuildSplatList)->Unit(benchmark::kMillisecond);

void BM_PlanSplats(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) {
    // The vector is made and destroyed inside the loop, so its allocation counts towards the time.
    std::vector<StrokeSplats> strokes = planSplats(f.job.gpuParams, f.job.segments.data(), f.job.segmentCount);
    benchmark::DoNotOptimize(strokes.data());
  }
}
BENCHMARK(BM_PlanSplats)->Unit(benchmark::kMillisecond);

// Argument: threads (0 = chosen by the size of the work, as frames do).
void BM_SplatAndResolveTiles(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) {
    LightTiles light = splatAndResolveTiles(f.job.gpuParams, f.splats, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(light.tiles.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SplatAndResolveTiles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What a frame does: the strokes' light without a splat list. Argument: threads, as above.
void BM_SplatAndResolveStrokeTiles(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) {
    // The strokes were planned beforehand; their planning is measured separately by BM_PlanSplats.
    LightTiles light = splatAndResolveStrokeTiles(f.job.gpuParams, f.strokes, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(light.tiles.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SplatAndResolveStrokeTiles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DownsampleResolvedHalf(benchmark::State& state) {
  const Frame& f = frame();
  std::vector<float> output;
  for (auto _ : state) {
    downsampleResolved(f.resolved, kWidth, kHeight, output, kWidth / 2, kHeight / 2);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DownsampleResolvedHalf)->Unit(benchmark::kMillisecond);

void BM_WriteOutputPixels8(benchmark::State& state) {
  const Frame& f = frame();
  World8 out;
  for (auto _ : state) {
    writeOutputPixels(f.resolved, &out.world, kWidth, kHeight, false, false, false);
    benchmark::DoNotOptimize(out.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteOutputPixels8)->Unit(benchmark::kMillisecond);


}  // namespace
