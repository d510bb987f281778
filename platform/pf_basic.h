// Our own declarations of the host effect API's basic types, errors and pixel worlds.
// Later headers of this folder extend them (commands, parameters, suites).
#pragma once

#include <cstdint>

using A_long = int32_t;
using A_u_long = uint32_t;
using A_short = int16_t;
using A_u_short = uint16_t;
using A_char = char;
using A_u_char = uint8_t;
using A_Boolean = uint8_t;
using A_Err = int32_t;
using PF_Err = int32_t;
using PF_FpLong = double;
using PF_FpShort = float;

enum : PF_Err {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
};

// Suite-level error returned when a suite cannot be acquired.
enum : A_Err { A_Err_NONE = 0, A_Err_MISSING_SUITE = 13 };

// Maximum value of a 16-bit channel: white is 32768, not 65535.
constexpr A_u_short PF_MAX_CHAN16 = 32768;
constexpr A_u_char PF_MAX_CHAN8 = 255;

// Pixels are stored alpha first in every depth.
struct PF_Pixel {
  A_u_char alpha, red, green, blue;
};
struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
};
struct PF_PixelFloat {
  PF_FpShort alpha, red, green, blue;
};
static_assert(sizeof(PF_Pixel) == 4 && sizeof(PF_Pixel16) == 8 && sizeof(PF_PixelFloat) == 16);

struct PF_Rect {
  A_long left, top, right, bottom;
};
using PF_LRect = PF_Rect;

enum : A_long {
  PF_WorldFlag_DEEP = 1L << 0,  // 16 bits per channel
  PF_WorldFlag_WRITEABLE = 1L << 1,
};

// A pixel world. `rowbytes` may exceed width times the pixel size: rows are padded.
struct PF_EffectWorld {
  A_long world_flags = 0;
  void* data = nullptr;
  A_long rowbytes = 0;
  A_long width = 0;
  A_long height = 0;
  PF_Rect extent_hint{};
  void* platform_ref = nullptr;
};
using PF_LayerDef = PF_EffectWorld;
