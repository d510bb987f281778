// The module's device code: the three kernels under their plain (unmangled) device names and the
// six named device globals. Built once per target into the images the module embeds
// (devicecode/build_device_images.py); the module loads the image that fits its device through the
// driver and finds the kernels and globals by these names. Built with fast approximations of
// division, square root and exponential and with denormals flushed to zero.
#include "beam/gpu/kernel_bodies.h"

// Named constants of the beam model, ordinary device variables of 4 bytes. The kernels use the
// same values as literals (beam/phosphor_model.h).
__device__ float INTERNAL_BEAM_ENERGY_SCALE = 2400.0f;
__device__ float PROCESSING_BODY_VISUAL_SCALE = 1.0f;
__device__ float PROCESSING_HEAD_WIDTH_SCALE = 1.0f;
__device__ float PROCESSING_HEAD_ALPHA_SCALE = 1.0f;
__device__ float ACCUM_SIGNAL_SCALE = 65535.0f;
__device__ float TWO_PI_F = 6.2831855f;

extern "C" __global__ void KinetraceLuminanceKernel32f_CUDA(const float4* __restrict__ src, float* __restrict__ dst,
                                                            int srcPitch, unsigned width, unsigned height) {
  phosmira::gpu::luminancePixel(src, dst, srcPitch, width, height, blockIdx.x * blockDim.x + threadIdx.x,
                                blockIdx.y * blockDim.y + threadIdx.y);
}

extern "C" __global__ void KinetraceAccumSplatKernel_CUDA(const phosmira::KtrGPUParams* __restrict__ params,
                                                          const phosmira::KtrAccumPoint* __restrict__ points,
                                                          unsigned* accum, unsigned count) {
  phosmira::gpu::accumulateSplat(params, points, accum, count, blockIdx.x * blockDim.x + threadIdx.x);
}

extern "C" __global__ void KinetraceAccumResolveDownsampleKernel32f_CUDA(
    const unsigned* __restrict__ accum, float4* __restrict__ out, const phosmira::KtrGPUParams* __restrict__ params,
    const phosmira::KtrPreviewDownsampleParams* __restrict__ reduce) {
  phosmira::gpu::resolveDownsamplePixel(accum, out, params, reduce, blockIdx.x * blockDim.x + threadIdx.x,
                                        blockIdx.y * blockDim.y + threadIdx.y);
}
