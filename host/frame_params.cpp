/*
 * Fills the FrameSettings of one frame from the host's parameters, clock and audio. A ParamSource
 * hands over each parameter as a double, and tables pairing an index with a record field store it
 * in the field's own type. Values are stored as read, so checkRanges has to run after
 * readFrameParams. Audio gathering tests the gain and the switches and so belongs after both. The
 * display-unit layout needs the full size and the path geometry already in the record.
 */
#include "host/frame_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/interrupts.h"
#include "host/param_checks.h"
#include "host/param_table.h"
#include "sources/audio_signal.h"

namespace phosmira {
namespace {

// Integer fields take integer values; a non-finite or out-of-range number becomes a value the
// range check rejects.
int32_t toInt(double v) {
  // The test is negated so that NaN, which fails every comparison, also takes this branch; casting
  // such a value to int32_t would be undefined. For example, 3e9 becomes the lowest int32_t, below
  // each lower bound checkRanges gives checkInt, while 2.9 passes and is cut to 2.
  if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

// A record field a parameter's value goes to: float sliders narrowed, integers as they are (a value
// the range check rejects when not representable), checkboxes on when not 0.
struct Field {
  // The field overloads set exactly one of these pointers, and store writes through that one. They
  // point into the caller's FrameSettings, so a Field must not outlive it.
  float* f = nullptr;
  int32_t* i = nullptr;
  bool* b = nullptr;
  void store(double v) const {
    if (f) *f = static_cast<float>(v);
    if (i) *i = toInt(v);
    if (b) *b = v != 0.0;
  }
};
// The overload follows the type of the record field, so changing that type in FrameSettings also
// changes how the parameter is converted.
Field field(float& v) { return Field{&v, nullptr, nullptr}; }
Field field(int32_t& v) { return Field{nullptr, &v, nullptr}; }
Field field(bool& v) { return Field{nullptr, nullptr, &v}; }

struct Entry {
  PF_ParamIndex index;
  Field target;
};

ParamRead readInto(const ParamSource& source, const Entry& e) {
  double value = 0.0;
  const ParamRead result = source(e.index, value);
  // After a failed checkin the number has already been read, so it is stored. After a failed
  // checkout value is still the 0.0 above, which must not overwrite the field.
  if (result != ParamRead::CheckoutFailed) e.target.store(value);
  return result;
}

// Stops at the first result other than Ok. Fields stored before that keep their new values, and
// later ones keep what the record held on entry.
bool readGroup1(const ParamSource& source, FrameSettings& s) {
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
    if (readInto(source, e) != ParamRead::Ok) return false;
  }
  return true;
}

void readGroup2(const ParamSource* source, FrameSettings& s) {
  // Defaults go in first, so a null source or a single failed checkout still leaves each field
  // defined. The numeric ones repeat the last arguments of the matching calls in checkRanges; keep
  // the two in step.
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
  if (!source) return;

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
    (void)readInto(*source, e);
  }
}

// A scale of 1/2 gives 0.5. A zero denominator counts as 1, and the floor of 0.001 keeps the
// factor positive for a zero or negative scale.
float downsampleFactor(const PF_RationalScale& scale) {
  const float den = scale.den == 0 ? 1.0f : static_cast<float>(scale.den);
  return std::max(0.001f, static_cast<float>(scale.num) / den);
}

}  // namespace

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
    // Other parameter types read as 0.0, and the sources still report Ok, so the zero is stored
    // like a real value.
    default:
      return 0.0;
  }
}

// The returned source holds a reference to in, so it must not be used after that record is gone.
ParamSource checkedOutParams(const PF_InData& in) {
  return [&in](PF_ParamIndex index, double& value) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    if (!in.inter.checkout_param) return ParamRead::CheckoutFailed;
    const PF_Err checkout =
        in.inter.checkout_param(in.effect_ref, index, in.current_time, in.time_step, in.time_scale, &def);
    // The interrupt check sees the checkout's result before an error is reduced to CheckoutFailed,
    // which the group readers would answer with defaults.
    stopIfInterrupted(checkout);
    if (checkout != PF_Err_NONE) return ParamRead::CheckoutFailed;
    // The number is taken before checkin hands the definition back, so it is valid even when
    // checkin fails.
    value = paramNumber(def);
    if (!in.inter.checkin_param || in.inter.checkin_param(in.effect_ref, &def) != PF_Err_NONE) {
      return ParamRead::CheckinFailed;
    }
    return ParamRead::Ok;
  };
}

// Reads the array the host passed with the command, so there is nothing to check in and
// CheckinFailed can't occur. A null array, an index outside num_params or a null entry counts as a
// failed checkout.
ParamSource paramArray(const PF_InData& in, PF_ParamDef* const params[]) {
  return [&in, params](PF_ParamIndex index, double& value) {
    if (!params || index < 0 || index >= in.num_params || !params[index]) return ParamRead::CheckoutFailed;
    value = paramNumber(*params[index]);
    return ParamRead::Ok;
  };
}

void readFrameParams(const ParamSource& source, FrameSettings& s) {
  // The groups fail differently: one bad read in group 1 puts the whole of group 2 at its
  // defaults, while a failed checkout in group 2 costs only its own field.
  const bool group1 = readGroup1(source, s);
  readGroup2(group1 ? &source : nullptr, s);
}

