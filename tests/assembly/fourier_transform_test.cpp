#include "assembly/fourier_transform.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace phosmira {
namespace {

std::vector<Complex> randomValues(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-100.0, 100.0);
  std::vector<Complex> v(n);
  for (Complex& c : v) c = Complex(u(rng), u(rng));
  return v;
}

std::vector<Complex> naiveTransform(const std::vector<Complex>& v, int sign) {
  const size_t n = v.size();
  std::vector<Complex> out(n);
  for (size_t k = 0; k < n; ++k) {
    for (size_t j = 0; j < n; ++j) {
      const double a = sign * 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / n;
      out[k] += v[j] * Complex(std::cos(a), std::sin(a));
    }
  }
  return out;
}

// The bits of a transform's values.
std::vector<uint64_t> bitsOf(const std::vector<Complex>& v) {
  std::vector<uint64_t> bits;
  for (const Complex& c : v) {
    bits.push_back(std::bit_cast<uint64_t>(c.real()));
    bits.push_back(std::bit_cast<uint64_t>(c.imag()));
  }
  return bits;
}

// Direct value of sum Re(c e^{i theta f}) for both series.
Complex naiveSeries(const std::vector<RealHarmonic>& xs, const std::vector<RealHarmonic>& ys,
                    double theta) {
  double x = 0.0, y = 0.0;
  for (const RealHarmonic& h : xs)
    x += (h.coefficient * std::polar(1.0, theta * h.frequency)).real();
  for (const RealHarmonic& h : ys)
    y += (h.coefficient * std::polar(1.0, theta * h.frequency)).real();
  return {x, y};
}

TEST(DiscreteFourierTransform, MatchesTheDefiningSumForPowerOfTwoAndOtherLengths) {
  // Powers of two run radix-2; lengths of small prime factors (radices 2, 3, 4, 5 and the generic
  // stage for 7 and 29) mixed-radix; a factor of 37 or above the chirp convolution.
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 17u, 64u, 1000u, 1024u, 2300u, 5000u, 3u * 7u * 29u, 37u * 2u}) {
    const std::vector<Complex> v = randomValues(n, static_cast<unsigned>(n));
    for (int sign : {-1, +1}) {
      const std::vector<Complex> fast = discreteFourierTransform(v, sign);
      const std::vector<Complex> slow = naiveTransform(v, sign);
      ASSERT_EQ(fast.size(), n);
      for (size_t k = 0; k < n; ++k) {
        ASSERT_NEAR(std::abs(fast[k] - slow[k]), 0.0, 1e-9 * static_cast<double>(n))
            << "n " << n << " sign " << sign << " k " << k;
      }
    }
  }
  EXPECT_TRUE(discreteFourierTransform({}, -1).empty());
}

TEST(DiscreteFourierTransform, StagesTakenTwoAtATimeGiveTheSameBits) {
  // Generic radices 7, 11, 13, 23, 29 and 31 two outputs at a time (odd: one output left after
  // the pairs), and radices 2 to 5 two neighbouring butterflies at a time, at even strides and at
  // odd ones (one butterfly left after the pairs).
  for (size_t n : {7u * 11u * 13u, 3u * 23u * 29u, 31u * 4u, 23u * 23u, 5000u, 360u, 3u * 3u * 5u * 7u, 75u}) {
    const std::vector<Complex> v = randomValues(n, static_cast<unsigned>(n) + 1);
    for (int sign : {-1, +1}) {
      TransformPlan wide = makeTransformPlan(n, sign);
      ASSERT_FALSE(wide.radices.empty()) << n;
      TransformPlan narrow = wide;
      narrow.wide = false;
      EXPECT_EQ(bitsOf(applyTransform(wide, v)), bitsOf(applyTransform(narrow, v))) << "n " << n << " sign " << sign;
    }
  }
}

TEST(DiscreteFourierTransform, PiecesOnAFramesWorkersGiveTheSameBits) {
  // Plans and stages split over the workers, for mixed radices (with generic stages), a power of
  // two and a chirp convolution, both directions; and a series on the grid.
  FrameWorkers workers(3);
  for (size_t n : {5000u, 3u * 23u * 29u, 4096u, 2003u}) {
    const std::vector<Complex> v = randomValues(n, static_cast<unsigned>(n) + 2);
    for (int sign : {-1, +1}) {
      EXPECT_EQ(bitsOf(discreteFourierTransform(v, sign, &workers)), bitsOf(discreteFourierTransform(v, sign)))
          << "n " << n << " sign " << sign;
    }
  }
  std::vector<RealHarmonic> xs, ys;
  for (int f = 1; f < 2400; ++f) {
    xs.push_back({f, Complex(1.0 / f, 0.5 / f)});
    ys.push_back({-f, Complex(0.25 / f, 2.0 / f)});
  }
  EXPECT_EQ(bitsOf(evaluateRealSeriesPair(xs, ys, 5000, &workers)), bitsOf(evaluateRealSeriesPair(xs, ys, 5000)));
}

TEST(RealSeriesPair, GridAndHornerEvaluationMatchTheDirectSums) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  // Few harmonics on a grid (evaluated by Horner), many (by transform), frequencies above the
  // grid (folded), negative and repeated frequencies, a constant term.
  struct Case {
    int terms;
    int maxFrequency;
    int count;
  };
  for (const Case c :
       {Case{3, 3, 64}, Case{400, 200, 1000}, Case{300, 900, 257}, Case{50, 40, 5}}) {
    std::vector<RealHarmonic> xs, ys;
    std::uniform_int_distribution<int> f(-c.maxFrequency, c.maxFrequency);
    for (int t = 0; t < c.terms; ++t) {
      xs.push_back({f(rng), Complex(u(rng), u(rng))});
      ys.push_back({f(rng), Complex(u(rng), u(rng))});
    }
    xs.push_back({0, Complex(3.0, 5.0)});
    const std::vector<Complex> grid = evaluateRealSeriesPair(xs, ys, c.count);
    ASSERT_EQ(grid.size(), static_cast<size_t>(c.count));
    std::vector<double> phases;
    for (int t = 0; t < c.count; ++t) phases.push_back(2.0 * std::numbers::pi * t / c.count + 0.01);
    const std::vector<Complex> horner = evaluateRealSeriesPairAt(xs, ys, phases);
    for (int t = 0; t < c.count; ++t) {
      const Complex onGrid = naiveSeries(xs, ys, 2.0 * std::numbers::pi * t / c.count);
      const Complex offGrid = naiveSeries(xs, ys, phases[static_cast<size_t>(t)]);
      ASSERT_NEAR(std::abs(grid[static_cast<size_t>(t)] - onGrid), 0.0, 1e-8)
          << c.terms << " t " << t;
      ASSERT_NEAR(std::abs(horner[static_cast<size_t>(t)] - offGrid), 0.0, 1e-8)
          << c.terms << " t " << t;
    }
  }
  EXPECT_TRUE(evaluateRealSeriesPair({{1, Complex(1, 0)}}, {}, 0).empty());
}

}  // namespace
}  // namespace phosmira
