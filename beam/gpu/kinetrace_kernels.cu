// The module's device code: the three kernels under their plain (unmangled) device names, the
// six named device globals, and the launches that enqueue the kernels on the default stream.
// The compiler registers the fat binary, the kernels and the globals with the runtime when the
// module loads and unregisters them when it unloads. Built with fast approximations of division,
// square root and exponential and with denormals flushed to zero.
#include "beam/gpu/kernel_bodies.h"
#include "beam/gpu/kernel_launch.h"

// Named constants of the beam model, registered as ordinary device variables. The kernels use
// the same values as literals (beam/phosphor_model.h).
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

namespace phosmira::gpu {

void enqueueLuminanceKernel(dim3 grid, dim3 block, const float4* src, float* dst, int srcPitch, unsigned width,
                            unsigned height) {
  KinetraceLuminanceKernel32f_CUDA<<<grid, block, 0, 0>>>(src, dst, srcPitch, width, height);
}

void enqueueSplatKernel(dim3 grid, dim3 block, const KtrGPUParams* params, const KtrAccumPoint* points,
                        unsigned* accum, unsigned count) {
  KinetraceAccumSplatKernel_CUDA<<<grid, block, 0, 0>>>(params, points, accum, count);
}

void enqueueResolveKernel(dim3 grid, dim3 block, const unsigned* accum, float4* out, const KtrGPUParams* params,
                          const KtrPreviewDownsampleParams* reduce) {
  KinetraceAccumResolveDownsampleKernel32f_CUDA<<<grid, block, 0, 0>>>(accum, out, params, reduce);
}

}  // namespace phosmira::gpu
