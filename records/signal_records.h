// The records in which signal paths and the beam trace travel between stages.
// Coordinates are pixels, x to the right, y downwards, origin top left.
#pragma once

#include <cstdint>
#include <vector>

namespace phosmira {

struct PathPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// n points stand for the n - 1 strokes between consecutive points.
using Polyline = std::vector<PathPoint>;
using PolylineSet = std::vector<Polyline>;

// One stroke of the beam trace. pathIndex -1 marks a blank jump (beam off);
// drawIndex numbers the drawn strokes in drawing order, -1 for blanks.
struct ContourSegment {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  float length = 0.0f;
  int32_t pathIndex = -1;
  int32_t drawIndex = -1;
};

// A stroke is drawn only when it belongs to a path and is longer than 0.001 px.
inline bool isDrawnStroke(const ContourSegment& s) {
  return s.pathIndex >= 0 && s.length > 0.001f;
}

// Result of one signal assembly. Only `segments` is read after assembly; the rest are
// intermediate products kept for inspection (analysis dumps, tests).
struct AssembledSignal {
  int32_t analysisWidth = 0;
  int32_t analysisHeight = 0;
  bool pictureOnly = false;
  std::vector<float> luminance;
  std::vector<uint8_t> edgeMask;
  std::vector<float> edgeStrength;
  PolylineSet sourcePaths;
  PolylineSet tracePaths;
  std::vector<ContourSegment> segments;
};

}  // namespace phosmira
