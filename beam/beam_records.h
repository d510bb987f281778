// Parameter blocks and splat records that are copied byte for byte to the GPU. Their sizes and
// field offsets are a format shared with the kernels: every field is 4 bytes, little-endian, and
// the static_asserts below pin the layout. Kept free of everything but <cstdint> so that device
// code can include it.
#pragma once

#include <cstdint>

namespace phosmira {

// Per-render parameters of the beam stage (144 bytes). Sizes are full-resolution pixels, pitches
// row lengths in pixels, times seconds, fade and tail milliseconds.
struct KtrGPUParams {
  uint32_t width;
  uint32_t height;
  uint32_t inputPitch;
  uint32_t outputPitch;
  uint32_t deepColor;
  uint32_t segmentCount;
  uint32_t gridColumns;
  uint32_t gridRows;
  float gridCellSize;
  float gridOriginX;
  float gridOriginY;
  float timeSeconds;
  float frameRate;
  float scanPhase;
  float traceFrequencyHz;
  float traceSpeedComp;
  float phosphorFadeMs;
  float glowWidth;
  float beamWidth;
  float brightness;  // already scaled by the audio brightness factor
  float phosphorBodyGain;
  float scanHeadGain;
  float scanHeadTailMs;
  float beamJitter;
  float intensityFlicker;
  float focusWobble;
  float brightBloom;
  float curvatureGain;
  float beamSoftness;
  float beamPointDensity;
  float focusFactor;
  float bloomFactor;
  float maxReach;
  int32_t visibleSegmentCount;
  float speedCompFactor;
  uint32_t transparent;
};

// Reduction of the full-size raster to the output size (32 bytes).
struct KtrPreviewDownsampleParams {
  int32_t sourceWidth;
  int32_t sourceHeight;
  uint32_t targetWidth;
  uint32_t targetHeight;
  uint32_t targetPitch;
  // A window of the target (the output world shows part of the frame): windowWidth x
  // windowHeight pixels from (windowOrigin & 0xFFFF, windowOrigin >> 16) of the target, written
  // from the output's first pixel at targetPitch. All 0: the whole target. Below 65536 each.
  uint32_t windowWidth;
  uint32_t windowHeight;
  uint32_t windowOrigin;
};

// One soft round splat (32 bytes). Position in accumulation-raster pixels (0 = left/top edge of
// the first pixel), colour 0..255 blue first, weight in (1e-6, 1].
struct KtrAccumPoint {
  float x;
  float y;
  float diameter;
  float weight;
  float blue;
  float green;
  float red;
  float reserved;
};

// Checked by the host compilers; the runtime compiler that builds the device images (which lacks
// the offset built-in) compiles the same header, so its layout is the one checked here.
#if defined(__CUDACC_RTC__)
#define PHOSMIRA_FIELD_AT(type, field, offset) static_assert(true, "")
#else
#define PHOSMIRA_FIELD_AT(type, field, offset) \
  static_assert(__builtin_offsetof(type, field) == (offset), #type "::" #field " has moved")
#endif

static_assert(sizeof(KtrGPUParams) == 144, "KtrGPUParams must be 144 bytes");
PHOSMIRA_FIELD_AT(KtrGPUParams, width, 0);
PHOSMIRA_FIELD_AT(KtrGPUParams, height, 4);
PHOSMIRA_FIELD_AT(KtrGPUParams, inputPitch, 8);
PHOSMIRA_FIELD_AT(KtrGPUParams, outputPitch, 12);
PHOSMIRA_FIELD_AT(KtrGPUParams, deepColor, 16);
PHOSMIRA_FIELD_AT(KtrGPUParams, segmentCount, 20);
PHOSMIRA_FIELD_AT(KtrGPUParams, gridColumns, 24);
PHOSMIRA_FIELD_AT(KtrGPUParams, gridRows, 28);
PHOSMIRA_FIELD_AT(KtrGPUParams, gridCellSize, 32);
PHOSMIRA_FIELD_AT(KtrGPUParams, gridOriginX, 36);
PHOSMIRA_FIELD_AT(KtrGPUParams, gridOriginY, 40);
PHOSMIRA_FIELD_AT(KtrGPUParams, timeSeconds, 44);
PHOSMIRA_FIELD_AT(KtrGPUParams, frameRate, 48);
PHOSMIRA_FIELD_AT(KtrGPUParams, scanPhase, 52);
PHOSMIRA_FIELD_AT(KtrGPUParams, traceFrequencyHz, 56);
PHOSMIRA_FIELD_AT(KtrGPUParams, traceSpeedComp, 60);
PHOSMIRA_FIELD_AT(KtrGPUParams, phosphorFadeMs, 64);
PHOSMIRA_FIELD_AT(KtrGPUParams, glowWidth, 68);
PHOSMIRA_FIELD_AT(KtrGPUParams, beamWidth, 72);
PHOSMIRA_FIELD_AT(KtrGPUParams, brightness, 76);
PHOSMIRA_FIELD_AT(KtrGPUParams, phosphorBodyGain, 80);
PHOSMIRA_FIELD_AT(KtrGPUParams, scanHeadGain, 84);
PHOSMIRA_FIELD_AT(KtrGPUParams, scanHeadTailMs, 88);
PHOSMIRA_FIELD_AT(KtrGPUParams, beamJitter, 92);
PHOSMIRA_FIELD_AT(KtrGPUParams, intensityFlicker, 96);
PHOSMIRA_FIELD_AT(KtrGPUParams, focusWobble, 100);
PHOSMIRA_FIELD_AT(KtrGPUParams, brightBloom, 104);
PHOSMIRA_FIELD_AT(KtrGPUParams, curvatureGain, 108);
PHOSMIRA_FIELD_AT(KtrGPUParams, beamSoftness, 112);
PHOSMIRA_FIELD_AT(KtrGPUParams, beamPointDensity, 116);
PHOSMIRA_FIELD_AT(KtrGPUParams, focusFactor, 120);
PHOSMIRA_FIELD_AT(KtrGPUParams, bloomFactor, 124);
PHOSMIRA_FIELD_AT(KtrGPUParams, maxReach, 128);
PHOSMIRA_FIELD_AT(KtrGPUParams, visibleSegmentCount, 132);
PHOSMIRA_FIELD_AT(KtrGPUParams, speedCompFactor, 136);
PHOSMIRA_FIELD_AT(KtrGPUParams, transparent, 140);

static_assert(sizeof(KtrPreviewDownsampleParams) == 32, "KtrPreviewDownsampleParams must be 32 bytes");
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, sourceWidth, 0);
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, sourceHeight, 4);
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, targetWidth, 8);
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, targetHeight, 12);
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, targetPitch, 16);
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, windowWidth, 20);
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, windowHeight, 24);
PHOSMIRA_FIELD_AT(KtrPreviewDownsampleParams, windowOrigin, 28);

static_assert(sizeof(KtrAccumPoint) == 32, "KtrAccumPoint must be 32 bytes");
PHOSMIRA_FIELD_AT(KtrAccumPoint, x, 0);
PHOSMIRA_FIELD_AT(KtrAccumPoint, y, 4);
PHOSMIRA_FIELD_AT(KtrAccumPoint, diameter, 8);
PHOSMIRA_FIELD_AT(KtrAccumPoint, weight, 12);
PHOSMIRA_FIELD_AT(KtrAccumPoint, blue, 16);
PHOSMIRA_FIELD_AT(KtrAccumPoint, green, 20);
PHOSMIRA_FIELD_AT(KtrAccumPoint, red, 24);
PHOSMIRA_FIELD_AT(KtrAccumPoint, reserved, 28);

#undef PHOSMIRA_FIELD_AT

}  // namespace phosmira
