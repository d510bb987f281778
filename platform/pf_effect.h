// The effect entry point of the host effect API: command selectors, the records the host passes
// with every command (PF_InData, PF_OutData), the interaction and utility callbacks, the global
// flags and the extra records of the commands answered without rendering.
#pragma once

#include "platform/pf_audio.h"
#include "platform/pf_basic.h"
#include "platform/pf_params.h"

struct PF_BasicSuite;

// Command selectors. Every selector an effect does not handle is answered with PF_Err_NONE.
using PF_Cmd = A_long;
enum : PF_Cmd {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_USER_CHANGED_PARAM = 13,  // extra: PF_UserChangedParamExtra
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_SMART_PRE_RENDER = 23,   // extra: PF_PreRenderExtra
  PF_Cmd_SMART_RENDER = 24,       // extra: PF_SmartRenderExtra
  PF_Cmd_SMART_RENDER_GPU = 31,   // extra: PF_SmartRenderExtra
  PF_Cmd_GPU_DEVICE_SETUP = 32,   // extra: PF_GPUDeviceSetupExtra
  PF_Cmd_GPU_DEVICE_SETDOWN = 33,
};

// Release stage of a packed version word.
enum : A_long {
  PF_Stage_DEVELOP = 0,
  PF_Stage_ALPHA = 1,
  PF_Stage_BETA = 2,
  PF_Stage_RELEASE = 3,
};

// Packs an effect version: major in bits 19 and up, minor in bits 15-18, bug-fix number in bits
// 11-14, stage in bits 9-10 and build in the low nine bits. Version 1.0.0, PF_Stage_DEVELOP,
// build 80 packs to 0x00080050.
constexpr A_u_long PF_VERSION(A_u_long major, A_u_long minor, A_u_long bug, A_u_long stage,
                              A_u_long build) {
  return (major << 19) | ((minor & 0xFu) << 15) | ((bug & 0xFu) << 11) | ((stage & 0x3u) << 9) |
         (build & 0x1FFu);
}

// out_flags of PF_OutData.
using PF_OutFlags = A_long;
enum : PF_OutFlags {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_WIDE_TIME_INPUT = 0x00000002,        // reads other times of its inputs
  PF_OutFlag_NON_PARAM_VARY = 0x00000004,         // output changes without a parameter change
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x00000100,  // the host shows return_msg as an error
  PF_OutFlag_PIX_INDEPENDENT = 0x00000400,
  PF_OutFlag_FORCE_RERENDER = 0x00020000,  // with REFRESH_UI after a supervised change
  PF_OutFlag_I_USE_AUDIO = 0x00100000,
  PF_OutFlag_REFRESH_UI = 0x00400000,
  PF_OutFlag_DEEP_COLOR_AWARE = 0x02000000,  // renders 16-bit worlds
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 0x04000000,
};

// out_flags2 of PF_OutData.
using PF_OutFlags2 = A_long;
enum : PF_OutFlags2 {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_REVEALS_ZERO_ALPHA = 0x00000080,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x00000400,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 0x00001000,  // renders 32-bit float worlds
  PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT = 0x00020000,
  PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS = 0x00080000,
  PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 = 0x02000000,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x08000000,
};

// Callbacks through which an effect talks to the host about its parameters and audio. Every
// function returns PF_Err_NONE on success; out values count only after a success. Times are in
// units of time_scale.
struct PF_InteractCallbacks {
  // Fills *param with the parameter's record and its value at what_time; the record stays
  // valid until checkin_param.
  PF_Err (*checkout_param)(PF_EffectRef effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_EffectRef effect_ref, PF_ParamDef* param);
  // Declares a parameter at parameter setup; index -1 appends. The host copies the record.
  PF_Err (*add_param)(PF_EffectRef effect_ref, PF_ParamIndex index, const PF_ParamDef* def);

  // Audio of the layer chosen by a layer parameter, resampled to the rate, sample size, channel
  // count and format asked for, covering [start_time, start_time + duration).
  PF_Err (*checkout_layer_audio)(PF_EffectRef effect_ref, PF_ParamIndex index, A_long start_time,
                                 A_long duration, A_u_long time_scale, PF_UFixed rate,
                                 PF_SoundSampleSize bytes_per_sample,
                                 PF_SoundChannels num_channels, PF_SoundFormat fmt,
                                 PF_LayerAudio* audio);
  PF_Err (*checkin_layer_audio)(PF_EffectRef effect_ref, PF_LayerAudio audio);
  // What a checkout delivered: interleaved samples, frame count and layout. The data belongs to
  // the checked-out window.
  PF_Err (*get_audio_data)(PF_EffectRef effect_ref, PF_LayerAudio audio, PF_SndSamplePtr* data,
                           A_long* num_samples, PF_UFixed* rate,
                           PF_SoundSampleSize* bytes_per_sample, PF_SoundChannels* num_channels,
                           PF_SoundFormat* fmt);
};

// Formatting utilities of the host. ansi_snprintf formats like snprintf into a buffer of
// buffer_size bytes, always terminating it; it returns the length it wrote.
struct PF_UtilCallbacks {
  A_long (*ansi_snprintf)(A_char* buffer, A_u_long buffer_size, const A_char* format, ...);
};

struct PF_APIVersion {
  A_short major, minor;
};

// What the host tells the effect with every command.
struct PF_InData {
  PF_APIVersion version;  // effect API version of the host
  A_long appl_id;         // host application, a four-character code (PF_FourCC)
  PF_EffectRef effect_ref;
  PF_InteractCallbacks inter;
  const PF_UtilCallbacks* utils;
  const PF_BasicSuite* basic_suite;  // acquires and releases the host's suites
  A_long num_params;  // entries of the parameter array passed with this command, input included
  A_long quality;
  A_long current_time;     // time of the frame, layer time, in units of time_scale
  A_long time_step;        // duration of one frame
  A_long total_time;       // duration of the layer
  A_long local_time_step;
  A_u_long time_scale;     // units per second
  A_long width, height;    // size of the input layer at full resolution
  PF_Rect extent_hint;
  A_long output_origin_x, output_origin_y;
  PF_RationalScale downsample_x, downsample_y;  // 1/2 for a half-resolution render
  PF_RationalScale pixel_aspect_ratio;
};

constexpr int PF_MAX_EFFECT_NAME_LEN = 31;
constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

// What the effect tells the host after a command.
struct PF_OutData {
  A_u_long my_version;  // packed with PF_VERSION
  A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
  A_long num_params;  // parameters declared at parameter setup, input layer included
  PF_OutFlags out_flags;
  PF_OutFlags2 out_flags2;
  A_long width, height;
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];  // text the host shows (about, errors)
};

// Formats into a message array of PF_OutData (or any char array) through the host's utility
// callbacks. Returns the length written, or -1 when the host supplied no formatter.
template <A_u_long N, class... Args>
A_long PF_SPRINTF(const PF_InData* in_data, A_char (&buffer)[N], const A_char* format,
                  Args... args) {
  if (!in_data || !in_data->utils || !in_data->utils->ansi_snprintf) return -1;
  return in_data->utils->ansi_snprintf(buffer, N, format, args...);
}

// Extra record of PF_Cmd_USER_CHANGED_PARAM.
struct PF_UserChangedParamExtra {
  PF_ParamIndex param_index;  // the parameter the user changed
};

// The entry point every effect module exports.
using PF_EffectMainFunc = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                     PF_ParamDef* params[], PF_LayerDef* output, void* extra);
constexpr const char* PF_EFFECT_ENTRY_POINT = "EffectMain";
