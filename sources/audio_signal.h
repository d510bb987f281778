// The audio window of a frame: fetched from the "Audio signal" layer through the host's audio
// callbacks, or built as the "Audio Test Signal". Builds into the plug-in module.
#pragma once

#include <vector>

#include "platform/pf_effect.h"
#include "records/frame_settings.h"

namespace phosmira {

// Parameter index of the "Audio signal" layer.
constexpr PF_ParamIndex kAudioLayerParamIndex = 5;

// Fills samplesX, samplesY (equal length, layer audio in [-2, 2], the test window in [-1, 1])
// and level (RMS, 0..1) for the frame at in_data->current_time. The lists are emptied and level
// set to 0 first; true when the window is loud enough to drive the beam.
// Layer audio is a window of settings->audioWindowMs (5..250 ms) centred on the frame time,
// read as 16-bit integers and, when that yields nothing, as 32-bit floats; never in a host without
// layer audio (the editing application). The lists may be the fields of *settings.
bool gatherAudio(const PF_InData* in_data, const FrameSettings* settings,
                 std::vector<float>& samplesX, std::vector<float>& samplesY, float& level);

// One checkout of the audio layer, [start, start + duration) in units of time_scale, asked for
// as stereo at 44100 Hz in the given sample size and format. False with empty lists and level
// 0 for every host error, unreadable layout or missing data; false with the samples kept and
// level at most 1e-6 for silence. A checked-out window is always checked back in. The user's
// interrupt (PF_Interrupt_CANCEL from a callback) stops the command instead (host/interrupts.h).
bool readLayerAudio(const PF_InData* in_data, A_long start, A_long duration,
                    PF_SoundSampleSize bytesPerSample, PF_SoundFormat format,
                    std::vector<float>& samplesX, std::vector<float>& samplesY, float& level);

}  // namespace phosmira
