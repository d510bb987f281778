#include "assembly/fourier_transform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <utility>

#include "beam/cpu_simd.h"
#include "beam/parallel_bands.h"

namespace phosmira {
namespace {

bool isPowerOfTwo(size_t n) { return n > 0 && (n & (n - 1)) == 0; }

size_t powerOfTwoAtLeast(size_t n) {
  size_t m = 1;
  while (m < n) m <<= 1;
  return m;
}

// exp(-2*pi*i * j / n) for j = 0 .. n/2 - 1. The first octant is evaluated directly, the rest
// follows from the symmetries of sine and cosine, so the table carries no accumulated rounding.
std::vector<Complex> forwardTwiddles(size_t n) {
  std::vector<Complex> table(n / 2);
  const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
  if (n < 8) {
    for (size_t j = 0; j < table.size(); ++j) {
      const double angle = step * static_cast<double>(j);
      table[j] = Complex(std::cos(angle), -std::sin(angle));
    }
    return table;
  }
  const size_t eighth = n / 8;
  const size_t quarter = n / 4;
  std::vector<double> c(eighth + 1), s(eighth + 1);
  for (size_t j = 0; j <= eighth; ++j) {
    const double angle = step * static_cast<double>(j);
    c[j] = std::cos(angle);
    s[j] = std::sin(angle);
  }
  for (size_t j = 0; j < table.size(); ++j) {
    double cs, sn;
    if (j <= eighth) {
      cs = c[j];
      sn = s[j];
    } else if (j <= quarter) {  // pi/2 - a
      cs = s[quarter - j];
      sn = c[quarter - j];
    } else if (j <= quarter + eighth) {  // pi/2 + a
      cs = -s[j - quarter];
      sn = c[j - quarter];
    } else {  // pi - a
      cs = -c[2 * quarter - j];
      sn = s[2 * quarter - j];
    }
    table[j] = Complex(cs, -sn);
  }
  return table;
}

// Plain complex product: std::complex's operator* also handles infinities through a slow
// library call, which a transform of finite values never needs.
inline Complex multiply(const Complex& a, const Complex& b) {
  return Complex(a.real() * b.real() - a.imag() * b.imag(),
                 a.real() * b.imag() + a.imag() * b.real());
}

// Forward twiddles of one transform length, stage by stage: the stage of half-length h
// (h = 4, 8, ..., n/2) reads exp(-2*pi*i * k / 2h), k < h, from entries h .. 2h - 1, so every
// stage walks its twiddles contiguously.
void makeRadix2Twiddles(size_t n, std::vector<double>& re, std::vector<double>& im) {
  re.assign(n, 0.0);
  im.assign(n, 0.0);
  const std::vector<Complex> table = forwardTwiddles(n);
  for (size_t h = 4; h < n; h <<= 1) {
    const size_t stride = n / (2 * h);
    for (size_t k = 0; k < h; ++k) {
      re[h + k] = table[k * stride].real();
      im[h + k] = table[k * stride].imag();
    }
  }
}

// In-place iterative radix-2 transform of a power-of-two length with the plan of that length;
// sign +1 conjugates the twiddles (inverse direction). The butterflies work on the interleaved
// doubles that std::complex guarantees, which keeps the compiler from shuffling each value
// through memory; the first two stages need no multiplications.
void radix2InPlace(std::vector<Complex>& data, const TransformPlan& plan, int sign) {
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  double* d = reinterpret_cast<double*>(data.data());
  for (size_t a = 0; a + 1 < n; a += 2) {
    double* u = d + 2 * a;
    const double r = u[2], i = u[3];
    u[2] = u[0] - r;
    u[3] = u[1] - i;
    u[0] += r;
    u[1] += i;
  }
  if (n >= 4) {
    // Half-length 2: twiddles 1 and -i (forward) or +i (inverse).
    const double s = sign > 0 ? 1.0 : -1.0;
    for (size_t a = 0; a < n; a += 4) {
      double* u = d + 2 * a;
      const double v0r = u[4], v0i = u[5];
      const double v1r = -s * u[7], v1i = s * u[6];
      u[4] = u[0] - v0r;
      u[5] = u[1] - v0i;
      u[0] += v0r;
      u[1] += v0i;
      u[6] = u[2] - v1r;
      u[7] = u[3] - v1i;
      u[2] += v1r;
      u[3] += v1i;
    }
  }
  const double conjugate = sign > 0 ? -1.0 : 1.0;
  for (size_t half = 4; half < n; half <<= 1) {
    const double* wr = plan.twiddleRe.data() + half;
    const double* wi = plan.twiddleIm.data() + half;
    for (size_t start = 0; start < n; start += 2 * half) {
      double* u = d + 2 * start;
      double* v = u + 2 * half;
      for (size_t k = 0; k < half; ++k) {
        const double ti = conjugate * wi[k];
        const double vr = v[2 * k] * wr[k] - v[2 * k + 1] * ti;
        const double vi = v[2 * k] * ti + v[2 * k + 1] * wr[k];
        const double ur = u[2 * k];
        const double ui = u[2 * k + 1];
        u[2 * k] = ur + vr;
        u[2 * k + 1] = ui + vi;
        v[2 * k] = ur - vr;
        v[2 * k + 1] = ui - vi;
      }
    }
  }
}

// Bluestein: jk = (j^2 + k^2 - (k - j)^2) / 2 turns the transform into a convolution with the
// chirp exp(sign * i*pi * j^2 / n), done by power-of-two transforms of at least 2n - 1 points.
// The chirp angle uses j^2 mod 2n in integers, so it stays accurate for large j.
std::vector<Complex> bluestein(const TransformPlan& plan, const std::vector<Complex>& values) {
  const size_t n = plan.n;
  const size_t m = plan.m;
  std::vector<Complex> a(m);
  for (size_t j = 0; j < n; ++j) a[j] = multiply(values[j], plan.chirp[j]);
  radix2InPlace(a, plan, -1);
  for (size_t j = 0; j < m; ++j) a[j] = multiply(a[j], plan.chirpSpectrum[j]);
  radix2InPlace(a, plan, +1);

  std::vector<Complex> out(n);
  const double scale = 1.0 / static_cast<double>(m);
  for (size_t k = 0; k < n; ++k) out[k] = multiply(a[k] * scale, plan.chirp[k]);
  return out;
}

// Pieces a loop over `points` values of a transform is split into: one per 1,000 points on a
// frame's workers, one without them.
int transformPieces(size_t points, FrameWorkers* workers) {
  return threadsOnWorkers(workers, static_cast<int32_t>(std::min<size_t>(points, 1u << 30)), points, 1000);
}

// exp(sign * 2*pi*i * t / n) for t < n; the upper half mirrors the lower, so both directions
// see the same rounding. Each root is computed on its own: any split gives the same table.
std::vector<Complex> circleRoots(size_t n, int sign, FrameWorkers* workers) {
  std::vector<Complex> roots(n);
  const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
  const size_t half = n / 2 + 1;  // t = 0 .. n/2
  runOnThreads(
      transformPieces(n, workers),
      [&](int k, int count) {
        const Piece piece = pieceOf(half, k, count);
        for (size_t t = piece.first; t < piece.end; ++t) {
          const double angle = step * static_cast<double>(t);
          roots[t] = Complex(std::cos(angle), sign * std::sin(angle));
          if (t > 0) roots[n - t] = std::conj(roots[t]);
        }
      },
      workers);
  return roots;
}

// The largest prime a mixed-radix stage takes; a length with a larger prime factor runs through
// Bluestein, whose cost does not grow with the factor.
constexpr size_t kLargestRadix = 31;

// Radices that multiply to n, fours first, or empty when n has a prime factor above
// kLargestRadix.
std::vector<int> mixedRadices(size_t n) {
  std::vector<int> radices;
  while (n % 4 == 0) {
    radices.push_back(4);
    n /= 4;
  }
  for (size_t p = 2; p <= kLargestRadix && n > 1; ++p) {
    while (n % p == 0) {
      radices.push_back(static_cast<int>(p));
      n /= p;
    }
  }
  if (n > 1) radices.clear();
  return radices;
}

// Times i*s for a real s.
inline Complex timesImaginary(const Complex& z, double s) { return Complex(-z.imag() * s, z.real() * s); }

// The butterflies of one radix: out[k] = sum_r in[r] * exp(sign*2*pi*i * rk / p), written with
// the symmetries of the p-th roots of unity for 2, 3, 4 and 5 and from the root table otherwise.
template <int P>
struct Butterfly {
  static void apply(const Complex* a, Complex* b, int sign) {
    if constexpr (P == 2) {
      b[0] = a[0] + a[1];
      b[1] = a[0] - a[1];
    } else if constexpr (P == 3) {
      const double s = sign * 0.86602540378443864676;  // sin(2*pi/3)
      const Complex t = a[1] + a[2];
      const Complex m1 = a[0] - 0.5 * t;
      const Complex m2 = timesImaginary(a[1] - a[2], s);
      b[0] = a[0] + t;
      b[1] = m1 + m2;
      b[2] = m1 - m2;
    } else if constexpr (P == 4) {
      const Complex t0 = a[0] + a[2], t1 = a[0] - a[2];
      const Complex t2 = a[1] + a[3], t3 = timesImaginary(a[1] - a[3], sign);
      b[0] = t0 + t2;
      b[2] = t0 - t2;
      b[1] = t1 + t3;
      b[3] = t1 - t3;
    } else if constexpr (P == 5) {
      const double c1 = 0.30901699437494742410;   // cos(2*pi/5)
      const double c2 = -0.80901699437494742410;  // cos(4*pi/5)
      const double s1 = sign * 0.95105651629515357212;  // sin(2*pi/5)
      const double s2 = sign * 0.58778525229247312917;  // sin(4*pi/5)
      const Complex t1 = a[1] + a[4], t2 = a[2] + a[3];
      const Complex t3 = a[1] - a[4], t4 = a[2] - a[3];
      const Complex m1 = a[0] + c1 * t1 + c2 * t2;
      const Complex m2 = a[0] + c2 * t1 + c1 * t2;
      const Complex n1 = timesImaginary(s1 * t3 + s2 * t4, 1.0);
      const Complex n2 = timesImaginary(s2 * t3 - s1 * t4, 1.0);
      b[0] = a[0] + t1 + t2;
      b[1] = m1 + n1;
      b[4] = m1 - n1;
      b[2] = m2 + n2;
      b[3] = m2 - n2;
    }
  }
};

// index + step mod n for index and step below n: root indices stepped instead of divided out.
inline void stepIndex(size_t& index, size_t step, size_t n) {
  index += step;
  if (index >= n) index -= n;
}

// The butterfly of a radix p without symmetries to use: b[k] = a[0] + sum over r of
// multiply(a[r], root of r * k mod p), the terms added in order of r.
void genericButterfly(const Complex* a, Complex* b, size_t p, const Complex* roots, size_t rootStep, size_t k) {
  for (; k < p; ++k) {
    // The root index r * k mod p.
    Complex sum = a[0];
    size_t rk = 0;
    for (size_t r = 1; r < p; ++r) {
      stepIndex(rk, k, p);
      sum += multiply(a[r], roots[rk * rootStep]);
    }
    b[k] = sum;
  }
}

#if defined(PHOSMIRA_AVX)
// genericButterfly two outputs k, k + 1 at a time, one in each 128-bit half (real, imaginary) of a
// vector: per half the same products (the real part a.re * w.re - a.im * w.im, the imaginary part
// a.re * w.im + a.im * w.re, each product rounded, no fused operation) and sums in the same order.
PHOSMIRA_TARGET_AVX void genericButterflyAvx(const Complex* a, Complex* b, size_t p, const Complex* roots,
                                             size_t rootStep) {
  auto load = [](const Complex& z) { return _mm_loadu_pd(reinterpret_cast<const double*>(&z)); };
  size_t k = 0;
  for (; k + 1 < p; k += 2) {
    __m256d sum = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&a[0]));
    size_t rk0 = 0, rk1 = 0;
    for (size_t r = 1; r < p; ++r) {
      stepIndex(rk0, k, p);
      stepIndex(rk1, k + 1, p);
      const __m256d w = _mm256_insertf128_pd(_mm256_castpd128_pd256(load(roots[rk0 * rootStep])),
                                             load(roots[rk1 * rootStep]), 1);
      const __m256d re = _mm256_set1_pd(a[r].real()), im = _mm256_set1_pd(a[r].imag());
      // (re * w.re, re * w.im) and (im * w.im, im * w.re): subtracted in the real lanes, added in
      // the imaginary ones.
      const __m256d product = _mm256_addsub_pd(_mm256_mul_pd(re, w), _mm256_mul_pd(im, _mm256_permute_pd(w, 0x5)));
      sum = _mm256_add_pd(sum, product);
    }
    _mm_storeu_pd(reinterpret_cast<double*>(&b[k]), _mm256_castpd256_pd128(sum));
    _mm_storeu_pd(reinterpret_cast<double*>(&b[k + 1]), _mm256_extractf128_pd(sum, 1));
  }
  genericButterfly(a, b, p, roots, rootStep, k);
}
#endif

