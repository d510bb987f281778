/*
 * Collects what one beam render needs into a BeamRenderJob. buildBeamRenderJob copies settings and
 * strokes, derives the stroke counts and the reach, and then calls fillGpuParams, which reads them
 * back from the job, so those values must be in place first. The audio gain is passed in as a
 * finished factor rather than computed during the build.
 */
#include "beam/beam_model.h"

#include <algorithm>
#include <cmath>

namespace phosmira {

namespace {

// A plain cast would turn -1 into 4294967295; here it becomes 0.
uint32_t nonNegative(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0u; }

}  // namespace

AudioBrightness audioBrightnessFactor(const FrameSettings& s) {
  // A request alone is not enough: the audio must also be ready and have samples for both axes,
  // otherwise the factor stays 1.
  const bool requested = s.audioTestSignal || s.audioEnable || (s.audioLayerValid && s.audioGain > 1e-4f);
  if (!requested || !s.audioReady || s.audioSamplesX.empty() || s.audioSamplesY.empty()) {
    return AudioBrightness{false, 1.0f};
  }
  float level = s.audioLevel;
  // The square root lifts quiet passages: level 0.04 gives 2.5 x 0.2 = 0.5, and full level is
  // reached at 0.16.
  if (s.audioDrivesBeam) level = std::min(1.0f, 2.5f * std::sqrt(std::max(0.0f, s.audioLevel)));
  // Gain 8 counts as full: gain 4 at level 0.5 gives a drive of 0.25, which with brightness 2
  // makes the factor 1 + 2 x 0.25 = 1.5. The drive is capped at 1, so the factor cannot exceed 5.
  const float drive = std::min(1.0f, (clampLowFirst(s.audioGain, 0.0f, 32.0f) / 8.0f) * level);
  return AudioBrightness{true, 1.0f + clampLowFirst(s.audioBrightness, 0.0f, 4.0f) * drive};
}

void fillGpuParams(BeamRenderJob& job, uint32_t inputPitch, uint32_t outputPitch, uint32_t deepColor,
                   float audioFactor) {
  const FrameSettings& s = job.settings;
  KtrGPUParams p{};
  p.width = nonNegative(job.fullWidth);
  p.height = nonNegative(job.fullHeight);
  p.inputPitch = inputPitch;
  p.outputPitch = outputPitch;
  p.deepColor = deepColor;
  p.segmentCount = nonNegative(job.segmentCount);
  p.gridColumns = 1;
  p.gridRows = 1;
  p.gridCellSize = 20.0f;
  p.gridOriginX = 0.0f;
  p.gridOriginY = 0.0f;
  p.timeSeconds = s.timeSeconds;
  p.frameRate = s.frameRate;
  // Only the fraction of the current cycle is kept: 50 Hz at 0.03 s is 1.5 cycles, so the phase is
  // 0.5. A negative product gives a negative phase, as fmod keeps the sign.
  p.scanPhase = std::fmod(traceFrequency(s.traceFrequencyHz) * s.timeSeconds, 1.0f);
  p.traceFrequencyHz = s.traceFrequencyHz;
  p.traceSpeedComp = s.traceSpeedComp;
  p.phosphorFadeMs = s.phosphorFadeMs;
  p.glowWidth = s.glowWidth;
  p.beamWidth = s.beamWidth;
  // A negative factor counts as 0, and so does NaN, because fmax returns its other argument.
  p.brightness = std::fmax(0.0f, audioFactor) * s.brightness;
  p.phosphorBodyGain = s.phosphorBodyGain;
  p.scanHeadGain = s.scanHeadGain;
  p.scanHeadTailMs = s.scanHeadTailMs;
  p.beamJitter = s.beamJitter;
  p.intensityFlicker = s.intensityFlicker;
  p.focusWobble = s.focusWobble;
  p.brightBloom = s.brightBloom;
  p.curvatureGain = s.curvatureGain;
  p.beamSoftness = s.beamSoftness;
  p.beamPointDensity = s.beamPointDensity;
  p.maxReach = job.maxReach;
  p.visibleSegmentCount = std::max(1, job.visibleSegmentCount);
  p.speedCompFactor = speedCompensationFactor(s.traceFrequencyHz, s.traceSpeedComp);
  p.transparent = s.transparent ? 1u : 0u;
  // The wobble factors read the block's own fields, so they are evaluated once it is filled.
  p.focusFactor = focusFactorAt(p, s.timeSeconds);
  p.bloomFactor = bloomFactorAt(p, s.timeSeconds);
  job.gpuParams = p;
}

BeamRenderJob buildBeamRenderJob(const FrameSettings* settings, const std::vector<ContourSegment>& segments,
                                 int32_t segmentCap, int32_t outputWidth, int32_t outputHeight, int32_t fullWidth,
                                 int32_t fullHeight, uint32_t inputPitch, uint32_t outputPitch, uint32_t deepColor,
                                 float audioFactor) {
  BeamRenderJob job;
  job.outputWidth = outputWidth;
  job.outputHeight = outputHeight;
  job.fullWidth = fullWidth;
  job.fullHeight = fullHeight;
  if (settings == nullptr) return job;

  job.settings = copyFrameSettings(*settings);
  job.settings.downsampleX = 1.0f;
  job.settings.downsampleY = 1.0f;
  job.settings.downsampleScale = 1.0f;
  job.settings.outputWidth = outputWidth;
  job.settings.outputHeight = outputHeight;
  job.settings.fullWidth = fullWidth;
  job.settings.fullHeight = fullHeight;
  job.segments = segments;
  const int64_t available = static_cast<int64_t>(segments.size());
  // The cap limits the count, not the copied list: 70000 strokes with a cap of 65536 give 65536,
  // and a negative cap gives 0.
  job.segmentCount = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(available, segmentCap), 0, available));

  const FrameSettings& s = job.settings;
  // Glow width 5, bloom 0.5 and softness 1 give 5 x 4 x 1.5 x 2.35 = 70.5 px; small results are
  // raised to 10.
  job.maxReach =
      std::max(10.0f, s.glowWidth * 4.0f * (s.brightBloom + 1.0f) * (s.beamSoftness * 1.35f + 1.0f));
  int32_t visible = 0;
  // Blank jumps inside the capped range are left out, and strokes past the cap are not looked at.
  for (int32_t i = 0; i < job.segmentCount; ++i) {
    if (job.segments[static_cast<size_t>(i)].pathIndex >= 0) ++visible;
  }
  job.visibleSegmentCount = std::max(1, visible);

  fillGpuParams(job, inputPitch, outputPitch, deepColor, audioFactor);
  KtrPreviewDownsampleParams& d = job.downsampleParams;
  // Zeroing the block leaves the window fields at 0, which selects the whole target.
  d = KtrPreviewDownsampleParams{};
  // The source size comes from the filled parameter block, where negative sizes are already 0, so
  // this must follow fillGpuParams.
  d.sourceWidth = static_cast<int32_t>(job.gpuParams.width);
  d.sourceHeight = static_cast<int32_t>(job.gpuParams.height);
  d.targetWidth = nonNegative(outputWidth);
  d.targetHeight = nonNegative(outputHeight);
  d.targetPitch = outputPitch;
  return job;
}

}  // namespace phosmira
