#include "assembly/fourier_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "assembly/resample.h"
#include "assembly/segment_builder.h"
#include "beam/parallel_bands.h"

namespace phosmira {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Cosine and sine coefficients of harmonics 1 .. K of both coordinates, single precision.
struct Coefficients {
  std::vector<float> ax, bx, ay, by;  // index k - 1
};

Coefficients analyseLiteral(const Polyline& points, int K) {
  const size_t n = points.size();
  const double scale = 2.0 / static_cast<double>(n);
  Coefficients c;
  for (int k = 1; k <= K; ++k) {
    const double angleStep = static_cast<double>(k) * kTwoPi;
    double ax = 0.0, bx = 0.0, ay = 0.0, by = 0.0;
    for (size_t u = 0; u < n; ++u) {
      const double theta = static_cast<double>(u) * angleStep / static_cast<double>(n);
      const double cs = std::cos(theta);
      const double sn = std::sin(theta);
      ax += points[u].x * cs;
      bx += points[u].x * sn;
      ay += points[u].y * cs;
      by += points[u].y * sn;
    }
    c.ax.push_back(static_cast<float>(scale * ax));
    c.bx.push_back(static_cast<float>(scale * bx));
    c.ay.push_back(static_cast<float>(scale * ay));
    c.by.push_back(static_cast<float>(scale * by));
  }
  return c;
}

// Both coordinates in one complex transform of x + iy; the spectra of the real coordinates
// are separated again through the conjugate symmetry Z[n - k].
Coefficients analyseFast(const Polyline& points, int K, FrameWorkers* workers) {
  const size_t n = points.size();
  std::vector<Complex> z(n);
  for (size_t u = 0; u < n; ++u) z[u] = Complex(points[u].x, points[u].y);
  const std::vector<Complex> spectrum = discreteFourierTransform(std::move(z), -1, workers);
  const double scale = 2.0 / static_cast<double>(n);
  Coefficients c;
  for (int k = 1; k <= K; ++k) {
    const Complex a = spectrum[static_cast<size_t>(k) % n];
    const Complex b = std::conj(spectrum[(n - static_cast<size_t>(k) % n) % n]);
    const Complex X = 0.5 * (a + b);                 // sum x e^{-i theta}
    const Complex Y = Complex(0.0, -0.5) * (a - b);  // sum y e^{-i theta}
    c.ax.push_back(static_cast<float>(scale * X.real()));
    c.bx.push_back(static_cast<float>(-scale * X.imag()));
    c.ay.push_back(static_cast<float>(scale * Y.real()));
    c.by.push_back(static_cast<float>(-scale * Y.imag()));
  }
  return c;
}

Polyline synthesiseLiteral(const Coefficients& c, float a0x, float a0y, int count) {
  Polyline out(static_cast<size_t>(count));
  const int K = static_cast<int>(c.ax.size());
  for (int t = 0; t < count; ++t) {
    double x = a0x;
    double y = a0y;
    for (int k = 1; k <= K; ++k) {
      const double phi = static_cast<double>(k) * kTwoPi * t / count;
      const double sn = std::sin(phi);
      const double cs = std::cos(phi);
      const size_t j = static_cast<size_t>(k - 1);
      x += c.bx[j] * sn + c.ax[j] * cs;
      y += c.by[j] * sn + c.ay[j] * cs;
    }
    out[static_cast<size_t>(t)] = {static_cast<float>(x), static_cast<float>(y)};
  }
  return out;
}

// a cos(phi) + b sin(phi) = Re((a - ib) e^{i phi}). grid: the plan of count points (+1) when
// evaluateRealSeriesPair takes the grid transform for these series (their highest frequency is the
// number of coefficients), built beforehand; otherwise null.
Polyline synthesiseFast(const Coefficients& c, float a0x, float a0y, int count, const TransformPlan* grid,
                        FrameWorkers* workers) {
  std::vector<RealHarmonic> xs, ys;
  xs.reserve(c.ax.size());
  ys.reserve(c.ax.size());
  for (size_t j = 0; j < c.ax.size(); ++j) {
    const auto k = static_cast<int64_t>(j + 1);
    xs.push_back({k, Complex(c.ax[j], -static_cast<double>(c.bx[j]))});
    ys.push_back({k, Complex(c.ay[j], -static_cast<double>(c.by[j]))});
  }
  const std::vector<Complex> values = grid != nullptr ? evaluateRealSeriesPairOnGrid(xs, ys, *grid, workers)
                                                      : evaluateRealSeriesPair(xs, ys, count, workers);
  Polyline out(values.size());
  for (size_t t = 0; t < values.size(); ++t) {
    out[t] = {static_cast<float>(a0x + values[t].real()),
              static_cast<float>(a0y + values[t].imag())};
  }
  return out;
}

// Point counts as int; counts beyond the int range only arise from absurd inputs.
int asCount(size_t n) { return static_cast<int>(std::min<size_t>(n, 1u << 30)); }

float squaredDistance(const PathPoint& a, const PathPoint& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return dx * dx + dy * dy;
}

}  // namespace

