// Frame preparation: every parameter read at the frame time and checked, timing and sizes,
// the audio window and shape paths gathered, the layers the frame depends on checked out, and
// the result handed to the host as one FrameSettings record.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "host/commands.h"
#include "host/frame_params.h"
#include "host/guid_mix.h"
#include "host/interrupts.h"
#include "host/layer_lookup.h"
#include "host/param_table.h"
#include "host/render_steps.h"
#include "host/suite_access.h"
#include "records/frame_settings.h"
#include "sources/shape_paths.h"

namespace phosmira {
namespace {

// Checkout id of the main layer checkout (the effect's own layer); the path layer's checkout uses
// its index, 7, and the picture checkout the picture index, 2.
constexpr A_long kMainCheckoutId = kInputCheckoutId;

bool isEmpty(const PF_LRect& r) { return !(r.left < r.right && r.top < r.bottom); }

PF_LRect intersect(const PF_LRect& a, const PF_LRect& b) {
  return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
}

// A layer checkout; the user's interrupt stops the command.
PF_Err checkoutLayer(PF_PreRenderExtra* extra, const PF_InData* in, PF_ParamIndex index, A_long checkoutId,
                     const PF_RenderRequest& request, PF_CheckoutResult& result) {
  std::memset(&result, 0, sizeof result);
  if (!extra->cb->checkout_layer) return PF_Err_INVALID_CALLBACK;
  const PF_Err err = extra->cb->checkout_layer(in->effect_ref, index, checkoutId, &request, in->current_time,
                                               in->time_step, in->time_scale, &result);
  stopIfInterrupted(err);
  return err;
}

}  // namespace

PF_Err smartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
  if (!in_data || !extra || !extra->input || !extra->output || !extra->cb) return PF_Err_INTERNAL_STRUCT_DAMAGED;

  // 1. The host's request, kept as it came.
  const PF_RenderRequest request = extra->input->output_request;

  // 2.-5. A fresh record, owned here until the host takes it.
  std::unique_ptr<FrameSettings, void (*)(void*)> owned(createFrameSettings(), phosmiraDeleteFrameSettings);
  FrameSettings& s = *owned;
  readFrameParams(checkedOutParams(*in_data), s);

  SuiteAccess suites(in_data);
  AEGP_LayerH layer = nullptr;
  A_Time compTime{};
  AEGP_LayerIDVal audioLayerId = 0;
  AEGP_LayerIDVal pictureLayerId = 0;
  s.audioLayerValid = findParamLayer(in_data, suites, param::audioLayer, layer, compTime, &audioLayerId);
  checkRanges(s);

  // 6.-7. Which sources this frame may use.
  s.pictureLayerValid = findParamLayer(in_data, suites, param::pictureLayer, layer, compTime, &pictureLayerId);
  s.pictureCheckoutId = (s.pictureLayerValid && s.pictureGain > 1e-4f && !s.testSignal) ? param::pictureLayer : 0;
  const bool pathsWanted = !s.testSignal && (s.signalSource == 2 || s.signalSource == 3);

  // 8.-9. Timing and downsampling of this render.
  readFrameTiming(*in_data, s);

  // 10. The audio window around the frame time.
  gatherFrameAudio(in_data, s);

  // The user may have interrupted the frame while its sources were gathered.
  pollAbort(in_data);

