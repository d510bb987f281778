// Four-lane vectors for the CPU accumulation, output and sampling paths where the target has them:
// SSE2 on every x86-64 build, NEON on every arm64 one. Each such path keeps a scalar twin that
// gives the same bits, and is written once over the operations of phosmira::vec4 below, which
// are the same correctly rounded operations on both.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PHOSMIRA_SSE2 1
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define PHOSMIRA_NEON 1
#endif

// AVX (eight lanes) for the light accumulation, compiled per function and chosen at run time when
// the processor and the system have it. The same operations as the four-lane path, lane for lane.
#if defined(PHOSMIRA_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PHOSMIRA_AVX 1
#define PHOSMIRA_TARGET_AVX __attribute__((target("avx")))
#define PHOSMIRA_TARGET_AVX2 __attribute__((target("avx2")))
// True when AVX (AVX2) instructions may run: the processor has them and the system saves their
// state.
#if defined(__APPLE__)
// The macOS build's compiler runtime has no processor model behind __builtin_cpu_supports: the
// processor is asked directly (CPUID) and the system (XGETBV: SSE and AVX state saved).
#include <cpuid.h>
inline bool cpuHasAvx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6) == 6;
}
inline bool cpuHasAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return cpuHasAvx() && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}
#else
inline bool cpuHasAvx() { return __builtin_cpu_supports("avx"); }
inline bool cpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif
#endif

#if defined(PHOSMIRA_SSE2) || defined(PHOSMIRA_NEON)
#define PHOSMIRA_VEC4 1

