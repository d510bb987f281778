/*
 * Folds layer ids and path geometry byte by byte into one running 64-bit hash, which pre-render
 * then passes to the host.
 */
#include "host/guid_mix.h"

#include <cstring>

#include "host/interrupts.h"

namespace phosmira {
namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

void mix(uint64_t& h, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    // The xor comes before the multiply, as FNV-1a requires; the unsigned product wraps modulo
    // 2^64.
    h ^= p[i];
    h *= kFnvPrime;
  }
}

void mixCount(uint64_t& h, std::size_t n) {
  const uint64_t v = n;
  mix(h, &v, sizeof v);
}

void mixPaths(uint64_t& h, const PolylineSet& paths) {
  mixCount(h, paths.size());
  for (const Polyline& line : paths) {
    // Paths of 2 and 1 points feed counts 2, 1; the same points split 1 and 2 feed 1, 2.
    mixCount(h, line.size());
    for (const PathPoint& p : line) {
      // Coordinates go in singly, so padding in PathPoint cannot alter the digest.
      mix(h, &p.x, sizeof p.x);
      mix(h, &p.y, sizeof p.y);
    }
  }
}

}  // namespace

uint64_t layerInputsDigest(AEGP_LayerIDVal pictureLayer, AEGP_LayerIDVal audioLayer, const PolylineSet& outlines,
                           const PolylineSet& anchors) {
  uint64_t h = kFnvOffset;
  mix(h, &pictureLayer, sizeof pictureLayer);
  mix(h, &audioLayer, sizeof audioLayer);
  mixPaths(h, outlines);
  mixPaths(h, anchors);
  return h;
}

void mixInLayerInputs(const PF_InData& in, const PF_PreRenderCallbacks& callbacks, uint64_t digest) {
  if (!callbacks.GuidMixInPtr) return;
  stopIfInterrupted(callbacks.GuidMixInPtr(in.effect_ref, sizeof digest, &digest));
}

}  // namespace phosmira
