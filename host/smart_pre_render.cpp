// Frame preparation: every parameter read at the frame time and checked, timing and sizes,
// the audio window and shape paths gathered, the layers the frame depends on checked out, and
// the result handed to the host as one FrameSettings record.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "assembly/frame_settings.h"
#include "host/commands.h"
#include "host/layer_lookup.h"
#include "host/param_checks.h"
#include "host/param_table.h"
#include "host/suite_access.h"
#include "sources/audio_signal.h"
#include "sources/shape_paths.h"

namespace phosmira {
namespace {

// Checkout id of the main layer checkout; the path layer's checkout uses its index, 7, and the
// full-size picture checkout the picture index, 2.
constexpr A_long kMainCheckoutId = 42;

// The value of a checked-out parameter as a number: float sliders widened, integer sliders,
// checkbox values and popup choices as they are.
double paramNumber(const PF_ParamDef& def) {
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return def.u.fs_d.value;
    case PF_Param_SLIDER:
      return def.u.sd.value;
    case PF_Param_CHECKBOX:
      return def.u.bd.value;
    case PF_Param_POPUP:
      return def.u.pd.value;
    default:
      return 0.0;
  }
}

// Integer fields take integer values; a non-finite or out-of-range number becomes a value the
// range check rejects.
int32_t toInt(double v) {
  if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

enum class ReadResult { Ok, CheckoutFailed, CheckinFailed };

// A record field a parameter's value goes to: float sliders narrowed, integers as they are (a value
// the range check rejects when not representable), checkboxes on when not 0.
struct Field {
  float* f = nullptr;
  int32_t* i = nullptr;
  bool* b = nullptr;
  void store(double v) const {
    if (f) *f = static_cast<float>(v);
    if (i) *i = toInt(v);
    if (b) *b = v != 0.0;
  }
};
Field field(float& v) { return Field{&v, nullptr, nullptr}; }
Field field(int32_t& v) { return Field{nullptr, &v, nullptr}; }
Field field(bool& v) { return Field{nullptr, nullptr, &v}; }

struct Entry {
  PF_ParamIndex index;
  Field target;
};

struct ParamReader {
  const PF_InData* in;

  // Checks the parameter out at the frame time, hands its value to store, checks it in again.
  ReadResult read(PF_ParamIndex index, const Field& target) const {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    if (!in->inter.checkout_param ||
        in->inter.checkout_param(in->effect_ref, index, in->current_time, in->time_step, in->time_scale, &def) !=
            PF_Err_NONE) {
      return ReadResult::CheckoutFailed;
    }
    target.store(paramNumber(def));
    if (!in->inter.checkin_param || in->inter.checkin_param(in->effect_ref, &def) != PF_Err_NONE) {
      return ReadResult::CheckinFailed;
    }
    return ReadResult::Ok;
  }
};

// Group 1: the beam and trace controls. A failed checkout leaves that field and all later ones 0;
// a failed checkin leaves the later ones 0. Returns whether every read succeeded.
bool readGroup1(const ParamReader& reader, FrameSettings& s) {
  const Entry entries[] = {
      {param::pictureThreshold, field(s.pictureThreshold)}, {param::signalResolution, field(s.signalResolution)},
      {param::traceFrequencyHz, field(s.traceFrequencyHz)}, {param::traceSpeedComp, field(s.traceSpeedComp)},
      {param::phosphorFadeMs, field(s.phosphorFadeMs)},     {param::beamGlowWidth, field(s.glowWidth)},
      {param::beamWidth, field(s.beamWidth)},               {param::brightness, field(s.brightness)},
      {param::phosphorBodyGain, field(s.phosphorBodyGain)}, {param::scanHeadGain, field(s.scanHeadGain)},
      {param::scanHeadTailMs, field(s.scanHeadTailMs)},     {param::beamJitter, field(s.beamJitter)},
      {param::intensityFlicker, field(s.intensityFlicker)}, {param::focusWobble, field(s.focusWobble)},
      {param::brightBloom, field(s.brightBloom)},           {param::curvatureGain, field(s.curvatureGain)},
      {param::beamSoftness, field(s.beamSoftness)},         {param::beamPointDensity, field(s.beamPointDensity)},
      {param::analysisMaxSize, field(s.analysisMaxSize)},
  };
  for (const Entry& e : entries) {
    if (reader.read(e.index, e.target) != ReadResult::Ok) return false;
  }
  return true;
}

// Group 2: sources and switches. Every field starts at its default; a failed read keeps it.
void readGroup2(const ParamReader* reader, FrameSettings& s) {
  s.fourierSmooth = false;
  s.fourierSmoothAllPoints = true;
  s.audioEnable = false;
  s.audioGain = 8.0f;
  s.audioBrightness = 1.0f;
  s.audioWindowMs = 40.0f;
  s.audioTestSignal = false;
  s.stepsPerLoop = 5000;
  s.signalSource = 3;
  s.repeatMode = 1;
  s.pathGain = 1.0f;
  s.pictureGain = 1.0f;
  s.testSignal = false;
  s.transparent = false;
  if (!reader) return;

  const Entry entries[] = {
      {param::fourierSmooth, field(s.fourierSmooth)},
      {param::fourierSmoothAllPoints, field(s.fourierSmoothAllPoints)},
      {param::audioEnable, field(s.audioEnable)},
      {param::audioGain, field(s.audioGain)},
      {param::audioBrightness, field(s.audioBrightness)},
      {param::audioWindowMs, field(s.audioWindowMs)},
      {param::audioTestSignal, field(s.audioTestSignal)},
      {param::stepsPerLoop, field(s.stepsPerLoop)},
      {param::signalSource, field(s.signalSource)},
      {param::signalRepeatMode, field(s.repeatMode)},
      {param::pathGain, field(s.pathGain)},
      {param::pictureGain, field(s.pictureGain)},
      {param::testSignal, field(s.testSignal)},
      {param::transparent, field(s.transparent)},
  };
  for (const Entry& e : entries) {
    // A failed checkout has stored nothing, so the default stays.
    (void)reader->read(e.index, e.target);
  }
}

// The checks of every field, in field order.
void checkRanges(FrameSettings& s) {
  s.pictureThreshold = checkFloat(s.pictureThreshold, 0.001f, 1.0f, 0.15f);
  s.signalResolution = checkInt(s.signalResolution, 2, 32000, 2000);
  s.stepsPerLoop = checkInt(s.stepsPerLoop, 10, 64000, 5000);
  s.traceFrequencyHz = checkFloat(s.traceFrequencyHz, 0.05f, 120.0f, 10.0f);
  s.traceSpeedComp = checkFloat(s.traceSpeedComp, 0.0f, 3.0f, 0.0f);
  s.phosphorFadeMs = checkFloat(s.phosphorFadeMs, 1.0f, 180.0f, 80.0f);
  s.glowWidth = checkFloat(s.glowWidth, 0.2f, 12.0f, 0.5f);
  s.beamWidth = checkFloat(s.beamWidth, 0.1f, 6.0f, 1.0f);
  // The glow follows the beam width; the value read for "Beam Glow Width" has no effect.
  s.glowWidth = checkFloat(s.beamWidth, 0.2f, 12.0f, 0.5f);
  s.brightness = checkFloat(s.brightness, 0.0f, 24.0f, 3.0f);
  s.phosphorBodyGain = checkFloat(s.phosphorBodyGain, 0.0f, 4.0f, 1.0f);
  s.scanHeadGain = checkFloat(s.scanHeadGain, 0.0f, 6.0f, 1.0f);
  s.scanHeadTailMs = checkFloat(s.scanHeadTailMs, 2.0f, 120.0f, 30.0f);
  s.beamJitter = checkFloat(s.beamJitter, 0.0f, 8.0f, 0.0f);
  s.intensityFlicker = checkFloat(s.intensityFlicker, 0.0f, 1.8f, 0.0f);
  s.focusWobble = checkFloat(s.focusWobble, 0.0f, 3.0f, 0.0f);
  s.brightBloom = checkFloat(s.brightBloom, 0.0f, 3.0f, 0.0f);
  s.curvatureGain = checkFloat(s.curvatureGain, 0.0f, 6.0f, 0.8f);
  s.beamSoftness = checkFloat(s.beamSoftness, 0.0f, 6.0f, 0.0f);
  s.beamPointDensity = checkFloat(s.beamPointDensity, 0.05f, 2.0f, 1.0f);
  s.analysisMaxSize = checkInt(s.analysisMaxSize, 128, 4096, 800);
  s.audioGain = checkFloat(s.audioGain, 0.0f, 32.0f, 8.0f);
  s.audioBrightness = checkFloat(s.audioBrightness, 0.0f, 4.0f, 1.0f);
  s.audioWindowMs = checkFloat(s.audioWindowMs, 5.0f, 250.0f, 40.0f);
  s.signalSource = 3;
  s.repeatMode = 1;
  s.pathGain = checkFloat(s.pathGain, 0.0f, 8.0f, 1.0f);
  if (s.testSignal) s.pathGain = 1.0f;
  s.pictureGain = checkFloat(s.pictureGain, 0.0f, 8.0f, 1.0f);
}

float downsampleFactor(const PF_RationalScale& scale) {
  const float den = scale.den == 0 ? 1.0f : static_cast<float>(scale.den);
  return std::max(0.001f, static_cast<float>(scale.num) / den);
}

bool isEmpty(const PF_LRect& r) { return !(r.left < r.right && r.top < r.bottom); }

PF_LRect intersect(const PF_LRect& a, const PF_LRect& b) {
  return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
}

// Full-resolution size along one axis: the checkout's reference size when known, else the
// output size scaled back up by the downsample factor.
int32_t fullSize(int32_t output, A_long reference, float downsample) {
  if (output <= 0) return output;
  if (reference > 0) return std::max<int32_t>(output, reference);
  return std::max<int32_t>(output, static_cast<int32_t>(std::lroundf(static_cast<float>(output) /
                                                                     std::max(0.001f, std::min(1.0f, downsample)))));
}

PF_Err checkoutLayer(PF_PreRenderExtra* extra, const PF_InData* in, PF_ParamIndex index, A_long checkoutId,
                     const PF_RenderRequest& request, PF_CheckoutResult& result) {
  std::memset(&result, 0, sizeof result);
  if (!extra->cb->checkout_layer) return PF_Err_INVALID_CALLBACK;
  return extra->cb->checkout_layer(in->effect_ref, index, checkoutId, &request, in->current_time, in->time_step,
                                   in->time_scale, &result);
}

}  // namespace

PF_Err smartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
  if (!in_data || !extra || !extra->input || !extra->output || !extra->cb) return PF_Err_INTERNAL_STRUCT_DAMAGED;

