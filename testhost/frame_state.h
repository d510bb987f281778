// Inside of the reference host's frame rendering: what one pre-render left for its renders, and
// what one render call has taken.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "testhost/host_state.h"

namespace phosmira::testhost::detail {

// A layer as it was when a pre-render checked it out; renders draw its pixels from here, so a
// later change of the composition does not reach a frame already prepared.
struct CheckedOutLayer {
  Layer layer;
  LayerSize size;  // full resolution
};

struct PreparedState {
  HostState* host = nullptr;
  FrameRequest request;
  PF_PreRenderInput input{};
  PF_PreRenderOutput output{};
  PF_Err err = PF_Err_NONE;
  std::vector<LayerCheckout> checkouts;
  // Per successful checkout id, the layer delivered (absent: the parameter named none).
  std::map<A_long, CheckedOutLayer> layers;
  PF_LRect outputRect{};
  bool dataCounted = false;  // pre_render_data was counted live and awaits its delete function

  // Worlds handed out at render, built on first use and then shared read-only by every render.
  std::mutex worldsMutex;
  std::map<A_long, std::shared_ptr<const PixelBuffer>> worlds;

  // The last successful checkout under that id, or null.
  const LayerCheckout* checkout(A_long checkoutId) const;
  // The world of a checkout id: null for an unknown id or a checkout without a layer. Throws
  // std::bad_alloc when it cannot be built.
  const PF_EffectWorld* world(A_long checkoutId);
};

struct RenderCall {
  PreparedState* frame = nullptr;
  RenderOutcome outcome;
  std::map<A_long, int> out;  // pixel checkouts per checkout id not yet checked in
};

// The layer checkout callback of pre-render and the three callbacks of render.
PF_Err checkoutLayer(PF_EffectRef effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result);
PF_Err checkoutLayerPixels(PF_EffectRef effect_ref, A_long checkout_id, PF_EffectWorld** pixels);
PF_Err checkinLayerPixels(PF_EffectRef effect_ref, A_long checkout_id);
PF_Err checkoutOutput(PF_EffectRef effect_ref, PF_EffectWorld** output);

bool isEmptyRect(const PF_LRect& r);
PF_LRect intersectRects(const PF_LRect& a, const PF_LRect& b);  // all zeros when disjoint

}  // namespace phosmira::testhost::detail