// genericButterfly, two outputs at a time when wide (and the build has AVX); the same bits.
void genericButterflyOf(const Complex* a, Complex* b, size_t p, const Complex* roots, size_t rootStep, bool wide) {
#if defined(PHOSMIRA_AVX)
  if (wide) {
    genericButterflyAvx(a, b, p, roots, rootStep);
    return;
  }
#else
  (void)wide;
#endif
  genericButterfly(a, b, p, roots, rootStep, 0);
}

#if defined(PHOSMIRA_AVX)
// Two complex values side by side, (re, im) of each in one 128-bit half of a vector: the
// operations Butterfly<P> applies to one, lane by lane.
namespace pair_ops {

PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256d load(const Complex* z) {
  return _mm256_loadu_pd(reinterpret_cast<const double*>(z));
}
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void store(Complex* z, __m256d v) {
  _mm256_storeu_pd(reinterpret_cast<double*>(z), v);
}
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256d add(__m256d a, __m256d b) {
  return _mm256_add_pd(a, b);
}
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256d sub(__m256d a, __m256d b) {
  return _mm256_sub_pd(a, b);
}
// A real factor times each value.
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256d scale(double f, __m256d z) {
  return _mm256_mul_pd(_mm256_set1_pd(f), z);
}
// timesImaginary: (-im * s, re * s).
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256d timesImaginary(__m256d z, double s) {
  return _mm256_mul_pd(_mm256_permute_pd(z, 0x5), _mm256_setr_pd(-s, s, -s, s));
}
// multiply by one root w: (re * w.re - im * w.im, re * w.im + im * w.re), each product rounded.
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m256d multiply(__m256d z, const Complex& w) {
  return _mm256_addsub_pd(_mm256_mul_pd(z, _mm256_set1_pd(w.real())),
                          _mm256_mul_pd(_mm256_permute_pd(z, 0x5), _mm256_set1_pd(w.imag())));
}

}  // namespace pair_ops

