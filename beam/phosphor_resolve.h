// The phosphor resolve of a block of light values, v -> resolvePhosphor(v) for every v != 0.
//
// resolvePhosphor takes the platform's expf. Where that is the C library of GNU systems and the
// processor has AVX2 and FMA, the library runs its FMA variant: in double, x * 32 / ln 2 split into
// an integer k and a remainder r by adding and subtracting 1.5 * 2^52, 2^(k / 32) from a table of
// 2^(i / 32) and the exponent bits, 2^(r / 32) from a cubic, each step one fused or rounded
// operation, then rounded to float. resolveValues runs those same operations on four values at a
// time, with the same constants, so it gives the same bits; the tests compare it with expf over a
// sweep of every binade. Elsewhere it resolves value by value through resolvePhosphor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "beam/cpu_simd.h"
#include "beam/splat_math.h"

namespace phosmira {

// values[first .. end) resolved one by one; zeros stay zero.
inline void resolveEach(float* values, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    if (values[i] != 0.0f) values[i] = resolvePhosphor(values[i]);
  }
}

#if defined(PHOSMIRA_AVX) && defined(__GLIBC__)
#define PHOSMIRA_FAST_RESOLVE 1

// The processor features under which the C library's expf is its FMA variant.
inline bool cpuHasFmaExp() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

namespace resolve_detail {

// 2^(i / 32) rounded to double, less i << 47 (the exponent bits the index adds back).
alignas(32) inline constexpr uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
constexpr double kInvLn2Scaled = 0x1.71547652b82fep+5;  // 32 / ln 2
constexpr double kShift = 0x1.8p+52;
constexpr double kC0 = 0x1.c6af84b912394p-20;
constexpr double kC1 = 0x1.ebfce50fac4f3p-13;
constexpr double kC2 = 0x1.62e42ff0c52d6p-6;

// expf of four floats x in [-20, 0], as the library's FMA variant computes it.
__attribute__((target("avx2,fma"), always_inline)) inline __m128 expFour(__m128 x) {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d invLn2 = _mm256_set1_pd(kInvLn2Scaled);
  const __m256d shift = _mm256_set1_pd(kShift);
  __m256d kd = _mm256_fmadd_pd(invLn2, xd, shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  const __m256d r = _mm256_fmsub_pd(invLn2, xd, kd);
  const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
  const __m256i t = _mm256_add_epi64(
      _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kExp2Table), index, 8), _mm256_slli_epi64(ki, 47));
  const __m256d s = _mm256_castsi256_pd(t);
  const __m256d z = _mm256_fmadd_pd(_mm256_set1_pd(kC0), r, _mm256_set1_pd(kC1));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(kC2), _mm256_set1_pd(1.0));
  y = _mm256_fmadd_pd(z, r2, y);
  return _mm256_cvtpd_ps(_mm256_mul_pd(y, s));
}

// Values count (a multiple of eight) resolved in place, eight at a time; all-zero groups are left.
// Above 20, expf(-v) < 2^-25 and 1 - expf(-v) rounds to exactly 1; such values are not sent
// through the exponential.
__attribute__((target("avx2,fma"))) inline void resolveValuesFma(float* values, size_t count) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 limit = _mm256_set1_ps(20.0f);
  for (size_t i = 0; i < count; i += 8) {
    const __m256 v = _mm256_loadu_ps(values + i);
    const __m256 lit = _mm256_cmp_ps(v, zero, _CMP_NEQ_UQ);
    if (_mm256_movemask_ps(lit) == 0) continue;
    // Light is never negative or NaN; a group holding such a value is resolved value by value.
    if (_mm256_movemask_ps(_mm256_cmp_ps(v, zero, _CMP_NGE_UQ)) != 0) {
      resolveEach(values, i, i + 8);
      continue;
    }
    const __m256 inRange = _mm256_cmp_ps(v, limit, _CMP_LE_OQ);
    // -v for values up to 20, -20 for the rest (their lanes are replaced below).
    const __m256 x = _mm256_sub_ps(zero, _mm256_min_ps(v, limit));
    const __m256 e = _mm256_set_m128(expFour(_mm256_extractf128_ps(x, 1)), expFour(_mm256_castps256_ps128(x)));
    // 1 - e lies in [0, 1) for x in [-20, 0]: the clamp of resolvePhosphor changes nothing.
    __m256 resolved = _mm256_blendv_ps(one, _mm256_sub_ps(one, e), inRange);
    resolved = _mm256_blendv_ps(v, resolved, lit);
    _mm256_storeu_ps(values + i, resolved);
  }
}

}  // namespace resolve_detail
#endif

// Resolves values[0 .. count) in place; zeros stay zero. fast: the vector path where it exists and
// the processor runs the library's FMA exponential (same bits).
inline void resolveValues(float* values, size_t count, bool fast) {
#if defined(PHOSMIRA_FAST_RESOLVE)
  if (fast && count % 8 == 0 && cpuHasFmaExp()) {
    resolve_detail::resolveValuesFma(values, count);
    return;
  }
#else
  (void)fast;
#endif
  size_t whole = 0;
#if defined(PHOSMIRA_VEC4)
  // Groups of four with no light are passed over whole.
  whole = count - count % 4;
  const vec4::F zero = vec4::zero();
  for (size_t i = 0; i < whole; i += 4) {
    const int lit = vec4::laneBits(vec4::notEqual(vec4::load(values + i), zero));
    for (int k = 0; lit != 0 && k < 4; ++k) {
      if (lit & (1 << k)) values[i + static_cast<size_t>(k)] = resolvePhosphor(values[i + static_cast<size_t>(k)]);
    }
  }
#endif
  resolveEach(values, whole, count);
}

}  // namespace phosmira
