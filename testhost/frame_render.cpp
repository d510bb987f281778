// Frames through smart pre-render and smart render, sent as a host sends them.
#include <algorithm>
#include <cstring>
#include <functional>
#include <latch>
#include <stdexcept>
#include <thread>
#include <utility>

#include "testhost/frame_state.h"
#include "testhost/host_tables.h"

namespace phosmira::testhost {

using detail::CallContext;
using detail::HostState;
using detail::PreparedState;
using detail::RenderCall;

PreparedFrame::PreparedFrame(std::unique_ptr<PreparedState> state) : state_(std::move(state)) {}

// Pre-render data belongs to the effect and is freed through the function it supplied. The effect
// must therefore still be loaded, and the host state alive, when a frame is destroyed.
PreparedFrame::~PreparedFrame() {
  PreparedState& s = *state_;
  if (s.output.pre_render_data && s.output.delete_pre_render_data_func) {
    s.output.delete_pre_render_data_func(s.output.pre_render_data);
    if (s.dataCounted) {
      std::lock_guard lock(s.host->mutex);
      --s.host->preRenderDataLive;
    }
  }
}

const FrameRequest& PreparedFrame::request() const { return state_->request; }
PF_Err PreparedFrame::err() const { return state_->err; }
const PF_PreRenderOutput& PreparedFrame::output() const { return state_->output; }
const std::vector<LayerCheckout>& PreparedFrame::checkouts() const { return state_->checkouts; }
const std::vector<uint8_t>& PreparedFrame::guidMix() const { return state_->guidMix; }
const LayerCheckout* PreparedFrame::checkout(A_long checkoutId) const {
  return state_->checkout(checkoutId);
}
void* PreparedFrame::preRenderData() const { return state_->output.pre_render_data; }
const PF_EffectWorld* PreparedFrame::layerPixels(A_long checkoutId) const {
  return state_->world(checkoutId);
}
PF_LRect PreparedFrame::outputRect() const { return state_->outputRect; }

// Sends one pre-render and returns the frame even when the effect fails; the error is kept in the
// frame, and exceptions are for invalid requests. The state is allocated on its own because the
// callbacks and later renders refer to it by address.
std::unique_ptr<PreparedFrame> ReferenceHost::preRender(const FrameRequest& request) {
  if (!isValidDepth(request.depth)) throw std::invalid_argument("frame depth must be 8, 16 or 32");
  if (request.rowPadding < 0) throw std::invalid_argument("negative row padding");
  HostState& h = *state_;
  auto s = std::make_unique<PreparedState>();
  s->host = &h;
  s->request = request;

  LayerSize size{h.comp.width, h.comp.height};
  // Without a layer that carries the effect, the composition's size stands in for the layer's.
  if (const Layer* layer = h.effectLayer()) size = layerSize(*layer, h.comp);
  const PF_LRect whole{0, 0, downsampledSize(size.width, request.downsampleX),
                       downsampledSize(size.height, request.downsampleY)};
  const PF_LRect rect = request.rect.value_or(whole);
  s->input = patterned<PF_PreRenderInput>();
  PF_RenderRequest& out = s->input.output_request;
  out.rect = rect;
  out.field = 0;
  out.channel_mask = 0xF;  // alpha, red, green and blue
  out.preserve_rgb_of_zero_alpha = 0;
  s->input.bitdepth = static_cast<A_short>(request.depth);
  s->input.gpu_data = nullptr;
  s->input.what_gpu = PF_GPU_Framework_NONE;
  s->input.device_index = 0;
  // The effect fills the output; only its reserved byte carries the pattern.
  s->output = PF_PreRenderOutput{};
  s->output.reserved = kUnsetByte;

  PF_PreRenderCallbacks callbacks = patterned<PF_PreRenderCallbacks>();
  callbacks.checkout_layer = detail::checkoutLayer;
  callbacks.GuidMixInPtr = detail::guidMixIn;
  PF_PreRenderExtra extra{&s->input, &s->output, &callbacks};
  CommandOptions options;
  options.currentTime = request.currentTime;
  options.downsampleX = request.downsampleX;
  options.downsampleY = request.downsampleY;
  options.pixelAspect = request.pixelAspect;
  CallContext context;
  detail::openContext(context, h, PF_Cmd_SMART_PRE_RENDER, options);
  // The callbacks find the frame through this pointer and refuse a context without it, so it has
  // to be set before the entry point is called.
  context.preRender = s.get();
  s->err = h.entry(PF_Cmd_SMART_PRE_RENDER, &context.in, &context.out,
                   context.paramPointers.data(), nullptr, &extra);
  detail::closeContext(context);

  // Data is counted whatever error the effect returned, since a failing pre-render may still have
  // handed some over. The flag lets the destructor lower the count only for data that raised it.
  if (s->output.pre_render_data) {
    std::lock_guard lock(h.mutex);
    ++h.preRenderDataLive;
    s->dataCounted = true;
  }
  // The host allocates the part of its request that the effect said it produces.
  s->outputRect = detail::intersectRects(rect, s->output.result_rect);
  return std::make_unique<PreparedFrame>(std::move(s));
}

// Runs one smart render of a prepared frame. The frame can be rendered repeatedly and from several
// threads: what belongs to one render sits in the local call, and the worlds the renders share are
// guarded by a mutex in the frame's state.
RenderOutcome ReferenceHost::render(const PreparedFrame& frame) {
  HostState& h = *state_;
  PreparedState& s = frame.state();
  // The callbacks reach the host through the frame, so a frame of another host would change that
  // host's counters and pools while this one sends the command.
  if (s.host != &h) throw std::invalid_argument("frame prepared by another host");
  RenderCall call;
  call.frame = &s;

  PF_SmartRenderInput input = patterned<PF_SmartRenderInput>();
  input.output_request = s.input.output_request;
  input.bitdepth = s.input.bitdepth;
  input.pre_render_data = h.faults.dropPreRenderData ? nullptr : s.output.pre_render_data;
  input.gpu_data = nullptr;
  input.what_gpu = PF_GPU_Framework_NONE;
  input.device_index = 0;
  PF_SmartRenderCallbacks callbacks{detail::checkoutLayerPixels, detail::checkinLayerPixels,
                                    detail::checkoutOutput};
  PF_SmartRenderExtra extra{&input, &callbacks};
  CommandOptions options;
  options.currentTime = s.request.currentTime;
  options.downsampleX = s.request.downsampleX;
  options.downsampleY = s.request.downsampleY;
  options.pixelAspect = s.request.pixelAspect;
  CallContext context;
  detail::openContext(context, h, PF_Cmd_SMART_RENDER, options);
  // This is what marks the context as a render; without it the pixel and output callbacks return
  // an error.
  context.render = &call;
  call.outcome.err = h.entry(PF_Cmd_SMART_RENDER, &context.in, &context.out,
                             context.paramPointers.data(), nullptr, &extra);
  detail::closeContext(context);

  for (const auto& [id, count] : call.out) {
    // An id appears once for each checkout still open: three checkouts and one check-in of id 7
    // list it twice.
    for (int i = 0; i < count; ++i) call.outcome.notCheckedIn.push_back(id);
  }
  // The outcome is a member of a local, which is not moved implicitly on return, so the explicit
  // move keeps the output pixels from being copied.
  return std::move(call.outcome);
}

std::vector<RenderOutcome> ReferenceHost::renderConcurrently(const PreparedFrame& frame,
                                                             int threads) {
  if (threads < 1) throw std::invalid_argument("at least one render thread");
  // Sized once before any thread starts and not resized afterwards, so the pointer each worker
  // holds to its own element stays valid and no two workers write to the same one.
  std::vector<RenderOutcome> outcomes(static_cast<std::size_t>(threads));
  std::latch start(threads);
  std::vector<std::thread> workers;
  workers.reserve(outcomes.size());
  for (RenderOutcome& outcome : outcomes) {
    workers.emplace_back([&, target = &outcome] {
      // Each worker waits until all have arrived, so the renders start together and overlap
      // instead of running one after another as threads are created.
      start.arrive_and_wait();
      try {
        *target = render(frame);
      } catch (const std::bad_alloc&) {
        // An exception that leaves a thread function ends the process, so running out of memory is
        // stored as this render's error.
        target->err = PF_Err_OUT_OF_MEMORY;
      }
    });
  }
  // The workers refer to the latch, the frame and the outcomes, so all must have finished before
  // this function returns.
  for (std::thread& t : workers) t.join();
  return outcomes;
}

// Renders a prepared frame through the given function and gathers the results. Everything needed
// from the frame is copied out first, because the frame is destroyed before the result is
// returned.
FrameResult runFrame(std::unique_ptr<PreparedFrame> frame,
                     const std::function<RenderOutcome(PreparedFrame&)>& renderPrepared) {
  FrameResult result;
  result.preRenderErr = frame->err();
  result.err = result.preRenderErr;
  result.preRender = frame->output();
  result.checkouts = frame->checkouts();
  result.requestRect = frame->state().input.output_request.rect;
  result.outputRect = frame->outputRect();
  // An effect that failed pre-render, or whose result lies outside the request, is not asked to
  // render; rendered then keeps its default and err holds the pre-render error.
  if (result.preRenderErr == PF_Err_NONE && !detail::isEmptyRect(frame->outputRect())) {
    result.render = renderPrepared(*frame);
    result.rendered = true;
    result.err = result.render.err;
  }
  // Worked out while the frame still exists, with the same condition the destructor uses to decide
  // whether it calls the effect's delete function.
  result.preRenderDataDeleted =
      frame->preRenderData() != nullptr && frame->output().delete_pre_render_data_func != nullptr;
  // Destroying the frame here makes the effect free its data before the caller sees the result, so
  // the host's live count is already up to date by then.
  frame.reset();
  return result;
}

FrameResult ReferenceHost::renderFrame(const FrameRequest& request) {
  return runFrame(preRender(request), [this](PreparedFrame& frame) { return render(frame); });
}

void ReferenceHost::recycleOutput(PixelBuffer&& world) {
  constexpr std::size_t kPooledWorlds = 4;
  if (world.empty()) return;
  HostState& h = *state_;
  PixelBuffer dropped;  // the oldest world, freed after the lock is released
  std::lock_guard lock(h.mutex);
  // New worlds go to the back, so the front is the oldest. With four in the pool, a fifth pushes
  // out the first.
  if (h.outputPool.size() >= kPooledWorlds) {
    dropped = std::move(h.outputPool.front());
    h.outputPool.erase(h.outputPool.begin());
  }
  h.outputPool.push_back(std::move(world));
}

namespace {

// Whether the output world already is the layer's image: the whole request, without padding.
bool outputIsLayerImage(const FrameResult& result) {
  const PixelBuffer& output = result.render.output;
  const PF_LRect& request = result.requestRect;
  const PF_LRect& at = result.outputRect;
  return !output.empty() && !detail::isEmptyRect(request) && at.left == request.left &&
         at.top == request.top && output.width() == request.right - request.left &&
         output.height() == request.bottom - request.top && output.rowPadding() == 0;
}

}  // namespace

// Takes the output out of the result when it already is the image, which avoids copying the
// pixels; otherwise the image is assembled by the other overload and the result keeps its output.
PixelBuffer layerImage(FrameResult&& result) {
  if (outputIsLayerImage(result)) return std::move(result.render.output);
  return layerImage(static_cast<const FrameResult&>(result));
}

// Places the output in an image the size of the request. A result without output, or with an empty
// request, gives an empty buffer.
PixelBuffer layerImage(const FrameResult& result) {
  const PixelBuffer& output = result.render.output;
  const PF_LRect& request = result.requestRect;
  const PF_LRect& at = result.outputRect;
  if (output.empty() || detail::isEmptyRect(request)) return PixelBuffer();
  const A_long width = request.right - request.left;
  const A_long height = request.bottom - request.top;
  if (outputIsLayerImage(result)) return output;
  PixelBuffer image(width, height, output.depth());
  const int bpp = bytesPerPixel(output.depth());
  // Offsets of the output inside the request. For a request from 0 to 100 across and an output
  // from 10 to 60, dx is 10 and columns is the smaller of 50 and 90, so 50 pixels are copied
  // starting at column 10.
  const A_long dx = at.left - request.left;
  const A_long dy = at.top - request.top;
  const A_long columns = std::min(output.width(), width - dx);
  for (A_long y = 0; y < output.height() && y + dy < height; ++y) {
    if (dx < 0 || dy + y < 0 || columns <= 0) continue;
    // Copied row by row because the output's rows may end in padding that the image does not
    // share.
    std::memcpy(image.row(y + dy) + static_cast<std::size_t>(dx) * bpp, output.row(y),
                static_cast<std::size_t>(columns) * bpp);
  }
  return image;
}

}  // namespace phosmira::testhost
