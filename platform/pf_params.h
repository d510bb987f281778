// Parameter records of the host effect API: what an effect declares at parameter setup and what
// the host hands back at checkout and in the parameter array of a command.
#pragma once

#include "platform/pf_basic.h"

using PF_ParamType = A_long;
enum : PF_ParamType {
  PF_Param_RESERVED = -1,
  PF_Param_LAYER = 0,         // a layer of the composition (value: PF_LayerParam)
  PF_Param_SLIDER = 1,        // integer slider (PF_SliderParam)
  PF_Param_CHECKBOX = 2,      // on/off (PF_CheckboxParam)
  PF_Param_POPUP = 3,         // one of several named choices (PF_PopupParam)
  PF_Param_FLOAT_SLIDER = 4,  // floating-point slider (PF_FloatSliderParam)
};

using PF_ParamFlags = A_long;
enum : PF_ParamFlags {
  PF_ParamFlag_NONE = 0,
  PF_ParamFlag_CANNOT_TIME_VARY = 2,  // no keyframes: one value for all times
  PF_ParamFlag_CANNOT_INTERP = 4,     // keyframes hold their value until the next one
  PF_ParamFlag_SUPERVISE = 64,        // changes are reported with PF_Cmd_USER_CHANGED_PARAM
};

using PF_ParamUIFlags = A_long;
enum : PF_ParamUIFlags {
  PF_PUI_NONE = 0,
  PF_PUI_DISABLED = 32,    // shown greyed out
  PF_PUI_INVISIBLE = 512,  // kept in the project but never shown
};

// Default of a layer parameter.
enum : A_long {
  PF_LayerDefault_NONE = 0,     // no layer chosen
  PF_LayerDefault_MYSELF = -1,  // the layer the effect is applied to
};

constexpr int PF_MAX_EFFECT_PARAM_NAME_LEN = 31;  // name[] holds this many characters and a 0
constexpr int PF_MAX_PARAM_VALUE_TEXT_LEN = 31;

struct PF_LayerParam {
  A_long dephault;        // PF_LayerDefault_MYSELF or PF_LayerDefault_NONE
  A_long layer_id;        // host id of the chosen layer at checkout, 0 for none
  PF_EffectWorld* world;  // the chosen layer's pixels at checkout, or null; owned by the host
};

struct PF_SliderParam {
  A_long value;
  A_long valid_min, valid_max;    // what the user may type
  A_long slider_min, slider_max;  // what the slider spans
  A_long dephault;
  A_char value_str[PF_MAX_PARAM_VALUE_TEXT_LEN + 1];   // text shown for the value, may be empty
  A_char value_desc[PF_MAX_PARAM_VALUE_TEXT_LEN + 1];  // unit text after the value, may be empty
};

struct PF_FloatSliderParam {
  PF_FpLong value;  // the current value; declared as the default widened to double
  PF_FpLong phase;
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;  // decimal places shown
  A_short display_flags;
  PF_FpShort curve_tolerance;
  PF_FpShort exponent;  // slider response curve, 0 for linear
  A_char value_desc[PF_MAX_PARAM_VALUE_TEXT_LEN + 1];
};

struct PF_CheckboxParam {
  A_long value;  // 0 off, anything else on
  A_long dephault;
  const A_char* label;  // text right of the box; owned by the declaring side, copied by the host
};

struct PF_PopupParam {
  A_long value;  // chosen entry, counted from 1
  A_long num_choices;
  A_long dephault;
  const A_char* choices;  // entry names separated by "|"; copied by the host at add_param
};

union PF_ParamValue {
  PF_LayerParam layer;
  PF_SliderParam slider;
  PF_FloatSliderParam float_slider;
  PF_CheckboxParam checkbox;
  PF_PopupParam popup;
};

// One parameter. Trivially copyable: an effect clears it with memset before filling it in.
struct PF_ParamDef {
  union {
    A_long id;            // disk ID at declaration: the identity under which projects store it
    A_long change_flags;  // reserved for the host after declaration
  } uu;
  PF_ParamUIFlags ui_flags;
  A_long ui_width, ui_height;
  PF_ParamType param_type;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  PF_ParamFlags flags;
  A_long reserved;
  PF_ParamValue u;
};

// The parameter array of a command: entry 0 is the input layer, then the declared parameters.
using PF_ParamList = PF_ParamDef**;
