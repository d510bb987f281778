/*
 * Answers lookups on the project model: which layer has an id, how large it is, and what a
 * parameter is worth at a given time. Layers live by value in a vector, so adding or removing one
 * can invalidate pointers that findLayer returned.
 */
#include "testhost/composition.h"

#include <algorithm>

namespace phosmira::testhost {

A_Matrix4 identityMatrix() {
  A_Matrix4 m{};
  for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
  return m;
}

LayerSize layerSize(const Layer& layer, const Composition& comp) {
  if (layer.objectType == AEGP_ObjectType_CAMERA || layer.objectType == AEGP_ObjectType_LIGHT) {
    return {};
  }
  if (layer.picture) return {layer.picture->width(), layer.picture->height()};
  // Each side falls back by itself: a 300 x 0 solid in a 1920 x 1080 composition gives 300 x 1080.
  return {layer.solidWidth > 0 ? layer.solidWidth : comp.width,
          layer.solidHeight > 0 ? layer.solidHeight : comp.height};
}

Layer* Composition::findLayer(AEGP_LayerIDVal id) {
  for (Layer& l : layers) {
    if (l.id == id && id != 0) return &l;
  }
  return nullptr;
}

const Layer* Composition::findLayer(AEGP_LayerIDVal id) const {
  return const_cast<Composition*>(this)->findLayer(id);
}

AEGP_LayerIDVal Composition::addLayer(Layer layer) {
  if (layer.id == 0) {
    AEGP_LayerIDVal next = 1;
    // One past the highest id: 1 and 7 give 8, leaving gaps unfilled.
    for (const Layer& l : layers) next = std::max(next, l.id + 1);
    layer.id = next;
  }
  layers.push_back(std::move(layer));
  return layers.back().id;
}

bool Composition::removeLayer(AEGP_LayerIDVal id) {
  const auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == id; });
  if (it == layers.end()) return false;
  layers.erase(it);
  return true;
}

double ParamValue::at(double time, bool hold) const {
  if (keys.empty()) return 0.0;
  if (time <= keys.front().time) return keys.front().value;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    // Strict, so a time on a key takes that key's value even when holding. Between 10 at 0 s and
    // 20 at 2 s, time 0.5 gives 12.5, or 10 when held.
    if (time < keys[i].time) {
      const Keyframe& a = keys[i - 1];
      const Keyframe& b = keys[i];
      if (hold || b.time <= a.time) return a.value;
      return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
    }
  }
  return keys.back().value;
}

}  // namespace phosmira::testhost
