// The CUDA driver's C interface as the module uses it: handle types, result codes, the device
// attributes read at GPU device setup, and the signatures of the calls, under the driver
// library's own exported names and values. The module never links the driver: it loads
// libcuda.so.1 (nvcuda.dll on Windows) at GPU device setup and looks these calls up by name.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#define PHOSMIRA_CUDAAPI __stdcall
#else
#define PHOSMIRA_CUDAAPI
#endif

extern "C" {

using CUdevice = int;
using CUdeviceptr = unsigned long long;
using CUcontext = struct CUctx_st*;
using CUmodule = struct CUmod_st*;
using CUfunction = struct CUfunc_st*;
using CUstream = struct CUstream_st*;

enum CUresult : int {
  CUDA_SUCCESS = 0,
  CUDA_ERROR_INVALID_VALUE = 1,
  CUDA_ERROR_OUT_OF_MEMORY = 2,
  CUDA_ERROR_NOT_INITIALIZED = 3,
  CUDA_ERROR_NO_DEVICE = 100,
  CUDA_ERROR_INVALID_DEVICE = 101,
  CUDA_ERROR_INVALID_IMAGE = 200,
  CUDA_ERROR_INVALID_CONTEXT = 201,
  CUDA_ERROR_NO_BINARY_FOR_GPU = 209,
  CUDA_ERROR_INVALID_PTX = 218,
  CUDA_ERROR_INVALID_HANDLE = 400,
  CUDA_ERROR_NOT_FOUND = 500,
  CUDA_ERROR_LAUNCH_FAILED = 719,
};

enum CUdevice_attribute : int {
  CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR = 75,
  CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MINOR = 76,
};

// Signatures, named after the exported symbol they are looked up under.
using PFN_cuInit = CUresult(PHOSMIRA_CUDAAPI*)(unsigned int flags);
using PFN_cuDeviceGetAttribute = CUresult(PHOSMIRA_CUDAAPI*)(int* value, CUdevice_attribute attribute, CUdevice dev);
using PFN_cuDevicePrimaryCtxRetain = CUresult(PHOSMIRA_CUDAAPI*)(CUcontext* context, CUdevice dev);
using PFN_cuDevicePrimaryCtxRelease_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUdevice dev);
using PFN_cuCtxPushCurrent_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUcontext context);
using PFN_cuCtxPopCurrent_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUcontext* context);
using PFN_cuCtxSynchronize = CUresult(PHOSMIRA_CUDAAPI*)();
using PFN_cuModuleLoadData = CUresult(PHOSMIRA_CUDAAPI*)(CUmodule* module, const void* image);
using PFN_cuModuleUnload = CUresult(PHOSMIRA_CUDAAPI*)(CUmodule module);
using PFN_cuModuleGetFunction = CUresult(PHOSMIRA_CUDAAPI*)(CUfunction* function, CUmodule module, const char* name);
using PFN_cuModuleGetGlobal_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUdeviceptr* address, size_t* bytes, CUmodule module,
                                                             const char* name);
using PFN_cuMemAlloc_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUdeviceptr* address, size_t bytes);
using PFN_cuMemFree_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUdeviceptr address);
using PFN_cuMemcpyHtoD_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUdeviceptr dst, const void* src, size_t bytes);
using PFN_cuMemcpyDtoH_v2 = CUresult(PHOSMIRA_CUDAAPI*)(void* dst, CUdeviceptr src, size_t bytes);
using PFN_cuMemsetD8_v2 = CUresult(PHOSMIRA_CUDAAPI*)(CUdeviceptr dst, unsigned char value, size_t count);
using PFN_cuLaunchKernel = CUresult(PHOSMIRA_CUDAAPI*)(CUfunction function, unsigned int gridX, unsigned int gridY,
                                                       unsigned int gridZ, unsigned int blockX, unsigned int blockY,
                                                       unsigned int blockZ, unsigned int sharedMemBytes,
                                                       CUstream stream, void** kernelParams, void** extra);

}  // extern "C"