// Butterfly<P> of two butterflies at once, one in each half of the vectors.
template <int P>
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void butterflyPair(const __m256d* a, __m256d* b, int sign) {
  using namespace pair_ops;
  if constexpr (P == 2) {
    b[0] = add(a[0], a[1]);
    b[1] = sub(a[0], a[1]);
  } else if constexpr (P == 3) {
    const double s = sign * 0.86602540378443864676;
    const __m256d t = add(a[1], a[2]);
    const __m256d m1 = sub(a[0], scale(0.5, t));
    const __m256d m2 = timesImaginary(sub(a[1], a[2]), s);
    b[0] = add(a[0], t);
    b[1] = add(m1, m2);
    b[2] = sub(m1, m2);
  } else if constexpr (P == 4) {
    const __m256d t0 = add(a[0], a[2]), t1 = sub(a[0], a[2]);
    const __m256d t2 = add(a[1], a[3]), t3 = timesImaginary(sub(a[1], a[3]), sign);
    b[0] = add(t0, t2);
    b[2] = sub(t0, t2);
    b[1] = add(t1, t3);
    b[3] = sub(t1, t3);
  } else if constexpr (P == 5) {
    const double c1 = 0.30901699437494742410;
    const double c2 = -0.80901699437494742410;
    const double s1 = sign * 0.95105651629515357212;
    const double s2 = sign * 0.58778525229247312917;
    const __m256d t1 = add(a[1], a[4]), t2 = add(a[2], a[3]);
    const __m256d t3 = sub(a[1], a[4]), t4 = sub(a[2], a[3]);
    const __m256d m1 = add(add(a[0], scale(c1, t1)), scale(c2, t2));
    const __m256d m2 = add(add(a[0], scale(c2, t1)), scale(c1, t2));
    const __m256d n1 = timesImaginary(add(scale(s1, t3), scale(s2, t4)), 1.0);
    const __m256d n2 = timesImaginary(sub(scale(s2, t3), scale(s1, t4)), 1.0);
    b[0] = add(add(a[0], t1), t2);
    b[1] = add(m1, n1);
    b[4] = sub(m1, n1);
    b[2] = add(m2, n2);
    b[3] = sub(m2, n2);
  }
}

