// Records of one frame rendered through smart pre-render and smart render: what the host asks
// for, what the effect checked out, and what it drew.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_api.h"
#include "testhost/layer_pixels.h"

namespace phosmira::testhost {

namespace detail {
struct PreparedState;
}

// Every byte of an output world, padding included, before the effect writes into it: NaN in
// float worlds, 65535 (beyond white) in 16-bit ones, so pixels left unwritten stand out.
inline constexpr uint8_t kFreshWorldByte = 0xFF;

// How the host asks for one frame.
struct FrameRequest {
  A_long currentTime = 0;  // layer time of the frame, in units of the composition's time scale
  // 1/2 renders at half resolution, as a host preview does.
  PF_RationalScale downsampleX{1, 1};
  PF_RationalScale downsampleY{1, 1};
  // The layer's pixel aspect ratio (a pixel's displayed width over its height), as in_data says.
  PF_RationalScale pixelAspect{1, 1};
  // Output request in downsampled pixels; by default the effect layer's whole downsampled area.
  std::optional<PF_LRect> rect;
  int depth = 8;          // bits per channel of the output and of the layer worlds: 8, 16 or 32
  A_long rowPadding = 0;  // bytes the host adds to every row of the worlds it hands out
  // Every byte of the CPU output world before the effect writes into it. Every 8-bit value is a
  // colour a frame may draw, so a check for unwritten 8-bit pixels renders twice with two fills.
  uint8_t outputFill = kFreshWorldByte;
  // Editing application: the pixel format of the render (one the effect registered), and
  // whether the output and input worlds' rows run upwards (negative rowbytes).
  std::optional<PrPixelFormat> pixelFormat;
  bool bottomUp = false;
};

// A layer checkout the effect made at pre-render, as the host answered it.
struct LayerCheckout {
  PF_ParamIndex index = 0;
  A_long checkoutId = 0;
  PF_RenderRequest request{};
  A_long time = 0;
  A_long timeStep = 0;
  A_u_long timeScale = 0;
  PF_Err err = PF_Err_NONE;
  PF_CheckoutResult result{};
  AEGP_LayerIDVal layerId = 0;  // the layer delivered, 0 when the parameter names none
};

// One PF_Cmd_SMART_RENDER call.
struct RenderOutcome {
  PF_Err err = PF_Err_NONE;
  PixelBuffer output;        // the output world as the effect left it; empty if never checked out
  int outputCheckouts = 0;   // checkout_output calls, failed ones included
  std::vector<A_long> pixelCheckouts;  // checkout ids passed to checkout_layer_pixels, in order
  std::vector<A_long> notCheckedIn;    // checkout ids still out when the command returned
  // The output's pixel format; rows of output are top to bottom, channels in this order.
  PrPixelFormat pixelFormat = PrPixelFormat_ARGB_4444_8u;
  std::string message;  // return_msg after PF_Cmd_RENDER
};

// The result of one pre-render. Owns the effect's pre-render data and calls its delete function
// when destroyed; any number of renders (also at once on several threads) may use it until then.
class PreparedFrame {
 public:
  explicit PreparedFrame(std::unique_ptr<detail::PreparedState> state);
  ~PreparedFrame();
  PreparedFrame(const PreparedFrame&) = delete;
  PreparedFrame& operator=(const PreparedFrame&) = delete;

  const FrameRequest& request() const;
  PF_Err err() const;
  // The output record after the command: rectangles, flags, pre-render data and delete function.
  const PF_PreRenderOutput& output() const;
  const std::vector<LayerCheckout>& checkouts() const;
  // The bytes the effect mixed into the frame's cache key (GuidMixInPtr), in order.
  const std::vector<uint8_t>& guidMix() const;
  // The last successful checkout under that id, or null.
  const LayerCheckout* checkout(A_long checkoutId) const;
  void* preRenderData() const;
  // The world a render would receive for the checkout id (null for none or an unknown id),
  // for tools that look at the inputs of a frame without rendering it.
  const PF_EffectWorld* layerPixels(A_long checkoutId) const;
  // The size of the output world a render receives.
  PF_LRect outputRect() const;

  detail::PreparedState& state() const { return *state_; }

 private:
  std::unique_ptr<detail::PreparedState> state_;
};

// A whole frame: pre-render, one render when pre-render succeeded with a non-empty result,
// then the pre-render data deleted.
struct FrameResult {
  PF_Err err = PF_Err_NONE;  // the pre-render's error, else the render's
  PF_Err preRenderErr = PF_Err_NONE;
  PF_PreRenderOutput preRender{};
  std::vector<LayerCheckout> checkouts;
  PF_LRect requestRect{};  // the output request, in downsampled pixels
  PF_LRect outputRect{};   // where the output world sits: the request within the effect's result
  bool rendered = false;
  RenderOutcome render;
  bool preRenderDataDeleted = false;  // the host called the effect's delete function
};

// One frame as a host sends it: the prepared frame's pre-render outcome, then, when it produced an
// area, the given render of it, then the delete function (by releasing the prepared frame).
FrameResult runFrame(std::unique_ptr<PreparedFrame> frame,
                     const std::function<RenderOutcome(PreparedFrame&)>& renderPrepared);

// The effect layer's image as a host composites it: the request area at the output's depth,
// holding the output world at its place and transparent black wherever the effect produced
// nothing. Empty when nothing was rendered.
PixelBuffer layerImage(const FrameResult& result);
// The same, taking the output world over instead of copying it when it already is the image.
PixelBuffer layerImage(FrameResult&& result);

}  // namespace phosmira::testhost
