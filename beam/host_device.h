// Marks functions shared by the CPU renderer and the CUDA kernels: under the CUDA compiler they
// are compiled for both host and device, elsewhere they are ordinary inline functions.
#pragma once

#if defined(__CUDACC__)
#define PHOSMIRA_HD __host__ __device__
#else
#define PHOSMIRA_HD
#endif