// The butterflies (j, q) and (j, q + 1) of a stage of radix P (2 to 5) as mixedRadixStage does
// them one by one: their inputs and outputs lie side by side, and they share their twiddles.
template <int P>
PHOSMIRA_TARGET_AVX void butterfliesInPairs(const Complex* src, Complex* dst, size_t m, size_t s, size_t j,
                                            size_t q, const Complex* w, int sign) {
  __m256d a[P], b[P];
  for (size_t r = 0; r < P; ++r) a[r] = pair_ops::load(src + q + s * (j + r * m));
  butterflyPair<P>(a, b, sign);
  Complex* out = dst + q + s * P * j;
  pair_ops::store(out, b[0]);
  for (size_t k = 1; k < P; ++k) pair_ops::store(out + s * k, j == 0 ? b[k] : pair_ops::multiply(b[k], w[k - 1]));
}

// The butterflies (j, q) and (j, q + 1) of a stage of a prime radix p without a butterfly of its
// own, as genericButterfly does them one by one. Outputs k and p - k are summed together: the
// root of r(p - k) is the conjugate of the root of rk (the roots' upper half mirrors the lower),
// so with w = (c, s) the products a.re c, a.im s, a.re s and a.im c of multiply(a, w) serve both:
// (P1 - P2, P3 + P4) for k and, as a.im (-s) = -(a.im s) and x - (-y) = x + y exactly,
// (P1 + P2, P4 - P3) for p - k. Each sum adds its terms in order of r.
PHOSMIRA_TARGET_AVX void genericButterfliesInPairs(const Complex* src, Complex* dst, size_t p, size_t m, size_t s,
                                                   size_t j, size_t q, const Complex* w, const Complex* roots,
                                                   size_t rootStep) {
  using namespace pair_ops;
  __m256d a[kLargestRadix], swapped[kLargestRadix], b[kLargestRadix];
  a[0] = load(src + q + s * j);
  for (size_t r = 1; r < p; ++r) {
    a[r] = load(src + q + s * (j + r * m));
    swapped[r] = _mm256_permute_pd(a[r], 0x5);
  }
  __m256d sum = a[0];
  for (size_t r = 1; r < p; ++r) sum = add(sum, multiply(a[r], roots[0]));
  b[0] = sum;
  const __m256d negative = _mm256_set1_pd(-0.0);
  for (size_t k = 1; 2 * k < p; ++k) {
    __m256d low = a[0], high = a[0];
    size_t rk = 0;
    for (size_t r = 1; r < p; ++r) {
      stepIndex(rk, k, p);
      const Complex& root = roots[rk * rootStep];
      const __m256d x = _mm256_mul_pd(a[r], _mm256_set1_pd(root.real()));      // P1, P4
      const __m256d y = _mm256_mul_pd(swapped[r], _mm256_set1_pd(root.imag()));  // P2, P3
      low = add(low, _mm256_addsub_pd(x, y));
      high = add(high, _mm256_addsub_pd(x, _mm256_xor_pd(y, negative)));
    }
    b[k] = low;
    b[p - k] = high;
  }
  Complex* out = dst + q + s * p * j;
  store(out, b[0]);
  for (size_t k = 1; k < p; ++k) store(out + s * k, j == 0 ? b[k] : multiply(b[k], w[k - 1]));
}
#endif

