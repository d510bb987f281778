// The signal sources a frame can draw from, set up on a reference host as an artist would: the
// built-in test figure, a picture layer, a stereo audio layer, a layer with masks and shape
// paths, or all three layers at once. Shared by the whole-frame reliability tests.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/param_table.h"
#include "testhost/procedural_pictures.h"
#include "testhost/reference_host.h"

namespace phosmira::testhost {

enum class SourceKind { testSignal, picture, audio, paths, allLayers };

inline constexpr SourceKind kSourceKinds[] = {SourceKind::testSignal, SourceKind::picture,
                                              SourceKind::audio, SourceKind::paths,
                                              SourceKind::allLayers};

inline std::string sourceName(SourceKind kind) {
  switch (kind) {
    case SourceKind::testSignal: return "test signal";
    case SourceKind::picture: return "picture";
    case SourceKind::audio: return "audio";
    case SourceKind::paths: return "paths";
    case SourceKind::allLayers: return "picture, audio and paths";
  }
  return "?";
}

// A Lissajous figure, 3 Hz against 2 Hz, for the given number of seconds at 48 kHz.
inline AudioFootage lissajousSound(double seconds = 2.0) {
  AudioFootage f;
  f.sampleRate = 48000.0;
  f.channels = 2;
  const int frames = static_cast<int>(seconds * 48000.0);
  f.samples.reserve(static_cast<size_t>(frames) * 2);
  for (int k = 0; k < frames; ++k) {
    const double t = k / 48000.0;
    f.samples.push_back(static_cast<float>(0.6 * std::sin(2.0 * M_PI * 3.0 * t)));
    f.samples.push_back(static_cast<float>(0.6 * std::sin(2.0 * M_PI * 2.0 * t + 0.5)));
  }
  return f;
}

inline void addPictureLayer(ReferenceHost& host, int depth = 8) {
  Composition& comp = host.composition();
  Layer layer;
  layer.name = "Drawing";
  layer.picture = std::make_shared<PixelBuffer>(lineDrawingPicture(comp.width, comp.height, depth));
  host.setParam(param::pictureLayer, ParamValue::constant(comp.addLayer(layer)));
}

inline void addAudioLayer(ReferenceHost& host) {
  Layer layer;
  layer.name = "Sound";
  layer.audio = std::make_shared<AudioFootage>(lissajousSound());
  host.setParam(param::audioLayer, ParamValue::constant(host.composition().addLayer(layer)));
  host.setParam(param::audioEnable, ParamValue::constant(1));
}

// Two masks (a closed triangle and an open curve with tangents) and a transformed shape group
// holding a path.
inline void addPathLayer(ReferenceHost& host) {
  Composition& comp = host.composition();
  const float w = static_cast<float>(comp.width);
  const float h = static_cast<float>(comp.height);
  Layer layer;
  layer.name = "Paths";
  layer.masks.push_back(polygonPath({{0.2f * w, 0.2f * h}, {0.8f * w, 0.3f * h}, {0.5f * w, 0.8f * h}}));
  MaskPath curve = polygonPath({{0.1f * w, 0.9f * h}, {0.9f * w, 0.1f * h}}, false);
  curve.vertices[0].tan_out_x = 0.3 * w;
  curve.vertices[1].tan_in_y = 0.4 * h;
  layer.masks.push_back(curve);
  ShapeTransform t;
  t.positionX = 0.5 * w;
  t.positionY = 0.5 * h;
  t.rotation = 30.0;
  t.scaleX = 150.0;
  layer.streams = layerRootStream(
      {shapeGroup(t, {pathStream(polygonPath({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}))})});
  host.setParam(param::pathLayer, ParamValue::constant(comp.addLayer(layer)));
}

inline void useSource(ReferenceHost& host, SourceKind kind, int pictureDepth = 8) {
  switch (kind) {
    case SourceKind::testSignal:
      host.setParam(param::testSignal, ParamValue::constant(1));
      break;
    case SourceKind::picture:
      addPictureLayer(host, pictureDepth);
      break;
    case SourceKind::audio:
      addAudioLayer(host);
      break;
    case SourceKind::paths:
      addPathLayer(host);
      break;
    case SourceKind::allLayers:
      addPictureLayer(host, pictureDepth);
      addAudioLayer(host);
      addPathLayer(host);
      break;
  }
}

// What the effect still holds of the host, or gave back twice, as "name=count" items; empty
// when it gave back everything it took exactly once.
inline std::string heldByEffect(const HostCounters& c) {
  std::string held;
  auto note = [&held](const char* name, int n) {
    if (n != 0) held += std::string(held.empty() ? "" : " ") + name + "=" + std::to_string(n);
  };
  note("suites", c.suitesAcquired - c.suitesReleased);
  note("badReleases", c.badReleases);
  note("effects", c.liveEffects);
  note("streams", c.liveStreams);
  note("streamValues", c.liveStreamValues);
  note("masks", c.liveMasks);
  note("maskOutlines", c.liveMaskOutlines);
  note("params", c.paramsCheckedOut);
  note("layerPixels", c.layerPixelsOut);
  note("badPixelCheckins", c.badPixelCheckins);
  note("audio", c.audioOut);
  note("badAudioCheckins", c.badAudioCheckins);
  note("preRenderData", c.preRenderDataLive);
  note("deviceMemory", c.deviceMemoryLive);
  return held;
}

// Whether every pixel of an output world was written: no NaN (float worlds start as NaN), no
// value beyond white in 16-bit worlds (they start at 65535). 8-bit worlds start as opaque white,
// a value a frame may draw; there only a world left white everywhere counts as unwritten, and
// ambiguous (see writtenWithEitherFill).
inline bool fullyWritten(const PixelBuffer& b) {
  if (b.width() <= 0 || b.height() <= 0) return true;
  bool anyNotWhite = false;
  for (A_long y = 0; y < b.height(); ++y) {
    for (A_long x = 0; x < b.width(); ++x) {
      const PF_PixelFloat p = b.get(x, y);
      const float v[4] = {p.alpha, p.red, p.green, p.blue};
      for (float c : v) {
        if (!std::isfinite(c)) return false;
        if (b.depth() == 16 && c > 1.0f) return false;
        anyNotWhite = anyNotWhite || c != 1.0f;
      }
    }
  }
  return b.depth() != 8 || anyNotWhite;
}

// For an 8-bit frame drawn all white: whether the same frame rendered into a world filled with
// zeros comes out the same, that is, whether every pixel was written and not left as filled.
// Frames render deterministically, so any difference is a pixel left unwritten.
inline bool writtenWithEitherFill(ReferenceHost& host, FrameRequest request, const PixelBuffer& first) {
  request.outputFill = 0x00;
  const FrameResult again = host.renderFrame(request);
  if (again.render.output.empty()) return false;
  for (A_long y = 0; y < first.height(); ++y) {
    const uint8_t* a = first.row(y);
    const uint8_t* b = again.render.output.row(y);
    for (A_long i = 0; i < first.width() * 4; ++i) {
      if (a[i] != b[i]) return false;
    }
  }
  return true;
}

}  // namespace phosmira::testhost
