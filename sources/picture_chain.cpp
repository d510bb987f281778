#include "sources/picture_chain.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "beam/parallel_bands.h"
#include "sources/contour_tracer.h"
#include "sources/edge_map.h"
#include "sources/stroke_tracer.h"

namespace phosmira {
namespace {

bool isUnitScale(float f) { return std::fabs(f - 1.0f) < 1e-6f; }

}  // namespace

PolylineSet tracePicture(LumaImage luma, const FrameSettings& settings, int32_t outWidth,
                         int32_t outHeight, AssembledSignal& assembled, FrameWorkers* workers) {
  if (outWidth < 1) {
    outWidth = luma.width;
  }
  if (outHeight < 1) {
    outHeight = luma.height;
  }
  const AnalysisSize size = computeAnalysisSize(luma.width, luma.height, settings);
  const int32_t w = size.width;
  const int32_t h = size.height;
  assembled.analysisWidth = w;
  assembled.analysisHeight = h;
  // A raster sampled for these settings is taken as it is; any other is reduced from the pixels.
  const bool presampled = !luma.analysis.empty() && luma.analysisSize.width == w && luma.analysisSize.height == h &&
                          luma.analysis.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  assembled.luminance =
      presampled ? std::move(luma.analysis) : downsampleLuma(luma.pixels, luma.width, luma.height, w, h);
  // The edge map and the strokes read the same raster and nothing of each other: on a raster
  // large enough to pay for a thread the strokes are traced on a second one while the edge map is
  // made on this one.
  PolylineSet paths;
  const size_t pixelsPerThread = 50000;
  const int ways = bandThreads(2, static_cast<size_t>(w) * static_cast<size_t>(h), pixelsPerThread);
  runSideBySide(
      ways,
      [&] {
        computeEdgeMap(assembled.luminance, assembled.edgeMask, assembled.edgeStrength, w, h,
                       settings.pictureThreshold, ways == 1 ? 0 : 1, workers);
      },
      [&] { paths = traceStrokes(assembled.luminance, w, h, settings.pictureThreshold); }, workers);
  if (paths.empty()) {
    paths = traceContours(assembled.edgeMask, assembled.edgeStrength, w, h);
  }

  // Analysis raster to picture pixels.
  const float pictureWidth = static_cast<float>(luma.width);
  const float pictureHeight = static_cast<float>(luma.height);
  const float analysisWidth = static_cast<float>(w);
  const float analysisHeight = static_cast<float>(h);
  if (!isUnitScale(pictureWidth / analysisWidth) || !isUnitScale(pictureHeight / analysisHeight)) {
    for (Polyline& line : paths) {
      for (PathPoint& p : line) {
        p.x = p.x * pictureWidth / analysisWidth;
        p.y = p.y * pictureHeight / analysisHeight;
      }
    }
  }

  // Picture to output pixels.
  const float fx = luma.width < 1 ? 1.0f : static_cast<float>(outWidth) / pictureWidth;
  const float fy = luma.height < 1 ? 1.0f : static_cast<float>(outHeight) / pictureHeight;
  if (!isUnitScale(fx) || !isUnitScale(fy)) {
    for (Polyline& line : paths) {
      for (PathPoint& p : line) {
        p.x = p.x * fx;
        p.y = p.y * fy;
      }
    }
  }

  // Picture gain about the frame centre.
  const float gain = settings.pictureGain;
  if (!isUnitScale(gain) && !paths.empty()) {
    const float cx = static_cast<float>(outWidth) * 0.5f;
    const float cy = static_cast<float>(outHeight) * 0.5f;
    for (Polyline& line : paths) {
      for (PathPoint& p : line) {
        p.x = cx + (p.x - cx) * gain;
        p.y = cy + (p.y - cy) * gain;
      }
    }
  }
  return paths;
}

}  // namespace phosmira
