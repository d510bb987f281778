// A stand-in for the CUDA driver library (libcuda.so.1, nvcuda.dll on Windows) for machines
// without a CUDA device: the driver calls the module makes, implemented on the emulated device
// (beam/gpu/*_emulated.cpp), which runs every thread of the same kernel bodies on the CPU. Device
// memory is host memory; allocations, copies, clears, launches and waits go through the emulated
// device's runtime calls, so its call log, live-allocation count and injected faults see them.
//
// It behaves as the driver does where the module relies on it: one device (ordinal 0) of a
// chosen compute capability; calls that need a context fail without one; an image loads only
// when it is native code for the device's major version and not newer than the device, or PTX of
// a target the device reaches; kernels and globals are found by name in the loaded image.
//
// Controls for tests (exported beside the driver calls): the device's compute capability (also
// from the environment: PHOSMIRA_STANDIN_CAPABILITY=MAJOR.MINOR), one-shot failures of named
// calls, the last image loaded, and counts of loaded images and retained contexts.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "beam/gpu/device_images.h"
#include "beam/gpu/emulated_device.h"
#include "beam/gpu/kernel_launch.h"
#include "platform/cuda_driver_api.h"

#if defined(_WIN32)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

enum class Kernel { Luminance, Splat, Resolve };

struct KernelName {
  Kernel kernel;
  const char* name;
};
constexpr KernelName kKernels[] = {{Kernel::Luminance, phosmira::gpu::kLuminanceKernelName},
                                   {Kernel::Splat, phosmira::gpu::kSplatKernelName},
                                   {Kernel::Resolve, phosmira::gpu::kResolveKernelName}};
constexpr const auto& kGlobalNames = phosmira::gpu::kDeviceGlobalNames;
constexpr int kGlobalCount = sizeof kGlobalNames / sizeof kGlobalNames[0];

}  // namespace

struct CUctx_st {
  int device = 0;
};
struct CUfunc_st {
  Kernel kernel;
};
struct CUmod_st {
  std::string image;  // the loaded bytes
  CUfunc_st functions[3] = {{Kernel::Luminance}, {Kernel::Splat}, {Kernel::Resolve}};
  float globals[kGlobalCount] = {};
};

namespace {

constexpr uint16_t kElfMachineCuda = 190;

struct Driver {
  std::mutex mutex;
  bool initialised = false;
  int major = 8;
  int minor = 6;
  CUctx_st primary;
  int primaryRetains = 0;
  int liveModules = 0;
  int lastImageTarget = -1;  // of the last image loaded: major * 10 + minor
  bool lastImageNative = false;
  std::map<std::string, int> faults;  // call name -> result of its next call
};

Driver& driver() {
  static Driver d;
  return d;
}

thread_local std::vector<CUcontext> tContexts;

// The injected result for this call, or success. Caller holds the lock.
CUresult injected(Driver& d, const char* call) {
  const auto it = d.faults.find(call);
  if (it == d.faults.end()) return CUDA_SUCCESS;
  const CUresult err = static_cast<CUresult>(it->second);
  d.faults.erase(it);
  return err;
}

CUresult enter(const char* call) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  return injected(d, call);
}

// Calls that work on device memory or the device's work need a current context.
bool haveContext() { return !tContexts.empty() && tContexts.back() != nullptr; }

CUresult fromRuntime(cudaError_t err) {
  switch (err) {
    case cudaSuccess:
      return CUDA_SUCCESS;
    case cudaErrorMemoryAllocation:
      return CUDA_ERROR_OUT_OF_MEMORY;
    case cudaErrorLaunchFailure:
      return CUDA_ERROR_LAUNCH_FAILED;
    default:
      return CUDA_ERROR_INVALID_VALUE;
  }
}

void* hostAddress(CUdeviceptr p) { return reinterpret_cast<void*>(static_cast<uintptr_t>(p)); }