Polyline fourierResample(const Polyline& points, int harmonics, int count, FourierMethod method,
                         FrameWorkers* workers) {
  const size_t n = points.size();
  if (n < 2 || count < 1) return points;
  count = std::min(count, kMaxSmoothSteps);
  const int nyquistBound = std::max(1, asCount(n / 2) - 1);
  const int K = std::max(1, std::min(harmonics, nyquistBound));

  double sx = 0.0, sy = 0.0;
  for (const PathPoint& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const float a0x = static_cast<float>(sx / static_cast<double>(n));
  const float a0y = static_cast<float>(sy / static_cast<double>(n));

  if (method == FourierMethod::Literal) {
    return synthesiseLiteral(analyseLiteral(points, K), a0x, a0y, count);
  }
  // The synthesis plan depends only on the count. On a frame's two threads it is built on one while
  // the other analyses the points (each on its own: any split gives the same bits), which spares
  // the stages' hand-overs; with more threads, or work too small for two, each is split over the
  // workers in turn.
  const bool grid = preferGridTransform(K, count, 1);
  const size_t pointsPerThread = 1500;
  if (grid && workers != nullptr && bandThreads(3, n + static_cast<size_t>(count), pointsPerThread) == 2) {
    Coefficients c;
    TransformPlan plan;
    runSideBySide(
        2, [&] { c = analyseFast(points, K, nullptr); },
        [&] { plan = makeTransformPlan(static_cast<size_t>(count), +1, nullptr); }, workers);
    return synthesiseFast(c, a0x, a0y, count, &plan, workers);
  }
  return synthesiseFast(analyseFast(points, K, workers), a0x, a0y, count, nullptr, workers);
}

bool isClosedLoop(const Polyline& polyline) {
  if (polyline.size() < 4) return false;
  const float mean = polylineLength(polyline) / static_cast<float>(polyline.size() - 1);
  const float tolerance = std::max(2.0f, mean * 1.75f);
  return squaredDistance(polyline.front(), polyline.back()) <= tolerance * tolerance;
}

PolylineSet fourierSmoothPaths(const PolylineSet& paths, int steps, FourierMethod method) {
  const int T = std::clamp(steps, kMinSmoothSteps, kMaxSmoothSteps);
  std::vector<float> lengths;
  float total = 0.0f;
  for (const Polyline& p : paths) {
    lengths.push_back(polylineLength(p));
    total += lengths.back();
  }

  PolylineSet out;
  out.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const Polyline& P = paths[i];
    if (P.size() < 8) {
      out.push_back(P);
      continue;
    }
    const bool closed = isClosedLoop(P);
    Polyline Q = P;
    if (closed && Q.size() >= 4 && squaredDistance(Q.front(), Q.back()) < 4.0f) Q.pop_back();
    if (Q.size() < 8) {
      out.push_back(P);
      continue;
    }
    int count = asCount(Q.size());
    if (total > 0.001f && lengths[i] > 0.001f) {
      const float share = std::roundf(static_cast<float>(T) * lengths[i] / total);
      // A non-finite share (infinite coordinates upstream) keeps the minimum count.
      count = share >= 2.0f ? static_cast<int>(std::min(share, static_cast<float>(T))) : 2;
    }
    const int harmonics = std::max(4, asCount(Q.size() / 8));

    Polyline R;
    if (closed) {
      R = fourierResample(Q, harmonics, count, method);
      if (!R.empty()) R.push_back(R.front());
    } else {
      const size_t m = Q.size();
      Polyline E(Q);
      for (size_t j = m - 2; j >= 1; --j) E.push_back(Q[j]);
      R = fourierResample(E, harmonics, count, method);
      if (!R.empty()) {
        R.front() = Q.front();
        R.back() = Q.back();
      }
    }
    out.push_back(R.empty() ? P : std::move(R));
  }
  return out;
}

std::vector<ContourSegment> fourierSmoothTrace(const std::vector<ContourSegment>& segments,
                                               int steps, FourierMethod method, FrameWorkers* workers) {
  Polyline joined;
  for (const ContourSegment& s : segments) {
    if (!isDrawnStroke(s)) continue;
    const PathPoint start{s.x0, s.y0};
    if (joined.empty() || squaredDistance(joined.back(), start) > 0.25f) joined.push_back(start);
    joined.push_back({s.x1, s.y1});
  }
  if (joined.size() < 2) return segments;

  const int T = std::clamp(steps, kMinSmoothSteps, kMaxSmoothSteps);
  const size_t n = joined.size();
  const int harmonics = n >= 4 ? std::max(1, asCount(n / 2) - 1) : 1;
  Polyline R = fourierResample(joined, harmonics, T, method, workers);
  if (R.size() < 4) return segments;
  R.push_back(R.front());
  PolylineSet smoothed;
  smoothed.push_back(std::move(R));  // moved in (a braced list would copy it)
  return buildContourSegments(smoothed, true);
}

}  // namespace phosmira
