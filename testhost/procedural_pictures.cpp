/*
 * Two test pictures are computed from formulas alone, so the same arguments give the same picture.
 * The line drawing gathers its shapes as segments, turns them into a coverage map and paints white
 * strokes on black. The photo-like picture works out each pixel by itself from its relative
 * position and adds hashed grain. Both are fully opaque and are stored through PixelBuffer::set,
 * which converts to the depth asked for.
 */
#include "testhost/procedural_pictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace phosmira::testhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Segment {
  double x0, y0, x1, y1;
};

// Projects the point onto the line and limits t to the segment, so a point beyond an end is
// measured to that end. From (0, 0) to (10, 0), the point (13, 4) has t 1.3, cut to 1, and
// distance 5. A segment of zero length uses its start point.
double distanceToSegment(double px, double py, const Segment& s) {
  const double dx = s.x1 - s.x0;
  const double dy = s.y1 - s.y0;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

void addPolyline(std::vector<Segment>& out, const std::vector<std::pair<double, double>>& pts,
                 bool closed) {
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    out.push_back({pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second});
  }
  // With only two points the closing segment would just retrace the first one.
  if (closed && pts.size() > 2) {
    out.push_back({pts.back().first, pts.back().second, pts[0].first, pts[0].second});
  }
}

// Unsigned arithmetic wraps by definition, so the result depends only on the position and the
// seed.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

}  // namespace

PixelBuffer lineDrawingPicture(A_long width, A_long height, int depth) {
  PixelBuffer picture(width, height, depth);
  if (picture.empty()) return picture;
  const double cx = width * 0.5;
  const double cy = height * 0.5;
  const double r = std::min(width, height) * 0.4;
  // Strokes are at least 1.5 pixels wide and grow with pictures wider than 600: at 1920 the width
  // is 4.8 and the half width 2.4.
  const double halfWidth = std::max(1.5, width / 400.0) * 0.5;

  std::vector<Segment> segments;
  for (double k : {1.0, 0.7, 0.4}) {
    std::vector<std::pair<double, double>> circle;
    for (int i = 0; i < 96; ++i) {
      const double a = 2.0 * kPi * i / 96.0;
      circle.emplace_back(cx + k * r * std::cos(a), cy + k * r * std::sin(a));
    }
    addPolyline(segments, circle, true);
  }
  std::vector<std::pair<double, double>> polygon;
  for (int i = 0; i < 5; ++i) {
    // Each step advances two fifths of a turn, so the lines join every second corner and cross.
    const double a = -kPi / 2 + 2.0 * kPi * 2 * i / 5.0;  // a five-pointed star
    polygon.emplace_back(cx + r * 0.9 * std::cos(a), cy + r * 0.9 * std::sin(a));
  }
  addPolyline(segments, polygon, true);
  std::vector<std::pair<double, double>> spiral;
  // The end is included, which gives 201 points over three turns, with the radius growing from 0
  // to a quarter of r.
  for (int i = 0; i <= 200; ++i) {
    const double t = i / 200.0;
    const double a = t * 6.0 * kPi;
    spiral.emplace_back(width * 0.12 + t * r * 0.25 * std::cos(a),
                        height * 0.2 + t * r * 0.25 * std::sin(a));
  }
  addPolyline(segments, spiral, false);

  // Distance to the nearest stroke, with a one-pixel soft edge; strokes are tested only near
  // their bounding boxes to keep large pictures cheap.
  std::vector<float> coverage(static_cast<std::size_t>(width) * height, 0.0f);
  // Coverage reaches zero at halfWidth + 0.5, so this margin leaves out no pixel that a stroke
  // touches.
  const double reach = halfWidth + 1.0;
  for (const Segment& s : segments) {
    const auto x0 = static_cast<A_long>(std::max(0.0, std::floor(std::min(s.x0, s.x1) - reach)));
    const auto x1 = static_cast<A_long>(std::min<double>(width - 1, std::ceil(std::max(s.x0, s.x1) + reach)));
    const auto y0 = static_cast<A_long>(std::max(0.0, std::floor(std::min(s.y0, s.y1) - reach)));
    const auto y1 = static_cast<A_long>(std::min<double>(height - 1, std::ceil(std::max(s.y0, s.y1) + reach)));
    for (A_long y = y0; y <= y1; ++y) {
      for (A_long x = x0; x <= x1; ++x) {
        const double d = distanceToSegment(x + 0.5, y + 0.5, s);
        // Coverage falls from 1 to 0 over one pixel around the stroke's edge: with halfWidth 0.75
        // it is 1 up to distance 0.25, 0.5 at 0.75 and 0 from 1.25.
        const auto c = static_cast<float>(std::clamp(halfWidth + 0.5 - d, 0.0, 1.0));
        float& cell = coverage[static_cast<std::size_t>(y) * width + x];
        // Keeping the larger value stops joints and crossings from adding up to more than a single
        // stroke.
        cell = std::max(cell, c);
      }
    }
  }
  for (A_long y = 0; y < height; ++y) {
    for (A_long x = 0; x < width; ++x) {
      const float c = coverage[static_cast<std::size_t>(y) * width + x];
      picture.set(x, y, PF_PixelFloat{1.0f, c, c, c});
    }
  }
  return picture;
}

