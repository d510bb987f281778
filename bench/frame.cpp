// Whole frames through EffectMain with the reference host: smart pre-render, smart render and the
// host's own work (layer worlds, output world), default parameters, frame time 1 s. Sources: the
// test figure, a line drawing, a photo-like picture and the audio test signal; 1920 x 1080 in
// 8 bits and 3840 x 2160 in 32-bit float.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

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
  for (auto _ : state) {
    const FrameResult result = host->renderFrame(request);
    if (result.err != PF_Err_NONE || !result.rendered) {
      state.SkipWithError("the frame failed");
      break;
    }
    benchmark::DoNotOptimize(result.render.output.bytes().data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(frame, hd8_test_signal, Source::TestSignal, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, hd8_line_drawing, Source::LineDrawing, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, hd8_photo_like, Source::PhotoLike, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, hd8_audio_test_signal, Source::AudioTestSignal, 1920, 1080, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_test_signal, Source::TestSignal, 3840, 2160, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_line_drawing, Source::LineDrawing, 3840, 2160, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_photo_like, Source::PhotoLike, 3840, 2160, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, uhd32_audio_test_signal, Source::AudioTestSignal, 3840, 2160, 32)->Unit(benchmark::kMillisecond);

}  // namespace