// Compute capability as major * 10 + minor that an image was built for, and whether it is
// native code (true) or PTX; -1 when the bytes are neither.
int imageTarget(const unsigned char* image, bool& native, size_t& size) {
  if (std::memcmp(image, "\x7f" "ELF", 4) == 0) {
    native = true;
    uint16_t machine = 0;
    uint32_t flags = 0;
    uint64_t sectionTable = 0;
    uint16_t sectionSize = 0;
    uint16_t sectionCount = 0;
    std::memcpy(&machine, image + 18, 2);
    std::memcpy(&sectionTable, image + 40, 8);
    std::memcpy(&flags, image + 48, 4);
    std::memcpy(&sectionSize, image + 58, 2);
    std::memcpy(&sectionCount, image + 60, 2);
    if (image[4] != 2 || machine != kElfMachineCuda) return -1;
    size = static_cast<size_t>(sectionTable) + static_cast<size_t>(sectionSize) * sectionCount;
    return static_cast<int>(flags & 0xFF);
  }
  native = false;
  const char* text = reinterpret_cast<const char*>(image);
  size = std::strlen(text);
  const char* target = std::strstr(text, "\n.target sm_");
  if (!std::strstr(text, ".version") || !target) return -1;
  return std::atoi(target + std::strlen("\n.target sm_"));
}

bool contains(const std::string& image, const char* name) { return image.find(name) != std::string::npos; }

}  // namespace

// ---- Controls for tests

STANDIN_EXPORT void phosmiraStandinSetCapability(int major, int minor) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  d.major = major;
  d.minor = minor;
}

// The next call of the named driver function returns result (and does nothing).
STANDIN_EXPORT void phosmiraStandinFailNext(const char* call, int result) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  d.faults[call] = result;
}

STANDIN_EXPORT void phosmiraStandinClearFaults() {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  d.faults.clear();
}

STANDIN_EXPORT int phosmiraStandinLiveModules() {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  return d.liveModules;
}

// The target of the last image loaded (major * 10 + minor, -1 before any) and whether it was
// native code (1) or PTX (0).
STANDIN_EXPORT int phosmiraStandinLastImage(int* native) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (native) *native = d.lastImageNative ? 1 : 0;
  return d.lastImageTarget;
}

STANDIN_EXPORT int phosmiraStandinPrimaryRetains() {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  return d.primaryRetains;
}

