// The phosphor model of one frame: render time, value noise, focus and bloom wobble, pass
// arithmetic and persistence, flicker, speed compensation, and the body and head layer sets with
// their fixed palette. Inline and free of standard containers so that the CPU splat builder and
// the CUDA kernels evaluate exactly the same formulas. Single precision except where noted.
#pragma once

#include <math.h>
#include <stdint.h>

#include "beam/beam_records.h"
#include "beam/host_device.h"

namespace phosmira {

// Beam energy scale of the body layers.
constexpr float INTERNAL_BEAM_ENERGY_SCALE = 2400.0f;
// Fixed-point scale of the GPU accumulation: one unit is 1/65535 of light.
constexpr float ACCUM_SIGNAL_SCALE = 65535.0f;
constexpr float TWO_PI_F = 6.2831855f;
// Neutral scales kept with the GPU module's globals; they change nothing.
constexpr float PROCESSING_BODY_VISUAL_SCALE = 1.0f;
constexpr float PROCESSING_HEAD_WIDTH_SCALE = 1.0f;
constexpr float PROCESSING_HEAD_ALPHA_SCALE = 1.0f;

constexpr int kBodyLayerCount = 5;
constexpr int kHeadLayerCount = 3;

// Clamp with the lower bound applied first, as fminf(fmaxf(v, lo), hi): a NaN becomes lo.
// Written with comparisons so that it compiles to plain min/max instructions, not library calls.
PHOSMIRA_HD inline float clampLowFirst(float v, float lo, float hi) {
  const float low = v > lo ? v : lo;
  return low < hi ? low : hi;
}
// Clamp with the upper bound applied first, as fmaxf(fminf(v, hi), lo): a NaN becomes hi.
PHOSMIRA_HD inline float clampHighFirst(float v, float lo, float hi) {
  const float high = v < hi ? v : hi;
  return high > lo ? high : lo;
}

// fmaxf and fminf. Where the C library is the GNU one on x86-64 they are written out as its code
// computes them, so that they are inlined rather than called (a layer set takes about ten): for
// two numbers a > b ? a : b (a < b ? a : b), the number of a quiet NaN and a number, and
// otherwise the sum a + b as the processor forms it: the first NaN operand, made quiet. Elsewhere,
// and on the device, they are the library's own.
#if !defined(__CUDA_ARCH__) && defined(__GLIBC__) && defined(__x86_64__)
inline float libraryNaNPick(float a, float b) {
  constexpr uint32_t kQuietBit = 0x00400000u;
  auto quiet = [](float v) { return (__builtin_bit_cast(uint32_t, v) & kQuietBit) != 0; };
  const bool aNaN = a != a, bNaN = b != b;
  if (aNaN && !bNaN && quiet(a)) return b;
  if (bNaN && !aNaN && quiet(b)) return a;
  // Written out rather than left to a + b, whose operands the compiler may swap.
  return __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, aNaN ? a : b) | kQuietBit);
}
inline float libraryFmax(float a, float b) {
  if (a != a || b != b) [[unlikely]] return libraryNaNPick(a, b);
  return a > b ? a : b;
}
inline float libraryFmin(float a, float b) {
  if (a != a || b != b) [[unlikely]] return libraryNaNPick(a, b);
  return a < b ? a : b;
}
#else
PHOSMIRA_HD inline float libraryFmax(float a, float b) { return fmaxf(a, b); }
PHOSMIRA_HD inline float libraryFmin(float a, float b) { return fminf(a, b); }
#endif

PHOSMIRA_HD inline bool isFiniteFloat(float v) { return fabsf(v) <= 3.40282347e38f; }
PHOSMIRA_HD inline bool isFiniteDouble(double v) { return fabs(v) <= 1.7976931348623157e308; }

