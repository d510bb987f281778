// The per-frame record that carries every checked parameter value, the layer availability,
// the audio window and the shape paths from smart pre-render to smart render.
#pragma once

#include <cstdint>
#include <vector>

#include "records/signal_records.h"

namespace phosmira {

struct FrameSettings {
  float pictureThreshold = 0.0f;   // edge threshold, 0.001..1
  int32_t signalResolution = 0;    // samples of the trace, 2..32000
  int32_t stepsPerLoop = 0;        // 10..64000
  float traceFrequencyHz = 0.0f;   // sweeps per second, 0.05..120
  float traceSpeedComp = 0.0f;     // 0..3
  float phosphorFadeMs = 0.0f;     // persistence, 1..180 ms
  float glowWidth = 0.0f;          // beamWidth kept within 0.2..12
  float beamWidth = 0.0f;          // 0.1..6
  float brightness = 0.0f;         // 0..24
  float phosphorBodyGain = 0.0f;   // 0..4
  float scanHeadGain = 0.0f;       // 0..6
  float scanHeadTailMs = 0.0f;     // 2..120
  float beamJitter = 0.0f;         // 0..8
  float intensityFlicker = 0.0f;   // 0..1.8
  float focusWobble = 0.0f;        // 0..3
  float brightBloom = 0.0f;        // 0..3
  float curvatureGain = 0.0f;      // 0..6
  float beamSoftness = 0.0f;       // 0..6
  float beamPointDensity = 0.0f;   // 0.05..2
  int32_t analysisMaxSize = 0;     // longest side of the analysis raster, 128..4096
  bool fourierSmooth = false;
  bool fourierSmoothAllPoints = false;
  bool audioEnable = false;
  float audioGain = 0.0f;          // 0..32
  float audioBrightness = 0.0f;    // 0..4
  float audioWindowMs = 0.0f;      // 5..250
  bool audioTestSignal = false;
  bool pictureLayerValid = false;  // cleared again by a render whose picture checkout fails
  int32_t pictureCheckoutId = 0;   // 2 when the picture is rendered from, else 0
  bool audioLayerValid = false;
  bool audioReady = false;
  bool audioDrivesBeam = false;
  float audioLevel = 0.0f;         // loudness of the window, 0..1
  std::vector<float> audioSamplesX;
  std::vector<float> audioSamplesY;
  int32_t signalSource = 0;        // 1 picture, 2 paths, 3 both
  int32_t repeatMode = 0;          // 1 "ABAB", 2 "AABB"
  float pathGain = 0.0f;           // 0..8
  float pictureGain = 0.0f;        // 0..8
  bool testSignal = false;
  bool transparent = false;
  bool shapePathsFound = false;
  PolylineSet shapeOutlines;       // flattened outlines, composition pixels
  PolylineSet shapeAnchors;        // vertex lists of the same paths
  float timeSeconds = 0.0f;
  float frameRate = 0.0f;
  float downsampleX = 0.0f;        // 1 = full resolution
  float downsampleY = 0.0f;
  float downsampleScale = 0.0f;    // sqrt(downsampleX * downsampleY)
  int32_t outputWidth = 0;         // the effect layer's whole extent at this render's downsampling
  int32_t outputHeight = 0;        // (0 x 0 when the frame produces nothing)
  int32_t layerLeft = 0;           // where that extent starts, in the layer's downsampled pixels;
  int32_t layerTop = 0;            // an output world shows its part of it at the world's origin
  int32_t pictureLeft = 0;         // the picture layer's whole extent at this downsampling, in its
  int32_t pictureTop = 0;          // own downsampled pixels: the render samples the picture over it
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  int32_t fullWidth = 0;           // full-resolution frame: the beam is laid out at this size
  int32_t fullHeight = 0;
};

// A zeroed record with empty lists, owned by the caller until handed to the host.
FrameSettings* createFrameSettings();

// Every field and every list element copied: each render works on its own copy.
FrameSettings copyFrameSettings(const FrameSettings& settings);

}  // namespace phosmira

// The delete function handed to the host with the record; releases the lists, then the record.
// Accepts null.
extern "C" void phosmiraDeleteFrameSettings(void* record);
