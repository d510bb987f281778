// The smart pre-render and smart render callbacks: layer checkouts answered from the composition,
// the worlds of those checkouts at render, the output world, and the bookkeeping of each.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "testhost/frame_state.h"
#include "testhost/host_tables.h"

namespace phosmira::testhost::detail {
namespace {

bool hasPixels(const Layer& layer) {
  return layer.objectType != AEGP_ObjectType_CAMERA && layer.objectType != AEGP_ObjectType_LIGHT;
}

// What a layer without footage shows: its solid colour, or nothing for text and shape layers.
PF_PixelFloat solidPixel(const Layer& layer) {
  if (layer.objectType == AEGP_ObjectType_TEXT || layer.objectType == AEGP_ObjectType_VECTOR) {
    return PF_PixelFloat{0.0f, 0.0f, 0.0f, 0.0f};
  }
  return layer.solidColor;
}

// The pixels of rect of the layer (downsampled layer coordinates), placed at its origin.
PixelBuffer buildWorld(const CheckedOutLayer& source, const FrameRequest& request,
                       const PF_LRect& rect) {
  const Layer& layer = source.layer;
  PixelBuffer world;
  if (layer.picture) {
    const PixelBuffer& picture = *layer.picture;
    const A_long w = downsampledSize(picture.width(), request.downsampleX);
    const A_long h = downsampledSize(picture.height(), request.downsampleY);
    // Resampling always covers the whole picture, and rect is cut out afterwards by convertPixels,
    // because rect is in downsampled coordinates. At full size the resampling step is skipped.
    world = w == picture.width() && h == picture.height()
                ? convertPixels(picture, request.depth, request.rowPadding, rect)
                : convertPixels(resamplePixels(picture, w, h), request.depth, request.rowPadding, rect);
  } else {
    world = PixelBuffer(rect.right - rect.left, rect.bottom - rect.top, request.depth, request.rowPadding);
    world.fill(solidPixel(layer));
  }
  world.setOrigin(rect.left, rect.top);
  return world;
}

// The frame of footage with frames at a layer time, of the layer's size, into copy.picture.
PF_Err footageFrame(const Layer& layer, double layerTime, Layer& copy) {
  try {
    std::shared_ptr<const PixelBuffer> picture = layer.footage(layerTime);
    // checkoutLayer works out its rectangles before it fetches the frame, so a frame of another
    // size than layer.picture is refused; the rectangles would no longer fit its pixels.
    if (!picture || !layer.picture || picture->width() != layer.picture->width() ||
        picture->height() != layer.picture->height()) {
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    copy.picture = std::move(picture);
    return PF_Err_NONE;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    // The effect calls into this code through a callback table and learns of failures only by
    // error code, so whatever the footage function throws is turned into one here.
    return PF_Err_BAD_CALLBACK_PARAM;
  }
}

}  // namespace

bool layerHasPixels(const Layer& layer) { return hasPixels(layer); }

PixelBuffer layerPixelsAt(const Layer& layer, LayerSize size, double layerTime, const FrameRequest& request,
                          int depth) {
  // The footage frame replaces the picture of a copy, so the caller's layer stays as it was.
  Layer copy = layer;
  if (layer.footage && footageFrame(layer, layerTime, copy) != PF_Err_NONE) {
    throw std::runtime_error("the footage has no frame at that time");
  }
  FrameRequest atDepth = request;
  atDepth.depth = depth;
  const PF_LRect whole{0, 0, downsampledSize(size.width, request.downsampleX),
                       downsampledSize(size.height, request.downsampleY)};
  return buildWorld(CheckedOutLayer{copy, size}, atDepth, whole);
}

namespace {

RenderCall* renderCallOf(PF_ProgPtr effect_ref) {
  CallContext* c = contextOf(effect_ref);
  return c ? c->render : nullptr;
}

}  // namespace

bool WorldKey::operator==(const WorldKey& o) const {
  auto sameScale = [](const PF_RationalScale& a, const PF_RationalScale& b) {
    return a.num == b.num && a.den == b.den;
  };
  // Pictures are compared by address, not content, and the colour and rectangle byte for byte. Two
  // colours that are equal as numbers but differ in bits, such as 0.0 and -0.0, count as
  // different, which costs an extra build but never returns a wrong world.
  return picture == o.picture && std::memcmp(&solid, &o.solid, sizeof solid) == 0 &&
         size.width == o.size.width && size.height == o.size.height &&
         sameScale(downsampleX, o.downsampleX) && sameScale(downsampleY, o.downsampleY) &&
         std::memcmp(&rect, &o.rect, sizeof rect) == 0 && depth == o.depth &&
         rowPadding == o.rowPadding;
}

// Keeps worlds in a list with the most recently used at the front. make runs with the lock held,
// so threads that ask for the same key at once build it a single time, while requests for other
// keys wait. make must therefore not call back into the same cache.
std::shared_ptr<const PixelBuffer> WorldCache::get(const WorldKey& key,
                                                   std::shared_ptr<const PixelBuffer> source,
                                                   const std::function<PixelBuffer()>& make) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().world;
    }
  }
  // The world is built before the list or the byte count changes, so an exception from make leaves
  // the cache as it was.
  auto world = std::make_shared<const PixelBuffer>(make());
  // The entry owns the source picture because its key holds just the address. If the picture were
  // freed while the entry lived, a new picture at the same address could match the old key.
  entries_.push_front(Entry{key, std::move(source), world});
  bytes_ += world->bytes().size();
  // Eviction starts with the least recently used entry and stops at one, so a single world larger
  // than the budget still stays cached. Evicted worlds live on for as long as a frame holds a
  // shared pointer to them.
  while (bytes_ > kBudgetBytes && entries_.size() > 1) {
    bytes_ -= entries_.back().world->bytes().size();
    entries_.pop_back();
  }
  return world;
}