namespace phosmira::vec4 {

#if defined(PHOSMIRA_SSE2)
using F = __m128;   // four floats
using M = __m128;   // four lane masks (all ones or all zeros)
using I = __m128i;  // four 32-bit integers

inline F splat(float v) { return _mm_set1_ps(v); }
inline F zero() { return _mm_setzero_ps(); }
inline F lanes0123() { return _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f); }
inline F load(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, F v) { _mm_storeu_ps(p, v); }
inline F add(F a, F b) { return _mm_add_ps(a, b); }
inline F sub(F a, F b) { return _mm_sub_ps(a, b); }
inline F mul(F a, F b) { return _mm_mul_ps(a, b); }
inline F div(F a, F b) { return _mm_div_ps(a, b); }
inline F sqrt(F a) { return _mm_sqrt_ps(a); }
// a > b ? a : b and a < b ? a : b: equal values of either sign and NaN give b.
inline F max(F a, F b) { return _mm_max_ps(a, b); }
inline F min(F a, F b) { return _mm_min_ps(a, b); }
inline M equal(F a, F b) { return _mm_cmpeq_ps(a, b); }
inline M notEqual(F a, F b) { return _mm_cmpneq_ps(a, b); }
inline M lessEqual(F a, F b) { return _mm_cmple_ps(a, b); }
inline M greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
// mask ? a : +0, and mask ? a : b.
inline F keep(M mask, F a) { return _mm_and_ps(mask, a); }
inline F select(M mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
// Bit k set when lane k's mask is.
inline int laneBits(M mask) { return _mm_movemask_ps(mask); }
// Rows of a 4 x 4 block become its columns.
inline void transpose(F& a, F& b, F& c, F& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

inline I loadInts(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void storeInts(void* p, I v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline I splatInt(int32_t v) { return _mm_set1_epi32(v); }
inline I zeroInts() { return _mm_setzero_si128(); }
inline I orInts(I a, I b) { return _mm_or_si128(a, b); }
inline I andInts(I a, I b) { return _mm_and_si128(a, b); }
inline I shiftLeft(I a, int bits) { return _mm_slli_epi32(a, bits); }
inline I shiftRight(I a, int bits) { return _mm_srli_epi32(a, bits); }  // logical
inline bool allZero(I a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
// Bit k set when byte k of the sixteen is not zero.
inline int nonZeroBytes(I a) { return ~_mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) & 0xFFFF; }
inline F toFloat(I a) { return _mm_cvtepi32_ps(a); }
inline I truncate(F a) { return _mm_cvttps_epi32(a); }  // toward zero, within the int32 range
#else
using F = float32x4_t;
using M = uint32x4_t;
using I = int32x4_t;

inline F splat(float v) { return vdupq_n_f32(v); }
inline F zero() { return vdupq_n_f32(0.0f); }
inline F lanes0123() {
  static const float kLanes[4] = {0.0f, 1.0f, 2.0f, 3.0f};
  return vld1q_f32(kLanes);
}
inline F load(const float* p) { return vld1q_f32(p); }
inline void store(float* p, F v) { vst1q_f32(p, v); }
inline F add(F a, F b) { return vaddq_f32(a, b); }
inline F sub(F a, F b) { return vsubq_f32(a, b); }
inline F mul(F a, F b) { return vmulq_f32(a, b); }
inline F div(F a, F b) { return vdivq_f32(a, b); }
inline F sqrt(F a) { return vsqrtq_f32(a); }
// As the x86 instructions pick (vmaxq_f32 and vminq_f32 would order -0 below +0 and pass NaN on).
inline F max(F a, F b) { return vbslq_f32(vcgtq_f32(a, b), a, b); }
inline F min(F a, F b) { return vbslq_f32(vcltq_f32(a, b), a, b); }
inline M equal(F a, F b) { return vceqq_f32(a, b); }
inline M notEqual(F a, F b) { return vmvnq_u32(vceqq_f32(a, b)); }
inline M lessEqual(F a, F b) { return vcleq_f32(a, b); }
inline M greater(F a, F b) { return vcgtq_f32(a, b); }
inline F keep(M mask, F a) { return vreinterpretq_f32_u32(vandq_u32(mask, vreinterpretq_u32_f32(a))); }
inline F select(M mask, F a, F b) { return vbslq_f32(mask, a, b); }
inline int laneBits(M mask) {
  static const uint32_t kBits[4] = {1, 2, 4, 8};
  return static_cast<int>(vaddvq_u32(vandq_u32(mask, vld1q_u32(kBits))));
}
inline void transpose(F& a, F& b, F& c, F& d) {
  const float32x4x2_t ab = vtrnq_f32(a, b), cd = vtrnq_f32(c, d);
  a = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
  b = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
  c = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
  d = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

inline I loadInts(const void* p) { return vreinterpretq_s32_u8(vld1q_u8(static_cast<const uint8_t*>(p))); }
inline void storeInts(void* p, I v) { vst1q_u8(static_cast<uint8_t*>(p), vreinterpretq_u8_s32(v)); }
inline I splatInt(int32_t v) { return vdupq_n_s32(v); }
inline I zeroInts() { return vdupq_n_s32(0); }
inline I orInts(I a, I b) { return vorrq_s32(a, b); }
inline I andInts(I a, I b) { return vandq_s32(a, b); }
inline I shiftLeft(I a, int bits) { return vshlq_s32(a, vdupq_n_s32(bits)); }
inline I shiftRight(I a, int bits) {
  return vreinterpretq_s32_u32(vshlq_u32(vreinterpretq_u32_s32(a), vdupq_n_s32(-bits)));
}
inline bool allZero(I a) { return vmaxvq_u32(vreinterpretq_u32_s32(a)) == 0; }
inline int nonZeroBytes(I a) {
  static const uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bytes = vreinterpretq_u8_s32(a);
  const uint8x16_t bits = vandq_u8(vtstq_u8(bytes, bytes), vld1q_u8(kBits));
  return static_cast<int>(vaddv_u8(vget_low_u8(bits))) | (static_cast<int>(vaddv_u8(vget_high_u8(bits))) << 8);
}
inline F toFloat(I a) { return vcvtq_f32_s32(a); }
inline I truncate(F a) { return vcvtq_s32_f32(a); }
#endif

}  // namespace phosmira::vec4
#endif
