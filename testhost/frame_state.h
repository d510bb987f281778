// Inside of the reference host's frame rendering: what one pre-render left for its renders, and
// what one render call has taken.
#pragma once

#include <functional>
#include <list>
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

// What makes two layer worlds the same pixels: the footage (or solid colour and size), the
// downsampling, the area, the depth and the row padding.
struct WorldKey {
  const PixelBuffer* picture = nullptr;
  PF_PixelFloat solid{};
  LayerSize size;
  PF_RationalScale downsampleX{1, 1};
  PF_RationalScale downsampleY{1, 1};
  PF_LRect rect{};
  int depth = 8;
  A_long rowPadding = 0;

  bool operator==(const WorldKey& other) const;
};

// Layer worlds recently handed out, so that later frames checking out the same pixels share them
// as a host's cache does; the least recently used go once their total passes a budget.
class WorldCache {
 public:
  static constexpr std::size_t kBudgetBytes = std::size_t{512} << 20;

  // The cached world for key, or the one make builds (then cached). source keeps the footage
  // alive while its world is cached, so its address cannot name other pixels.
  std::shared_ptr<const PixelBuffer> get(const WorldKey& key,
                                         std::shared_ptr<const PixelBuffer> source,
                                         const std::function<PixelBuffer()>& make);

 private:
  struct Entry {
    WorldKey key;
    std::shared_ptr<const PixelBuffer> source;
    std::shared_ptr<const PixelBuffer> world;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::size_t bytes_ = 0;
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
  // Bytes the effect mixed into the frame's cache key through GuidMixInPtr, in order.
  std::vector<uint8_t> guidMix;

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

// One PF_Cmd_RENDER call: the request, and the worlds of layer parameters checked out during it,
// kept until the command ends.
struct RenderCommandCall {
  FrameRequest request;
  int layerDepth = 8;                               // depth of layer parameter worlds
  PrPixelFormat layerFormat = PrPixelFormat_ARGB_4444_8u;
  bool layerRowsUp = false;                         // their rows run upwards
  std::vector<std::unique_ptr<PixelBuffer>> layerWorlds;
};

// The world record the effect sees for a buffer: rows running upwards start at the last row in
// memory and step back.
PF_EffectWorld worldFacing(PixelBuffer& buffer, bool bottomUp);
// The buffer with its rows in reverse order in memory (as a world whose rows run upwards holds
// them), or as it is.
PixelBuffer rowsReversed(PixelBuffer&& buffer, bool reverse);
// ARGB pixels in a format: channels reordered for the blue-first formats.
PixelBuffer inPixelFormat(PixelBuffer&& argb, PrPixelFormat format);

// The pixels of a layer at a layer time as the host renders it for a request: its footage frame,
// at the request's downsampling, the whole layer of full-resolution size, at depth with the request's row padding.
// Throws std::bad_alloc, or std::runtime_error for footage that cannot give the frame.
PixelBuffer layerPixelsAt(const Layer& layer, LayerSize size, double layerTime, const FrameRequest& request,
                          int depth);
// Whether a layer has pixels at all (cameras and lights have none).
bool layerHasPixels(const Layer& layer);

// The layer checkout callback of pre-render and the three callbacks of render.
PF_Err checkoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result);
PF_Err checkoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels);
PF_Err checkinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id);
PF_Err guidMixIn(PF_ProgPtr effect_ref, A_u_long bytes, const void* buf);
PF_Err checkoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output);

bool isEmptyRect(const PF_LRect& r);
PF_LRect intersectRects(const PF_LRect& a, const PF_LRect& b);  // all zeros when disjoint

}  // namespace phosmira::testhost::detail
