/*
 * Builds test figures as polylines in pixels: a face, a small spot at the centre, and small
 * circles on the points of given paths. One shape list feeds both forms of the face. The arc form
 * emits one polyline per shape, while the Fourier form strings the samples of all four shapes into
 * one sequence, turns x and y into frequency terms and sums these again at a chosen number of
 * steps, giving a single closed loop. The literal and fast methods differ only in how those two
 * stages are computed. No state is kept between calls.
 */
#include "sources/test_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "assembly/resample.h"

namespace phosmira {
namespace {

// Single and double precision versions of 2 pi are both needed: loopPhase rounds in single
// precision, and synthesiseLoopFast measures that rounding against the double value. Making them
// one type would change the phases or the correction.
constexpr float kTwoPiF = 6.2831855f;
// The mouth runs from 150 down to 30 degrees and so passes 90 degrees, the lowest point of the
// circle when y grows downwards.
constexpr float kFiveSixthsPiF = 2.6179938f;
constexpr float kSixthPiF = 0.5235988f;
constexpr double kTwoPi = 6.283185307179586;
// Single-precision pi/2 widened to double: the phase shift that turns the y cosines into sines.
constexpr double kHalfPiOfFloat = 1.5707963705062866;

constexpr int kMaxFaceResolution = 2048;
constexpr int kMinFourierSteps = 64;
constexpr int kMaxFourierSteps = 64000;

// An arc around offset, relative to the face centre. The count is the full sample number; both
// forms of the face end up using about half of it.
struct FaceShape {
  PathPoint offset;
  float radius;
  float startAngle;
  float endAngle;
  int count;
  bool closed;
};

// Head, left eye, right eye, mouth (a smile: y grows downwards) for head radius R.
std::vector<FaceShape> faceShapes(float R, int resolution) {
  // Every count is at least 2, however small the resolution. A resolution of 100 gives 100 head
  // samples, 50 per eye and 30 for the mouth.
  const int N = std::max(std::min(resolution, kMaxFaceResolution), 2);
  const int Ne = std::max(2, static_cast<int>(std::lround(static_cast<float>(N) * 0.5f)));
  const int Nm = std::max(2, static_cast<int>(std::lround(static_cast<float>(N) * 0.3f)));
  return {
      {{0.0f, 0.0f}, R, 0.0f, kTwoPiF, N, true},
      {{-R / 3.0f, -R / 4.0f}, R / 6.0f, 0.0f, kTwoPiF, Ne, true},
      {{R / 3.0f, -R / 4.0f}, R / 6.0f, 0.0f, kTwoPiF, Ne, true},
      {{0.0f, 0.0f}, R * 0.5f, kFiveSixthsPiF, kSixthPiF, Nm, false},
  };
}

// Divides by n, not n - 1, so for i < n the end angle is not reached. A full circle therefore does
// not repeat its first point, and an open arc stops one step short.
float arcAngle(float startAngle, float endAngle, int i, int n) {
  return startAngle + (static_cast<float>(i) / static_cast<float>(n)) * (endAngle - startAngle);
}

// Phase of loop point i: w = (i * 2pi) / M, formed in single precision and widened.
double loopPhase(int i, int M) {
  return static_cast<double>(static_cast<float>(i) * kTwoPiF / static_cast<float>(M));
}

// Sums every term at every step, so the cost grows with M times the number of terms. The centre is
// the starting value of each sum because the samples were taken around the origin.
Polyline synthesiseLoopLiteral(const std::vector<FourierTerm>& xt,
                               const std::vector<FourierTerm>& yt, int M, float cx, float cy) {
  Polyline out(static_cast<size_t>(M));
  for (int i = 0; i < M; ++i) {
    const double w = loopPhase(i, M);
    double x = cx;
    for (const FourierTerm& t : xt) x += t.amplitude * std::cos(w * t.frequency + t.phase);
    double y = cy;
    for (const FourierTerm& t : yt) {
      y += t.amplitude * std::sin(w * t.frequency + t.phase + kHalfPiOfFloat);
    }
    out[static_cast<size_t>(i)] = {static_cast<float>(x), static_cast<float>(y)};
  }
  return out;
}

// amplitude * cos(w f + phase) = Re(c e^{iwf}) with c = amplitude e^{i phase}, and
// amplitude * sin(w f + phase + p) = Re(-i e^{ip} c e^{iwf}). With few harmonics the series is
// evaluated at the loop phases themselves by Horner's scheme. Otherwise it is evaluated on the
// exact grid 2*pi*i/M by transforms: the loop phases w_i are rounded to single precision and
// lie e_i (|e_i| < 1e-6) off the grid, which a second-order Taylor expansion in e_i carries; its
// remainder (|e_i| f)^3 / 6 stays below 3e-10 of the summed amplitudes for every frequency the
// face can have (|f| <= 1178).
Polyline synthesiseLoopFast(const std::vector<FourierTerm>& xt, const std::vector<FourierTerm>& yt,
                            int M, float cx, float cy) {
  // Since p is very nearly pi/2, e^{ip} is nearly i and this factor is nearly 1. The tiny
  // remainder is kept so that y matches the sine form of the literal method.
  const Complex shiftY = Complex(0.0, -1.0) * std::polar(1.0, kHalfPiOfFloat);
  std::vector<RealHarmonic> x0, x1, x2, y0, y1, y2;
  int64_t top = 0;
  auto addOrders = [&top](const FourierTerm& t, Complex c, std::vector<RealHarmonic>& o0,
                          std::vector<RealHarmonic>& o1, std::vector<RealHarmonic>& o2) {
    // The frequencies come from termsFromCoefficients as whole numbers held in doubles, so the
    // rounding loses nothing.
    const auto f = static_cast<int64_t>(std::llround(t.frequency));
    const double fd = static_cast<double>(f);
    top = std::max(top, f < 0 ? -f : f);
    o0.push_back({f, c});
    // Coefficients of the Taylor orders: differentiating c e^{iwf} once multiplies it by i f, and
    // the halved second derivative gives -f^2 / 2.
    o1.push_back({f, c * Complex(0.0, fd)});
    o2.push_back({f, c * (-0.5 * fd * fd)});
  };
  for (const FourierTerm& t : xt) addOrders(t, std::polar(t.amplitude, t.phase), x0, x1, x2);
  for (const FourierTerm& t : yt) {
    addOrders(t, shiftY * std::polar(t.amplitude, t.phase), y0, y1, y2);
  }

  Polyline out(static_cast<size_t>(M));
  // The grid path needs three evaluations, one per Taylor order; the direct path needs one and no
  // correction, as it uses the rounded phases themselves.
  if (!preferGridTransform(top, M, 3)) {
    std::vector<double> phases(static_cast<size_t>(M));
    for (int i = 0; i < M; ++i) phases[static_cast<size_t>(i)] = loopPhase(i, M);
    const std::vector<Complex> v = evaluateRealSeriesPairAt(x0, y0, phases);
    for (size_t k = 0; k < v.size(); ++k) {
      out[k] = {static_cast<float>(cx + v[k].real()), static_cast<float>(cy + v[k].imag())};
    }
    return out;
  }
  const TransformPlan plan = makeTransformPlan(static_cast<size_t>(M), +1);
  const std::vector<Complex> s0 = evaluateRealSeriesPairOnGrid(x0, y0, plan);
  const std::vector<Complex> s1 = evaluateRealSeriesPairOnGrid(x1, y1, plan);
  const std::vector<Complex> s2 = evaluateRealSeriesPairOnGrid(x2, y2, plan);
  for (int i = 0; i < M; ++i) {
    const double e = loopPhase(i, M) - static_cast<double>(i) * kTwoPi / M;
    const auto k = static_cast<size_t>(i);
    // The real part carries x and the imaginary part y. As e is real and the same for both, one
    // complex expression corrects the two without mixing them.
    const Complex v = s0[k] + e * (s1[k] + e * s2[k]);
    out[k] = {static_cast<float>(cx + v.real()), static_cast<float>(cy + v.imag())};
  }
  return out;
}

// Indices above K / 2 become negative frequencies: K = 8 gives 0, 1, 2, 3, 4, -3, -2, -1. On the
// original samples k and k - K are equivalent, but between them the lower frequency avoids fast
// swings, which matters because the loop is evaluated at M other phases.
std::vector<FourierTerm> termsFromCoefficients(const std::vector<double>& re,
                                               const std::vector<double>& im) {
  const size_t K = re.size();
  std::vector<FourierTerm> terms(K);
  for (size_t k = 0; k < K; ++k) {
    FourierTerm& t = terms[k];
    t.frequency =
        k <= K / 2 ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(K);
    t.amplitude = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    t.phase = std::atan2(im[k], re[k]);
  }
  return terms;
}

PolylineSet fourierFace(const std::vector<FaceShape>& shapes, float cx, float cy, int stepsPerLoop,
                        FourierMethod method) {
  std::vector<float> xs, ys;
  for (const FaceShape& s : shapes) {
    sampleArc(s.offset, s.radius, s.startAngle, s.endAngle, s.count, xs, ys);
  }
  // Every second sample of the whole sequence, the parity running on across the shapes.
  std::vector<double> kx, ky;
  // If the head has 5 samples, indices 0, 2 and 4 are taken from it; the next shape starts at
  // index 5, so its second sample is the first one used. Restarting at each shape would change the
  // sequence and thus the curve.
  for (size_t j = 0; j < xs.size(); j += 2) {
    kx.push_back(xs[j]);
    ky.push_back(ys[j]);
  }
  if (kx.size() < 2) return {};
  const bool literal = method == FourierMethod::Literal;
  std::vector<FourierTerm> xt, yt;
  if (literal) {
    xt = computeDftReference(kx);
    yt = computeDftReference(ky);
  } else {
    computeDftPair(kx, ky, xt, yt);
  }
  // The lower limit also keeps M positive, which the divisions by M and the loop.front() call
  // below depend on.
  const int M = std::clamp(stepsPerLoop, kMinFourierSteps, kMaxFourierSteps);
  Polyline loop =
      literal ? synthesiseLoopLiteral(xt, yt, M, cx, cy) : synthesiseLoopFast(xt, yt, M, cx, cy);
  // Repeats the first point to close the loop, so the polyline holds M + 1 points.
  loop.push_back(loop.front());
  return {std::move(loop)};
}

// Eight segments of 45 degrees; the ninth point, at 2 pi, returns to the first up to rounding.
Polyline ninePointCircle(float cx, float cy, float radius) {
  Polyline circle;
  for (int j = 0; j <= 8; ++j) {
    const float a = static_cast<float>(j) * kTwoPiF * 0.125f;
    circle.push_back({std::cos(a) * radius + cx, std::sin(a) * radius + cy});
  }
  return circle;
}

}  // namespace

// Halving count matches the every-second-sample choice of the Fourier form: for an even count, i /
// (count / 2) is the angle fraction of sample 2i. A closed arc with count 100 yields 50 points
// plus the repeated first one.
void appendArcPolyline(PathPoint centre, PathPoint offset, float radius, float startAngle,
                       float endAngle, int count, bool closed, PolylineSet& out) {
  const int n = std::max(count / 2, 2);
  Polyline arc;
  arc.reserve(static_cast<size_t>(n) + 1);
  const float ox = offset.x + centre.x;
  const float oy = offset.y + centre.y;
  for (int i = 0; i < n; ++i) {
    const float theta = arcAngle(startAngle, endAngle, i, n);
    arc.push_back({std::cos(theta) * radius + ox, std::sin(theta) * radius + oy});
  }
  if (closed) arc.push_back(arc.front());
  if (arc.size() >= 2) out.push_back(std::move(arc));
}

// Appends without clearing, which lets fourierFace chain the shapes into one sequence. A count of
// zero or less adds nothing.
void sampleArc(PathPoint offset, float radius, float startAngle, float endAngle, int count,
               std::vector<float>& xs, std::vector<float>& ys) {
  for (int i = 0; i < count; ++i) {
    const float theta = arcAngle(startAngle, endAngle, i, count);
    xs.push_back(std::cos(theta) * radius + offset.x);
    ys.push_back(std::sin(theta) * radius + offset.y);
  }
}

// Direct summation, quadratic in the number of values. The factor 1 / K is applied here, so the
// synthesis can add up the terms without scaling.
std::vector<FourierTerm> computeDftReference(const std::vector<double>& values) {
  const size_t K = values.size();
  std::vector<double> re(K), im(K);
  const double scale = 1.0 / static_cast<double>(K);
  for (size_t k = 0; k < K; ++k) {
    double sc = 0.0, ss = 0.0;
    for (size_t j = 0; j < K; ++j) {
      const double angle =
          static_cast<double>(k) * kTwoPi * static_cast<double>(j) / static_cast<double>(K);
      sc += values[j] * std::cos(angle);
      ss += values[j] * std::sin(angle);
    }
    re[k] = scale * sc;
    // The forward transform uses e^{-i angle}, hence the minus sign on the sine sum. In computeDft
    // the -1 passed to the transform takes its place.
    im[k] = -scale * ss;
  }
  return termsFromCoefficients(re, im);
}

std::vector<FourierTerm> computeDft(const std::vector<double>& values) {
  const size_t K = values.size();
  std::vector<Complex> data(values.begin(), values.end());
  const std::vector<Complex> spectrum = discreteFourierTransform(std::move(data), -1);
  std::vector<double> re(K), im(K);
  const double scale = 1.0 / static_cast<double>(K);
  for (size_t k = 0; k < K; ++k) {
    re[k] = scale * spectrum[k].real();
    im[k] = scale * spectrum[k].imag();
  }
  return termsFromCoefficients(re, im);
}

// Transforms two real sequences at once as x + iy and separates them afterwards by symmetry.
// Sequences of unequal length cannot be paired and are transformed one by one.
void computeDftPair(const std::vector<double>& xs, const std::vector<double>& ys, std::vector<FourierTerm>& xTerms,
                    std::vector<FourierTerm>& yTerms) {
  const size_t K = xs.size();
  if (ys.size() != K || K == 0) {
    xTerms = computeDft(xs);
    yTerms = computeDft(ys);
    return;
  }
  std::vector<Complex> z(K);
  for (size_t j = 0; j < K; ++j) z[j] = Complex(xs[j], ys[j]);
  const std::vector<Complex> spectrum = discreteFourierTransform(std::move(z), -1);
  std::vector<double> xr(K), xi(K), yr(K), yi(K);
  const double scale = 1.0 / static_cast<double>(K);
  for (size_t k = 0; k < K; ++k) {
    const Complex a = spectrum[k];
    // For real input, bin K - k is the conjugate of bin k, so a = X + iY and b = X - iY; the
    // modulo maps bin 0 to itself. With xs = {1, 3} and ys = {2, 0}, bin 0 is a = 4 + 2i and b = 4
    // - 2i, giving X = 4 and Y = 2, which scale to the means 2 and 1.
    const Complex b = std::conj(spectrum[(K - k) % K]);
    const Complex X = 0.5 * (a + b);
    const Complex Y = Complex(0.0, -0.5) * (a - b);
    xr[k] = scale * X.real();
    xi[k] = scale * X.imag();
    yr[k] = scale * Y.real();
    yi[k] = scale * Y.imag();
  }
  xTerms = termsFromCoefficients(xr, xi);
  yTerms = termsFromCoefficients(yr, yi);
}

PolylineSet makeTestPattern(int width, int height, int resolution, int stepsPerLoop,
                            bool fourierForm, FourierMethod method) {
  if (width < 2 || height < 2) return {};
  const float cx = static_cast<float>(width) * 0.5f;
  const float cy = static_cast<float>(height) * 0.5f;
  // The face size follows the height alone: a height of 1080 gives a head radius of about 252.
  const float R = (static_cast<float>(height) / 3.0f) * 0.7f;
  const std::vector<FaceShape> shapes = faceShapes(R, resolution);
  if (fourierForm) return fourierFace(shapes, cx, cy, stepsPerLoop, method);

  PolylineSet out;
  for (const FaceShape& s : shapes) {
    appendArcPolyline({cx, cy}, s.offset, s.radius, s.startAngle, s.endAngle, s.count, s.closed,
                      out);
  }
  return out;
}

PolylineSet makeCenterSpot(int width, int height, const FrameSettings& settings) {
  const float b = std::max(0.1f, settings.beamWidth);
  // A beam width of 4 gives a radius of 0.14; from 10 upwards it stays at 0.35.
  const float radius = std::min(0.35f, std::max(0.05f, b * 0.035f));
  const float cx = static_cast<float>(width >= 2 ? width : 1) * 0.5f;
  const float cy = static_cast<float>(height >= 2 ? height : 1) * 0.5f;
  return {ninePointCircle(cx, cy, radius)};
}

// Draws one small circle per distinct point, in the order the points are first met.
PolylineSet makePointDots(const PolylineSet& paths, const FrameSettings& settings) {
  const Polyline points = flattenPolylines(paths);
  if (points.empty()) return {};
  const float b = std::max(0.1f, settings.beamWidth);
  const float radius = std::min(0.65f, std::max(0.08f, b * 0.08f));
  // Points are the same on a half-pixel grid: rounded 2x in the high 32 bits of the key,
  // XOR-ed with the low 32 bits of rounded 2y.
  std::unordered_set<uint64_t> seen;
  PolylineSet dots;
  for (const PathPoint& p : points) {
    // An x of 10.1 or 10.2 rounds to 20 and 10.3 to 21, so the first two share a cell if their y
    // agrees. The first point of a cell wins and its dot keeps the unrounded position.
    const auto rx = static_cast<uint64_t>(std::llround(2.0f * p.x));
    const auto ry = static_cast<uint64_t>(std::llround(2.0f * p.y));
    // A negative y widens to a value with its high bits set; the mask keeps those out of the half
    // that holds x.
    const uint64_t key = (rx << 32) ^ (ry & 0xffffffffull);
    if (!seen.insert(key).second) continue;
    dots.push_back(ninePointCircle(p.x, p.y, radius));
  }
  return dots;
}

}  // namespace phosmira