  // 1. The host's request, kept as it came.
  const PF_RenderRequest request = extra->input->output_request;

  // 2.-5. A fresh record, owned here until the host takes it.
  std::unique_ptr<FrameSettings, void (*)(void*)> owned(createFrameSettings(), phosmiraDeleteFrameSettings);
  FrameSettings& s = *owned;
  const ParamReader reader{in_data};
  const bool group1 = readGroup1(reader, s);
  readGroup2(group1 ? &reader : nullptr, s);

  SuiteAccess suites(in_data);
  AEGP_LayerH layer = nullptr;
  A_Time compTime{};
  s.audioLayerValid = findParamLayer(in_data, suites, param::audioLayer, layer, compTime);
  checkRanges(s);

  // 6.-7. Which sources this frame may use.
  s.pictureLayerValid = findParamLayer(in_data, suites, param::pictureLayer, layer, compTime);
  s.pictureCheckoutId = (s.pictureLayerValid && s.pictureGain > 1e-4f && !s.testSignal) ? param::pictureLayer : 0;
  const bool pathsWanted = !s.testSignal && (s.signalSource == 2 || s.signalSource == 3);

  // 8. Timing. A time scale of 0 counts as 1 so that the frame time stays finite.
  const float scale = in_data->time_scale == 0 ? 1.0f : static_cast<float>(in_data->time_scale);
  s.timeSeconds = static_cast<float>(in_data->current_time) / scale;
  s.frameRate = 60.0f;
  if (in_data->time_step >= 1 && in_data->time_scale != 0) {
    const float rate = static_cast<float>(in_data->time_scale) / static_cast<float>(in_data->time_step);
    if (std::isfinite(rate) && rate < 1e20f && rate > 0.001f) s.frameRate = rate;
  }

