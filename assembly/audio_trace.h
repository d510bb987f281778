// The XY figure of the audio window: the first channel deflects the beam horizontally, the
// second vertically. Both channels are normalised together to a peak of 1, so the audio gain
// alone sets the size of the figure. Single precision except where noted.
#pragma once

#include <vector>

#include "records/frame_settings.h"
#include "records/signal_records.h"

namespace phosmira {

// True when an audio source is switched on, the window was gathered (audioReady) and both
// channel lists hold samples.
bool audioAvailable(const FrameSettings& settings);

// Exactly clamp(signalResolution, 2, 32000) points in output pixels about the output centre,
// amp = clamp(audioGain, 0, 32) * 20 pixels per unit, scaled by output / full size; positive
// values go right and up. Empty when audio is unavailable, the output is empty, the gain is
// (near) zero or the window is silent or constant.
Polyline buildAudioTrace(int outWidth, int outHeight, const FrameSettings& settings);

// Both channels cut to the shorter one, reduced to about a quarter of count when the window
// holds at least count samples, resampled to clamp(count, 2, 32000), centred on their means and
// divided by their common peak. On true X and Y are equally long and within [-1, 1]; on false
// they are empty.
bool prepareAudioChannels(const FrameSettings& settings, int count, std::vector<float>& X,
                          std::vector<float>& Y, int repeatMode);

// Exactly clamp(count, 2, 32000) samples, empty for empty input. Growing repeats the sequence
// (any repeatMode but 2) or holds each sample (repeatMode 2); shrinking interpolates linearly
// by index and keeps both ends.
std::vector<float> resampleSamples(const std::vector<float>& samples, int count, int repeatMode);

}  // namespace phosmira