// Float to int32 as x86 truncating conversion does it: values outside the int32 range and NaN
// become the most negative integer, so that callers lifting it with max(0, .) see 0.
PHOSMIRA_HD inline int32_t toInt32Saturating(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Hash value of an integer cell, in [-1, 1].
PHOSMIRA_HD inline float noiseCellValue(uint32_t n) {
  uint32_t h = n * 2654435761u;
  h ^= h >> 13;
  h *= 1597334677u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFFu) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

// Smooth 1-D value noise in [-1, 1] with a new random value at every integer.
PHOSMIRA_HD inline float valueNoise1D(float x) {
  const float cell = floorf(x);
  // Outside the int32 range (and for NaN) the noise holds the value of the saturated cell.
  if (!(cell >= -2147483648.0f && cell < 2147483648.0f)) return noiseCellValue(0x80000000u);
  const uint32_t i = static_cast<uint32_t>(static_cast<int32_t>(cell));
  const float u = x - cell;
  const float v0 = noiseCellValue(i);
  const float v1 = noiseCellValue(i + 1u);
  return v0 + (v1 - v0) * (u * u) * (3.0f - 2.0f * u);
}

// Diameter scale of every layer at time t (seconds); 1 when focus wobble is off, never below 0.25.
PHOSMIRA_HD inline float focusFactorAt(const KtrGPUParams& params, float t) {
  if (!(params.focusWobble > 1e-4f)) return 1.0f;
  return libraryFmax(0.25f, 1.0f + 1.25f * params.focusWobble * valueNoise1D(0.55f * t + 13.9f));
}

// Diameter scale of the glow layers at time t; 1 when bloom is off, never below 1.
PHOSMIRA_HD inline float bloomFactorAt(const KtrGPUParams& params, float t) {
  if (!(params.brightBloom > 1e-4f)) return 1.0f;
  return 1.0f + 0.9f * params.brightBloom * libraryFmax(0.0f, valueNoise1D(0.65f * t + 19.4f));
}

// Frame time snapped to the frame grid, in seconds; frame 0 is drawn as frame 1.
PHOSMIRA_HD inline float renderTime(const KtrGPUParams& params) {
  const float fps = libraryFmax(0.001f, params.frameRate);
  const float n = roundf(libraryFmax(0.0f, params.timeSeconds) * fps);
  return libraryFmax(1.0f, n) / fps;
}

// Sweeps per second with its floor.
PHOSMIRA_HD inline float traceFrequency(float traceFrequencyHz) { return libraryFmax(0.05f, traceFrequencyHz); }

// Brightness gain for fast sweeps: 1 at k = 0, f^0.55 at k = 1, f^0.85 at k = 2, extrapolated above.
PHOSMIRA_HD inline float speedCompensationFactor(float traceFrequencyHz, float traceSpeedComp) {
  const float f = traceFrequency(traceFrequencyHz);
  const float k = clampLowFirst(traceSpeedComp, 0.0f, 3.0f);
  const float b = powf(f, 0.55f);
  if (k <= 1.0f) return 1.0f + k * (b - 1.0f);
  return b + (k - 1.0f) * (powf(f, 0.85f) - b);
}

// When the beam last passed a trace point of the given phase. False when it has not reached the
// point yet (or the times are not finite). passes = completed earlier passes, age in seconds.
struct BeamPass {
  bool reached;
  double passes;
  float age;
};

PHOSMIRA_HD inline BeamPass lastBeamPass(float T, float phase, float f) {
  const double fd = static_cast<double>(traceFrequency(f));
  const double s = static_cast<double>(T) * fd - static_cast<double>(phase);
  if (!(s >= 0.0) || !isFiniteDouble(s)) return BeamPass{false, 0.0, 0.0f};
  const double n = floor(s);
  const float age = libraryFmax(0.0f, static_cast<float>((s - n) / fd));
  return BeamPass{true, n, age};
}

// Intensity flicker at the moment the beam drew the point: 11 cycles along the trace plus a 50 Hz
// modulation. Exactly 1 when the amount is at most 1e-4, never below 0.05.
PHOSMIRA_HD inline float flickerFactor(float amount, float phase, int32_t flickerId, float T, float age) {
  if (!(amount > 1e-4f)) return 1.0f;
  const float arg = phase * TWO_PI_F * 11.0f + static_cast<float>(flickerId) * 0.18f + (T - age) * 314.15927f;
  return libraryFmax(0.05f, 1.0f + 0.8f * amount * sinf(arg));
}

// The phosphor's two exponential components for a fade time (ms, clamped to 1..180): a fast one
// with the fade time as time constant and a slow one 3 to 6 times longer, weights summing to 1.
struct PhosphorDecay {
  float tau1;  // seconds
  float tau2;  // seconds
  float w1;
  float w2;
};

PHOSMIRA_HD inline PhosphorDecay phosphorDecay(float phosphorFadeMs) {
  const float fadeMs = clampLowFirst(phosphorFadeMs, 1.0f, 180.0f);
  const float m = clampLowFirst((fadeMs - 1.0f) / 179.0f, 0.0f, 1.0f);
  const float smooth = m * m * (3.0f - 2.0f * m);
  const float tau1 = libraryFmax(0.001f, fadeMs * 0.001f);
  const float tau2 = tau1 * (3.0f * smooth + 3.0f);
  const float w2 = 0.05f + 0.3f * smooth;
  return PhosphorDecay{tau1, tau2, 1.0f - w2, w2};
}

// Light of one component (weight w, time constant tau in seconds) at a point the beam has passed
// passes + 1 times at freq sweeps per second, age seconds after the last pass: each pass adds to
// what the earlier ones left, so the light builds up towards w.
PHOSMIRA_HD inline float persistenceBuildUp(float w, float tau, float freq, float passes) {
  const float r = expf(-1.0f / (tau * freq));
  return w * (1.0f - powf(r, passes + 1.0f));
}
PHOSMIRA_HD inline float persistenceComponent(float w, float tau, float freq, float passes, float age) {
  return persistenceBuildUp(w, tau, freq, passes) * expf(-age / tau);
}

// The build-ups of both components for the last fade time, frequency and pass count seen: the
// samples of one frame share the first two and mostly the third, so they are computed once. No
// pass count is negative, so a fresh record matches no sample.
struct PersistenceBuildUps {
  float fadeMs = 0.0f, freq = 0.0f, passes = -1.0f;
  float fast = 0.0f, slow = 0.0f;
};

struct PersistenceSample {
  bool visible;
  float age;          // seconds since the beam last passed
  float persistence;  // 0..1
  float flicker;      // >= 0.05
};

// Light left by every pass so far of a point the beam last passed as `pass` says (lastBeamPass at
// frequency f), with a fast and a slow exponential component whose time constants follow the fade
// time (clamped to 1..180 ms); flicker 1 (the caller sets it for a visible point). buildUps holds
// the build-ups of an earlier call, taken when its fade time, frequency and pass count are this
// sample's (they are the same numbers either way).
PHOSMIRA_HD inline PersistenceSample persistenceAfterPass(const BeamPass& pass, float f, float phosphorFadeMs,
                                                          PersistenceBuildUps& buildUps) {
  if (!pass.reached) return PersistenceSample{false, 0.0f, 0.0f, 1.0f};
  const float freq = traceFrequency(f);
  const PhosphorDecay decay = phosphorDecay(phosphorFadeMs);
  const float passes = libraryFmax(0.0f, static_cast<float>(pass.passes));
  const float a = libraryFmax(0.0f, pass.age);
  if (!(buildUps.fadeMs == phosphorFadeMs && buildUps.freq == freq && buildUps.passes == passes)) {
    buildUps.fadeMs = phosphorFadeMs;
    buildUps.freq = freq;
    buildUps.passes = passes;
    buildUps.fast = persistenceBuildUp(decay.w1, decay.tau1, freq, passes);
    buildUps.slow = persistenceBuildUp(decay.w2, decay.tau2, freq, passes);
  }
  const float p = clampLowFirst(buildUps.fast * expf(-a / decay.tau1) + buildUps.slow * expf(-a / decay.tau2),
                                0.0f, 1.0f);
  if (!(p > 1e-6f)) return PersistenceSample{false, pass.age, 0.0f, 1.0f};
  return PersistenceSample{true, pass.age, p, 1.0f};
}

// The same for a point of the given phase at time T, with the flicker of a visible point.
PHOSMIRA_HD inline PersistenceSample evaluatePersistence(float T, float phase, float f, float phosphorFadeMs,
                                                         float intensityFlicker, int32_t flickerId,
                                                         PersistenceBuildUps& buildUps) {
  PersistenceSample sample = persistenceAfterPass(lastBeamPass(T, phase, f), f, phosphorFadeMs, buildUps);
  if (sample.visible) sample.flicker = flickerFactor(intensityFlicker, phase, flickerId, T, sample.age);
  return sample;
}

PHOSMIRA_HD inline PersistenceSample evaluatePersistence(float T, float phase, float f, float phosphorFadeMs,
                                                         float intensityFlicker, int32_t flickerId) {
  PersistenceBuildUps buildUps;
  return evaluatePersistence(T, phase, f, phosphorFadeMs, intensityFlicker, flickerId, buildUps);
}

// What one trace sample contributes: per layer a diameter (pixels), an alpha and a colour
// (blue, green, red, 0..255), and one strength that scales every alpha.
struct BeamLayerSet {
  int32_t count;
  float diameter[kBodyLayerCount];
  float alpha[kBodyLayerCount];
  float colour[kBodyLayerCount][3];
  float strength;
};

PHOSMIRA_HD inline void setLayerColour(BeamLayerSet& set, int layer, float red, float green, float blue) {
  set.colour[layer][0] = blue;
  set.colour[layer][1] = green;
  set.colour[layer][2] = red;
}

// The terms of a corner weight that scale the body layers' energy and width.
struct CornerTerms {
  float q;
  float a;
};

PHOSMIRA_HD inline CornerTerms cornerTerms(float cornerWeight) {
  const float q = powf(cornerWeight, 0.52f);
  return CornerTerms{q, expf(-1.1f * libraryFmax(0.0f, 2.3f * q))};
}

// The five glowing body layers of a sample with persistence p (> 1e-5), flicker, speed weight and
// the terms of its corner weight, of a trace of sampleCount samples; focus and bloom at the
// render time.
PHOSMIRA_HD inline BeamLayerSet bodyLayers(const KtrGPUParams& params, float persistence, float flicker,
                                           float speedWeight, CornerTerms corner, int32_t sampleCount,
                                           float focus, float bloom) {
  const float s = libraryFmax(0.0f, params.beamSoftness);
  const float beta = params.brightBloom;
  const float d0 = params.brightness * INTERNAL_BEAM_ENERGY_SCALE * libraryFmax(0.0f, params.phosphorBodyGain) /
                   static_cast<float>(sampleCount > 0 ? sampleCount : 1);
  const float q = corner.q;
  const float a = corner.a;
  const float ge = 1.0f + params.curvatureGain * (1.1f * (1.0f - a) + 0.55f * q);
  const float gw = 1.0f + params.curvatureGain * (0.18f * (1.0f - a) + 0.12f * q);
  const float energy =
      clampHighFirst(d0 * persistence * flicker * speedWeight * params.speedCompFactor * ge, 0.0f, 40.0f);
  // Without bloom the term is 1 + 0 * (a finite value), which is 1: energy is never NaN.
  const float gb = beta == 0.0f ? 1.0f : 1.0f + 0.22f * beta * (1.0f - expf(-0.95f * libraryFmax(0.0f, energy - 1.0f)));
  const float h = focus * params.glowWidth * bloom * gw * gb;
  const float j = (1.0f + 1.35f * s) * h;

  // Every field is set below (a zeroing initialiser would cost more than the layers).
  BeamLayerSet set;
  set.count = kBodyLayerCount;
  set.diameter[0] = libraryFmax(1.2f, (2.6f + 0.18f * energy) * j);
  set.diameter[1] = libraryFmax(0.9f, (1.8f + 0.14f * energy) * j);
  set.diameter[2] = libraryFmax(0.7f, (1.0f + 0.8f * s) * h * (1.15f + 0.1f * energy));
  set.diameter[3] = libraryFmax(0.45f, 2.0f * params.beamWidth * focus * gw * gb * (1.0f + 0.1f * s) *
                                     (1.08f + 0.22f * s + 0.12f * beta * energy));
  set.diameter[4] = libraryFmax(0.3f, (1.0f + 0.06f * s + 0.025f * energy) * focus * params.beamWidth * gw);
  set.alpha[0] = libraryFmin(1.0f, (0.95f + 0.95f * s) * (3.0f + 4.5f * energy) / 255.0f);
  set.alpha[1] = libraryFmin(1.0f, (0.95f + 0.75f * s) * (6.0f + 8.5f * energy) / 255.0f);
  set.alpha[2] = libraryFmin(1.0f, (1.0f + 0.3f * s) * (10.0f + 13.0f * energy) / 255.0f);
  set.alpha[3] = libraryFmin(1.0f, libraryFmax(0.35f, 1.0f - 0.08f * s) * (16.0f + 24.0f * energy) / 255.0f);
  set.alpha[4] = libraryFmin(1.0f, libraryFmax(0.22f, 1.0f - 0.18f * s) * (24.0f + 64.0f * energy) / 255.0f);
  setLayerColour(set, 0, 40.0f, 210.0f, 120.0f);
  setLayerColour(set, 1, 65.0f, 240.0f, 145.0f);
  setLayerColour(set, 2, 90.0f, 255.0f, 160.0f);
  setLayerColour(set, 3, 150.0f, 255.0f, 200.0f);
  setLayerColour(set, 4, 220.0f, 255.0f, 230.0f);
  set.strength = clampLowFirst(persistence, 0.0f, 1.0f);
  return set;
}

PHOSMIRA_HD inline BeamLayerSet bodyLayers(const KtrGPUParams& params, float persistence, float flicker,
                                           float speedWeight, float cornerWeight, int32_t sampleCount,
                                           float focus, float bloom) {
  return bodyLayers(params, persistence, flicker, speedWeight, cornerTerms(cornerWeight), sampleCount, focus, bloom);
}

// Head window: a sample is drawn by the head pass while its age is at most 4.5 of these (seconds).
PHOSMIRA_HD inline float headTailSeconds(const KtrGPUParams& params) {
  return libraryFmax(0.002f, 0.001f * params.scanHeadTailMs);
}

// The three head layers of the bright spot behind the beam, for a sample of the given age
// (seconds), flicker and corner (0..1 of a full reversal).
PHOSMIRA_HD inline BeamLayerSet headLayers(const KtrGPUParams& params, float age, float flicker, float corner,
                                           float focus, float bloom) {
  const float s = libraryFmax(0.0f, params.beamSoftness);
  const float a = expf(-age / headTailSeconds(params));
  const float energy = clampHighFirst((1.0f + 0.55f * params.curvatureGain * libraryFmin(1.0f, corner)) *
                                          (libraryFmax(0.0f, params.scanHeadGain) * params.brightness * a * flicker),
                                      0.0f, 36.0f);

  // Every field is set below; the two slots a head does not use hold zeros.
  BeamLayerSet set;
  for (int layer = kHeadLayerCount; layer < kBodyLayerCount; ++layer) {
    set.diameter[layer] = 0.0f;
    set.alpha[layer] = 0.0f;
    setLayerColour(set, layer, 0.0f, 0.0f, 0.0f);
  }
  set.count = kHeadLayerCount;
  set.diameter[0] = libraryFmax(1.0f, (1.9f + 1.35f * s + 0.06f * energy) * focus * params.glowWidth * bloom);
  set.diameter[1] = libraryFmax(0.7f, (1.1f + 0.85f * s + 0.05f * energy) * focus * params.glowWidth * bloom);
  set.diameter[2] = libraryFmax(0.28f, (1.0f + 0.08f * s + 0.02f * energy) * focus * params.beamWidth);
  set.alpha[0] = libraryFmin(1.0f, (12.0f + 34.0f * energy) / 255.0f);
  set.alpha[1] = libraryFmin(1.0f, (22.0f + 56.0f * energy) / 255.0f);
  set.alpha[2] = libraryFmin(1.0f, (28.0f + 94.0f * energy) / 255.0f);
  setLayerColour(set, 0, 45.0f, 220.0f, 125.0f);
  setLayerColour(set, 1, 95.0f, 255.0f, 170.0f);
  setLayerColour(set, 2, 230.0f, 255.0f, 235.0f);
  set.strength = clampLowFirst(a, 0.0f, 1.0f);
  return set;
}

}  // namespace phosmira