  // 9. Downsampling of this render.
  s.downsampleX = downsampleFactor(in_data->downsample_x);
  s.downsampleY = downsampleFactor(in_data->downsample_y);
  s.downsampleScale = std::sqrt(s.downsampleX * s.downsampleY);

  // 10. The audio window around the frame time.
  if (s.audioTestSignal || s.audioEnable || (s.audioLayerValid && s.audioGain > 1e-4f)) {
    s.audioReady = gatherAudio(in_data, &s, s.audioSamplesX, s.audioSamplesY, s.audioLevel);
    s.audioDrivesBeam = s.audioReady && !s.audioTestSignal && !s.testSignal;
  }

  // 11. Hand-over: from here the host owns the record. Should a later step stop the command, the
  // record is taken back and released so that it is neither leaked nor used half-filled.
  PF_PreRenderOutput& output = *extra->output;
  output.pre_render_data = owned.get();
  output.delete_pre_render_data_func = phosmiraDeleteFrameSettings;
  output.flags = static_cast<PF_RenderOutputFlags>(output.flags | PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
  FrameSettings* record = owned.release();
  try {
    // 12. Main checkout: the picture layer, or the effect's own input when that fails.
    A_long mainIndex = s.pictureCheckoutId > param::transparent ? 0 : s.pictureCheckoutId;
    PF_CheckoutResult main{};
    PF_Err result = checkoutLayer(extra, in_data, mainIndex, kMainCheckoutId, request, main);
    if (result != PF_Err_NONE && mainIndex != 0) {
      s.pictureLayerValid = false;
      s.pictureCheckoutId = 0;
      mainIndex = 0;
      result = checkoutLayer(extra, in_data, 0, kMainCheckoutId, request, main);
    }

    // 13. The frame depends on the path layer.
    if (pathsWanted) {
      PF_CheckoutResult ignored{};
      (void)checkoutLayer(extra, in_data, param::pathLayer, param::pathLayer, request, ignored);
    }

    // 14. Rectangles.
    PF_LRect r = isEmpty(request.rect) ? main.result_rect : request.rect;
    PF_LRect m = main.max_result_rect;
    if (isEmpty(m)) {
      A_long w = main.ref_width > 0 ? main.ref_width : in_data->width;
      A_long h = main.ref_height > 0 ? main.ref_height : in_data->height;
      m = PF_LRect{0, 0, std::max<A_long>(0, w), std::max<A_long>(0, h)};
    }
    if (!isEmpty(r)) {
      const PF_LRect both = intersect(r, m);
      r = (isEmpty(m) || isEmpty(both)) ? PF_LRect{0, 0, 0, 0} : both;
    }
    output.result_rect = r;
    output.max_result_rect = m;
    output.solid = s.transparent ? 0 : 1;

    // 15.-16. Output and full-resolution sizes.
    s.outputWidth = r.right - r.left;
    s.outputHeight = r.bottom - r.top;
    const A_long refW = main.ref_width > 0 ? main.ref_width
                        : (m.right - m.left) > 0 ? (m.right - m.left)
                        : in_data->width > 0 ? in_data->width
                                             : 0;
    const A_long refH = main.ref_height > 0 ? main.ref_height
                        : (m.bottom - m.top) > 0 ? (m.bottom - m.top)
                        : in_data->height > 0 ? in_data->height
                                              : 0;
    s.fullWidth = fullSize(s.outputWidth, refW, s.downsampleX);
    s.fullHeight = fullSize(s.outputHeight, refH, s.downsampleY);

    // 17. The picture at full resolution, which the render samples.
    if (!s.testSignal && s.pictureLayerValid && s.pictureGain > 1e-4f && (s.signalSource == 1 || s.signalSource == 3) &&
        refW > 0 && refH > 0) {
      PF_RenderRequest full = request;
      full.rect = PF_LRect{0, 0, refW, refH};
      PF_CheckoutResult ignored{};
      if (checkoutLayer(extra, in_data, mainIndex, mainIndex, full, ignored) != PF_Err_NONE) {
        s.pictureLayerValid = false;
        s.pictureCheckoutId = 0;
      }
    }

    // 18. Masks and shape paths of the path layer.
    if (pathsWanted) {
      s.shapeOutlines.clear();
      s.shapeAnchors.clear();
      SuiteAccess pathSuites(in_data);
      gatherShapePaths(in_data, pathSuites, s.shapeOutlines, s.shapeAnchors);
      s.shapePathsFound = !s.shapeOutlines.empty() || !s.shapeAnchors.empty();
    }
    return result;
  } catch (...) {
    output.pre_render_data = nullptr;
    output.delete_pre_render_data_func = nullptr;
    phosmiraDeleteFrameSettings(record);
    throw;
  }
}

}  // namespace phosmira