  // 11. Hand-over: from here the host owns the record. Should a later step stop the command, the
  // record is taken back and released so that it is neither leaked nor used half-filled.
  PF_PreRenderOutput& output = *extra->output;
  output.pre_render_data = owned.get();
  output.delete_pre_render_data_func = phosmiraDeleteFrameSettings;
  output.flags = static_cast<PF_RenderOutputFlags>(output.flags | PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
  FrameSettings* record = owned.release();
  try {
    // 12. Main checkout: the effect's own layer, whose extent at this downsampling is the frame's
    // whatever layer the picture comes from. It is also the input checked out before the output.
    PF_CheckoutResult main{};
    const PF_Err result = checkoutLayer(extra, in_data, 0, kMainCheckoutId, request, main);

    // 13. The frame depends on the path layer.
    if (pathsWanted) {
      PF_CheckoutResult ignored{};
      (void)checkoutLayer(extra, in_data, param::pathLayer, param::pathLayer, request, ignored);
    }

    // 14. Rectangles: the part of the request the layer covers, and the layer's extent.
    PF_LRect r = isEmpty(request.rect) ? main.result_rect : request.rect;
    PF_LRect m = main.max_result_rect;
    if (isEmpty(m)) {
      A_long w = main.ref_width > 0 ? main.ref_width : in_data->width;
      A_long h = main.ref_height > 0 ? main.ref_height : in_data->height;
      m = PF_LRect{0, 0, std::max<A_long>(0, w), std::max<A_long>(0, h)};
    }
    if (!isEmpty(r)) {
      const PF_LRect both = intersect(r, m);
      r = (isEmpty(m) || isEmpty(both)) ? PF_LRect{0, 0, 0, 0} : both;
    }
    output.result_rect = r;
    output.max_result_rect = m;
    output.solid = s.transparent ? 0 : 1;

    // 15.-16. The frame: the layer's whole extent (never the request's part of it), and its size
    // at full resolution.
    const bool produces = !isEmpty(r);
    s.outputWidth = produces ? m.right - m.left : 0;
    s.outputHeight = produces ? m.bottom - m.top : 0;
    s.layerLeft = m.left;
    s.layerTop = m.top;
    const A_long refW = main.ref_width > 0 ? main.ref_width
                        : (m.right - m.left) > 0 ? (m.right - m.left)
                        : in_data->width > 0 ? in_data->width
                                             : 0;
    const A_long refH = main.ref_height > 0 ? main.ref_height
                        : (m.bottom - m.top) > 0 ? (m.bottom - m.top)
                        : in_data->height > 0 ? in_data->height
                                              : 0;
    s.fullWidth = fullSize(s.outputWidth, refW, s.downsampleX);
    s.fullHeight = fullSize(s.outputHeight, refH, s.downsampleY);

    // 17. The picture layer's whole extent, which the render samples: asked for with the request,
    // then, when that gave only a part, with the whole extent the host reported.
    if (!s.testSignal && s.pictureLayerValid && s.pictureGain > 1e-4f && (s.signalSource == 1 || s.signalSource == 3) &&
        produces) {
      PF_CheckoutResult picture{};
      PF_Err pictureErr = checkoutLayer(extra, in_data, param::pictureLayer, param::pictureLayer, request, picture);
      if (pictureErr == PF_Err_NONE && !isEmpty(picture.max_result_rect) &&
          std::memcmp(&picture.result_rect, &picture.max_result_rect, sizeof(PF_LRect)) != 0) {
        PF_RenderRequest whole = request;
        whole.rect = picture.max_result_rect;
        pictureErr = checkoutLayer(extra, in_data, param::pictureLayer, param::pictureLayer, whole, picture);
      }
      if (pictureErr != PF_Err_NONE || isEmpty(picture.max_result_rect)) {
        s.pictureLayerValid = false;
        s.pictureCheckoutId = 0;
      } else {
        s.pictureLeft = picture.max_result_rect.left;
        s.pictureTop = picture.max_result_rect.top;
        s.pictureWidth = picture.max_result_rect.right - picture.max_result_rect.left;
        s.pictureHeight = picture.max_result_rect.bottom - picture.max_result_rect.top;
      }
    } else {
      s.pictureCheckoutId = 0;
    }

    // 18. Masks and shape paths of the path layer.
    if (pathsWanted) {
      s.shapeOutlines.clear();
      s.shapeAnchors.clear();
      SuiteAccess pathSuites(in_data);
      gatherShapePaths(in_data, pathSuites, s.shapeOutlines, s.shapeAnchors);
      s.shapePathsFound = !s.shapeOutlines.empty() || !s.shapeAnchors.empty();
    }

    // Pixels that are not square: the frame in square display units.
    layOutInDisplayUnits(in_data->pixel_aspect_ratio, s);

    // 19. What was read through the AEGP suites goes into the frame's cache key.
    mixInLayerInputs(*in_data, *extra->cb,
                     layerInputsDigest(pictureLayerId, audioLayerId, s.shapeOutlines, s.shapeAnchors));
    return result;
  } catch (...) {
    output.pre_render_data = nullptr;
    output.delete_pre_render_data_func = nullptr;
    phosmiraDeleteFrameSettings(record);
    throw;
  }
}

}  // namespace phosmira