// One self-sorting decimation-in-frequency stage of radix P (0: any radix p from the root
// table) over the current length L = p*m at stride s:
// dst[q + s*(p*j + k)] = w^(jk) * sum_r src[q + s*(j + r*m)] * exp(sign*2*pi*i * rk / p),
// for the butterflies (j, q) numbered first .. end - 1 in the order j * s + q. Each writes its own
// outputs, so the stage may be split into pieces.
template <int P>
void mixedRadixStage(const Complex* src, Complex* dst, size_t p, size_t m, size_t s,
                     const Complex* twiddles, const TransformPlan& plan, size_t first, size_t end) {
  Complex a[kLargestRadix], b[kLargestRadix];
  const size_t rootStep = plan.n / p;
#if defined(PHOSMIRA_AVX)
  const bool wide = plan.wide && cpuHasAvx();
#else
  const bool wide = false;
#endif
  for (size_t j = first / s, q = first % s, done = first; done < end; ++j, q = 0) {
    const Complex* w = twiddles + j * (p - 1);
#if defined(PHOSMIRA_AVX)
    // Two neighbouring butterflies at a time.
    if (wide) {
      for (; q + 1 < s && done + 1 < end; q += 2, done += 2) {
        if constexpr (P != 0) {
          butterfliesInPairs<P>(src, dst, m, s, j, q, w, plan.sign);
        } else {
          genericButterfliesInPairs(src, dst, p, m, s, j, q, w, plan.roots.data(), rootStep);
        }
      }
    }
#endif
    for (; q < s && done < end; ++q, ++done) {
      for (size_t r = 0; r < p; ++r) a[r] = src[q + s * (j + r * m)];
      if constexpr (P != 0) {
        Butterfly<P>::apply(a, b, plan.sign);
      } else {
        genericButterflyOf(a, b, p, plan.roots.data(), rootStep, wide);
      }
      Complex* out = dst + q + s * p * j;
      out[0] = b[0];
      for (size_t k = 1; k < p; ++k) out[s * k] = j == 0 ? b[k] : multiply(b[k], w[k - 1]);
    }
  }
}

