// Parameter records of the host effect API: what an effect declares at parameter setup and what
// the host hands back at checkout and in the parameter array of a command.
#pragma once

#include "platform/pf_basic.h"

using PF_ParamType = A_long;
enum : PF_ParamType {
  PF_Param_RESERVED = -1,
  PF_Param_LAYER = 0,          // a layer of the composition (value: u.ld, a PF_LayerDef)
  PF_Param_SLIDER = 1,         // integer slider (u.sd)
  PF_Param_CHECKBOX = 4,       // on/off (u.bd)
  PF_Param_POPUP = 7,          // one of several named choices (u.pd)
  PF_Param_FLOAT_SLIDER = 10,  // floating-point slider (u.fs_d)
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
constexpr int PF_MAX_PARAM_VALUE_LEN = 31;
constexpr int PF_MAX_PARAM_DESCRIPTION_LEN = 31;

// A layer parameter's value is a whole world: the chosen layer's pixels at checkout (the host
// fills it; an effect reading layers through smart render never looks at it) and `dephault`.
using PF_LayerParam = PF_LayerDef;

struct PF_SliderParam {
  A_long value;
  A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];          // text shown for the value, may be empty
  A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];   // unit text after the value, may be empty
  A_long valid_min, valid_max;    // what the user may type
  A_long slider_min, slider_max;  // what the slider spans
  A_long dephault;
};
using PF_SliderDef = PF_SliderParam;

struct PF_FloatSliderParam {
  PF_FpLong value;  // the current value; declared as the default widened to double
  PF_FpLong phase;
  A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;  // decimal places shown
  A_short display_flags;
  A_long fs_flags;
  PF_FpShort curve_tolerance;
  PF_Boolean useExponent;
  PF_FpShort exponent;  // slider response curve, used when useExponent is set
};
using PF_FloatSliderDef = PF_FloatSliderParam;

struct PF_CheckboxParam {
  A_long value;  // 0 off, anything else on
  PF_Boolean dephault;
  A_char reserved;
  A_short reserved1;
  union {
    // Text right of the box; owned by the declaring side, copied by the host.
    const A_char* nameptr;
  } u;
};
using PF_CheckBoxDef = PF_CheckboxParam;

struct PF_PopupParam {
  A_long value;  // chosen entry, counted from 1
  A_short num_choices;
  A_short dephault;
  union {
    // Entry names separated by "|"; copied by the host at add_param.
    const A_char* namesptr;
  } u;
};
using PF_PopupDef = PF_PopupParam;

union PF_ParamValue {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FloatSliderDef fs_d;
  PF_CheckBoxDef bd;
  PF_PopupDef pd;
};
using PF_ParamDefUnion = PF_ParamValue;

// One parameter. Trivially copyable: an effect clears it with memset before filling it in.
struct PF_ParamDef {
  union {
    A_long id;            // disk ID at declaration: the identity under which projects store it
    A_long change_flags;  // reserved for the host after declaration
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width, ui_height;
  PF_ParamType param_type;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
};

// The parameter array of a command: entry 0 is the input layer, then the declared parameters.
using PF_ParamList = PF_ParamDef**;
