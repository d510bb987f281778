// Rebuilding paths and whole traces from truncated Fourier series: the rounded, continuous motion
// of a deflection signal.
#pragma once

#include <vector>

#include "assembly/fourier_transform.h"
#include "records/signal_records.h"

namespace phosmira {

// Steps of a smoothed loop are clamped to this range.
constexpr int kMinSmoothSteps = 10;
constexpr int kMaxSmoothSteps = 64000;

// Treats points as one period of a closed curve and resamples its series of
// max(1, min(harmonics, max(1, n/2 - 1))) harmonics at count even phases from 0 (the curve is not
// closed explicitly). Coefficients are kept in single precision, sums run in double. Fewer than
// 2 points or count < 1 return a copy of points; count is capped at kMaxSmoothSteps.
Polyline fourierResample(const Polyline& points, int harmonics, int count,
                         FourierMethod method = FourierMethod::Fast, FrameWorkers* workers = nullptr);

// At least 4 points and first and last within max(2, 1.75 x mean stroke length) of each other.
bool isClosedLoop(const Polyline& polyline);

// Every polyline of at least 8 points replaced by a low-pass version of itself with a point
// count proportional to its share of the total length (steps clamped to [10, 64000]); closed
// loops stay closed, open paths are smoothed through their even extension. Same number and
// order of polylines as the input.
PolylineSet fourierSmoothPaths(const PolylineSet& paths, int steps,
                               FourierMethod method = FourierMethod::Fast);

// All drawn strokes joined into one loop, rebuilt with every harmonic below the Nyquist
// frequency, resampled to steps (clamped to [10, 64000]) and cut into new segments with long
// strokes blanked. Segments without at least two joined points are returned unchanged. The
// transforms split their loops on a frame's workers when given (the same bits either way).
std::vector<ContourSegment> fourierSmoothTrace(const std::vector<ContourSegment>& segments,
                                               int steps,
                                               FourierMethod method = FourierMethod::Fast,
                                               FrameWorkers* workers = nullptr);

}  // namespace phosmira