// The stages in order, each split into pieces of its butterflies on a frame's workers.
void mixedRadix(const TransformPlan& plan, std::vector<Complex>& values, FrameWorkers* workers) {
  const size_t n = plan.n;
  std::vector<Complex> other(n);
  const Complex* src = values.data();
  Complex* dst = other.data();
  const Complex* twiddles = plan.stageTwiddles.data();
  size_t length = n, stride = 1;
  const int pieces = transformPieces(n, workers);
  for (const int radix : plan.radices) {
    const auto p = static_cast<size_t>(radix);
    const size_t m = length / p;
    runOnThreads(
        pieces,
        [&](int k, int count) {
          const Piece piece = pieceOf(m * stride, k, count);
          const size_t first = piece.first, end = piece.end;
          switch (radix) {
            case 2: mixedRadixStage<2>(src, dst, p, m, stride, twiddles, plan, first, end); break;
            case 3: mixedRadixStage<3>(src, dst, p, m, stride, twiddles, plan, first, end); break;
            case 4: mixedRadixStage<4>(src, dst, p, m, stride, twiddles, plan, first, end); break;
            case 5: mixedRadixStage<5>(src, dst, p, m, stride, twiddles, plan, first, end); break;
            default: mixedRadixStage<0>(src, dst, p, m, stride, twiddles, plan, first, end); break;
          }
        },
        workers);
    twiddles += (p - 1) * m;
    length = m;
    stride *= p;
    Complex* written = dst;
    dst = const_cast<Complex*>(src);
    src = written;
  }
  if (src != values.data()) values.swap(other);
}

int64_t highestFrequency(const std::vector<RealHarmonic>& xTerms,
                         const std::vector<RealHarmonic>& yTerms) {
  int64_t top = 0;
  for (const auto* terms : {&xTerms, &yTerms}) {
    for (const RealHarmonic& h : *terms) {
      top = std::max(top, h.frequency < 0 ? -h.frequency : h.frequency);
    }
  }
  return top;
}

size_t wrap(int64_t frequency, int count) {
  const int64_t r = frequency % count;
  return static_cast<size_t>(r < 0 ? r + count : r);
}

}  // namespace

