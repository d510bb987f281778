// Smart pre-render and smart render of the host effect API: the request the host makes for a
// frame, the layer checkouts an effect makes, and the extra records of PF_Cmd_SMART_PRE_RENDER,
// PF_Cmd_SMART_RENDER and PF_Cmd_SMART_RENDER_GPU.
#pragma once

#include "platform/pf_basic.h"
#include "platform/pf_gpu.h"

// What the host asks an effect (or an effect asks for a layer) to produce.
struct PF_RenderRequest {
  PF_LRect rect;  // area in the layer's pixels at the current downsampling
  A_long field;
  A_long channel_mask;
  A_Boolean preserve_rgb_of_zero_alpha;
  A_u_char unused[3];
  A_long reserved[4];
};

// What the host reports for a layer checkout at pre-render.
struct PF_CheckoutResult {
  PF_LRect result_rect;      // area the layer will deliver
  PF_LRect max_result_rect;  // largest area it could deliver
  PF_RationalScale par;      // pixel aspect ratio
  PF_Boolean solid;          // the delivered area is fully opaque
  A_char reservedB[3];
  A_long ref_width;          // the layer's size at full resolution
  A_long ref_height;
  A_long reserved[6];
};

// Releases the pre-render data once the host no longer needs it.
using PF_DeletePreRenderDataFunc = void (*)(void* pre_render_data);

using PF_RenderOutputFlags = A_short;
enum : PF_RenderOutputFlags {
  PF_RenderOutputFlag_NONE = 0,
  PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 0x1,
  PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 0x2,  // the host may render this frame on its GPU
};

struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;  // bits per channel of the output: 8, 16 or 32
  const void* gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
};

struct PF_PreRenderOutput {
  PF_LRect result_rect;      // area the effect will produce
  PF_LRect max_result_rect;  // largest area it could produce
  A_Boolean solid;           // the produced area is fully opaque
  A_Boolean reserved;
  PF_RenderOutputFlags flags;
  void* pre_render_data;  // handed back with the matching render; owned by the host
  PF_DeletePreRenderDataFunc delete_pre_render_data_func;
};

struct PF_PreRenderCallbacks {
  // Tells the host the frame needs the layer of parameter index at the given time and area;
  // checkout_id names the checkout again at render.
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                           const PF_RenderRequest* request, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult* result);
  // Mixes buf_sizeLu bytes into the key under which the host caches the frame: inputs the host
  // cannot see (read through other suites) then make a new frame when they change.
  PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
};

// Extra record of PF_Cmd_SMART_PRE_RENDER.
struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  void* pre_render_data;  // what the matching pre-render handed over
  const void* gpu_data;
  PF_GPU_Framework what_gpu;  // PF_GPU_Framework_NONE on the CPU
  A_u_long device_index;
};

struct PF_SmartRenderCallbacks {
  // Pixels of a layer checked out at pre-render under checkout_id; null when it has none.
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id,
                                  PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

// Extra record of PF_Cmd_SMART_RENDER and PF_Cmd_SMART_RENDER_GPU.
struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};
