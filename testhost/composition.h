// The reference host's model of a project: one composition with its layers, and the values of the
// effect's parameters over time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_api.h"
#include "testhost/audio_footage.h"
#include "testhost/layer_pixels.h"
#include "testhost/shape_content.h"

namespace phosmira::testhost {

A_Matrix4 identityMatrix();

// A layer of the composition: its pixels, its sound, its masks and vector content, and the
// source item the host reports for it.
struct Layer {
  AEGP_LayerIDVal id = 0;  // unique in the composition, never 0
  std::string name;
  AEGP_ObjectType objectType = AEGP_ObjectType_AV;
  AEGP_LayerFlags flags = AEGP_LayerFlag_VIDEO_ACTIVE;
  // Composition time in seconds at which the layer's own time is 0; effect times are layer times.
  double startTime = 0.0;
  A_Matrix4 layerToWorld = identityMatrix();

  // Pixels: footage (8-, 16- or 32-bit) when set, else a solid of solidColor (alpha first, white
  // 1) sized solidWidth x solidHeight, or the composition's size where those are 0. Cameras and
  // lights have no pixels; text and shape layers without footage are transparent.
  std::shared_ptr<const PixelBuffer> picture = nullptr;
  // Footage with frames (a video or an image sequence): the picture at a layer time in seconds,
  // delivered at checkout instead of picture, which then holds a frame of the same size. Called
  // from several threads at once; a null result or an exception fails the checkout.
  std::function<std::shared_ptr<const PixelBuffer>(double)> footage = nullptr;
  PF_PixelFloat solidColor{1.0f, 0.0f, 0.0f, 0.0f};
  A_long solidWidth = 0;
  A_long solidHeight = 0;
  // Sound, or none (the layer is silent).
  std::shared_ptr<const AudioFootage> audio = nullptr;
  // Vector content: masks in index order, and the root of the layer's stream tree (which, unlike
  // some hosts', does not list the masks again).
  std::vector<MaskPath> masks{};
  StreamNode streams = layerRootStream();
  SourceItem source{};
};

// A layer's size in pixels at full resolution; 0 x 0 for layers without pixels.
struct LayerSize {
  A_long width = 0;
  A_long height = 0;
};

struct Composition {
  A_long width = 1920;
  A_long height = 1080;
  // Frame rate time_scale / time_step frames per second; times are in units of 1/time_scale s.
  A_u_long timeScale = 30;
  A_long timeStep = 1;
  double duration = 10.0;  // seconds
  // The layer the effect is applied to; it must be one of layers.
  AEGP_LayerIDVal effectLayerId = 1;
  std::vector<Layer> layers{Layer{1, "Effect layer"}};

  Layer* findLayer(AEGP_LayerIDVal id);
  const Layer* findLayer(AEGP_LayerIDVal id) const;
  // Adds a layer; an id of 0 takes the next free id. Returns the stored layer's id.
  AEGP_LayerIDVal addLayer(Layer layer);
  // Deletes a layer; parameters that chose it keep its id, which then names no layer.
  bool removeLayer(AEGP_LayerIDVal id);
};

LayerSize layerSize(const Layer& layer, const Composition& comp);

// A keyframe of a parameter: a value at a layer time in seconds.
struct Keyframe {
  double time;
  double value;
};

// A parameter's value over time: one keyframe is a constant. Between keyframes a value moves
// linearly (sliders) or holds until the next keyframe (checkboxes, popups, layer choices and
// parameters that cannot interpolate); before the first and after the last it holds.
struct ParamValue {
  std::vector<Keyframe> keys;  // ascending times

  static ParamValue constant(double value) { return ParamValue{{Keyframe{0.0, value}}}; }
  static ParamValue keyframes(std::vector<Keyframe> keys) { return ParamValue{std::move(keys)}; }

  double at(double time, bool hold) const;
};

}  // namespace phosmira::testhost
