// The soak: thousands of frames through the module as the reference host loads it, each with
// sources, parameters, time, depth and CPU or GPU drawn at random, at 1/4 resolution of a 640 x
// 360 composition (1/20 of the frames on the emulated GPU, which runs every kernel thread on the
// CPU). Resident memory after warm-up must stay within 5 % of its level at the end
// of warm-up; every frame must succeed with its output written and leave nothing held.
//
//   phosmira_soak [--frames N] [--threads T] [--seed S]
//
// Prints the memory curve (resident memory every N/20 frames) and exits with 0 when the run
// held, 1 when it did not.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/param_table.h"
#include "tests/common/frame_sources.h"
#include "testhost/gpu_device.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 640;
constexpr A_long kHeight = 360;
constexpr double kAllowedGrowth = 0.05;
// AddressSanitizer holds freed memory in quarantine (hundreds of MiB), so resident memory says
// nothing there; its leak check at exit watches what the soak's frames keep instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryMeaningful = false;
#else
constexpr bool kMemoryMeaningful = true;
#endif
#else
constexpr bool kMemoryMeaningful = true;
#endif

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Layers {
  AEGP_LayerIDVal photo = 0, drawing16 = 0, drawing32 = 0, sound = 0, paths = 0;
};

Layers addLayers(ReferenceHost& host) {
  Composition& comp = host.composition();
  Layers ids;
  auto pictureLayer = [&](const char* name, PixelBuffer pixels) {
    Layer layer;
    layer.name = name;
    layer.picture = std::make_shared<PixelBuffer>(std::move(pixels));
    return comp.addLayer(layer);
  };
  ids.photo = pictureLayer("Photo", photoLikePicture(kWidth, kHeight, 8, 3));
  ids.drawing16 = pictureLayer("Drawing 16", lineDrawingPicture(kWidth, kHeight, 16));
  ids.drawing32 = pictureLayer("Drawing 32", lineDrawingPicture(kWidth, kHeight, 32));
  Layer sound;
  sound.name = "Sound";
  sound.audio = std::make_shared<AudioFootage>(lissajousSound(10.0));
  ids.sound = comp.addLayer(sound);
  addPathLayer(host);
  ids.paths = comp.layers.back().id;
  return ids;
}

// One frame's draw: the values of every parameter and the frame request.
struct FrameDraw {
  std::vector<double> values;  // by parameter index; index 0 unused
  FrameRequest request;
  bool gpu = false;
};

FrameDraw drawFrame(std::mt19937& rng, const Layers& ids) {
  FrameDraw d;
  d.values.assign(param::count, 0.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const ParamEntry& e : paramTable()) {
    double v = e.dephault;
    // Half the parameters move within their slider range, a few beyond their valid range. Those
    // that scale the splat count or footprint (the cost of a frame, not what it holds on to)
    // stay in the lowest quarter of their range, so that thousands of frames fit a soak run.
    const bool costly = e.index == param::beamPointDensity || e.index == param::traceFrequencyHz ||
                        e.index == param::phosphorFadeMs || e.index == param::beamWidth ||
                        e.index == param::brightBloom || e.index == param::beamSoftness;
    const double span = (e.sliderMax - e.sliderMin) * (costly ? 0.25 : 1.0);
    if (unit(rng) < 0.5) v = e.sliderMin + unit(rng) * span;
    if (!costly && unit(rng) < 0.03) v = e.validMax + 1.0 + unit(rng) * 100.0;
    d.values[static_cast<size_t>(e.index)] = v;
  }
  const AEGP_LayerIDVal pictures[] = {0, ids.photo, ids.drawing16, ids.drawing32};
  d.values[param::pictureLayer] = pictures[rng() % 4];
  d.values[param::audioLayer] = rng() % 2 ? ids.sound : 0;
  d.values[param::pathLayer] = rng() % 2 ? ids.paths : 0;
  d.values[param::testSignal] = rng() % 7 == 0 ? 1 : 0;
  d.values[param::audioTestSignal] = rng() % 9 == 0 ? 1 : 0;
  d.values[param::audioEnable] = rng() % 3 == 0 ? 1 : 0;
  d.values[param::signalStatus] = 0;
  d.request.currentTime = static_cast<A_long>(rng() % 300);
  d.request.downsampleX = d.request.downsampleY = PF_RationalScale{1, 4};
  d.gpu = rng() % 20 == 0;
  d.request.depth = d.gpu ? 32 : 8 << (rng() % 3);
  return d;
}

