// The two launch functions of the GPU render through the CUDA runtime calls, on the emulated
// device (the module itself launches through the driver: driver_launch.h, with the same
// sequence). Each allocates its device buffers, uploads its
// inputs, runs its kernels on the default stream, waits for them and frees every buffer before
// it returns, so no device memory or work outlives a call; several render threads may call them
// at once. Results are CUDA error codes: 0 on success, 1 (cudaErrorInvalidValue) for unusable
// arguments with nothing allocated, otherwise the first error of an allocation, copy, clear,
// launch or wait, or else of a free.
#pragma once

#include "beam/beam_records.h"
#include "platform/cuda_runtime_api.h"

namespace phosmira {

// Luminance of a width x height picture in device memory (src, srcPitch float4 pixels per row)
// into the host buffer dst of width x height floats, row-major.
int launchLuminance(const float4* src, int srcPitch, float* dst, unsigned width, unsigned height);

// Clears an accumulation raster of accumCount 32-bit cells, splats the splatCount splats into it
// (splats may be null only when splatCount is 0), and resolves and reduces it into the output
// world at out (device memory, reduce.targetPitch float4 pixels per row). The raster must hold
// params.width x params.height pixels of 3 cells, and the reduce block's source size must lie
// within it; otherwise nothing is allocated and the result is 1. The output is written only when
// everything before the resolve succeeded.
int launchBeamRender(float4* out, const KtrGPUParams* params, const KtrPreviewDownsampleParams* reduce,
                     const KtrAccumPoint* splats, unsigned splatCount, unsigned accumCount, unsigned outWidth,
                     unsigned outHeight);

}  // namespace phosmira
