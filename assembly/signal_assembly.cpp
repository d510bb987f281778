/*
 * Turns one frame's picture, shape paths and audio into polylines, reduces each source to one
 * trace, mixes the traces and hands the result to buildContourSegments for strokes. The test
 * pattern takes its own early branch and skips mixing, smoothing and start refinement. The point
 * (cx, cy), half the output size, is the shared centre for gain and mixing. Numbering by
 * finaliseSegments comes last, because the refinement and Fourier steps before it replace the
 * stroke list.
 */
#include "assembly/signal_assembly.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "assembly/audio_trace.h"
#include "assembly/fourier_smoothing.h"
#include "assembly/resample.h"
#include "assembly/segment_builder.h"
#include "assembly/start_refinement.h"
#include "sources/picture_chain.h"
#include "sources/test_signals.h"

namespace phosmira {
namespace {

// A scale factor this close to 1 counts as 1 and its scaling step is skipped.
bool isUnitScale(float f) { return std::fabs(f - 1.0f) < 1e-6f; }

// The point (cx, cy) stays fixed and everything else moves along its line to it: with g = 2 and cx
// = 100, x = 130 becomes 160.
void scaleAbout(PolylineSet& set, float g, float cx, float cy) {
  for (Polyline& p : set) {
    for (PathPoint& q : p) {
      q.x = (q.x - cx) * g + cx;
      q.y = (q.y - cy) * g + cy;
    }
  }
}

// True when the drawn strokes of the list add up to more than 0.001 px.
bool hasDrawnLength(const std::vector<ContourSegment>& segments) {
  float sum = 0.0f;
  for (const ContourSegment& s : segments) {
    if (!isDrawnStroke(s)) continue;
    sum += s.length;
    if (sum > 0.001f) return true;
  }
  return false;
}

struct ShapeTraces {
  PolylineSet outlines;
  Polyline trace;
};

// Shape outlines and anchors moved into output pixels and gained about the centre; the trace runs
// through the anchors, one path after the other.
ShapeTraces shapeTraces(const FrameSettings& settings, int32_t outWidth, int32_t outHeight, float cx, float cy,
                        int resolution) {
  ShapeTraces result;
  PolylineSet anchors;
  for (const Polyline& p : settings.shapeOutlines) {
    // An outline needs two points to have any length, while a lone anchor point is kept below
    // because it can still feed the trace.
    if (p.size() >= 2) result.outlines.push_back(p);
  }
  for (const Polyline& p : settings.shapeAnchors) {
    if (!p.empty()) anchors.push_back(p);
  }
  // The outlines stand in for missing anchors. The copy is made before any scaling, so each set
  // goes through the steps below exactly once.
  if (anchors.empty()) anchors = result.outlines;

  // Shape points arrive in full-size pixels: an output of 960 for a full width of 1920 gives 0.5
  // and moves x = 400 to 200. A size below 1 gives factor 1, which also avoids dividing by zero.
  const float sx = (outWidth < 1 || settings.fullWidth < 1)
                       ? 1.0f
                       : static_cast<float>(outWidth) / static_cast<float>(settings.fullWidth);
  const float sy = (outHeight < 1 || settings.fullHeight < 1)
                       ? 1.0f
                       : static_cast<float>(outHeight) / static_cast<float>(settings.fullHeight);
  if (!(isUnitScale(sx) && isUnitScale(sy))) {
    for (PolylineSet* set : {&result.outlines, &anchors}) {
      for (Polyline& p : *set) {
        for (PathPoint& q : p) {
          q.x *= sx;
          q.y *= sy;
        }
      }
    }
  }
  // The gain has to follow the size scaling, since cx and cy are already output pixels.
  if (!isUnitScale(settings.pathGain)) {
    scaleAbout(result.outlines, settings.pathGain, cx, cy);
    scaleAbout(anchors, settings.pathGain, cx, cy);
  }
  result.trace = resampleByIndex(flattenPolylines(anchors), resolution, settings.repeatMode);
  return result;
}

}  // namespace

// The first trace fixes the length of the result, so an empty first trace gives an empty result
// even when later ones have points. With cx = 50, first x = 60 and second x = 70 the sum is 60 +
// 20 = 80.
Polyline mixTraces(const std::vector<Polyline>& traces, float cx, float cy) {
  if (traces.empty()) return {};
  Polyline acc = traces.front();
  for (size_t t = 1; t < traces.size(); ++t) {
    const Polyline& p = traces[t];
    if (p.empty()) continue;
    for (size_t i = 0; i < acc.size(); ++i) {
      // A later trace of 3 points supplies its point 1 for sample 4. The check for an empty trace
      // above keeps the modulo from dividing by zero.
      const PathPoint& q = p[i % p.size()];
      acc[i].x = acc[i].x + (q.x - cx);
      acc[i].y = acc[i].y + (q.y - cy);
    }
  }
  return acc;
}

AssembledSignal assembleSignal(LumaImage luma, const FrameSettings& settings, int32_t frameWidth,
                               int32_t frameHeight, FrameWorkers* workers) {
  AssembledSignal out;
  // The output size is settled before luma is moved away further down.
  const int32_t outWidth = frameWidth >= 1 ? frameWidth : luma.width;
  const int32_t outHeight = frameHeight >= 1 ? frameHeight : luma.height;
  const float cx = static_cast<float>(outWidth) * 0.5f;
  const float cy = static_cast<float>(outHeight) * 0.5f;
  const int resolution = std::clamp<int>(settings.signalResolution, kMinTraceSamples, kMaxTraceSamples);
  const int steps = settings.stepsPerLoop;
  const int repeatMode = settings.repeatMode;

  const bool test = settings.testSignal;
  // Source 1 admits the picture, 2 the shape paths and 3 both; other values admit neither. Audio
  // does not depend on this setting.
  const bool bothOrPicture = settings.signalSource == 1 || settings.signalSource == 3;
  const bool bothOrPaths = settings.signalSource == 2 || settings.signalSource == 3;
  const bool pictureUsed = !test && settings.pictureLayerValid && settings.pictureGain > 1e-4f && bothOrPicture;
  const bool pathsUsed = !test && bothOrPaths && settings.shapePathsFound &&
                         (!settings.shapeOutlines.empty() || !settings.shapeAnchors.empty());
  const bool audioUsed =
      !test && audioAvailable(settings) && std::clamp(settings.audioGain, 0.0f, 32.0f) * 20.0f > 1e-4f;

  PolylineSet contours;
  if (pictureUsed) {
    // Both branches give luma away, so no later step may read it.
    contours = tracePicture(std::move(luma), settings, outWidth, outHeight, out, workers);
    // This flag later decides whether refineTraceStart may treat the strokes as a single loop, so
    // the mere use of shapes or audio clears it.
    out.pictureOnly = !contours.empty() && !pathsUsed && !audioUsed;
  } else {
    out.analysisWidth = luma.width;
    out.analysisHeight = luma.height;
    out.luminance = std::move(luma.pixels);
    out.pictureOnly = false;
  }

  ShapeTraces shapes;
  if (pathsUsed) shapes = shapeTraces(settings, outWidth, outHeight, cx, cy, resolution);
  Polyline audioTrace;
  if (audioUsed) audioTrace = buildAudioTrace(outWidth, outHeight, settings);
  const bool audioTraced = audioTrace.size() >= 2;
  // A shape or audio trace with points turns long-stroke blanking off for the whole frame. The
  // test signal disables both sources, so its pattern is built with blanking on.
  const bool blankLongJumps = !((pathsUsed && !shapes.trace.empty()) || audioTraced);

  if (test) {
    PolylineSet pattern =
        makeTestPattern(outWidth, outHeight, resolution, steps, settings.fourierSmoothAllPoints);
    if (!isUnitScale(settings.pathGain)) scaleAbout(pattern, settings.pathGain, cx, cy);
    // The pattern is copied here first because the next line moves it away.
    out.sourcePaths = pattern;
    out.tracePaths = std::move(pattern);
    out.pictureOnly = false;
    out.segments = buildContourSegments(out.tracePaths, blankLongJumps);
    finaliseSegments(out.segments);
    return out;
  }

  std::vector<Polyline> traces;
  if (pictureUsed) {
    Polyline t = contoursToTrace(contours, resolution, repeatMode);
    if (!t.empty()) traces.push_back(std::move(t));
  }
  if (pathsUsed && !shapes.trace.empty()) traces.push_back(shapes.trace);
  if (audioTraced) traces.push_back(audioTrace);

  // The contours may be moved only now, after contoursToTrace has read them.
  out.sourcePaths = std::move(contours);
  for (Polyline& p : shapes.outlines) out.sourcePaths.push_back(std::move(p));
  if (audioTraced) out.sourcePaths.push_back(audioTrace);

  // Without a trace from any source, whatever source paths exist are resampled separately instead
  // of being mixed.
  if (traces.empty()) {
    out.tracePaths = resamplePolylinesByLength(out.sourcePaths, resolution);
  } else if (traces.size() == 1) {
    out.tracePaths = {std::move(traces.front())};
  } else {
    // The order is picture, shapes, audio, so the first of these that is present sets the number
    // of samples.
    out.tracePaths = {mixTraces(traces, cx, cy)};
  }

  if (settings.fourierSmooth) out.tracePaths = fourierSmoothPaths(out.tracePaths, steps);
  // The length is tested after smoothing, so paths that end up without length are replaced too and
  // the stroke builder gets the centre spot instead.
  if (!hasLengthAbove(out.tracePaths, 0.001f)) out.tracePaths = makeCenterSpot(outWidth, outHeight, settings);

  out.segments = buildContourSegments(out.tracePaths, blankLongJumps);

  // Paths can have length and still yield no drawn stroke, for instance when their strokes became
  // blanks. Dots then replace both strokes and trace paths, but only if they have length
  // themselves; otherwise both stay as they are.
  if (!hasDrawnLength(out.segments)) {
    PolylineSet dots = makePointDots(out.tracePaths, settings);
    if (hasLengthAbove(dots, 0.001f)) {
      out.segments = buildContourSegments(dots, blankLongJumps);
      out.tracePaths = std::move(dots);
    }
  }
  if (out.pictureOnly) out.segments = refineTraceStart(out.segments, workers);
  if (settings.fourierSmoothAllPoints) {
    out.segments = fourierSmoothTrace(out.segments, steps, FourierMethod::Fast, workers);
    // The smoothing returned a new stroke list, so start and direction are chosen again on that
    // list.
    if (out.pictureOnly) out.segments = refineTraceStart(out.segments, workers);
  }
  finaliseSegments(out.segments);
  return out;
}

}  // namespace phosmira