// Right and bottom are exclusive, so a rectangle with equal edges, or with edges in reverse order,
// is empty.
bool isEmptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

PF_LRect intersectRects(const PF_LRect& a, const PF_LRect& b) {
  const PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet give inverted edges, which are replaced by zeros so that widths
  // never come out negative. For example, 0 to 100 and 120 to 200 across give left 120 and right
  // 100, and the result is all zeros.
  return isEmptyRect(r) ? PF_LRect{0, 0, 0, 0} : r;
}

// The last successful checkout under an id wins, which matches checkoutLayer replacing the stored
// layer on reuse of the id. The pointer leads into the checkouts vector, so another checkout may
// invalidate it.
const LayerCheckout* PreparedState::checkout(A_long checkoutId) const {
  const LayerCheckout* record = nullptr;
  for (const LayerCheckout& c : checkouts) {
    if (c.checkoutId == checkoutId && c.err == PF_Err_NONE) record = &c;
  }
  return record;
}

// Returns the world of a checkout, built on first use and then shared by all renders of the frame.
// It returns null when no layer is stored under the id, as after a checkout that answered with
// empty rectangles.
const PF_EffectWorld* PreparedState::world(A_long checkoutId) {
  std::lock_guard lock(worldsMutex);
  if (const auto it = worlds.find(checkoutId); it != worlds.end()) return it->second->world();
  const auto layer = layers.find(checkoutId);
  const LayerCheckout* record = checkout(checkoutId);
  if (layer == layers.end() || !record) return nullptr;
  const Layer& source = layer->second.layer;
  WorldKey key;
  key.picture = source.picture.get();
  // A picture hides the solid colour, so the colour is left zero in the key; otherwise layers with
  // the same picture but different colours would get separate entries.
  key.solid = source.picture ? PF_PixelFloat{} : solidPixel(source);
  key.size = layer->second.size;
  key.downsampleX = request.downsampleX;
  key.downsampleY = request.downsampleY;
  key.rect = record->result.result_rect;
  key.depth = request.depth;
  key.rowPadding = request.rowPadding;
  {
    // The host lock covers just the creation of the cache. It is released before the world is
    // built, so counters guarded by the same lock are not held up by pixel work.
    std::lock_guard cacheLock(host->mutex);
    if (!host->worldCache) host->worldCache = std::make_shared<WorldCache>();
  }
  auto built = host->worldCache->get(key, source.picture, [&] {
    return buildWorld(layer->second, request, record->result.result_rect);
  });
  // The frame keeps its own reference, so the raw pointer returned here stays valid after the
  // cache evicts the entry, until the frame is destroyed.
  worlds[checkoutId] = built;
  return built->world();
}