PixelBuffer photoLikePicture(A_long width, A_long height, int depth, uint32_t seed) {
  PixelBuffer picture(width, height, depth);
  if (picture.empty()) return picture;
  struct Blob {
    double x, y, radius, strength;
  };
  // Positions are fractions of the width and height, while the radius is a fraction of the shorter
  // side.
  const Blob blobs[] = {{0.25, 0.3, 0.12, 0.5}, {0.7, 0.25, 0.08, 0.7}, {0.55, 0.65, 0.2, 0.35},
                        {0.85, 0.8, 0.1, 0.4}};
  const double scale = std::min(width, height);
  for (A_long y = 0; y < height; ++y) {
    const double v = (y + 0.5) / height;
    for (A_long x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width;
      // Sky above a horizon, darker ground below.
      const double horizon = 0.55 + 0.05 * std::sin(u * 7.0);
      double r, g, b;
      if (v < horizon) {
        r = 0.35 + 0.3 * v;
        g = 0.5 + 0.25 * v;
        b = 0.85 - 0.2 * v;
      } else {
        r = 0.25 + 0.1 * std::sin(u * 40.0);
        g = 0.3 + 0.15 * (1.0 - v);
        b = 0.15;
      }
      for (const Blob& blob : blobs) {
        // Measuring both offsets in units of the shorter side keeps the blobs round: at 1920 x
        // 1080, dx is stretched by about 1.78.
        const double dx = (u - blob.x) * width / scale;
        const double dy = (v - blob.y) * height / scale;
        const double e = blob.strength * std::exp(-(dx * dx + dy * dy) / (blob.radius * blob.radius));
        r += e;
        g += e * 0.9;
        b += e * 0.7;
      }
      // A dark building and a bright window: hard edges for the edge map.
      if (u > 0.1 && u < 0.3 && v > 0.4 && v < horizon + 0.1) {
        // This replaces the colour after the blobs were added, so no glow shows on the building.
        r = g = b = 0.08;
        if (u > 0.17 && u < 0.22 && v > 0.48 && v < 0.56) r = g = b = 0.95;
      }
      // The low 16 bits become a grain between -0.03 and 0.03. It is the same for all three
      // channels, so it changes brightness without adding a tint of its own.
      const double grain = (static_cast<double>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0xFFFF) / 65535.0 - 0.5) * 0.06;
      // The clamp is needed here because set() stores floats as they are at depth 32, and blobs or
      // grain can push a channel outside 0 to 1.
      picture.set(x, y,
                  PF_PixelFloat{1.0f, static_cast<float>(std::clamp(r + grain, 0.0, 1.0)),
                                static_cast<float>(std::clamp(g + grain, 0.0, 1.0)),
                                static_cast<float>(std::clamp(b + grain, 0.0, 1.0))});
    }
  }
  return picture;
}

}  // namespace phosmira::testhost
