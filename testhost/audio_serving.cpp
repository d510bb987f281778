// Layer audio through the interaction callbacks: windows cut from a layer's footage, resampled
// and converted as the effect asks, and the bookkeeping of the windows handed out.
#include <cmath>
#include <memory>
#include <new>

#include "testhost/host_state.h"

namespace phosmira::testhost::detail {
namespace {

// Longest window a checkout delivers (about six minutes at 44.1 kHz); longer requests fail with
// PF_Err_OUT_OF_MEMORY instead of allocating without bound.
constexpr int64_t kMaxWindowFrames = int64_t{1} << 24;

// The handle is only compared with the set of windows handed out, not dereferenced, so a stale one
// yields null. The pointer returned is usable until the window is checked in.
AudioWindowObject* liveWindow(HostState& h, PF_LayerAudio audio) {
  auto* window = reinterpret_cast<AudioWindowObject*>(audio);
  std::lock_guard lock(h.mutex);
  return h.audioWindows.count(window) ? window : nullptr;
}

}  // namespace

// Resolves the parameter to a layer, shifts the start into that layer's own time, renders the
// window and records it in h.audioWindows, where getAudioData and checkinLayerAudio look it up.
// The caller owes one checkin for each non-null handle, even when an error comes with it.
PF_Err checkoutLayerAudio(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                          A_long duration, A_u_long time_scale, PF_UFixed rate,
                          A_long bytes_per_sample, A_long num_channels, A_long fmt,
                          PF_LayerAudio* audio) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  const A_Err injected = h.enter("checkout_layer_audio");
  if (!audio) return PF_Err_BAD_CALLBACK_PARAM;
  *audio = nullptr;
  const AudioDelivery& delivery = h.faults.audioDelivery;
  // With windowWithError set, an injected failure still runs on to a real window, and the error is
  // returned beside it at the end.
  if (injected && !delivery.windowWithError) return injected;
  if (time_scale == 0 || duration < 0) return PF_Err_BAD_CALLBACK_PARAM;
  if (index < 0 || static_cast<std::size_t>(index) >= h.declared.size()) {
    return PF_Err_INVALID_INDEX;
  }
  if (index != 0 && h.declared[static_cast<std::size_t>(index)].param_type != PF_Param_LAYER) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }

  AudioRequest request;
  request.timeScale = time_scale;
  // rate is 16.16 fixed point: 2890137600 stands for 44100 Hz.
  request.rate = static_cast<double>(rate) / 65536.0;
  request.channels = num_channels;
  request.bytesPerSample = bytes_per_sample;
  request.format = fmt;
  if (!isDeliverable(request)) return PF_Err_BAD_CALLBACK_PARAM;
  // With duration 1001, time_scale 30000 and 48000 Hz this is 1601.6, rounded to 1602 frames. The
  // limit is tested before the conversion to an integer and before the window is allocated.
  const double frames = std::round(static_cast<double>(duration) * request.rate / time_scale);
  if (frames > static_cast<double>(kMaxWindowFrames)) return PF_Err_OUT_OF_MEMORY;
  request.frames = static_cast<int64_t>(frames);

  const Layer* layer = h.layerOfParam(index, static_cast<double>(start_time) / time_scale);
  // A parameter that names no layer has no audio to hand out.
  if (!layer) return injected;
  // Effect layer time to the chosen layer's own time, in units of time_scale.
  const Layer* effectLayer = h.effectLayer();
  const double offset = (effectLayer ? effectLayer->startTime : 0.0) - layer->startTime;
  // If the effect layer starts at 2 s and the chosen layer at 0.5 s, offset is 1.5 s, which at
  // time_scale 44100 adds 66150.
  request.startValue =
      int64_t{start_time} + std::llround(offset * static_cast<double>(time_scale));

  // A host told to deliver another layout delivers it consistently: the data matches what
  // get_audio_data reports. Layouts no host can encode arrive as zero bytes of that size.
  AudioRequest delivered = request;
  // Zero or negative channels or bytes, and a negative format, leave the requested value; format 0
  // is a real override.
  if (delivery.channels > 0) delivered.channels = delivery.channels;
  if (delivery.bytesPerSample > 0) delivered.bytesPerSample = delivery.bytesPerSample;
  if (delivery.format >= 0) delivered.format = delivery.format;
  // Bounds the buffer allocated below, as an overridden layout has not passed isDeliverable.
  if (delivered.bytesPerSample > 8 || delivered.channels > 256) return PF_Err_BAD_CALLBACK_PARAM;

  try {
    auto window = std::make_unique<AudioWindowObject>();
    if (isDeliverable(delivered)) {
      window->bytes = renderAudioWindow(layer->audio.get(), delivered);
    } else {
      window->bytes.assign(static_cast<std::size_t>(delivered.frames) *
                               static_cast<std::size_t>(delivered.channels) *
                               static_cast<std::size_t>(delivered.bytesPerSample),
                           0);
    }
    window->frames = static_cast<A_long>(delivered.frames);
    window->rate = rate;
    window->bytesPerSample = delivered.bytesPerSample;
    window->channels = delivered.channels;
    window->format = delivered.format;
    // Locked only now, so rendering does not hold the mutex. The insert comes before release: if
    // it throws, the unique_ptr still frees the window and *audio stays null.
    std::lock_guard lock(h.mutex);
    h.audioWindows.insert(window.get());
    *audio = reinterpret_cast<PF_LayerAudio>(window.release());
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  }
  return injected;
}

PF_Err getAudioData(PF_ProgPtr effect_ref, PF_LayerAudio audio, PF_SndSamplePtr* data,
                    A_long* num_samples, PF_UFixed* rate, A_long* bytes_per_sample,
                    A_long* num_channels, A_long* fmt) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("get_audio_data")) return err;
  AudioWindowObject* window = liveWindow(h, audio);
  if (!window) return PF_Err_BAD_CALLBACK_PARAM;
  const AudioDelivery& delivery = h.faults.audioDelivery;
  // The pointer refers to the window's own bytes, which are freed at checkin.
  if (data) {
    *data = delivery.nullData || window->bytes.empty() ? nullptr : window->bytes.data();
  }
  // delivery.frames can only shorten the reported count; the bytes keep their full length. The
  // count is in frames, so a stereo window holds twice as many values.
  if (num_samples) {
    *num_samples = delivery.frames >= 0 && delivery.frames < window->frames ? delivery.frames
                                                                            : window->frames;
  }
  if (rate) *rate = window->rate;
  if (bytes_per_sample) *bytes_per_sample = window->bytesPerSample;
  if (num_channels) *num_channels = window->channels;
  if (fmt) *fmt = window->format;
  return PF_Err_NONE;
}

PF_Err checkinLayerAudio(PF_ProgPtr effect_ref, PF_LayerAudio audio) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  A_Err deferred = A_Err_NONE;
  // An err here leaves the window checked out, while deferred is reported only after the window
  // has been freed.
  if (const A_Err err = h.enterGiveBack("checkin_layer_audio", deferred)) return err;
  auto* window = reinterpret_cast<AudioWindowObject*>(audio);
  std::lock_guard lock(h.mutex);
  // Erasing first proves the handle live before the delete; an unknown handle is counted and not
  // touched.
  if (!h.audioWindows.erase(window)) {
    ++h.badAudioCheckins;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  delete window;
  return deferred;
}

}  // namespace phosmira::testhost::detail
