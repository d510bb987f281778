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
  PF_GPU_Framework_DIRECTX = 4,
};

using PF_PixelFormat = A_long;
enum : PF_PixelFormat {
  PF_PixelFormat_INVALID = 0,
  PF_PixelFormat_ARGB32 = 1,   // PF_Pixel
  PF_PixelFormat_ARGB64 = 2,   // PF_Pixel16
  PF_PixelFormat_ARGB128 = 3,  // PF_PixelFloat
  PF_PixelFormat_GPU_BGRA128 = 4,  // device memory, four 32-bit floats per pixel, blue first
};

// What the host knows about one of its GPU devices.
struct PF_GPUDeviceInfo {
  PF_GPU_Framework device_framework;
  A_Boolean compatible;  // the host renders effects on this device
  void* platform;        // framework handles of the device, or null
  void* device;
  void* context;
  void* command_queue;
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
