// SSE2 for the CPU accumulation and output paths where the target has it (every x86-64 build);
// each such path keeps a scalar twin that gives the same bits.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PHOSMIRA_SSE2 1
#endif
