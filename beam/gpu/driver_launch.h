// The two launch functions of the GPU render, through the driver on a device prepared at GPU
// device setup. Each makes the device's context current on the calling thread, allocates its
// device buffers, uploads its inputs, launches its kernels on the default stream, waits for
// them, frees every buffer and restores the thread's context before it returns, so no device
// memory or work outlives a call; several render threads may call them at once. Results are
// driver result codes: 0 on success, 1 (CUDA_ERROR_INVALID_VALUE) for unusable arguments with
// nothing allocated, otherwise the first error of a context switch, allocation, copy, clear,
// launch or wait, or else of a free.
#pragma once

#include "beam/beam_records.h"
#include "beam/gpu/driver_device.h"
#include "platform/cuda_runtime_api.h"

namespace phosmira::gpu {

// Where a launch's temporary device buffers come from: the host's allocator when given (the host
// manages its device's memory), else the driver's. allocate returns 0 and the address, or an
// error (the launch then stops with CUDA_ERROR_OUT_OF_MEMORY); release gives a buffer back.
struct DeviceMemory {
  void* context = nullptr;
  CUresult (*allocate)(void* context, size_t bytes, CUdeviceptr* address) = nullptr;
  CUresult (*release)(void* context, CUdeviceptr address) = nullptr;
};

// Luminance of a width x height picture in device memory (src, srcPitch float4 pixels per row)
// into the host buffer dst of width x height floats, row-major.
int launchLuminance(const DriverDevice& device, const float4* src, int srcPitch, float* dst, unsigned width,
                    unsigned height, const DeviceMemory* memory = nullptr);

// Clears an accumulation raster of accumCount 32-bit cells, splats the splatCount splats into it
// (splats may be null only when splatCount is 0), and resolves and reduces it into the output
// world at out (device memory, reduce.targetPitch float4 pixels per row). The raster must hold
// params.width x params.height pixels of 3 cells, and the reduce block's source size must lie
// within it; otherwise nothing is allocated and the result is 1.
int launchBeamRender(const DriverDevice& device, float4* out, const KtrGPUParams* params,
                     const KtrPreviewDownsampleParams* reduce, const KtrAccumPoint* splats, unsigned splatCount,
                     unsigned accumCount, unsigned outWidth, unsigned outHeight, const DeviceMemory* memory = nullptr);

}  // namespace phosmira::gpu