// Answers a pre-render checkout from the composition and stores the layer for the later pixel
// checkout. Once the context is accepted, the call is recorded whether it succeeds or fails, so a
// test can see the refused ones too. The result is written on success alone.
PF_Err checkoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result) {
  CallContext* c = contextOf(effect_ref);
  if (!c || !c->preRender) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  PreparedState& frame = *c->preRender;
  LayerCheckout record;
  record.index = index;
  record.checkoutId = checkout_id;
  if (request) record.request = *request;
  record.time = what_time;
  record.timeStep = time_step;
  record.timeScale = time_scale;

  PF_Err err = h.enter("checkout_layer");
  const auto failing = h.faults.failingLayerCheckouts.find({index, checkout_id});
  const Layer* layer = nullptr;
  if (err == PF_Err_NONE) {
    // Arguments are checked before the requested fault is looked up, so a call with a null pointer
    // or zero time scale gets the parameter error even when a fault is set for it.
    if (!request || !result || time_scale == 0) {
      err = PF_Err_BAD_CALLBACK_PARAM;
    } else if (failing != h.faults.failingLayerCheckouts.end()) {
      err = failing->second;
    } else if (index < 0 || static_cast<std::size_t>(index) >= h.declared.size()) {
      err = PF_Err_INVALID_INDEX;
    } else if (index != 0 &&
               h.declared[static_cast<std::size_t>(index)].param_type != PF_Param_LAYER) {
      err = PF_Err_BAD_CALLBACK_PARAM;
    } else {
      // The time is a fraction: a what_time of 60 with a time_scale of 24 asks for the layer at
      // 2.5.
      layer = h.layerOfParam(index, static_cast<double>(what_time) / time_scale);
    }
  }

  if (err == PF_Err_NONE) {
    // Reserved bytes carry the pattern; a layer without pixels answers empty rectangles.
    PF_CheckoutResult answer = patterned<PF_CheckoutResult>();
    answer.result_rect = PF_LRect{0, 0, 0, 0};
    answer.max_result_rect = PF_LRect{0, 0, 0, 0};
    answer.par = PF_RationalScale{1, 1};
    answer.solid = 0;
    answer.ref_width = 0;
    answer.ref_height = 0;
    // Whatever an earlier checkout stored under this id is dropped first, so an empty or failed
    // answer cannot leave the old layer's pixels behind.
    frame.layers.erase(checkout_id);
    if (layer && hasPixels(*layer)) {
      const LayerSize size = layerSize(*layer, h.comp);
      const PF_LRect bounds{0, 0, downsampledSize(size.width, frame.request.downsampleX),
                            downsampledSize(size.height, frame.request.downsampleY)};
      // An empty request asks for whatever the layer has.
      answer.result_rect =
          isEmptyRect(request->rect) ? bounds : intersectRects(request->rect, bounds);
      // The maximum stays the whole layer however small the request. With bounds of 100 by 80 and
      // a request from 60 to 150 across, the result spans 60 to 100 and the maximum 0 to 100.
      answer.max_result_rect = bounds;
      // Solid is reported just for a fully opaque colour without a picture, so text and shape
      // layers, whose pixel is transparent, answer 0.
      answer.solid = !layer->picture && solidPixel(*layer).alpha >= 1.0f ? 1 : 0;
      answer.ref_width = size.width;
      answer.ref_height = size.height;
      CheckedOutLayer checkedOut{*layer, size};
      if (layer->footage) err = footageFrame(*layer, static_cast<double>(what_time) / time_scale, checkedOut.layer);
      if (err == PF_Err_NONE) {
        record.layerId = layer->id;
        frame.layers[checkout_id] = std::move(checkedOut);
      }
    }
    // Checked again because fetching the footage frame may have failed since the first check.
    if (err == PF_Err_NONE) {
      *result = answer;
      record.result = answer;
    }
  }
  record.err = err;
  frame.checkouts.push_back(record);
  return err;
}

