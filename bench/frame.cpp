// Whole frames through EffectMain with the reference host: smart pre-render, smart render and the
// host's own work per frame (checkouts, output world), default parameters, frame time 1 s, after
// one untimed frame that builds the layer worlds the host keeps. Sources: the
// test figure, a line drawing, a photo-like picture and the audio test signal; 1920 x 1080 in
// 8 bits and 3840 x 2160 in 32-bit float. Each size has its floor: what any frame must do, clear
// a full-size three-channel float raster and write every pixel of the output world; `make bench`
// reports every frame as a ratio to the floor of its size, measured in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "testhost/procedural_pictures.h"
#include "testhost/reference_host.h"

namespace {

using namespace phosmira::testhost;

enum class Source { TestSignal, LineDrawing, PhotoLike, AudioTestSignal };

// Parameter indices the sources set.
constexpr PF_ParamIndex kTestSignal = 1;
constexpr PF_ParamIndex kPictureLayer = 2;
constexpr PF_ParamIndex kAudioTestSignal = 37;

std::unique_ptr<ReferenceHost> makeHost(Source source, A_long width, A_long height) {
  auto host = std::make_unique<ReferenceHost>(PHOSMIRA_MODULE_PATH);
  host->composition().width = width;
  host->composition().height = height;
  if (host->globalSetup().err != PF_Err_NONE || host->paramsSetup().err != PF_Err_NONE) {
    throw std::runtime_error("effect setup failed");
  }
  switch (source) {
    case Source::TestSignal:
      host->setParam(kTestSignal, ParamValue::constant(1));
      break;
    case Source::AudioTestSignal:
      host->setParam(kAudioTestSignal, ParamValue::constant(1));
      break;
    case Source::LineDrawing:
    case Source::PhotoLike: {
      Layer layer;
      layer.picture = std::make_shared<PixelBuffer>(source == Source::LineDrawing
                                                        ? lineDrawingPicture(width, height, 8)
                                                        : photoLikePicture(width, height, 8));
      host->setParam(kPictureLayer, ParamValue::constant(host->composition().addLayer(layer)));
      break;
    }
  }
  return host;
}

void frame(benchmark::State& state, Source source, A_long width, A_long height, int depth) {
  const std::unique_ptr<ReferenceHost> host = makeHost(source, width, height);
  FrameRequest request;
  request.currentTime = static_cast<A_long>(host->composition().timeScale);  // 1 s
  request.depth = depth;
  // One frame before timing: the host builds a layer's world once per source, size and depth and
  // keeps it for the frames that follow, and a few timed UHD frames would otherwise carry a
  // whole conversion of the picture each.
  {
    FrameResult warm = host->renderFrame(request);
    if (warm.err != PF_Err_NONE || !warm.rendered) {
      state.SkipWithError("the frame failed");
      return;
    }
    host->recycleOutput(std::move(warm.render.output));
  }
  for (auto _ : state) {
    FrameResult result = host->renderFrame(request);
    if (result.err != PF_Err_NONE || !result.rendered) {
      state.SkipWithError("the frame failed");
      break;
    }
    benchmark::DoNotOptimize(result.render.output.bytes().data());
    // Back to the host's pool, as a host reuses its frame buffers.
    host->recycleOutput(std::move(result.render.output));
  }
  state.SetItemsProcessed(state.iterations());
}

// The floor of a frame of this size and depth: clear the light raster, write the output world.
template <class Pixel>
void floorOf(benchmark::State& state, A_long width, A_long height, Pixel opaqueBlack) {
  std::vector<float> raster;
  std::vector<Pixel> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (auto _ : state) {
    raster.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0.0f);
    benchmark::DoNotOptimize(raster.data());
    for (A_long y = 0; y < height; ++y) {
      Pixel* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (A_long x = 0; x < width; ++x) row[x] = opaqueBlack;
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}
void frameFloor(benchmark::State& state, A_long width, A_long height, int depth) {
  if (depth == 8) {
    floorOf(state, width, height, PF_Pixel{255, 0, 0, 0});
  } else {
    floorOf(state, width, height, PF_PixelFloat{1.0f, 0.0f, 0.0f, 0.0f});
  }
}

BENCHMARK_CAPTURE(frameFloor, hd8, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frameFloor, uhd32, 3840, 2160, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, hd8_test_signal, Source::TestSignal, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, hd8_line_drawing, Source::LineDrawing, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, hd8_photo_like, Source::PhotoLike, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, hd8_audio_test_signal, Source::AudioTestSignal, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_test_signal, Source::TestSignal, 3840, 2160, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_line_drawing, Source::LineDrawing, 3840, 2160, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_photo_like, Source::PhotoLike, 3840, 2160, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_audio_test_signal, Source::AudioTestSignal, 3840, 2160, 32)->Unit(benchmark::kMillisecond);

}  // namespace
