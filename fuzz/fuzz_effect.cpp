// Whole frames through EffectMain as the reference host sends them, with everything a host or a
// project can hand the effect chosen by the input: every parameter's value (NaN, infinities,
// huge, negative, out of range), the layers the three source parameters name (also deleted
// ones), the picture's depth, size, row padding and pixels (NaN and infinite floats), the
// composition's size and frame rate, the frame time, downsample factors (zero denominators),
// request rectangles, output depth, row padding, and CPU or GPU. After every frame the effect
// must have given back everything it took, and a frame reported as drawn must be drawn whole.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "host/effect_main.h"
#include "host/param_table.h"
#include "testhost/gpu_device.h"
#include "testhost/reference_host.h"
#include "tests/common/frame_sources.h"

namespace {

using namespace phosmira;
using namespace phosmira::testhost;

constexpr AEGP_LayerIDVal kPictureId = 2;
constexpr AEGP_LayerIDVal kAudioId = 3;
constexpr AEGP_LayerIDVal kPathId = 4;
constexpr AEGP_LayerIDVal kDeletedId = 99;

ReferenceHost& sharedHost() {
  static ReferenceHost* host = [] {
    auto* h = new ReferenceHost(&EffectMain);
    if (h->globalSetup().err != PF_Err_NONE || h->paramsSetup().err != PF_Err_NONE) __builtin_trap();
    Composition& comp = h->composition();
    Layer picture;
    picture.id = kPictureId;
    comp.addLayer(picture);
    Layer sound;
    sound.id = kAudioId;
    comp.addLayer(sound);
    Layer paths;
    paths.id = kPathId;
    paths.masks.push_back(polygonPath({{5, 5}, {50, 10}, {20, 30}}));
    paths.masks.push_back(polygonPath({{0, 0}, {1e6f, -1e6f}}, false));
    paths.streams = layerRootStream({shapeGroup(ShapeTransform{3, 4, 20, 20, 120, 80, 10, 5, 30},
                                                {pathStream(polygonPath({{-5, -5}, {5, -5}, {5, 5}}))})});
    comp.addLayer(paths);
    return h;
  }();
  return *host;
}

double oddValue(fuzz::InputReader& in) {
  constexpr double kValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1e30, -1e30, 1e20, 2147483648.0, -2147483649.0, 1e9, -1e9,
                                0.0, -1.0, 1.0, 0.5, 1e-30, 65536.0};
  const uint8_t pick = in.byte();
  if (pick < 128) return static_cast<double>(in.value<int16_t>()) / 64.0;
  if (pick < 160) return in.value<double>();
  return kValues[pick % std::size(kValues)];
}

AEGP_LayerIDVal layerChoice(fuzz::InputReader& in) {
  constexpr AEGP_LayerIDVal kChoices[] = {0, 1, kPictureId, kAudioId, kPathId, kDeletedId};
  return kChoices[in.byte() % std::size(kChoices)];
}

std::shared_ptr<PixelBuffer> picture(fuzz::InputReader& in) {
  const int depth = 8 << (in.byte() % 3);
  const A_long w = static_cast<A_long>(in.range(1, 48));
  const A_long h = static_cast<A_long>(in.range(1, 48));
  auto b = std::make_shared<PixelBuffer>(w, h, depth, static_cast<A_long>(in.range(0, 24)));
  const uint8_t fill = in.byte();
  for (A_long y = 0; y < h; ++y) {
    uint8_t* row = b->row(y);
    for (A_long i = 0; i < b->rowbytes(); ++i) row[i] = in.restSize() ? in.byte() : static_cast<uint8_t>(fill + i);
  }
  return b;
}

std::shared_ptr<AudioFootage> sound(fuzz::InputReader& in) {
  auto f = std::make_shared<AudioFootage>();
  f->channels = static_cast<int32_t>(in.range(1, 3));
  f->sampleRate = static_cast<double>(in.range(1, 96000));
  const int frames = static_cast<int>(in.range(0, 4000));
  const uint8_t kind = in.byte();
  for (int k = 0; k < frames * f->channels; ++k) {
    const float v = kind % 4 == 0 ? std::sin(0.01f * k) : kind % 4 == 1 ? static_cast<float>(oddValue(in))
                                                                        : 0.7f * std::cos(0.003f * k);
    f->samples.push_back(v);
  }
  return f;
}

