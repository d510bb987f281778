// Frame settings as pre-render leaves them with every parameter at its default, shared by the tests
// of several folders.
#pragma once

#include <cstdint>

#include "records/frame_settings.h"

namespace phosmira::testing {

// The record pre-render builds with every parameter at its default, at 1 s of a 30 fps comp.
inline FrameSettings defaultFrameSettings(int32_t width = 1920, int32_t height = 1080) {
  FrameSettings s;
  s.pictureThreshold = 0.15f;
  s.signalResolution = 2000;
  s.stepsPerLoop = 5000;
  s.traceFrequencyHz = 10.0f;
  s.traceSpeedComp = 0.0f;
  s.phosphorFadeMs = 80.0f;
  s.beamWidth = 1.0f;
  s.glowWidth = 1.0f;  // follows the beam width
  s.brightness = 3.0f;
  s.phosphorBodyGain = 1.0f;
  s.scanHeadGain = 1.0f;
  s.scanHeadTailMs = 30.0f;
  s.beamJitter = 0.0f;
  s.intensityFlicker = 0.0f;
  s.focusWobble = 0.0f;
  s.brightBloom = 0.0f;
  s.curvatureGain = 0.8f;
  s.beamSoftness = 0.0f;
  s.beamPointDensity = 1.0f;
  s.analysisMaxSize = 800;
  s.fourierSmoothAllPoints = true;
  s.audioGain = 8.0f;
  s.audioBrightness = 1.0f;
  s.audioWindowMs = 40.0f;
  s.signalSource = 3;
  s.repeatMode = 1;
  s.pathGain = 1.0f;
  s.pictureGain = 1.0f;
  s.timeSeconds = 1.0f;
  s.frameRate = 30.0f;
  s.downsampleX = 1.0f;
  s.downsampleY = 1.0f;
  s.downsampleScale = 1.0f;
  s.outputWidth = width;
  s.outputHeight = height;
  s.fullWidth = width;
  s.fullHeight = height;
  return s;
}

}  // namespace phosmira::testing
