// The CUDA driver as the module's GPU render uses it: the driver library, loaded at GPU device
// setup (libcuda.so.1, or nvcuda.dll on Windows; never linked), and the per-device state kept from
// GPU device setup to setdown: the device and context the host named, the loaded device code image
// and its kernels. The host holds that state as the effect's per-device data and hands it to
// every GPU render; nothing of it is process-wide.
#pragma once

#include <memory>

#include "beam/gpu/device_images.h"
#include "platform/cuda_driver_api.h"

namespace phosmira::gpu {

// The driver calls the module makes, looked up by their exported names.
struct DriverApi {
  void* library = nullptr;  // the loaded library's handle
  PFN_cuInit cuInit = nullptr;
  PFN_cuDeviceGetAttribute cuDeviceGetAttribute = nullptr;
  PFN_cuDevicePrimaryCtxRetain cuDevicePrimaryCtxRetain = nullptr;
  PFN_cuDevicePrimaryCtxRelease_v2 cuDevicePrimaryCtxRelease = nullptr;
  PFN_cuCtxPushCurrent_v2 cuCtxPushCurrent = nullptr;
  PFN_cuCtxPopCurrent_v2 cuCtxPopCurrent = nullptr;
  PFN_cuCtxSynchronize cuCtxSynchronize = nullptr;
  PFN_cuModuleLoadData cuModuleLoadData = nullptr;
  PFN_cuModuleUnload cuModuleUnload = nullptr;
  PFN_cuModuleGetFunction cuModuleGetFunction = nullptr;
  PFN_cuModuleGetGlobal_v2 cuModuleGetGlobal = nullptr;
  PFN_cuMemAlloc_v2 cuMemAlloc = nullptr;
  PFN_cuMemFree_v2 cuMemFree = nullptr;
  PFN_cuMemcpyHtoD_v2 cuMemcpyHtoD = nullptr;
  PFN_cuMemcpyDtoH_v2 cuMemcpyDtoH = nullptr;
  PFN_cuMemsetD8_v2 cuMemsetD8 = nullptr;
  PFN_cuLaunchKernel cuLaunchKernel = nullptr;
};

// The driver library's file name on this system; null where there is none (macOS).
const char* driverLibraryName();

// Loads the driver library and looks up every call. False, with nothing held, when the library
// or any of the calls is missing.
bool openDriver(DriverApi& api);
// Unloads the library opened by openDriver; api is empty afterwards.
void closeDriver(DriverApi& api);

struct DriverKernels {
  CUfunction luminance = nullptr;
  CUfunction splat = nullptr;
  CUfunction resolve = nullptr;
};

// One device prepared for rendering: created at GPU device setup, released at setdown.
struct DriverDevice {
  DriverApi api;
  CUdevice device = 0;
  CUcontext context = nullptr;
  bool retainedPrimaryContext = false;  // the host named no context; the device's primary one is used
  CUmodule module = nullptr;
  const DeviceImage* image = nullptr;  // the embedded image that was loaded
  DriverKernels kernels;
};

// Loads the driver, checks that the device (deviceHandle: the CUdevice the host names) can run
// one of the embedded images, and loads that image in the host's context (contextHandle, or the
// device's primary context when the host names none). Null, with everything released, when the
// library or one of its calls is missing, initialisation, the device's attributes or its context
// fail, no embedded image runs on the device, or the driver refuses the image or a kernel or
// global is missing from it.
std::unique_ptr<DriverDevice> openDriverDevice(void* deviceHandle, void* contextHandle);
// Unloads the image, releases what openDriverDevice took and unloads the driver library.
void closeDriverDevice(std::unique_ptr<DriverDevice> device);

}  // namespace phosmira::gpu
