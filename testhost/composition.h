// The reference host's model of a project: one composition with its layers, and the values of the
// effect's parameters over time.
#pragma once

#include <string>
#include <vector>

#include "platform/host_api.h"
#include "testhost/shape_content.h"

namespace phosmira::testhost {

A_Matrix4 identityMatrix();

// A layer of the composition. Further sources (pictures, audio, masks, shape content, source
// items) are added as the effect's stages need them.
struct Layer {
  AEGP_LayerIDVal id = 0;  // unique in the composition, never 0
  std::string name;
  AEGP_ObjectType objectType = AEGP_ObjectType_AV;
  AEGP_LayerFlags flags = AEGP_LayerFlag_VIDEO_ACTIVE;
  // Composition time in seconds at which the layer's own time is 0; effect times are layer times.
  double startTime = 0.0;
  A_Matrix4 layerToWorld = identityMatrix();
  // Vector content: masks in index order, and the root of the layer's stream tree (which, unlike
  // some hosts', does not list the masks again).
  std::vector<MaskPath> masks{};
  StreamNode streams = layerRootStream();
  SourceItem source{};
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
