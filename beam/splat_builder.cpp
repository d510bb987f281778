#include "beam/splat_builder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "beam/parallel_bands.h"

namespace phosmira {

namespace {

constexpr float kPi = 3.14159265f;

bool isDrawable(const ContourSegment& s) {
  return isDrawnStroke(s) && isFiniteFloat(s.x0) && isFiniteFloat(s.y0) && isFiniteFloat(s.x1) &&
         isFiniteFloat(s.y1);
}

}  // namespace

std::vector<ContourSegment> orderDrawnSegments(const ContourSegment* segments, int32_t segmentCount) {
  std::vector<ContourSegment> ordered;
  if (segments == nullptr || segmentCount <= 0) return ordered;
  int32_t largest = -1;
  for (int32_t i = 0; i < segmentCount; ++i) {
    if (isDrawable(segments[i])) largest = std::max(largest, segments[i].drawIndex);
  }
  if (largest < 0) {
    for (int32_t i = 0; i < segmentCount; ++i) {
      if (isDrawable(segments[i])) ordered.push_back(segments[i]);
    }
    return ordered;
  }
  // Sorting (drawIndex, array position) gives the order of draw-index slots without allocating a
  // slot per possible index: one stray huge drawIndex must not cost gigabytes.
  std::vector<std::pair<int32_t, int32_t>> keys;
  keys.reserve(static_cast<size_t>(segmentCount));
  for (int32_t i = 0; i < segmentCount; ++i) {
    if (isDrawable(segments[i]) && segments[i].drawIndex >= 0) keys.emplace_back(segments[i].drawIndex, i);
  }
  // Traces come in draw order: the keys are then sorted already.
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  ordered.reserve(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    // Of equal draw indices the last in array order takes the slot.
    if (k + 1 < keys.size() && keys[k + 1].first == keys[k].first) continue;
    ordered.push_back(segments[keys[k].second]);
  }
  return ordered;
}

std::vector<BeamSample> sampleTrace(const KtrGPUParams& params, const std::vector<ContourSegment>& ordered, float T,
                                    int threads, FrameWorkers* workers) {
  const size_t count = ordered.size();
  std::vector<BeamSample> samples(count);
  if (count == 0) return samples;
  const float m = static_cast<float>(count);
  // Each sample's own values on `threads` contiguous pieces of the trace; the sums over the trace
  // in order, on this thread.
  auto forEachSample = [&](auto&& f) {
    runOnThreads(
        threads,
        [&](int k, int n) {
          const Piece piece = pieceOf(count, k, n);
          for (size_t i = piece.first; i < piece.end; ++i) f(i);
        },
        workers);
  };

  const bool jitter = params.beamJitter > 1e-4f;
  const float u = 0.55f * T;
  const float amount = params.beamJitter;
  forEachSample([&](size_t i) {
    const ContourSegment& seg = ordered[i];
    BeamSample& s = samples[i];
    s = BeamSample{seg.x0, seg.y0, seg.x1, seg.y1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (jitter) {
      const float fi = static_cast<float>(i) / m;
      const float fj = static_cast<float>(i + 1 == count ? 0 : i + 1) / m;
      s.x0 += amount * valueNoise1D(fi * 17.0f + 1.3f + u);
      s.y0 += amount * valueNoise1D(fi * 23.0f + 3.1f + u + 7.0f);
      s.x1 += amount * valueNoise1D(fj * 17.0f + 1.3f + u);
      s.y1 += amount * valueNoise1D(fj * 23.0f + 3.1f + u + 7.0f);
    }
    const float dx = s.x1 - s.x0;
    const float dy = s.y1 - s.y0;
    s.length = std::sqrt(dx * dx + dy * dy);
    s.phase = (static_cast<float>(i) + 0.5f) / m;
  });
  float lengthSum = 0.0f;
  for (const BeamSample& s : samples) lengthSum += s.length;
  const float mean = lengthSum / m;

  float cornerSum = 0.0f;
  float largestCorner = 0.0f;
  if (params.curvatureGain > 1e-4f) {
    forEachSample([&](size_t i) {
      const BeamSample& prev = samples[i == 0 ? count - 1 : i - 1];
      const BeamSample& next = samples[i + 1 == count ? 0 : i + 1];
      BeamSample& s = samples[i];
      const float inX = s.x0 - prev.x0;
      const float inY = s.y0 - prev.y0;
      const float outX = next.x0 - s.x0;
      const float outY = next.y0 - s.y0;
      const float inLen = std::sqrt(inX * inX + inY * inY);
      const float outLen = std::sqrt(outX * outX + outY * outY);
      float corner = 0.0f;
      // Lengths that overflow to infinity would make the direction NaN; such a corner counts as 0.
      if (inLen >= 1e-4f && outLen >= 1e-4f && isFiniteFloat(inLen) && isFiniteFloat(outLen)) {
        const float dot = (outX / outLen) * (inX / inLen) + (outY / outLen) * (inY / inLen);
        corner = std::acos(clampLowFirst(dot, -1.0f, 1.0f)) / kPi;
      }
      s.corner = corner;
    });
    for (const BeamSample& s : samples) {
      cornerSum += s.corner;
      largestCorner = std::max(largestCorner, s.corner);
    }
  }
  const float base = 0.35f * cornerSum / m;
  const float span = std::max(1e-4f, std::max(0.0f, largestCorner) - base);
  forEachSample([&](size_t i) {
    BeamSample& s = samples[i];
    s.speedWeight = clampLowFirst(mean / std::max(0.001f, s.length), 0.35f, 3.2f);
    s.cornerWeight = clampLowFirst(std::max(0.0f, s.corner - base) / span, 0.0f, 1.0f);
  });
  return samples;
}

namespace {

// planStroke into a record whose fields are all 0: in place in the plan's list, as a record made
// aside and copied in stalls on the copy.
void fillStroke(StrokeSplats& stroke, const BeamSample& sample, float density, const BeamLayerSet& layers,
                size_t room) {
  if (room == 0 || !(sample.length >= 1e-4f) || !isFiniteFloat(sample.length) || !(density > 0.0f) ||
      !(layers.strength > 1e-6f)) {
    return;
  }
  // Positions along the stroke, an integer held as a float.
  const float n = std::ceil(std::max(1.0f, sample.length * density));
  const int32_t layerCount = std::clamp(layers.count, 0, kBodyLayerCount);
  int32_t used = 0;
  // strength / n once: the stroke's stores may alias the layers as far as the compiler knows.
  const float share = layers.strength / n;
  for (int32_t j = 0; j < layerCount; ++j) {
    const float weight = share * layers.alpha[j];
    if (!(layers.diameter[j] > 1e-4f && weight > 1e-6f)) continue;
    stroke.diameter[used] = layers.diameter[j];
    stroke.weight[used] = clampLowFirst(weight, 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) stroke.colour[used][c] = layers.colour[j][c];
    ++used;
  }
  // The weights do not depend on the position. Without a layer to draw nothing is drawn, and
  // otherwise every position draws at least one splat, so a very long stroke ends at the cap.
  if (used == 0) return;
  stroke.x0 = sample.x0;
  stroke.y0 = sample.y0;
  stroke.x1 = sample.x1;
  stroke.y1 = sample.y1;
  stroke.n = n;
  stroke.layerCount = used;
  // n is below 2^24 whenever n * used fits the room, so positions 0 .. n - 1 are exact floats.
  const double all = static_cast<double>(n) * used;
  stroke.count = all >= static_cast<double>(room) ? room : static_cast<size_t>(all);
}

}  // namespace

StrokeSplats planStroke(const BeamSample& sample, float density, const BeamLayerSet& layers, size_t room) {
  StrokeSplats stroke{};
  fillStroke(stroke, sample, density, layers, room);
  return stroke;
}

void appendStrokeSplats(std::vector<KtrAccumPoint>& splats, const StrokeSplats& stroke) {
  if (stroke.layerCount < 1 || stroke.layerCount > kBodyLayerCount) return;  // not a planned stroke
  const size_t layerCount = static_cast<size_t>(stroke.layerCount);
  for (size_t i = 0; i < stroke.count;) {
    float x = 0.0f, y = 0.0f;
    strokePosition(stroke, static_cast<int64_t>(i / layerCount), x, y);
    for (size_t j = 0; j < layerCount && i < stroke.count; ++j, ++i) {
      splats.push_back(KtrAccumPoint{x, y, stroke.diameter[j], stroke.weight[j], stroke.colour[j][0],
                                     stroke.colour[j][1], stroke.colour[j][2], 0.0f});
    }
  }
}

void emitSplats(std::vector<KtrAccumPoint>& splats, const BeamSample& sample, float density,
                const BeamLayerSet& layers) {
  const size_t room = splats.size() < kMaxSplats ? kMaxSplats - splats.size() : 0;
  appendStrokeSplats(splats, planStroke(sample, density, layers, room));
}

PlannedStrokes planSplatStrokes(const KtrGPUParams& params, const ContourSegment* segments, int32_t segmentCount,
                                FrameWorkers* workers) {
  PlannedStrokes strokes;
  if (static_cast<int32_t>(params.width) <= 0 || static_cast<int32_t>(params.height) <= 0 ||
      segments == nullptr || segmentCount <= 0) {
    return strokes;
  }
  const std::vector<ContourSegment> ordered = orderDrawnSegments(segments, segmentCount);
  const size_t count = ordered.size();
  if (count < 2) return strokes;

  const float T = renderTime(params);
  const float f = traceFrequency(params.traceFrequencyHz);
  const float headWindow = 4.5f * headTailSeconds(params);
  const int32_t sampleCount = static_cast<int32_t>(count);
  // The strokes on threads; the samples' own values only on the frame's workers (threads started
  // for them would cost more than they save).
  const size_t samplesPerThread = 2000;
  const int threads = bandThreads(sampleCount, count, samplesPerThread);
  const std::vector<BeamSample> samples =
      sampleTrace(params, ordered, T, threadsOnWorkers(workers, sampleCount, count, samplesPerThread), workers);
  const float focus = focusFactorAt(params, T);
  const float bloom = bloomFactorAt(params, T);
  const bool head = std::max(0.0f, params.scanHeadGain) > 1e-4f;
  const bool body = std::max(0.0f, params.phosphorBodyGain) > 1e-5f;

  // Each sample's head and body strokes on their own (a stroke alone holds at most kMaxSplats),
  // from contiguous pieces of the samples, a few per thread; then, in order, the head strokes of
  // every piece and the body strokes of every piece, the last one cut where the list's cap falls.
  struct Strokes {
    std::vector<StrokeSplats> head, body;
  };
  const int pieceCount = piecesForThreads(threads);
  std::vector<Strokes> pieces(static_cast<size_t>(pieceCount));
  auto planPiece = [&](int k) {
    const Piece range = pieceOf(count, k, pieceCount);
    const int32_t first = static_cast<int32_t>(range.first), end = static_cast<int32_t>(range.end);
    // Filled here and moved in at the end: the pieces' vector headers share cache lines, and every
    // thread growing its own there would make the lines bounce between the cores.
    Strokes piece;
    if (head) piece.head.reserve(range.end - range.first);
    if (body) piece.body.reserve(range.end - range.first);
    auto add = [&](std::vector<StrokeSplats>& to, const BeamSample& s, const BeamLayerSet& layers) {
      StrokeSplats& stroke = to.emplace_back();
      fillStroke(stroke, s, params.beamPointDensity, layers, kMaxSplats);
      if (stroke.count == 0) to.pop_back();
    };
    PersistenceBuildUps buildUps;
    // Many samples share a corner weight (0 along straight runs): its terms are kept.
    float lastCornerWeight = 0.0f;
    CornerTerms corner = cornerTerms(0.0f);
    for (int32_t i = first; i < end; ++i) {
      const BeamSample& s = samples[static_cast<size_t>(i)];
      if (!(s.length >= 1e-4f)) continue;
      // The head and the body of a sample share the beam's last pass and so its flicker, which
      // is computed once, when the first of them needs it (it is never negative).
      const BeamPass pass = lastBeamPass(T, s.phase, f);
      float flicker = -1.0f;
      auto flickerOnce = [&] {
        if (flicker < 0.0f) flicker = flickerFactor(params.intensityFlicker, s.phase, i, T, pass.age);
        return flicker;
      };
      if (head && pass.reached && !(pass.age > headWindow)) {
        add(piece.head, s, headLayers(params, pass.age, flickerOnce(), s.corner, focus, bloom));
      }
      if (body) {
        const PersistenceSample p = persistenceAfterPass(pass, f, params.phosphorFadeMs, buildUps);
        if (p.visible && p.persistence > 1e-5f) {
          if (!(s.cornerWeight == lastCornerWeight)) {
            lastCornerWeight = s.cornerWeight;
            corner = cornerTerms(s.cornerWeight);
          }
          add(piece.body, s,
              bodyLayers(params, p.persistence, flickerOnce(), s.speedWeight, corner, sampleCount, focus, bloom));
        }
      }
    }
    pieces[static_cast<size_t>(k)] = std::move(piece);
  };
  forEachPieceOnThreads(threads, pieceCount, planPiece, workers);

  // The lists stay where they were planned; the strokes are taken in order by reference, whole
  // while they fit under the cap, and the one the cap falls in as a shortened copy.
  size_t total = 0;
  std::vector<StrokeSplats> cut;
  auto take = [&](const std::vector<StrokeSplats>& from) {
    size_t whole = 0;
    while (whole < from.size() && from[whole].count <= kMaxSplats - total) {
      total += from[whole].count;
      strokes.strokes.push_back(&from[whole++]);
    }
    if (whole < from.size() && total < kMaxSplats) {
      cut.push_back(from[whole]);
      cut.back().count = kMaxSplats - total;
      total = kMaxSplats;
    }
  };
  size_t planned = 0;
  for (const Strokes& piece : pieces) planned += piece.head.size() + piece.body.size();
  strokes.strokes.reserve(planned);
  strokes.lists.reserve(2 * pieces.size() + 1);
  auto takeAll = [&](std::vector<StrokeSplats> Strokes::*list) {
    for (Strokes& piece : pieces) {
      take(piece.*list);  // nothing more once the cap is reached
      // Moved, not copied: the list's strokes keep their place.
      strokes.lists.push_back(std::move(piece.*list));
    }
  };
  takeAll(&Strokes::head);
  takeAll(&Strokes::body);
  if (!cut.empty()) {
    strokes.lists.push_back(std::move(cut));
    strokes.strokes.push_back(&strokes.lists.back().front());
  }
  return strokes;
}

std::vector<StrokeSplats> planSplats(const KtrGPUParams& params, const ContourSegment* segments,
                                     int32_t segmentCount, FrameWorkers* workers) {
  const PlannedStrokes planned = planSplatStrokes(params, segments, segmentCount, workers);
  std::vector<StrokeSplats> strokes;
  strokes.reserve(planned.strokes.size());
  for (const StrokeSplats* stroke : planned.strokes) strokes.push_back(*stroke);
  return strokes;
}

void buildSplatList(const KtrGPUParams& params, const ContourSegment* segments, int32_t segmentCount,
                    std::vector<KtrAccumPoint>& splats, FrameWorkers* workers) {
  splats.clear();
  const std::vector<StrokeSplats> strokes = planSplats(params, segments, segmentCount, workers);
  size_t total = 0;
  for (const StrokeSplats& stroke : strokes) total += stroke.count;
  splats.reserve(total);
  for (const StrokeSplats& stroke : strokes) appendStrokeSplats(splats, stroke);
}

}  // namespace phosmira
