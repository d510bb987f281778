// GPU side of the host effect API: frameworks, pixel formats of worlds, the device information
// record and the extra records of the GPU device commands.
#pragma once

#include "platform/pf_basic.h"

using PF_GPU_Framework = A_long;
enum : PF_GPU_Framework {
  PF_GPU_Framework_NONE = 0,  // CPU render
  PF_GPU_Framework_OPENCL = 1,
  PF_GPU_Framework_METAL = 2,
  PF_GPU_Framework_CUDA = 3,
};

// Pixel formats are four-character codes stored first character lowest ("argb" is 0x62677261).
using PF_PixelFormat = A_long;
enum : PF_PixelFormat {
  PF_PixelFormat_ARGB32 = 0x62677261,       // "argb": PF_Pixel
  PF_PixelFormat_ARGB64 = 0x36316561,       // "ae16": PF_Pixel16
  PF_PixelFormat_ARGB128 = 0x32336561,      // "ae32": PF_PixelFloat
  PF_PixelFormat_BGRA32 = 0x61726762,       // "bgra": 8-bit, blue first
  PF_PixelFormat_GPU_BGRA128 = 0x41444340,  // device memory, four 32-bit floats, blue first
  PF_PixelFormat_INVALID = 0x66646162,      // "badf"
};

// What the host knows about one of its GPU devices.
struct PF_GPUDeviceInfo {
  PF_GPU_Framework device_framework;
  PF_Boolean compatibleB;  // the host renders effects on this device
  // The framework's own handles of the device, or null.
  void* platformPV;
  void* devicePV;
  void* contextPV;
  void* command_queuePV;
  void* offscreen_opengl_contextPV;
  void* offscreen_opengl_devicePV;
};

struct PF_GPUDeviceSetupInput {
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
};
struct PF_GPUDeviceSetupOutput {
  void* gpu_data;  // per-device data of the effect, null when it keeps none
};
// Extra record of PF_Cmd_GPU_DEVICE_SETUP.
struct PF_GPUDeviceSetupExtra {
  PF_GPUDeviceSetupInput* input;
  PF_GPUDeviceSetupOutput* output;
};

struct PF_GPUDeviceSetdownInput {
  void* gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
};
// Extra record of PF_Cmd_GPU_DEVICE_SETDOWN.
struct PF_GPUDeviceSetdownExtra {
  PF_GPUDeviceSetdownInput* input;
};
