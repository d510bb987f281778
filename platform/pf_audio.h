// Audio types of the host effect API: the sample formats an effect may ask for when it checks
// out a layer's audio, and the handle of a checked-out window. The record types are 16-bit; the
// audio callbacks take and give them as 32-bit values (platform/pf_effect.h).
#pragma once

#include "platform/pf_basic.h"

using PF_SoundFormat = A_short;
enum : PF_SoundFormat {
  PF_UNSIGNED_PCM = 0,  // offset binary integers
  PF_SIGNED_PCM = 1,    // two's complement integers
  PF_SIGNED_FLOAT = 2,  // 32-bit IEEE floats, full scale at +-1
};

using PF_SoundSampleSize = A_short;  // bytes per sample of one channel
enum : PF_SoundSampleSize { PF_SSS_1 = 1, PF_SSS_2 = 2, PF_SSS_4 = 4 };

using PF_SoundChannels = A_short;
enum : PF_SoundChannels { PF_Channels_MONO = 1, PF_Channels_STEREO = 2 };

// A window of layer audio checked out from the host; released with checkin_layer_audio.
struct PF_LayerAudioOpaque;
using PF_LayerAudio = PF_LayerAudioOpaque*;

// Interleaved samples: frame k starts at sample k * channels.
using PF_SndSamplePtr = void*;
