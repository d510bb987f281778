// SSE2 for the CPU accumulation and output paths where the target has it (every x86-64 build);
// each such path keeps a scalar twin that gives the same bits.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PHOSMIRA_SSE2 1
#endif

// AVX (eight lanes) for the light accumulation, compiled per function and chosen at run time when
// the processor and the system have it. The same operations as the SSE2 path, lane for lane.
#if defined(PHOSMIRA_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PHOSMIRA_AVX 1
#define PHOSMIRA_TARGET_AVX __attribute__((target("avx")))
#define PHOSMIRA_TARGET_AVX2 __attribute__((target("avx2")))
// True when AVX (AVX2) instructions may run: the processor has them and the system saves their
// state.
inline bool cpuHasAvx() { return __builtin_cpu_supports("avx"); }
inline bool cpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif
