// The effect's parameters. Their order fixes each parameter's index (how the effect reads and
// updates it) and the disk ID fixes the identity under which projects store its value and
// keyframes: together with the types they are the stored project format and never change.
#pragma once

#include <array>
#include <cstddef>

#include "platform/pf_effect.h"

namespace phosmira {

// Parameter indices. 0 is the effect's own input layer, which the host supplies.
namespace param {
inline constexpr PF_ParamIndex input = 0;
inline constexpr PF_ParamIndex testSignal = 1;
inline constexpr PF_ParamIndex pictureLayer = 2;
inline constexpr PF_ParamIndex pictureGain = 3;
inline constexpr PF_ParamIndex pictureThreshold = 4;
inline constexpr PF_ParamIndex audioLayer = 5;
inline constexpr PF_ParamIndex audioGain = 6;
inline constexpr PF_ParamIndex pathLayer = 7;
inline constexpr PF_ParamIndex pathGain = 8;
inline constexpr PF_ParamIndex signalStatus = 9;  // its name is the status line
inline constexpr PF_ParamIndex signalResolution = 10;
inline constexpr PF_ParamIndex stepsPerLoop = 11;
inline constexpr PF_ParamIndex beamPointDensity = 12;
inline constexpr PF_ParamIndex traceFrequencyHz = 13;
inline constexpr PF_ParamIndex phosphorFadeMs = 14;
inline constexpr PF_ParamIndex beamWidth = 15;
inline constexpr PF_ParamIndex brightness = 16;
inline constexpr PF_ParamIndex intensityFlicker = 17;
inline constexpr PF_ParamIndex curvatureGain = 18;
inline constexpr PF_ParamIndex traceSpeedComp = 19;
inline constexpr PF_ParamIndex beamGlowWidth = 20;
inline constexpr PF_ParamIndex phosphorBodyGain = 21;
inline constexpr PF_ParamIndex scanHeadGain = 22;
inline constexpr PF_ParamIndex scanHeadTailMs = 23;
inline constexpr PF_ParamIndex beamJitter = 24;
inline constexpr PF_ParamIndex focusWobble = 25;
inline constexpr PF_ParamIndex brightBloom = 26;
inline constexpr PF_ParamIndex beamSoftness = 27;
inline constexpr PF_ParamIndex analysisMaxSize = 28;
inline constexpr PF_ParamIndex fourierSmooth = 29;
inline constexpr PF_ParamIndex fourierSmoothAllPoints = 30;
inline constexpr PF_ParamIndex audioEnable = 31;
inline constexpr PF_ParamIndex reservedAudio1 = 32;
inline constexpr PF_ParamIndex audioBrightness = 33;
inline constexpr PF_ParamIndex audioWindowMs = 34;
inline constexpr PF_ParamIndex reservedAudio2 = 35;
inline constexpr PF_ParamIndex reservedAudio3 = 36;
inline constexpr PF_ParamIndex audioTestSignal = 37;
inline constexpr PF_ParamIndex signalSource = 38;
inline constexpr PF_ParamIndex reservedShapePath = 39;
inline constexpr PF_ParamIndex signalRepeatMode = 40;
inline constexpr PF_ParamIndex transparent = 41;
// Entries of the parameter array: the input layer and the 41 declared parameters.
inline constexpr A_long count = 42;
}  // namespace param

// One declared parameter. Numbers are stored as the parameter's own type will hold them: float
// slider values are single-precision literals, integer slider values whole numbers; a layer's
// default is PF_LayerDefault_MYSELF or PF_LayerDefault_NONE, a checkbox's 0 or 1, a popup's the
// choice counted from 1.
struct ParamEntry {
  PF_ParamIndex index;
  const char* name;
  PF_ParamType type;
  A_long diskId;
  float dephault;
  float validMin, validMax;
  float sliderMin, sliderMax;
  A_short precision;  // float sliders: decimal places shown
  PF_ParamFlags flags;
  PF_ParamUIFlags uiFlags;
  const char* choices;  // popups: names separated by "|"
  A_long numChoices;
};

// The 41 declared parameters in index order (entry i has index i + 1).
const std::array<ParamEntry, 41>& paramTable();

// The row of a declared index, or null for 0 and indices outside 1..41.
const ParamEntry* findParamEntry(PF_ParamIndex index);

// The host record declaring a row: cleared to zeros, then filled as the row says.
PF_ParamDef makeParamDef(const ParamEntry& entry);

// PF_Cmd_PARAMS_SETUP: declares every row through add_param, appending, and reports 42
// parameters. The first failing add_param is returned at once, with num_params left alone.
PF_Err paramsSetup(PF_InData* in_data, PF_OutData* out_data);

}  // namespace phosmira