int run(int frames, int threads, unsigned seed) {
  // glibc raises its mmap threshold each time a large block is freed (up to 32 MiB) and from then
  // on keeps blocks below it in the heap, whose freed pages stay resident: a frame bigger than
  // any before adds a step of up to 32 MiB that never goes away, with or without a leak. A fixed
  // threshold gives every large buffer back when it is freed, so resident memory shows what the
  // frames keep.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ReferenceHost host(PHOSMIRA_MODULE_PATH);
  host.composition().width = kWidth;
  host.composition().height = kHeight;
  if (host.globalSetup().err != PF_Err_NONE || host.paramsSetup().err != PF_Err_NONE) {
    std::fprintf(stderr, "setup failed\n");
    return 1;
  }
  const Layers ids = addLayers(host);

  // Parameter values live in the host's project and change only between commands, so frames
  // are drawn in batches: one set of values per batch, its frames rendered on every thread.
  std::mt19937 rng(seed);
  // Warm-up: until the host's layer-world cache and the allocator's per-thread pools have seen
  // every kind of frame (about 200 frames here).
  const int warmUp = std::max(200, frames / 10);
  const int curveStep = std::max(1, frames / 20);
  double baseline = 0.0, peak = 0.0;
  int failures = 0, done = 0;
  double slowest = 0.0;
  FrameDraw slowestDraw;
  std::printf("frame  resident MiB\n");
  while (done < frames) {
    const FrameDraw draw = drawFrame(rng, ids);
    for (PF_ParamIndex i = 1; i < param::count; ++i) {
      if (i != param::signalStatus) host.setParam(i, ParamValue::constant(draw.values[static_cast<size_t>(i)]));
    }
    const int batch = std::min(threads, frames - done);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    std::atomic<int> failed{0};
    for (int t = 0; t < batch; ++t) {
      workers.emplace_back([&, t] {
        FrameRequest request = draw.request;
        request.currentTime += t;
        const FrameResult r = draw.gpu ? renderFrameOnGpu(host, request) : host.renderFrame(request);
        if (r.err != PF_Err_NONE || (r.rendered && !fullyWritten(r.render.output))) ++failed;
      });
    }
    for (std::thread& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > slowest) {
      slowest = seconds;
      slowestDraw = draw;
    }
    const std::string held = heldByEffect(host.counters());
    if (failed > 0 || !held.empty()) {
      std::fprintf(stderr, "frame %d: %d failed renders, held: %s\n", done, failed.load(), held.c_str());
      ++failures;
    }
    for (int t = 0; t < batch; ++t) {
      ++done;
      const double rss = residentMiB();
      if (done == warmUp) baseline = rss;
      if (done > warmUp) peak = std::max(peak, rss);
      if (done % curveStep == 0 || done == warmUp) {
        std::printf("%5d  %.1f%s\n", done, rss, done == warmUp ? "  (end of warm-up)" : "");
      }
    }
  }
  std::printf("slowest batch %.2f s (%s, depth %d), its parameters off their defaults:", slowest,
              slowestDraw.gpu ? "GPU" : "CPU", slowestDraw.request.depth);
  for (const ParamEntry& e : paramTable()) {
    const double v = slowestDraw.values.empty() ? 0.0 : slowestDraw.values[static_cast<size_t>(e.index)];
    if (v != e.dephault) std::printf(" %d=%g", e.index, v);
  }
  std::printf("\n");
  const double growth = baseline > 0.0 ? peak / baseline - 1.0 : 0.0;
  std::printf("%d frames on %d threads: resident %.1f MiB after warm-up, peak %.1f MiB later (%+.2f %%), "
              "%d failed frames\n",
              frames, threads, baseline, peak, 100.0 * growth, failures);
  const bool grew = kMemoryMeaningful && growth > kAllowedGrowth;
  if (grew) std::fprintf(stderr, "resident memory grew by more than 5 %%\n");
  if (!kMemoryMeaningful) std::printf("(resident memory not judged under AddressSanitizer)\n");
  return failures == 0 && !grew ? 0 : 1;
}

}  // namespace
}  // namespace phosmira::testhost

int main(int argc, char** argv) {
  int frames = 5000, threads = 2;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--frames" && value > 0) {
      frames = value;
    } else if (option == "--threads" && value > 0) {
      threads = value;
    } else if (option == "--seed") {
      seed = static_cast<unsigned>(value);
    } else {
      std::fprintf(stderr, "usage: phosmira_soak [--frames N] [--threads T] [--seed S]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: phosmira_soak [--frames N] [--threads T] [--seed S]\n");
    return 2;
  }
  return phosmira::testhost::run(frames, threads, seed);
}
