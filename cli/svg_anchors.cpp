#include "cli/svg_anchors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace phosmira::cli {
namespace {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }

struct Cubic {
  Point p0, p1, p2, p3;

  Point at(double t) const {
    const double u = 1.0 - t;
    return (u * u * u) * p0 + (3.0 * u * u * t) * p1 + (3.0 * u * t * t) * p2 + (t * t * t) * p3;
  }
  Point derivative(double t) const {
    const double u = 1.0 - t;
    return (3.0 * u * u) * (p1 - p0) + (6.0 * u * t) * (p2 - p1) + (3.0 * t * t) * (p3 - p2);
  }
  // The part of the curve between two parameters, as a cubic of its own: the ends and their
  // derivatives scaled to the part's parameter span fix it exactly.
  Cubic part(double from, double to) const {
    const double span = (to - from) / 3.0;
    const Point a = at(from);
    const Point b = at(to);
    return {a, a + span * derivative(from), b - span * derivative(to), b};
  }
};

Point mapped(const GroupMatrix& m, Point p) { return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty}; }

// Chords the arc length of a cubic is measured with: the curve's length is their sum, and the
// cut parameters are interpolated between their ends.
constexpr int kLengthSamples = 64;

// Parameters 0 < t1 < ... < t(n-1) < 1 that cut the curve, measured in pixels, into n pieces of
// equal length; empty when it stays whole.
std::vector<double> evenCuts(const Cubic& own, const GroupMatrix& toPixels, double spacing) {
  const Cubic pixels{mapped(toPixels, own.p0), mapped(toPixels, own.p1), mapped(toPixels, own.p2),
                     mapped(toPixels, own.p3)};
  std::array<double, kLengthSamples + 1> running{};
  Point previous = pixels.p0;
  for (int i = 1; i <= kLengthSamples; ++i) {
    const Point p = pixels.at(static_cast<double>(i) / kLengthSamples);
    running[i] = running[i - 1] + std::hypot(p.x - previous.x, p.y - previous.y);
    previous = p;
  }
  const double length = running[kLengthSamples];
  if (!std::isfinite(length) || !(length > spacing)) return {};
  // A length of a whole number of spacings (up to the rounding of the sum) is cut into that many.
  const int pieces =
      static_cast<int>(std::min<double>(kMaxPiecesPerSegment, std::ceil(length / spacing - 1e-6)));
  std::vector<double> cuts;
  int i = 1;
  for (int k = 1; k < pieces; ++k) {
    const double target = length * k / pieces;
    while (i < kLengthSamples && running[i] < target) ++i;
    const double chord = running[i] - running[i - 1];
    const double within = chord > 0.0 ? (target - running[i - 1]) / chord : 0.0;
    cuts.push_back((i - 1 + within) / kLengthSamples);
  }
  return cuts;
}

}  // namespace

void addAnchorsAlongPath(testhost::MaskPath& path, const GroupMatrix& toPixels, double spacing) {
  const std::size_t count = path.vertices.size();
  if (count < 2) return;
  const std::size_t segments = path.closed ? count : count - 1;
  std::vector<AEGP_MaskVertex> out;
  out.reserve(count);
  for (std::size_t s = 0; s < segments; ++s) {
    const AEGP_MaskVertex& from = path.vertices[s];
    const AEGP_MaskVertex& to = path.vertices[(s + 1) % count];
    const bool straight = from.tan_out_x == 0.0 && from.tan_out_y == 0.0 && to.tan_in_x == 0.0 && to.tan_in_y == 0.0;
    const Cubic own{{from.x, from.y},
                    {from.x + from.tan_out_x, from.y + from.tan_out_y},
                    {to.x + to.tan_in_x, to.y + to.tan_in_y},
                    {to.x, to.y}};
    // The segment's start keeps its incoming tangent (set by the previous segment's last piece
    // for a vertex that gets cut pieces before it).
    out.push_back(from);
    std::vector<double> cuts = evenCuts(own, toPixels, spacing);
    if (cuts.empty()) continue;
    if (straight) {
      // A line's pieces are lines: even steps along the chord, tangents zero.
      const std::size_t pieces = cuts.size() + 1;
      for (std::size_t k = 1; k < pieces; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(pieces);
        out.push_back(AEGP_MaskVertex{from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), 0, 0, 0, 0});
      }
      continue;
    }
    cuts.push_back(1.0);
    double start = 0.0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const Cubic piece = own.part(start, cuts[k]);
      AEGP_MaskVertex& head = out.back();
      head.tan_out_x = piece.p1.x - piece.p0.x;
      head.tan_out_y = piece.p1.y - piece.p0.y;
      const Point tanIn = piece.p2 - piece.p3;
      if (k + 1 < cuts.size()) {
        out.push_back(AEGP_MaskVertex{piece.p3.x, piece.p3.y, tanIn.x, tanIn.y, 0, 0});
      } else if (s + 1 < count) {
        // The segment's end vertex comes next as the following segment's start.
        path.vertices[s + 1].tan_in_x = tanIn.x;
        path.vertices[s + 1].tan_in_y = tanIn.y;
      } else {
        // The closing segment ends on vertex 0, already in the list.
        out.front().tan_in_x = tanIn.x;
        out.front().tan_in_y = tanIn.y;
      }
      start = cuts[k];
    }
  }
  if (!path.closed) out.push_back(path.vertices.back());
  path.vertices = std::move(out);
}

}  // namespace phosmira::cli