void checkRanges(FrameSettings& s) {
  s.pictureThreshold = checkFloat(s.pictureThreshold, 0.001f, 1.0f, 0.15f);
  s.signalResolution = checkInt(s.signalResolution, 2, 32000, 2000);
  s.stepsPerLoop = checkInt(s.stepsPerLoop, 10, 64000, 5000);
  s.traceFrequencyHz = checkFloat(s.traceFrequencyHz, 0.05f, 120.0f, 10.0f);
  s.traceSpeedComp = checkFloat(s.traceSpeedComp, 0.0f, 3.0f, 0.0f);
  s.phosphorFadeMs = checkFloat(s.phosphorFadeMs, 1.0f, 180.0f, 80.0f);
  s.glowWidth = checkFloat(s.glowWidth, 0.2f, 12.0f, 0.5f);
  // Checked before the glow width is derived from it. The two ranges differ: a beam width of 0.1
  // is allowed here but lies below the glow's lower bound of 0.2.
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
  // Source and repeat mode are fixed here whatever was read. With source 3, pictureUsedBy depends
  // only on the test signal, the picture layer and its gain.
  s.signalSource = 3;
  s.repeatMode = 1;
  s.pathGain = checkFloat(s.pathGain, 0.0f, 8.0f, 1.0f);
  if (s.testSignal) s.pathGain = 1.0f;
  s.pictureGain = checkFloat(s.pictureGain, 0.0f, 8.0f, 1.0f);
}

void gatherFrameAudio(const PF_InData* in_data, FrameSettings& s) {
  // On this return audioReady and audioDrivesBeam keep the values they came with. An audio layer
  // alone is enough to go on, provided its gain is above 1e-4.
  if (!(s.audioTestSignal || s.audioEnable || (s.audioLayerValid && s.audioGain > 1e-4f))) return;
  s.audioReady = gatherAudio(in_data, &s, s.audioSamplesX, s.audioSamplesY, s.audioLevel);
  // Either test signal keeps audio from driving the beam, even when samples were gathered.
  s.audioDrivesBeam = s.audioReady && !s.audioTestSignal && !s.testSignal;
}

void readFrameTiming(const PF_InData& in, FrameSettings& s) {
  // A time scale of 0 counts as 1 so that the frame time stays finite.
  const float scale = in.time_scale == 0 ? 1.0f : static_cast<float>(in.time_scale);
  s.timeSeconds = static_cast<float>(in.current_time) / scale;
  s.frameRate = 60.0f;
  // The rate is units per second over units per frame: 30000 / 1001 gives about 29.97. A zero or
  // negative step, or a zero scale, leaves 60.
  if (in.time_step >= 1 && in.time_scale != 0) {
    const float rate = static_cast<float>(in.time_scale) / static_cast<float>(in.time_step);
    if (std::isfinite(rate) && rate < 1e20f && rate > 0.001f) s.frameRate = rate;
  }
  s.downsampleX = downsampleFactor(in.downsample_x);
  s.downsampleY = downsampleFactor(in.downsample_y);
  // The geometric mean gives one factor for both axes: 0.5 and 1 give about 0.707.
  s.downsampleScale = std::sqrt(s.downsampleX * s.downsampleY);
}

void layOutInDisplayUnits(const PF_RationalScale& pixelAspect, FrameSettings& s) {
  if (pixelAspect.den == 0 || pixelAspect.num <= 0 || s.fullWidth <= 0 || s.fullHeight <= 0) return;
  const double ratio = static_cast<double>(pixelAspect.num) / static_cast<double>(pixelAspect.den);
  // Hosts offer ratios between about 0.5 and 4; anything far outside is not a pixel shape.
  if (!(ratio >= 0.01 && ratio <= 100.0) || std::fabs(ratio - 1.0) < 1e-6) return;
  // One axis is stretched and neither shrinks: 1000x1000 becomes 2000x1000 at ratio 2, and
  // 1000x2000 at ratio 0.5.
  const double wide = ratio >= 1.0 ? ratio : 1.0;
  const double tall = ratio >= 1.0 ? 1.0 : 1.0 / ratio;
  const double width = std::round(static_cast<double>(s.fullWidth) * wide);
  const double height = std::round(static_cast<double>(s.fullHeight) * tall);
  // Returns before anything has changed, so paths and frame size still agree.
  if (width > 65536.0 || height > 65536.0) return;
  // Factors come from the rounded size rather than the ratio, so path edges land on the new frame
  // edge: width 1001 at ratio 1.5 rounds to 1502, and x = 1001 moves to 1502. A second call would
  // stretch the record again.
  const float sx = static_cast<float>(width / static_cast<double>(s.fullWidth));
  const float sy = static_cast<float>(height / static_cast<double>(s.fullHeight));
  for (PolylineSet* paths : {&s.shapeOutlines, &s.shapeAnchors}) {
    for (Polyline& line : *paths) {
      for (PathPoint& p : line) {
        p.x *= sx;
        p.y *= sy;
      }
    }
  }
  s.fullWidth = static_cast<int32_t>(width);
  s.fullHeight = static_cast<int32_t>(height);
}

int32_t fullSize(int32_t output, A_long reference, float downsample) {
  if (output <= 0) return output;
  if (reference > 0) return std::max<int32_t>(output, reference);
  return std::max<int32_t>(output, static_cast<int32_t>(std::lroundf(static_cast<float>(output) /
                                                                     std::max(0.001f, std::min(1.0f, downsample)))));
}

}  // namespace phosmira
