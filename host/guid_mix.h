// What pre-render reads through the AEGP suites, which the host cannot see as inputs of the frame:
// the chosen picture and audio layers and the path layer's gathered geometry (its masks and shape
// paths after the layer's transform). Their digest is mixed into the frame's cache key, so that
// editing the path layer or choosing other layers makes a new frame instead of a stale one.
#pragma once

#include <cstdint>

#include "platform/host_api.h"
#include "records/signal_records.h"

namespace phosmira {

// FNV-1a (64 bits) of the layer ids and of every point's coordinates, with the list sizes, so
// that geometry split differently into paths gives another digest.
uint64_t layerInputsDigest(AEGP_LayerIDVal pictureLayer, AEGP_LayerIDVal audioLayer, const PolylineSet& outlines,
                           const PolylineSet& anchors);

// Hands the digest to the host's GuidMixInPtr of pre-render, when it offers one. A failure changes
// nothing but the user's interrupt, which stops the command.
void mixInLayerInputs(const PF_InData& in, const PF_PreRenderCallbacks& callbacks, uint64_t digest);

}  // namespace phosmira
