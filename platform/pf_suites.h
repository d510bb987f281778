// The host's basic suite and its "PF ..." suites. A suite is a table of functions acquired by
// name and version through the basic suite and released with the same name and version. Every
// table carries its name, version and the host's count of slots as kSuiteName, kSuiteVersion and
// kSlotCount; it is declared up to the last slot the module calls, earlier slots it never calls
// kept as plain pointers under the host's names.
#pragma once

#include <cstddef>

#include "platform/pf_basic.h"
#include "platform/pf_gpu.h"
#include "platform/pf_params.h"

// Reached through PF_InData::pica_basicP. AcquireSuite returns A_Err_NONE and the table in
// *suite, or an error when the host cannot supply that name and version; only a successful
// acquisition is released.
struct SPBasicSuite {
  static constexpr int kSlotCount = 7;

  A_Err (*AcquireSuite)(const A_char* name, A_long version, const void** suite);
  A_Err (*ReleaseSuite)(const A_char* name, A_long version);
};

struct PF_ParamUtilsSuite3 {
  static constexpr const char* kSuiteName = "PF Param Utils Suite";
  static constexpr A_long kSuiteVersion = 3;
  static constexpr int kSlotCount = 9;

  // Replaces the UI state (ui_flags, name) of a declared parameter with that of *param.
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                             const PF_ParamDef* param);
};

struct PF_GPUDeviceSuite1 {
  static constexpr const char* kSuiteName = "PF GPU Device Suite";
  static constexpr A_long kSuiteVersion = 1;
  static constexpr int kSlotCount = 15;

  PF_Err (*GetDeviceCount)(PF_ProgPtr effect_ref, A_u_long* device_count);
  PF_Err (*GetDeviceInfo)(PF_ProgPtr effect_ref, A_u_long device_index,
                          PF_GPUDeviceInfo* device_info);
  void* AcquireExclusiveDeviceAccess;
  void* ReleaseExclusiveDeviceAccess;
  // Device memory of the host's device device_index, which the host manages (and may purge).
  PF_Err (*AllocateDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, size_t size_bytes, void** memory);
  PF_Err (*FreeDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, void* memory);
  void* PurgeDeviceMemory;
  void* AllocateHostMemory;
  void* FreeHostMemory;
  void* PurgeHostMemory;
  void* CreateGPUWorld;
  void* DisposeGPUWorld;
  // Device address of a GPU world's pixels.
  PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_EffectWorld* world, void** pixels);
};

struct PF_WorldSuite2 {
  static constexpr const char* kSuiteName = "PF World Suite";
  static constexpr A_long kSuiteVersion = 2;
  static constexpr int kSlotCount = 3;

  void* PF_NewWorld;
  void* PF_DisposeWorld;
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};