TransformPlan makeTransformPlan(size_t n, int sign, FrameWorkers* workers) {
  TransformPlan plan;
  plan.n = n;
  plan.sign = sign > 0 ? 1 : -1;
  if (n <= 1) return plan;
  if (!isPowerOfTwo(n)) {
    plan.radices = mixedRadices(n);
    if (!plan.radices.empty()) {
      plan.roots = circleRoots(n, plan.sign, workers);
      // A stage of length L holds (p - 1) * L / p = L - L / p twiddles: n - 1 in all.
      plan.stageTwiddles.reserve(n - 1);
      size_t length = n;
      for (const int radix : plan.radices) {
        const auto p = static_cast<size_t>(radix);
        const size_t m = length / p;
        const size_t step = n / length;
        for (size_t j = 0; j < m; ++j) {
          // The root index j * k * step mod n, stepped by j * step mod n as k counts up.
          const size_t jStep = (j * step) % n;
          size_t index = 0;
          for (size_t k = 1; k < p; ++k) {
            stepIndex(index, jStep, n);
            plan.stageTwiddles.push_back(plan.roots[index]);
          }
        }
        length = m;
      }
      return plan;
    }
  }
  plan.m = isPowerOfTwo(n) ? n : powerOfTwoAtLeast(2 * n - 1);
  makeRadix2Twiddles(plan.m, plan.twiddleRe, plan.twiddleIm);
  if (plan.m == n) return plan;

  plan.chirp.resize(n);
  const uint64_t period = 2 * static_cast<uint64_t>(n);
  for (size_t j = 0; j < n; ++j) {
    const uint64_t r = (static_cast<uint64_t>(j) * j) % period;
    const double angle = std::numbers::pi * static_cast<double>(r) / static_cast<double>(n);
    plan.chirp[j] = Complex(std::cos(angle), plan.sign * std::sin(angle));
  }
  std::vector<Complex>& b = plan.chirpSpectrum;
  b.assign(plan.m, Complex());
  b[0] = std::conj(plan.chirp[0]);
  for (size_t j = 1; j < n; ++j) b[j] = b[plan.m - j] = std::conj(plan.chirp[j]);
  radix2InPlace(b, plan, -1);
  return plan;
}

std::vector<Complex> applyTransform(const TransformPlan& plan, std::vector<Complex> values, FrameWorkers* workers) {
  if (values.size() <= 1 || values.size() != plan.n) return values;
  if (!plan.radices.empty()) {
    mixedRadix(plan, values, workers);
    return values;
  }
  if (plan.m == plan.n) {
    radix2InPlace(values, plan, plan.sign);
    return values;
  }
  return bluestein(plan, values);
}

std::vector<Complex> discreteFourierTransform(std::vector<Complex> values, int sign, FrameWorkers* workers) {
  if (values.size() <= 1) return values;
  const TransformPlan plan = makeTransformPlan(values.size(), sign, workers);
  return applyTransform(plan, std::move(values), workers);
}

bool preferGridTransform(int64_t maxFrequency, int count, int transforms) {
  if (count < 1) return false;
  const auto n = static_cast<double>(count);
  // Relative costs in nanoseconds per unit, measured on the radix-2 butterflies, the library's
  // sine and cosine and the Horner step of two series.
  double transform = 0.0;
  const std::vector<int> radices =
      isPowerOfTwo(static_cast<size_t>(count)) ? std::vector<int>{} : mixedRadices(static_cast<size_t>(count));
  if (isPowerOfTwo(static_cast<size_t>(count))) {
    transform = 1.3 * n * std::log2(std::max(n, 2.0));
  } else if (!radices.empty()) {
    // Each stage touches every point once with p - 1 twiddle products; the plan's roots cost
    // a sine and cosine for half the points.
    for (const int p : radices) transform += 1.3 * n * (p <= 5 ? 2.0 * std::log2(p) : static_cast<double>(p));
    transform += 20.0 * n;
  } else {
    const auto m = static_cast<double>(powerOfTwoAtLeast(2 * static_cast<size_t>(count) - 1));
    transform = 3.0 * 1.3 * m * std::log2(m) + 40.0 * (n + m / 8.0);
  }
  const double horner = 1.5 * n * (static_cast<double>(std::max<int64_t>(maxFrequency, 0)) + 1.0);
  return static_cast<double>(transforms) * transform < horner;
}