// Hands out the world of a layer checked out in pre-render. The id is noted before any failure can
// return, so the outcome lists attempts and not successes.
PF_Err checkoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
  RenderCall* call = renderCallOf(effect_ref);
  if (!call) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *call->frame->host;
  const PF_Err injected = h.enter("checkout_layer_pixels");
  call->outcome.pixelCheckouts.push_back(checkout_id);
  if (!pixels) return PF_Err_BAD_CALLBACK_PARAM;
  *pixels = nullptr;
  if (injected) return injected;

  const auto failing = h.faults.failingLayerPixels.find(checkout_id);
  const bool fails = failing != h.faults.failingLayerPixels.end();
  // A requested failure may still hand out a world. Such a world is counted as out like any other,
  // so the effect has to check it in despite the error.
  if (!fails || failing->second.withWorld) {
    if (!call->frame->checkout(checkout_id)) return PF_Err_BAD_CALLBACK_PARAM;
    try {
      const PF_EffectWorld* world = call->frame->world(checkout_id);
      // The world is shared by every render of the frame; effects only read it.
      *pixels = const_cast<PF_EffectWorld*>(world);
    } catch (const std::bad_alloc&) {
      return PF_Err_OUT_OF_MEMORY;
    }
    // A layer without pixels gives success with a null world. Nothing is counted then, so there is
    // nothing to check in.
    if (*pixels) {
      ++call->out[checkout_id];
      // The per-id count belongs to this render alone, but the host total is shared by concurrent
      // renders and needs the lock.
      std::lock_guard lock(h.mutex);
      ++h.layerPixelsOut;
    }
  }
  return fails ? failing->second.error : PF_Err_NONE;
}

PF_Err guidMixIn(PF_ProgPtr effect_ref, A_u_long bytes, const void* buf) {
  CallContext* c = contextOf(effect_ref);
  if (!c || !c->preRender) return PF_Err_BAD_CALLBACK_PARAM;
  if (const A_Err err = c->host->enter("GuidMixInPtr")) return err;
  if (bytes > 0 && !buf) return PF_Err_BAD_CALLBACK_PARAM;
  const auto* p = static_cast<const uint8_t*>(buf);
  // Bytes are appended in call order without separators, so mixing in 4 bytes and then 4 more
  // leaves the same data as one call with all 8.
  c->preRender->guidMix.insert(c->preRender->guidMix.end(), p, p + bytes);
  return PF_Err_NONE;
}

PF_Err checkinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
  RenderCall* call = renderCallOf(effect_ref);
  if (!call) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *call->frame->host;
  A_Err deferred = A_Err_NONE;
  // An error returned here ends the call before any bookkeeping. A deferred error is reported only
  // after the world has been taken back.
  if (const PF_Err err = h.enterGiveBack("checkin_layer_pixels", deferred)) return err;
  std::lock_guard lock(h.mutex);
  int& out = call->out[checkout_id];
  // An id that was never checked out gets a fresh zero entry from the lookup, so it is treated
  // like one checked in too often: counted as bad and refused, and neither count goes below zero.
  if (out == 0) {
    ++h.badPixelCheckins;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  --out;
  --h.layerPixelsOut;
  return deferred;
}

// A recycled output world of this size, depth and padding, or an empty buffer.
static PixelBuffer takePooledOutput(HostState& h, A_long width, A_long height, int depth, A_long rowPadding) {
  std::lock_guard lock(h.mutex);
  for (auto it = h.outputPool.begin(); it != h.outputPool.end(); ++it) {
    if (it->width() == width && it->height() == height && it->depth() == depth && it->rowPadding() == rowPadding) {
      PixelBuffer world = std::move(*it);
      h.outputPool.erase(it);
      return world;
    }
  }
  return {};
}

// Repeated checkouts in one render return the same world, which lives in the outcome and leaves
// the render with it. Every attempt that reaches a render is counted, including those that fail.
PF_Err checkoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
  RenderCall* call = renderCallOf(effect_ref);
  if (!call) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *call->frame->host;
  const PF_Err injected = h.enter("checkout_output");
  ++call->outcome.outputCheckouts;
  if (!output) return PF_Err_BAD_CALLBACK_PARAM;
  *output = nullptr;
  if (injected) return injected;
  if (h.faults.noOutputWorld) return PF_Err_NONE;
  PixelBuffer& world = call->outcome.output;
  if (world.empty()) {
    const PF_LRect& r = call->frame->outputRect;
    const FrameRequest& request = call->frame->request;
    // The size comes from the rectangle fixed after pre-render, not from the request: a rectangle
    // from 10 to 60 across needs a world 50 pixels wide.
    world = takePooledOutput(h, r.right - r.left, r.bottom - r.top, request.depth, request.rowPadding);
    if (world.empty()) {
      try {
        world = PixelBuffer(r.right - r.left, r.bottom - r.top, request.depth, request.rowPadding,
                            request.outputFill);
      } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
      }
    }
  }
  // The world sits where the host allocated it in the layer.
  world.setOrigin(call->frame->outputRect.left, call->frame->outputRect.top);
  *output = world.world();
  return PF_Err_NONE;
}

}  // namespace phosmira::testhost::detail
