// Our own declarations of the host effect API's basic types, errors and pixel worlds, laid out
// as the host lays them out for 64-bit modules (LLP64: long is 32 bits, pointers 64). Later
// headers of this folder extend them (commands, parameters, suites); platform/host_api.h
// includes them all. Fields the module never reads keep their place under the host's names, so
// that every declared field sits at the host's offset.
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
using A_FpLong = double;
using A_FpShort = float;
using PF_FpLong = double;
using PF_FpShort = float;
using PF_Boolean = uint8_t;

// 16.16 fixed point; PF_UFixed is the unsigned form (an audio rate of 44100 Hz is 0xAC440000).
using PF_Fixed = int32_t;
using PF_UFixed = uint32_t;

// Position of a parameter in the effect's parameter array; 0 is the effect's own input layer.
using PF_ParamIndex = A_long;

// Opaque token the host passes in PF_InData (effect_ref); callbacks and suite functions that act
// on the calling effect instance take it back.
struct PF_ProgPtrOpaque;
using PF_ProgPtr = PF_ProgPtrOpaque*;

// Packs a four-character code with its first character in the high byte ("PrMr" -> 0x50724D72),
// as application ids are packed.
constexpr A_long PF_FourCC(const char (&code)[5]) {
  return static_cast<A_long>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                             (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                             (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                             static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

// A time as value / scale seconds (both 32-bit), the host's time record.
struct A_Time {
  A_long value;
  A_u_long scale;
};

// A rational factor; a denominator of 0 is read as 1 by careful readers.
struct PF_RationalScale {
  A_long num;
  A_u_long den;
};

// 4 x 4 matrix of doubles, row-vector convention: (x, y, z, 1) multiplies from the left and
// row 3 holds the translation.
struct A_Matrix4 {
  A_FpLong mat[4][4];
};

struct A_FloatPoint {
  A_FpLong x, y;
};

struct PF_Point {
  A_long h, v;
};

enum : PF_Err {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  // The user interrupted; the command stops and returns it.
  PF_Interrupt_CANCEL = 517,
};

// Suite-level errors. A_Err_MISSING_SUITE is what a command returns when a suite cannot be
// acquired and the command reports it with that code; A_Err_GENERIC and A_Err_PARAMETER are what
// a host function returns for a general failure or an unusable argument.
enum : A_Err { A_Err_NONE = 0, A_Err_GENERIC = 1, A_Err_PARAMETER = 3, A_Err_MISSING_SUITE = 13 };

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

struct PF_Rect {
  A_long left, top, right, bottom;
};
using PF_LRect = PF_Rect;

enum : A_long {
  PF_WorldFlag_DEEP = 1L << 0,  // 16 bits per channel
  PF_WorldFlag_WRITEABLE = 1L << 1,
};

// A pixel world (value-initialise it: `PF_EffectWorld world{}`); also the value of a layer parameter. `rowbytes` may exceed width times the
// pixel size: rows are padded.
struct PF_LayerDef {
  void* reserved0;
  void* reserved1;
  A_long world_flags;
  void* data;
  A_long rowbytes;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  void* platform_ref;
  A_long reserved_long1;
  void* reserved_long4;
  PF_RationalScale pix_aspect_ratio;
  void* reserved_long2;
  A_long origin_x;
  A_long origin_y;
  A_long reserved_long3;
  A_long dephault;  // of a layer parameter: PF_LayerDefault_MYSELF or PF_LayerDefault_NONE
};
using PF_EffectWorld = PF_LayerDef;
