// Fourier computations, literal sums against the fast path, side by side:
//   bench_fourier --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "assembly/fourier_smoothing.h"
#include "assembly/segment_builder.h"
#include "sources/test_signals.h"

namespace phosmira {
namespace {

FourierMethod methodOf(const benchmark::State& state) {
  return state.range(0) == 0 ? FourierMethod::Literal : FourierMethod::Fast;
}

// The Fourier form of the test face: resolution 2000, 5000 steps, a 1920 x 1080 frame.
void BM_FaceFourierForm(benchmark::State& state) {
  const FourierMethod method = methodOf(state);
  for (auto _ : state) {
    PolylineSet face = makeTestPattern(1920, 1080, 2000, 5000, true, method);
    benchmark::DoNotOptimize(face.data());
  }
  state.SetLabel(method == FourierMethod::Fast ? "fast" : "literal");
}
BENCHMARK(BM_FaceFourierForm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A closed loop of 2000 drawn strokes smoothed to 5000 steps.
std::vector<ContourSegment> strokeLoop() {
  Polyline loop;
  for (int i = 0; i <= 2000; ++i) {
    const double a = 6.283185307179586 * i / 2000.0;
    loop.push_back({static_cast<float>(960 + 300 * std::cos(a) + 40 * std::cos(7 * a)),
                    static_cast<float>(540 + 250 * std::sin(3 * a) + 15 * std::sin(11 * a))});
  }
  return buildContourSegments({loop}, false);
}

void BM_SmoothTrace(benchmark::State& state) {
  const FourierMethod method = methodOf(state);
  const std::vector<ContourSegment> segments = strokeLoop();
  for (auto _ : state) {
    std::vector<ContourSegment> smoothed = fourierSmoothTrace(segments, 5000, method);
    benchmark::DoNotOptimize(smoothed.data());
  }
  state.SetLabel(method == FourierMethod::Fast ? "fast" : "literal");
}
BENCHMARK(BM_SmoothTrace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace phosmira
