// The effect entry point of the host effect API: command selectors, the records the host passes
// with every command (PF_InData, PF_OutData), the interaction and utility callbacks, the global
// flags and the extra records of the commands answered without rendering.
#pragma once

#include "platform/pf_audio.h"
#include "platform/pf_basic.h"
#include "platform/pf_params.h"

struct SPBasicSuite;

// Command selectors. Every selector an effect does not handle is answered with PF_Err_NONE.
using PF_Cmd = A_long;
enum : PF_Cmd {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_FRAME_SETUP = 10,
  // Non-smart render: params[] checked out by the host (params[0] the input), output world given.
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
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

// Packs an effect version: the low three bits of the major version in bits 19-21 and the rest of
// it from bit 26 up, minor in bits 15-18, bug-fix number in bits 11-14, stage in bits 9-10 and
// build in the low nine bits. Version 1.0.0, PF_Stage_DEVELOP, build 80 packs to 0x00080050;
// 9.0.0 build 0 to 0x04080000.
constexpr A_u_long PF_VERSION(A_u_long major, A_u_long minor, A_u_long bug, A_u_long stage,
                              A_u_long build) {
  return ((major >> 3) << 26) | ((major & 0x7u) << 19) | ((minor & 0xFu) << 15) |
         ((bug & 0xFu) << 11) | ((stage & 0x3u) << 9) | (build & 0x1FFu);
}

// out_flags of PF_OutData.
using PF_OutFlags = A_long;
enum : PF_OutFlags {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_WIDE_TIME_INPUT = 0x00000002,        // reads other times of its inputs
  PF_OutFlag_NON_PARAM_VARY = 0x00000004,         // output changes without a parameter change
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x00000100,  // the host shows return_msg as an error
  PF_OutFlag_PIX_INDEPENDENT = 0x00000400,
  PF_OutFlag_REFRESH_UI = 0x00020000,  // with FORCE_RERENDER after a supervised change
  PF_OutFlag_I_USE_AUDIO = 0x00100000,
  PF_OutFlag_FORCE_RERENDER = 0x00400000,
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
  PF_OutFlag2_I_MIX_GUID_DEPENDENCIES = 0x00200000,
};

// Callbacks through which an effect talks to the host about its parameters and audio. Every
// function returns PF_Err_NONE on success; out values count only after a success. Times are in
// units of time_scale. The slots the module never calls keep their place as plain pointers.
struct PF_InteractCallbacks {
  // Fills *param with the parameter's record and its value at what_time; the record stays
  // valid until checkin_param.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  // Declares a parameter at parameter setup; index -1 appends. The host copies the record.
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
  // Whether the user interrupted the frame: PF_Interrupt_CANCEL (or another error) then, else 0.
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  void* progress;
  void* register_ui;
  // Audio of the layer chosen by a layer parameter, resampled to the rate, sample size
  // (PF_SoundSampleSize), channel count (PF_SoundChannels) and format (PF_SoundFormat) asked
  // for, covering [start_time, start_time + duration).
  PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                                 A_long duration, A_u_long time_scale, PF_UFixed rate,
                                 A_long bytes_per_sample, A_long num_channels, A_long fmt,
                                 PF_LayerAudio* audio);
  PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, PF_LayerAudio audio);
  // What a checkout delivered: interleaved samples, frame count and layout. The data belongs to
  // the checked-out window.
  PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, PF_LayerAudio audio, PF_SndSamplePtr* data,
                           A_long* num_samples, PF_UFixed* rate, A_long* bytes_per_sample,
                           A_long* num_channels, A_long* fmt);
  void* reserved_str[3];
  void* reserved[10];
};

// The C library functions the host offers. Only sprintf is called: it formats like the C
// library's sprintf, with no bound, so every format passed must have a longest result that fits
// the buffer.
struct PF_ANSICallbacks {
  void* before_sprintf[15];
  A_long (*sprintf)(A_char* buffer, const A_char* format, ...);
  void* strcpy;
  void* after_strcpy[3];
};

// Utility callbacks of the host; only the ANSI table is used.
struct PF_UtilCallbacks {
  void* before_ansi[26];
  PF_ANSICallbacks ansi;
  void* after_ansi[23];
};

struct PF_APIVersion {
  A_short major, minor;
};
using PF_SpecVersion = PF_APIVersion;

// What the host tells the effect with every command.
struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  A_long quality;
  PF_SpecVersion version;  // effect API version of the host
  A_long serial_num;
  A_long appl_id;     // host application, a four-character code (PF_FourCC)
  A_long num_params;  // entries of the parameter array passed with this command, input included
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  A_long current_time;  // time of the frame, layer time, in units of time_scale
  A_long time_step;     // duration of one frame
  A_long total_time;    // duration of the layer
  A_long local_time_step;
  A_u_long time_scale;  // units per second
  A_long field;
  PF_Fixed shutter_angle;
  A_long width, height;  // size of the input layer at full resolution
  PF_Rect extent_hint;
  A_long output_origin_x, output_origin_y;
  PF_RationalScale downsample_x, downsample_y;  // 1/2 for a half-resolution render
  PF_RationalScale pixel_aspect_ratio;
  A_long in_flags;
  void* global_data;
  void* sequence_data;
  void* frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  alignas(8) A_u_char src_snd[32];
  SPBasicSuite* pica_basicP;  // acquires and releases the host's suites
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
};

constexpr int PF_MAX_EFFECT_NAME_LEN = 31;
constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

// What the effect tells the host after a command.
struct PF_OutData {
  A_u_long my_version;  // packed with PF_VERSION
  A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
  void* global_data;
  A_long num_params;  // parameters declared at parameter setup, input layer included
  void* sequence_data;
  A_long flat_sdata_size;
  void* frame_data;
  A_long width, height;
  PF_Point origin;
  PF_OutFlags out_flags;
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];  // text the host shows (about, errors)
  A_long start_sampL;
  A_long dur_sampL;
  alignas(8) A_u_char dest_snd[32];
  PF_OutFlags2 out_flags2;
};

// Extra record of PF_Cmd_USER_CHANGED_PARAM.
struct PF_UserChangedParamExtra {
  PF_ParamIndex param_index;  // the parameter the user changed
};

// The entry point every effect module exports.
using PF_EffectMainFunc = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                     PF_ParamDef* params[], PF_LayerDef* output, void* extra);
constexpr const char* PF_EFFECT_ENTRY_POINT = "EffectMain";
