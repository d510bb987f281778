// Discrete Fourier transform of any length and evaluation of real trigonometric series on an
// even grid. Double precision throughout; used by the Fourier smoothing and the test figure as
// the fast replacement of their literal term-by-term sums.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "beam/frame_workers.h"

namespace phosmira {

using Complex = std::complex<double>;

// How a Fourier computation is carried out. Literal evaluates every term with its own sine and
// cosine exactly as the formulas read (O(n^2)); it is kept as the reference the fast results are
// checked against and as the baseline of the benchmarks. Fast uses transforms and agrees with
// Literal to well below a thousandth of a pixel.
enum class FourierMethod { Fast, Literal };

// What transforms of one length and direction need, computed once and reused. A power of two
// runs radix-2 in place; a length whose prime factors are all small runs mixed-radix stages
// (radices 4, 2, 3, 5 and small odd primes) that sort themselves as they go; any other length
// runs Bluestein's chirp convolution on power-of-two transforms of m >= 2n - 1 points.
struct TransformPlan {
  size_t n = 0;
  int sign = -1;
  size_t m = 0;                            // radix-2 working length (0 on the mixed-radix path)
  std::vector<double> twiddleRe, twiddleIm;  // radix-2: of length m, stage by stage
  std::vector<Complex> chirp;              // Bluestein only: exp(sign * i*pi * j^2 / n), j < n
  std::vector<Complex> chirpSpectrum;      // Bluestein only: transform of the conjugate chirp, m points
  std::vector<int> radices;                // mixed-radix only: the stages' radices, in order
  std::vector<Complex> stageTwiddles;      // mixed-radix only: each stage's exp(sign*2*pi*i * jk / L)
  std::vector<Complex> roots;              // mixed-radix only: exp(sign*2*pi*i * t / n), t < n
  // Mixed-radix only: where the processor has AVX, stages of radices without a butterfly of their
  // own take two outputs at a time and the others two neighbouring butterflies; false keeps one
  // at a time. Both give the same bits.
  bool wide = true;
};

// The transforms below split their larger loops into pieces on a frame's workers when given;
// every split gives the same bits.
TransformPlan makeTransformPlan(size_t n, int sign, FrameWorkers* workers = nullptr);

// discreteFourierTransform with a plan of values.size() points; a plan of another length gives
// the input back unchanged.
std::vector<Complex> applyTransform(const TransformPlan& plan, std::vector<Complex> values,
                                    FrameWorkers* workers = nullptr);

// Unnormalised transform of any length: out[k] = sum_j in[j] * exp(sign * 2*pi*i * j*k / n),
// sign -1 forward, +1 inverse. Powers of two use a radix-2 transform, lengths with small prime
// factors (such as 5000) mixed-radix stages, other lengths Bluestein's chirp convolution.
// O(n log n); empty input gives empty output.
std::vector<Complex> discreteFourierTransform(std::vector<Complex> values, int sign, FrameWorkers* workers = nullptr);

// One term of a real series: contributes Re(coefficient * exp(i * theta * frequency)).
struct RealHarmonic {
  int64_t frequency = 0;
  Complex coefficient;
};

// Two real series evaluated together at theta_t = 2*pi*t / count, t = 0 .. count-1: the real part
// of each result is the sum of xTerms, the imaginary part the sum of yTerms. Frequencies beyond
// the grid fold onto it exactly. One transform of count points, or Horner's scheme per point
// when the highest frequency is low enough for that to be cheaper. count < 1 gives an empty list.
std::vector<Complex> evaluateRealSeriesPair(const std::vector<RealHarmonic>& xTerms,
                                            const std::vector<RealHarmonic>& yTerms, int count,
                                            FrameWorkers* workers = nullptr);

// evaluateRealSeriesPair by a transform of the plan's length and direction (+1), which callers
// that evaluate several series on one grid build once. Empty for a plan of 0 points or of the
// forward direction.
std::vector<Complex> evaluateRealSeriesPairOnGrid(const std::vector<RealHarmonic>& xTerms,
                                                  const std::vector<RealHarmonic>& yTerms,
                                                  const TransformPlan& plan, FrameWorkers* workers = nullptr);

// The same pair of series at arbitrary phases (radians), by Horner's scheme in exp(i theta):
// O(phases x highest frequency), no sine or cosine per term.
std::vector<Complex> evaluateRealSeriesPairAt(const std::vector<RealHarmonic>& xTerms,
                                              const std::vector<RealHarmonic>& yTerms,
                                              const std::vector<double>& phases);

// Whether `transforms` grid transforms of count points are estimated to cost less than one
// Horner pass over count points with the given highest frequency.
bool preferGridTransform(int64_t maxFrequency, int count, int transforms);

}  // namespace phosmira
