/*
 * Holds the effect's parameters as one compile-time table and turns its rows into the records the
 * host wants. Small constexpr builders, one per parameter type, fill the same flat row, so fields
 * a type has no use for stay zero or null. Compile-time checks tie each row's position to its
 * index, and both the lookup and the declaration loop depend on that. At parameter setup the rows
 * are walked in table order, each is expanded into a host record, and that record is passed to the
 * host's add_param callback. The table is constant, so reading it needs no setup call and no
 * locking.
 */
#include "host/param_table.h"

#include <algorithm>
#include <cstring>

namespace phosmira {
namespace {

constexpr PF_ParamFlags kSupervise = PF_ParamFlag_SUPERVISE;
// A layer choice has no in-between values, so keyframes on it must hold rather than interpolate;
// supervision makes the host report the user's changes to the effect.
constexpr PF_ParamFlags kLayerChoice = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_INTERP;
constexpr PF_ParamUIFlags kShown = PF_PUI_NONE;
// A hidden row is still declared, so it keeps its index and its stored value; only its control is
// missing from the panel.
constexpr PF_ParamUIFlags kHidden = PF_PUI_INVISIBLE;

// The default passes through the row's float field. Layer defaults are small whole-number
// constants, so they come back unchanged when makeParamDef casts them to A_long.
constexpr ParamEntry layer(PF_ParamIndex index, const char* name, A_long diskId, A_long dephault) {
  return {index, name, PF_Param_LAYER, diskId, float(dephault), 0, 0, 0, 0, 0, kLayerChoice, kShown,
          nullptr, 0};
}
constexpr ParamEntry checkbox(PF_ParamIndex index, const char* name, A_long diskId, bool on,
                             PF_ParamFlags flags, PF_ParamUIFlags ui) {
  return {index, name, PF_Param_CHECKBOX, diskId, on ? 1.0f : 0.0f, 0, 0, 0, 0, 0, flags, ui,
          nullptr, 0};
}
constexpr ParamEntry floatSlider(PF_ParamIndex index, const char* name, A_long diskId,
                                float dephault, float validMin, float validMax, float sliderMin,
                                float sliderMax, A_short precision, PF_ParamFlags flags,
                                PF_ParamUIFlags ui) {
  return {index, name, PF_Param_FLOAT_SLIDER, diskId, dephault, validMin, validMax, sliderMin,
          sliderMax, precision, flags, ui, nullptr, 0};
}
// The bounds are whole numbers held as floats, which is exact up to 16777216; the largest used in
// the table is 64000. A limit beyond that could be rounded before the host sees it. Integer
// sliders take no flags argument, so a supervised one would need the builder extended.
constexpr ParamEntry slider(PF_ParamIndex index, const char* name, A_long diskId, A_long dephault,
                           A_long validMin, A_long validMax, A_long sliderMin, A_long sliderMax,
                           PF_ParamUIFlags ui) {
  return {index, name, PF_Param_SLIDER, diskId, float(dephault), float(validMin), float(validMax),
          float(sliderMin), float(sliderMax), 0, PF_ParamFlag_NONE, ui, nullptr, 0};
}
// Every popup built here is hidden, since the UI flag is fixed rather than passed in. numChoices
// must equal the number of names in choices, which nothing checks: "ABAB|AABB" goes with 2.
constexpr ParamEntry popup(PF_ParamIndex index, const char* name, A_long diskId, A_long dephault,
                          const char* choices, A_long numChoices, PF_ParamFlags flags) {
  return {index, name, PF_Param_POPUP, diskId, float(dephault), 0, 0, 0, 0, 0, flags, kHidden,
          choices, numChoices};
}

// The three "Gain" rows scale, in order, the picture, the audio and the path source; each sits
// directly below the layer parameter it scales. Rows that drive nothing keep their place so that
// stored projects keep their layout.
constexpr std::array<ParamEntry, 41> kParamTable{{
    checkbox(param::testSignal, "Test signal", 38, false, kSupervise, kShown),
    layer(param::pictureLayer, "Picture signal", 39, PF_LayerDefault_MYSELF),
    floatSlider(param::pictureGain, "Gain", 37, 1.0f, 0, 8, 0, 8, 2, kSupervise, kShown),
    floatSlider(param::pictureThreshold, "Picture threshold", 1, 0.15f, 0.001f, 1, 0.001f, 1, 2,
                kSupervise, kShown),
    layer(param::audioLayer, "Audio signal", 29, PF_LayerDefault_NONE),
    floatSlider(param::audioGain, "Gain", 23, 8.0f, 0, 32, 0, 32, 2, kSupervise, kShown),
    layer(param::pathLayer, "Path signal", 33, PF_LayerDefault_NONE),
    floatSlider(param::pathGain, "Gain", 36, 1.0f, 0, 8, 0, 8, 2, kSupervise, kShown),
    // Never read as a value: its name is the status line, and it stays disabled.
    checkbox(param::signalStatus, "Signal status: OK", 40, false, PF_ParamFlag_CANNOT_TIME_VARY,
             PF_PUI_DISABLED),
    slider(param::signalResolution, "Signal resolution", 2, 2000, 2, 32000, 2, 4096, kShown),
    slider(param::stepsPerLoop, "Steps per loop", 31, 5000, 10, 64000, 10, 8192, kShown),
    floatSlider(param::beamPointDensity, "Beam point density", 18, 1.0f, 0.05f, 2, 0.05f, 1.2f, 2,
                PF_ParamFlag_NONE, kShown),
    floatSlider(param::traceFrequencyHz, "Trace frequency (Hz)", 3, 10.0f, 0.05f, 120, 0.05f, 60,
                2, PF_ParamFlag_NONE, kShown),
    floatSlider(param::phosphorFadeMs, "Phosphor fade time (ms)", 5, 80.0f, 1, 180, 1, 180, 1,
                PF_ParamFlag_NONE, kShown),
    floatSlider(param::beamWidth, "Beam width", 7, 1.0f, 0.1f, 6, 0.1f, 6, 2, PF_ParamFlag_NONE,
                kShown),
    floatSlider(param::brightness, "Brightness", 8, 3.0f, 0, 24, 0, 24, 2, PF_ParamFlag_NONE,
                kShown),
    floatSlider(param::intensityFlicker, "Intensity flicker", 13, 0.0f, 0, 1.8f, 0, 1.8f, 2,
                PF_ParamFlag_NONE, kShown),
    floatSlider(param::curvatureGain, "Curvature gain", 16, 0.8f, 0, 6, 0, 6, 2,
                PF_ParamFlag_NONE, kShown),
    floatSlider(param::traceSpeedComp, "Trace Speed Comp", 4, 0.0f, 0, 3, 0, 3, 2,
                PF_ParamFlag_NONE, kHidden),
    // Read, but the glow width used for rendering follows the beam width.
    floatSlider(param::beamGlowWidth, "Beam Glow Width", 6, 0.5f, 0.2f, 12, 0.2f, 12, 2,
                PF_ParamFlag_NONE, kHidden),
    floatSlider(param::phosphorBodyGain, "Phosphor Body Gain", 9, 1.0f, 0, 4, 0, 4, 2,
                PF_ParamFlag_NONE, kHidden),
    floatSlider(param::scanHeadGain, "Scan Head Gain", 10, 1.0f, 0, 6, 0, 6, 2, PF_ParamFlag_NONE,
                kHidden),
    floatSlider(param::scanHeadTailMs, "Scan Head Tail ms", 11, 30.0f, 2, 120, 2, 120, 1,
                PF_ParamFlag_NONE, kHidden),
    floatSlider(param::beamJitter, "Beam Jitter", 12, 0.0f, 0, 8, 0, 8, 2, PF_ParamFlag_NONE,
                kHidden),
    floatSlider(param::focusWobble, "Focus Wobble", 14, 0.0f, 0, 3, 0, 3, 2, PF_ParamFlag_NONE,
                kHidden),
    floatSlider(param::brightBloom, "Bright Bloom", 15, 0.0f, 0, 3, 0, 3, 2, PF_ParamFlag_NONE,
                kHidden),
    floatSlider(param::beamSoftness, "Beam Softness", 17, 0.0f, 0, 6, 0, 6, 2, PF_ParamFlag_NONE,
                kHidden),
    slider(param::analysisMaxSize, "Analysis Max Size", 19, 800, 128, 4096, 128, 4096, kHidden),
    checkbox(param::fourierSmooth, "Fourier Smooth", 20, false, PF_ParamFlag_NONE, kHidden),
    checkbox(param::fourierSmoothAllPoints, "Fourier Smooth All Points", 21, true,
             PF_ParamFlag_NONE, kHidden),
    checkbox(param::audioEnable, "Audio Enable", 22, false, PF_ParamFlag_NONE, kHidden),
    floatSlider(param::reservedAudio1, "Reserved Audio 1", 24, 0.0f, 0, 1, 0, 1, 1,
                PF_ParamFlag_NONE, kHidden),
    floatSlider(param::audioBrightness, "Audio Brightness", 25, 1.0f, 0, 4, 0, 4, 2,
                PF_ParamFlag_NONE, kHidden),
    floatSlider(param::audioWindowMs, "Audio Window ms", 26, 40.0f, 5, 250, 5, 250, 1,
                PF_ParamFlag_NONE, kHidden),
    checkbox(param::reservedAudio2, "Reserved Audio 2", 27, false, PF_ParamFlag_NONE, kHidden),
    slider(param::reservedAudio3, "Reserved Audio 3", 28, 24, 1, 128, 1, 128, kHidden),
    checkbox(param::audioTestSignal, "Audio Test Signal", 30, false, PF_ParamFlag_NONE, kHidden),
    // Read, but frames always use choice 3; kept for the project layout.
    popup(param::signalSource, "Signal Source", 32, 3, "Image Edges|Shape Paths|Edges + Shape Paths",
          3, PF_ParamFlag_NONE),
    checkbox(param::reservedShapePath, "Reserved Shape Path", 34, false, PF_ParamFlag_NONE,
             kHidden),
    // Read, but frames always use choice 1.
    popup(param::signalRepeatMode, "Signal Repeat Mode", 35, 1, "ABAB|AABB", 2, kSupervise),
    checkbox(param::transparent, "Transparent", 41, false, kSupervise, kShown),
}};

// Row i must carry index i + 1, because index 0 is the input layer: row 0 is testSignal (1) and
// row 40 is transparent (41). A row left out of the initializer would be value-initialized with
// index 0 and fail here too.
constexpr bool rowsInIndexOrder() {
  for (std::size_t i = 0; i < kParamTable.size(); ++i) {
    if (kParamTable[i].index != static_cast<PF_ParamIndex>(i + 1)) return false;
  }
  return true;
}
// A row moved or inserted out of place stops the build instead of shifting the indices of the rows
// after it. Disk IDs are not covered, so a new row needs one that no other row uses.
static_assert(rowsInIndexOrder());
// 41 rows plus the input layer make the 42 entries that param::count promises.
static_assert(kParamTable.size() + 1 == static_cast<std::size_t>(param::count));

}  // namespace

const std::array<ParamEntry, 41>& paramTable() { return kParamTable; }

// The bounds are tested before the subtraction, so index 0 cannot wrap to a huge array position.
// Index 1 gives row 0, and index 42 gives null.
const ParamEntry* findParamEntry(PF_ParamIndex index) {
  if (index < 1 || index > static_cast<PF_ParamIndex>(kParamTable.size())) return nullptr;
  return &kParamTable[static_cast<std::size_t>(index - 1)];
}

PF_ParamDef makeParamDef(const ParamEntry& entry) {
  PF_ParamDef def;
  // Clearing the whole record zeroes the union members and flags that the switch below leaves
  // unset, and supplies the terminator for the name copied without one.
  std::memset(&def, 0, sizeof def);
  def.uu.id = entry.diskId;
  def.ui_flags = entry.uiFlags;
  def.param_type = entry.type;
  // A name longer than the host's limit is cut, so the copy cannot run past the field.
  const std::size_t nameLength =
      std::min(std::strlen(entry.name), static_cast<std::size_t>(PF_MAX_EFFECT_PARAM_NAME_LEN));
  std::memcpy(def.name, entry.name, nameLength);
  def.flags = entry.flags;
  switch (entry.type) {
    case PF_Param_FLOAT_SLIDER: {
      PF_FloatSliderParam& f = def.u.fs_d;
      f.value = static_cast<PF_FpLong>(entry.dephault);  // the double nearest the float default
      f.valid_min = entry.validMin;
      f.valid_max = entry.validMax;
      f.slider_min = entry.sliderMin;
      f.slider_max = entry.sliderMax;
      f.dephault = entry.dephault;
      f.precision = entry.precision;
      break;
    }
    case PF_Param_SLIDER: {
      PF_SliderParam& s = def.u.sd;
      // Value and default start out equal; the casts lose nothing because integer rows hold whole
      // numbers only.
      s.value = static_cast<A_long>(entry.dephault);
      s.dephault = s.value;
      s.valid_min = static_cast<A_long>(entry.validMin);
      s.valid_max = static_cast<A_long>(entry.validMax);
      s.slider_min = static_cast<A_long>(entry.sliderMin);
      s.slider_max = static_cast<A_long>(entry.sliderMax);
      break;
    }
    case PF_Param_CHECKBOX:
      def.u.bd.value = static_cast<A_long>(entry.dephault);
      def.u.bd.dephault = static_cast<PF_Boolean>(def.u.bd.value != 0);
      def.u.bd.u.nameptr = "";
      break;
    case PF_Param_POPUP:
      // Choices count from 1, so signalSource's 3 selects "Edges + Shape Paths". namesptr refers
      // to the row's string literal, which outlives the returned record.
      def.u.pd.value = static_cast<A_long>(entry.dephault);
      def.u.pd.dephault = static_cast<A_short>(def.u.pd.value);
      def.u.pd.num_choices = static_cast<A_short>(entry.numChoices);
      def.u.pd.u.namesptr = entry.choices;
      break;
    // Only the default is set; the rest of the layer record stays cleared.
    case PF_Param_LAYER:
      def.u.ld.dephault = static_cast<A_long>(entry.dephault);
      break;
    default:
      break;
  }
  return def;
}

PF_Err paramsSetup(PF_InData* in_data, PF_OutData* out_data) {
  if (!in_data || !in_data->inter.add_param) return PF_Err_INVALID_CALLBACK;
  for (const ParamEntry& entry : kParamTable) {
    PF_ParamDef def = makeParamDef(entry);
    // The position -1 appends, so the host numbers parameters by call order, and the table order
    // becomes the index order. A fresh record is built for each row, so nothing carries over from
    // the one before.
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) return err;
  }
  // Set only after every row was accepted; the count includes the input layer, which is never
  // added in the loop.
  if (out_data) out_data->num_params = param::count;
  return PF_Err_NONE;
}

}  // namespace phosmira
