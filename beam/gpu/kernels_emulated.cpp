// Kernel launches of the emulated device: every thread of the grid runs the kernel body on the
// CPU. Blocks are shared out over a few worker threads, so threads of different blocks do run
// at the same time and the accumulation relies on its atomic additions, as on the device. A
// launch finishes before it returns.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "beam/gpu/device_images.h"
#include "beam/gpu/emulated_device.h"
#include "beam/gpu/kernel_bodies.h"
#include "beam/gpu/kernel_launch.h"

namespace phosmira::gpu {

namespace {

// Worker threads of one launch at most (the caller included).
constexpr unsigned kMaxWorkers = 8;
// Grids of fewer threads than this run on the calling thread alone.
constexpr uint64_t kParallelThreads = 1 << 14;

// Runs body(blockIdx, threadIdx) for every thread of the grid.
template <class Body>
void runGrid(dim3 grid, dim3 block, const Body& body) {
  const uint64_t blocks = static_cast<uint64_t>(grid.x) * grid.y * grid.z;
  const uint64_t threadsPerBlock = static_cast<uint64_t>(block.x) * block.y * block.z;
  std::atomic<uint64_t> next{0};
  const auto work = [&] {
    for (uint64_t b = next.fetch_add(1, std::memory_order_relaxed); b < blocks;
         b = next.fetch_add(1, std::memory_order_relaxed)) {
      const dim3 blockIdx(static_cast<unsigned>(b % grid.x), static_cast<unsigned>(b / grid.x % grid.y),
                          static_cast<unsigned>(b / grid.x / grid.y));
      for (unsigned tz = 0; tz < block.z; ++tz) {
        for (unsigned ty = 0; ty < block.y; ++ty) {
          for (unsigned tx = 0; tx < block.x; ++tx) body(blockIdx, dim3(tx, ty, tz));
        }
      }
    }
  };
  unsigned workers = 1;
  if (blocks * threadsPerBlock >= kParallelThreads) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    workers = static_cast<unsigned>(std::min<uint64_t>({kMaxWorkers, cores, blocks}));
  }
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < workers; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads; the blocks are shared out all the same
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

// Global thread index along one axis.
unsigned globalIndex(unsigned blockIdx, unsigned blockDim, unsigned threadIdx) { return blockIdx * blockDim + threadIdx; }

}  // namespace

void enqueueLuminanceKernel(dim3 grid, dim3 block, const float4* src, float* dst, int srcPitch, unsigned width,
                            unsigned height) {
  if (!emulated::detail::beginLaunch(kLuminanceKernelName, grid, block)) return;
  runGrid(grid, block, [&](dim3 b, dim3 t) {
    luminancePixel(src, dst, srcPitch, width, height, globalIndex(b.x, block.x, t.x), globalIndex(b.y, block.y, t.y));
  });
}

void enqueueSplatKernel(dim3 grid, dim3 block, const KtrGPUParams* params, const KtrAccumPoint* points,
                        unsigned* accum, unsigned count) {
  if (!emulated::detail::beginLaunch(kSplatKernelName, grid, block)) return;
  runGrid(grid, block, [&](dim3 b, dim3 t) {
    accumulateSplat(params, points, accum, count, globalIndex(b.x, block.x, t.x));
  });
}

void enqueueResolveKernel(dim3 grid, dim3 block, const unsigned* accum, float4* out, const KtrGPUParams* params,
                          const KtrPreviewDownsampleParams* reduce) {
  if (!emulated::detail::beginLaunch(kResolveKernelName, grid, block)) return;
  runGrid(grid, block, [&](dim3 b, dim3 t) {
    resolveDownsamplePixel(accum, out, params, reduce, globalIndex(b.x, block.x, t.x),
                           globalIndex(b.y, block.y, t.y));
  });
}

}  // namespace phosmira::gpu