// The frame a failing input asked for, so that it can be rebuilt in a test.
void describeFrame(const ReferenceHost& host, const FrameRequest& request) {
  const Composition& comp = const_cast<ReferenceHost&>(host).composition();
  std::fprintf(stderr, "composition %d x %d, time scale %u step %d; time %d, downsample %d/%u x %d/%u, depth %d, padding %d",
               comp.width, comp.height, comp.timeScale, comp.timeStep, request.currentTime, request.downsampleX.num,
               request.downsampleX.den, request.downsampleY.num, request.downsampleY.den, request.depth,
               request.rowPadding);
  if (request.rect) {
    std::fprintf(stderr, ", request (%d, %d, %d, %d)", request.rect->left, request.rect->top, request.rect->right,
                 request.rect->bottom);
  }
  std::fprintf(stderr, "\nparameters:");
  for (PF_ParamIndex i = 1; i < param::count; ++i) {
    const PF_ParamDef p = host.paramAt(i, 0.0);
    double v = 0.0;
    switch (p.param_type) {
      case PF_Param_FLOAT_SLIDER: v = p.u.fs_d.value; break;
      case PF_Param_SLIDER: v = p.u.sd.value; break;
      case PF_Param_CHECKBOX: v = p.u.bd.value; break;
      case PF_Param_POPUP: v = p.u.pd.value; break;
      default: continue;
    }
    std::fprintf(stderr, " %d=%g", i, v);
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  ReferenceHost& host = sharedHost();
  Composition& comp = host.composition();
  comp.width = static_cast<A_long>(in.range(1, 160));
  comp.height = static_cast<A_long>(in.range(1, 120));
  comp.timeScale = static_cast<A_u_long>(in.range(0, 3) == 0 ? in.value<uint32_t>() : in.range(1, 60000));
  comp.timeStep = static_cast<A_long>(in.range(-2, 1001));
  if (comp.timeScale == 0) comp.timeScale = 1;  // a host never sends a zero time scale

  // Every parameter: left at its default, or a value chosen by the input.
  for (PF_ParamIndex i = 1; i < param::count; ++i) {
    if (i == param::pictureLayer || i == param::audioLayer || i == param::pathLayer) {
      host.setParam(i, ParamValue::constant(layerChoice(in)));
    } else if (i != param::signalStatus && in.byte() & 1) {
      host.setParam(i, ParamValue::constant(oddValue(in)));
    } else {
      host.setParam(i, ParamValue::constant(findParamEntry(i)->dephault));
    }
  }
  comp.findLayer(kPictureId)->picture = picture(in);
  comp.findLayer(kAudioId)->audio = sound(in);

  FrameRequest request;
  request.currentTime = in.value<int32_t>() >> (in.byte() % 32);
  request.downsampleX = {static_cast<A_long>(in.range(0, 4)), static_cast<A_u_long>(in.range(0, 5))};
  request.downsampleY = {static_cast<A_long>(in.range(0, 4)), static_cast<A_u_long>(in.range(0, 5))};
  if (request.downsampleX.num == 0) request.downsampleX.num = 1;  // a host never renders at scale 0
  if (request.downsampleY.num == 0) request.downsampleY.num = 1;
  if (request.downsampleX.den == 0) request.downsampleX.den = 1;
  if (request.downsampleY.den == 0) request.downsampleY.den = 1;
  if (in.byte() & 1) {
    PF_LRect r;
    r.left = static_cast<A_long>(in.range(-200, 200));
    r.top = static_cast<A_long>(in.range(-200, 200));
    r.right = static_cast<A_long>(in.range(-200, 400));
    r.bottom = static_cast<A_long>(in.range(-200, 400));
    request.rect = r;
  }
  const bool gpu = in.byte() % 4 == 0;
  request.depth = gpu ? 32 : 8 << (in.byte() % 3);
  // A host's rows hold whole pixels: padding comes in steps of the largest pixel (16 bytes). Rows
  // of any length reach the effect's picture sampling in the picture-world target.
  request.rowPadding = static_cast<A_long>(16 * in.range(0, 3));

  const FrameResult r = gpu ? renderFrameOnGpu(host, request) : host.renderFrame(request);
  const std::string held = heldByEffect(host.counters());
  if (!held.empty()) {
    std::fprintf(stderr, "the effect still holds: %s\n", held.c_str());
    describeFrame(host, request);
    __builtin_trap();
  }
  if (r.err == PF_Err_NONE && r.rendered && !r.render.output.empty() && !fullyWritten(r.render.output) &&
      !(request.depth == 8 && !gpu && writtenWithEitherFill(host, request, r.render.output))) {
    std::fprintf(stderr, "%s frame %d x %d at %d bits drawn with pixels left unwritten\n", gpu ? "GPU" : "CPU",
                 r.render.output.width(), r.render.output.height(), request.depth);
    describeFrame(host, request);
    __builtin_trap();
  }
  return 0;
}
