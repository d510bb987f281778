// The host's basic suite and its "PF ..." suites. A suite is a table of functions acquired by
// name and version through the basic suite and released with the same name and version. Every
// table carries its name and version as kSuiteName and kSuiteVersion.
#pragma once

#include "platform/pf_basic.h"
#include "platform/pf_gpu.h"
#include "platform/pf_params.h"

// Reached through PF_InData::basic_suite. AcquireSuite returns A_Err_NONE and the table in
// *suite, or an error when the host cannot supply that name and version; only a successful
// acquisition is released.
struct PF_BasicSuite {
  A_Err (*AcquireSuite)(const A_char* name, A_long version, const void** suite);
  A_Err (*ReleaseSuite)(const A_char* name, A_long version);
};

struct PF_ParamUtilsSuite {
  static constexpr const char* kSuiteName = "PF Param Utils Suite";
  static constexpr A_long kSuiteVersion = 3;

  // Replaces the UI state (ui_flags, name) of a declared parameter with that of *param.
  PF_Err (*PF_UpdateParamUI)(PF_EffectRef effect_ref, PF_ParamIndex index,
                             const PF_ParamDef* param);
};

struct PF_GPUDeviceSuite {
  static constexpr const char* kSuiteName = "PF GPU Device Suite";
  static constexpr A_long kSuiteVersion = 1;

  PF_Err (*GetDeviceCount)(PF_EffectRef effect_ref, A_u_long* device_count);
  PF_Err (*GetDeviceInfo)(PF_EffectRef effect_ref, A_u_long device_index,
                          PF_GPUDeviceInfo* device_info);
  // Device address of a GPU world's pixels.
  PF_Err (*GetGPUWorldData)(PF_EffectRef effect_ref, PF_EffectWorld* world, void** pixels);
};

struct PF_WorldSuite {
  static constexpr const char* kSuiteName = "PF World Suite";
  static constexpr A_long kSuiteVersion = 2;

  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};
