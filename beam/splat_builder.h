// Turns the beam trace into a flat list of soft round splats (KtrAccumPoint), the hand-over to
// both accumulators: a head pass for the fading bright spot behind the beam, then a body pass
// for the persistent trace.
#pragma once

#include <cstdint>
#include <vector>

#include "beam/beam_records.h"
#include "beam/frame_workers.h"
#include "beam/phosphor_model.h"
#include "records/signal_records.h"

namespace phosmira {

// The list never holds more splats than this (64,000,000 bytes); further splats are dropped.
constexpr size_t kMaxSplats = 2000000;

// One drawn stroke prepared for drawing. End points after jitter, in accumulation-raster pixels.
struct BeamSample {
  float x0, y0, x1, y1;
  float length;
  float speedWeight;   // mean length / own length, 0.35..3.2
  float corner;        // turning angle at the start point / pi: 0 straight on, 1 full reversal
  float cornerWeight;  // corner normalised to 0..1 across the trace
  float phase;         // (i + 0.5) / M
};

// The drawn strokes among the first segmentCount, in drawIndex order (array order when no drawn
// stroke has a drawIndex >= 0). Drawn means pathIndex >= 0, length > 0.001 and finite end
// points; strokes with a negative drawIndex are left out once any has a non-negative one, and of
// several strokes with one drawIndex the last in the array wins.
std::vector<ContourSegment> orderDrawnSegments(const ContourSegment* segments, int32_t segmentCount);

// Samples of the ordered trace at render time T: jittered end points, lengths, speed and
// corner weights, phases. The trace is treated as closed for jitter and corners. Each sample's own
// values are computed on `threads` pieces (on the workers when given); any number gives the same
// samples.
std::vector<BeamSample> sampleTrace(const KtrGPUParams& params, const std::vector<ContourSegment>& ordered, float T,
                                    int threads = 1, FrameWorkers* workers = nullptr);

// The splats of one sample as a rule instead of a list: positions k = 0, 1, ... along the
// stroke (strokePosition), each carrying the used layers in order; count splats in all, the last
// position cut short when the list's cap falls inside it.
struct StrokeSplats {
  float x0, y0, x1, y1;
  float n;             // positions along the whole stroke, an integer held as a float
  int32_t layerCount;  // used layers, 1 .. kBodyLayerCount
  float diameter[kBodyLayerCount];
  float weight[kBodyLayerCount];     // in (1e-6, 1]
  float colour[kBodyLayerCount][3];  // blue, green, red
  size_t count;
};

// Centre of position k of the stroke.
inline void strokePosition(const StrokeSplats& stroke, int64_t k, float& x, float& y) {
  const float t = (static_cast<float>(k) + 0.5f) / stroke.n;
  x = stroke.x0 + t * (stroke.x1 - stroke.x0);
  y = stroke.y0 + t * (stroke.y1 - stroke.y0);
}

// The splats of one sample: about one position per 1/density pixels along the stroke, each
// carrying 1/n of every layer's alpha, at most room of them. count 0 when nothing is drawn.
StrokeSplats planStroke(const BeamSample& sample, float density, const BeamLayerSet& layers, size_t room);

// Appends the stroke's splats to the list; nothing for a layer count outside 1 .. kBodyLayerCount.
void appendStrokeSplats(std::vector<KtrAccumPoint>& splats, const StrokeSplats& stroke);

// Appends the splats of one sample (planStroke, appendStrokeSplats) until the list holds
// kMaxSplats.
void emitSplats(std::vector<KtrAccumPoint>& splats, const BeamSample& sample, float density,
                const BeamLayerSet& layers);

// The strokes of planSplats where they were planned: `strokes` points at them in order, into the
// lists they were planned in (and into a list of its own for the stroke the cap cuts short). The
// record moves, which keeps the pointers valid, and does not copy.
struct PlannedStrokes {
  std::vector<std::vector<StrokeSplats>> lists;
  std::vector<const StrokeSplats*> strokes;

  PlannedStrokes() = default;
  PlannedStrokes(PlannedStrokes&&) = default;
  PlannedStrokes& operator=(PlannedStrokes&&) = default;
  PlannedStrokes(const PlannedStrokes&) = delete;
  PlannedStrokes& operator=(const PlannedStrokes&) = delete;
};
PlannedStrokes planSplatStrokes(const KtrGPUParams& params, const ContourSegment* segments, int32_t segmentCount,
                                FrameWorkers* workers = nullptr);

// The strokes of the head splats, then of the body splats of the trace, kMaxSplats splats at
// most; empty for a raster size below 1 or fewer than two drawn strokes.
std::vector<StrokeSplats> planSplats(const KtrGPUParams& params, const ContourSegment* segments,
                                     int32_t segmentCount, FrameWorkers* workers = nullptr);

// Clears splats and fills it with the splats of planSplats, in order.
void buildSplatList(const KtrGPUParams& params, const ContourSegment* segments, int32_t segmentCount,
                    std::vector<KtrAccumPoint>& splats, FrameWorkers* workers = nullptr);

}  // namespace phosmira
