// Launch geometry and argument checks of the three kernels (shared by the driver launchers of the
// module and the runtime launchers of the emulated device), and the calls that enqueue them on the emulated
// device, which runs every thread of the grid on the CPU (kernels_emulated.cpp). A launch
// reports its error through cudaGetLastError, as a runtime kernel launch does.
#pragma once

#include <cstdint>

#include "beam/beam_records.h"
#include "platform/cuda_runtime_api.h"

namespace phosmira::gpu {

// Blocks needed to cover n threads at per threads each; saturates at the largest grid size
// rather than wrapping, so that an impossible grid fails at launch instead of covering less.
constexpr unsigned gridBlocks(unsigned n, unsigned per) {
  const uint64_t blocks = (static_cast<uint64_t>(n) + per - 1) / per;
  return blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(blocks);
}

// Luminance: 16 x 16 threads per block, one thread per picture pixel.
inline dim3 luminanceBlock() { return dim3(16, 16, 1); }
inline dim3 luminanceGrid(unsigned width, unsigned height) {
  return dim3(gridBlocks(width, 16), gridBlocks(height, 16), 1);
}
// Splats: 128 threads per block, one thread per splat.
inline dim3 splatBlock() { return dim3(128, 1, 1); }
inline dim3 splatGrid(unsigned count) { return dim3(gridBlocks(count, 128), 1, 1); }
// Resolve and reduce: 16 x 16 threads per block, one thread per output pixel.
inline dim3 resolveBlock() { return dim3(16, 16, 1); }
inline dim3 resolveGrid(unsigned outWidth, unsigned outHeight) {
  return dim3(gridBlocks(outWidth, 16), gridBlocks(outHeight, 16), 1);
}

// Whether a luminance launch has something to do: a source, a destination and pixels.
inline bool luminanceArgumentsUsable(const float4* src, const float* dst, unsigned width, unsigned height) {
  return src && dst && width > 0 && height > 0;
}

// Whether a beam render can run: every buffer given (splats only when there are some), an output
// and a raster, and a raster of at least params.width x params.height pixels of 3 cells that
// holds the reduce block's source size. The kernels index the raster with those sizes: a smaller
// raster would be written and read out of range on the device.
inline bool beamRenderArgumentsUsable(const float4* out, const KtrGPUParams* params,
                                      const KtrPreviewDownsampleParams* reduce, const KtrAccumPoint* splats,
                                      unsigned splatCount, unsigned accumCount, unsigned outWidth,
                                      unsigned outHeight) {
  if (!out || !params || !reduce || outWidth == 0 || outHeight == 0 || accumCount == 0 || (splatCount > 0 && !splats)) {
    return false;
  }
  const uint64_t cells = 3ull * params->width * params->height;
  const uint64_t sourceWidth = reduce->sourceWidth > 1 ? static_cast<uint64_t>(reduce->sourceWidth) : 1u;
  const uint64_t sourceHeight = reduce->sourceHeight > 1 ? static_cast<uint64_t>(reduce->sourceHeight) : 1u;
  return cells <= accumCount && sourceWidth <= params->width && sourceHeight <= params->height;
}

void enqueueLuminanceKernel(dim3 grid, dim3 block, const float4* src, float* dst, int srcPitch, unsigned width,
                            unsigned height);
void enqueueSplatKernel(dim3 grid, dim3 block, const KtrGPUParams* params, const KtrAccumPoint* points,
                        unsigned* accum, unsigned count);
void enqueueResolveKernel(dim3 grid, dim3 block, const unsigned* accum, float4* out, const KtrGPUParams* params,
                          const KtrPreviewDownsampleParams* reduce);

}  // namespace phosmira::gpu