// ---- Driver calls

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuInit(unsigned int flags) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (const CUresult err = injected(d, "cuInit")) return err;
  if (flags != 0) return CUDA_ERROR_INVALID_VALUE;
  if (!d.initialised) {
    d.initialised = true;
    int major = 0;
    int minor = 0;
    if (const char* capability = std::getenv("PHOSMIRA_STANDIN_CAPABILITY");
        capability && std::sscanf(capability, "%d.%d", &major, &minor) == 2) {
      d.major = major;
      d.minor = minor;
    }
  }
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuDeviceGetAttribute(int* value, CUdevice_attribute attribute, CUdevice dev) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (const CUresult err = injected(d, "cuDeviceGetAttribute")) return err;
  if (!d.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!value) return CUDA_ERROR_INVALID_VALUE;
  if (dev != 0) return CUDA_ERROR_INVALID_DEVICE;
  if (attribute == CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR) {
    *value = d.major;
  } else if (attribute == CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MINOR) {
    *value = d.minor;
  } else {
    return CUDA_ERROR_INVALID_VALUE;
  }
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuDevicePrimaryCtxRetain(CUcontext* context, CUdevice dev) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (const CUresult err = injected(d, "cuDevicePrimaryCtxRetain")) return err;
  if (!d.initialised) return CUDA_ERROR_NOT_INITIALIZED;
  if (!context) return CUDA_ERROR_INVALID_VALUE;
  if (dev != 0) return CUDA_ERROR_INVALID_DEVICE;
  ++d.primaryRetains;
  *context = &d.primary;
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuDevicePrimaryCtxRelease_v2(CUdevice dev) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (const CUresult err = injected(d, "cuDevicePrimaryCtxRelease_v2")) return err;
  if (dev != 0) return CUDA_ERROR_INVALID_DEVICE;
  if (d.primaryRetains == 0) return CUDA_ERROR_INVALID_CONTEXT;
  --d.primaryRetains;
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuCtxPushCurrent_v2(CUcontext context) {
  if (const CUresult err = enter("cuCtxPushCurrent_v2")) return err;
  Driver& d = driver();
  if (context != &d.primary) return CUDA_ERROR_INVALID_CONTEXT;
  tContexts.push_back(context);
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuCtxPopCurrent_v2(CUcontext* context) {
  if (const CUresult err = enter("cuCtxPopCurrent_v2")) return err;
  if (tContexts.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  if (context) *context = tContexts.back();
  tContexts.pop_back();
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuCtxSynchronize() {
  if (const CUresult err = enter("cuCtxSynchronize")) return err;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  return fromRuntime(cudaDeviceSynchronize());
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuModuleLoadData(CUmodule* module, const void* image) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (const CUresult err = injected(d, "cuModuleLoadData")) return err;
  if (!module || !image) return CUDA_ERROR_INVALID_VALUE;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  bool native = false;
  size_t size = 0;
  const int target = imageTarget(static_cast<const unsigned char*>(image), native, size);
  if (target < 0) return CUDA_ERROR_INVALID_IMAGE;
  const int capability = d.major * 10 + d.minor;
  const bool runs = native ? (target / 10 == d.major && target <= capability) : target <= capability;
  if (!runs) return native ? CUDA_ERROR_NO_BINARY_FOR_GPU : CUDA_ERROR_INVALID_PTX;
  // Modules are allocated and released with the C allocator: they cross the driver's interface as
  // plain handles, and their release must match their allocation whatever runtime the caller has.
  void* memory = std::malloc(sizeof(CUmod_st));
  if (!memory) return CUDA_ERROR_OUT_OF_MEMORY;
  auto* loaded = new (memory) CUmod_st;
  try {
    loaded->image.assign(static_cast<const char*>(image), size);
  } catch (const std::bad_alloc&) {
    loaded->~CUmod_st();
    std::free(memory);
    return CUDA_ERROR_OUT_OF_MEMORY;
  }
  ++d.liveModules;
  d.lastImageTarget = target;
  d.lastImageNative = native;
  *module = loaded;
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuModuleUnload(CUmodule module) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  if (const CUresult err = injected(d, "cuModuleUnload")) return err;
  if (!module) return CUDA_ERROR_INVALID_HANDLE;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  module->~CUmod_st();
  std::free(module);
  --d.liveModules;
  return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuModuleGetFunction(CUfunction* function, CUmodule module, const char* name) {
  if (const CUresult err = enter("cuModuleGetFunction")) return err;
  if (!function || !module || !name) return CUDA_ERROR_INVALID_VALUE;
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(kKernels[i].name, name) == 0 && contains(module->image, name)) {
      *function = &module->functions[i];
      return CUDA_SUCCESS;
    }
  }
  return CUDA_ERROR_NOT_FOUND;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuModuleGetGlobal_v2(CUdeviceptr* address, size_t* bytes, CUmodule module,
                                                             const char* name) {
  if (const CUresult err = enter("cuModuleGetGlobal_v2")) return err;
  if (!module || !name) return CUDA_ERROR_INVALID_VALUE;
  for (int i = 0; i < kGlobalCount; ++i) {
    if (std::strcmp(kGlobalNames[i], name) == 0 && contains(module->image, name)) {
      if (address) *address = static_cast<CUdeviceptr>(reinterpret_cast<uintptr_t>(&module->globals[i]));
      if (bytes) *bytes = sizeof(float);
      return CUDA_SUCCESS;
    }
  }
  return CUDA_ERROR_NOT_FOUND;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuMemAlloc_v2(CUdeviceptr* address, size_t bytes) {
  if (const CUresult err = enter("cuMemAlloc_v2")) return err;
  if (!address || bytes == 0) return CUDA_ERROR_INVALID_VALUE;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  void* p = nullptr;
  const CUresult err = fromRuntime(cudaMalloc(&p, bytes));
  *address = err == CUDA_SUCCESS ? static_cast<CUdeviceptr>(reinterpret_cast<uintptr_t>(p)) : 0;
  return err;
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuMemFree_v2(CUdeviceptr address) {
  if (const CUresult err = enter("cuMemFree_v2")) return err;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  return fromRuntime(cudaFree(hostAddress(address)));
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuMemcpyHtoD_v2(CUdeviceptr dst, const void* src, size_t bytes) {
  if (const CUresult err = enter("cuMemcpyHtoD_v2")) return err;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  return fromRuntime(cudaMemcpy(hostAddress(dst), src, bytes, cudaMemcpyHostToDevice));
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuMemcpyDtoH_v2(void* dst, CUdeviceptr src, size_t bytes) {
  if (const CUresult err = enter("cuMemcpyDtoH_v2")) return err;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  return fromRuntime(cudaMemcpy(dst, hostAddress(src), bytes, cudaMemcpyDeviceToHost));
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuMemsetD8_v2(CUdeviceptr dst, unsigned char value, size_t count) {
  if (const CUresult err = enter("cuMemsetD8_v2")) return err;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  return fromRuntime(cudaMemset(hostAddress(dst), value, count));
}

STANDIN_EXPORT CUresult PHOSMIRA_CUDAAPI cuLaunchKernel(CUfunction function, unsigned int gridX, unsigned int gridY,
                                                       unsigned int gridZ, unsigned int blockX, unsigned int blockY,
                                                       unsigned int blockZ, unsigned int sharedMemBytes,
                                                       CUstream stream, void** kernelParams, void** extra) {
  if (const CUresult err = enter("cuLaunchKernel")) return err;
  if (!haveContext()) return CUDA_ERROR_INVALID_CONTEXT;
  // Only the default stream, no dynamic shared memory and arguments by pointer are served.
  if (!function || !kernelParams || extra || stream || sharedMemBytes != 0) return CUDA_ERROR_INVALID_VALUE;
  const dim3 grid(gridX, gridY, gridZ);
  const dim3 block(blockX, blockY, blockZ);
  // Each argument is read from its slot as the kernel's parameter type.
  const auto pointer = [&](int i) { return hostAddress(*static_cast<const CUdeviceptr*>(kernelParams[i])); };
  const auto word = [&](int i) { return *static_cast<const unsigned*>(kernelParams[i]); };
  using namespace phosmira;
  switch (function->kernel) {
    case Kernel::Luminance:
      gpu::enqueueLuminanceKernel(grid, block, static_cast<const float4*>(pointer(0)), static_cast<float*>(pointer(1)),
                                  *static_cast<const int*>(kernelParams[2]), word(3), word(4));
      break;
    case Kernel::Splat:
      gpu::enqueueSplatKernel(grid, block, static_cast<const KtrGPUParams*>(pointer(0)),
                              static_cast<const KtrAccumPoint*>(pointer(1)), static_cast<unsigned*>(pointer(2)),
                              word(3));
      break;
    case Kernel::Resolve:
      gpu::enqueueResolveKernel(grid, block, static_cast<const unsigned*>(pointer(0)), static_cast<float4*>(pointer(1)),
                                static_cast<const KtrGPUParams*>(pointer(2)),
                                static_cast<const KtrPreviewDownsampleParams*>(pointer(3)));
      break;
  }
  return fromRuntime(cudaGetLastError());
}