std::vector<Complex> evaluateRealSeriesPairAt(const std::vector<RealHarmonic>& xTerms,
                                              const std::vector<RealHarmonic>& yTerms,
                                              const std::vector<double>& phases) {
  // Re(c e^{-i theta f}) = Re(conj(c) e^{i theta f}): every term folds onto a frequency >= 0,
  // and Re(sum_f C_f z^f) with z = e^{i theta} is evaluated by Horner's scheme. |z| = 1 keeps
  // the scheme stable: its rounding stays within a few F ulps of the summed magnitudes.
  const int64_t top = highestFrequency(xTerms, yTerms);
  const auto F = static_cast<size_t>(top);
  std::vector<double> cx(2 * (F + 1), 0.0), cy(2 * (F + 1), 0.0);
  auto fold = [](const std::vector<RealHarmonic>& terms, std::vector<double>& c) {
    for (const RealHarmonic& h : terms) {
      const auto f = static_cast<size_t>(h.frequency < 0 ? -h.frequency : h.frequency);
      c[2 * f] += h.coefficient.real();
      c[2 * f + 1] += h.frequency < 0 ? -h.coefficient.imag() : h.coefficient.imag();
    }
  };
  fold(xTerms, cx);
  fold(yTerms, cy);

  std::vector<Complex> out(phases.size());
  for (size_t t = 0; t < phases.size(); ++t) {
    const double zr = std::cos(phases[t]);
    const double zi = std::sin(phases[t]);
    double xr = cx[2 * F], xi = cx[2 * F + 1], yr = cy[2 * F], yi = cy[2 * F + 1];
    for (size_t f = F; f-- > 0;) {
      const double nxr = xr * zr - xi * zi + cx[2 * f];
      const double nxi = xr * zi + xi * zr + cx[2 * f + 1];
      const double nyr = yr * zr - yi * zi + cy[2 * f];
      const double nyi = yr * zi + yi * zr + cy[2 * f + 1];
      xr = nxr;
      xi = nxi;
      yr = nyr;
      yi = nyi;
    }
    out[t] = Complex(xr, yr);
  }
  return out;
}

std::vector<Complex> evaluateRealSeriesPair(const std::vector<RealHarmonic>& xTerms,
                                            const std::vector<RealHarmonic>& yTerms, int count,
                                            FrameWorkers* workers) {
  if (count < 1) return {};
  const int64_t top = highestFrequency(xTerms, yTerms);
  if (!preferGridTransform(top, count, 1)) {
    std::vector<double> phases(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t)
      phases[static_cast<size_t>(t)] = 2.0 * std::numbers::pi * t / count;
    return evaluateRealSeriesPairAt(xTerms, yTerms, phases);
  }
  return evaluateRealSeriesPairOnGrid(xTerms, yTerms, makeTransformPlan(static_cast<size_t>(count), +1, workers),
                                      workers);
}

std::vector<Complex> evaluateRealSeriesPairOnGrid(const std::vector<RealHarmonic>& xTerms,
                                                  const std::vector<RealHarmonic>& yTerms,
                                                  const TransformPlan& plan, FrameWorkers* workers) {
  if (plan.n < 1 || plan.sign < 0 || plan.n > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
  const int count = static_cast<int>(plan.n);
  // Each real term Re(c e^{i theta f}) is split into the conjugate pair c/2 at f and conj(c)/2
  // at -f, which sums to a real value on every grid point; the y terms are multiplied by i so
  // that they land in the imaginary part of the same transform.
  std::vector<Complex> bins(static_cast<size_t>(count));
  const Complex i(0.0, 1.0);
  for (const RealHarmonic& h : xTerms) {
    bins[wrap(h.frequency, count)] += 0.5 * h.coefficient;
    bins[wrap(-h.frequency, count)] += 0.5 * std::conj(h.coefficient);
  }
  for (const RealHarmonic& h : yTerms) {
    bins[wrap(h.frequency, count)] += 0.5 * i * h.coefficient;
    bins[wrap(-h.frequency, count)] += 0.5 * i * std::conj(h.coefficient);
  }
  return applyTransform(plan, std::move(bins), workers);
}

}  // namespace phosmira
