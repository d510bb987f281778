// Reading a frame's parameters into FrameSettings, shared by smart pre-render (values checked
// out at the frame time) and the non-smart render (values the host checked out into params[]):
// the same fields, defaults, range checks and substitutes, timing and downsampling.
#pragma once

#include <functional>

#include "platform/host_api.h"
#include "records/frame_settings.h"

namespace phosmira {

enum class ParamRead { Ok, CheckoutFailed, CheckinFailed };

// Reads one parameter's value as a number (float sliders widened, integer sliders, checkbox
// values and popup choices as they are) into value; value is set only when the result is not
// CheckoutFailed.
using ParamSource = std::function<ParamRead(PF_ParamIndex index, double& value)>;

// The value of a parameter record as a number; 0 for kinds without one.
double paramNumber(const PF_ParamDef& def);

// Values checked out through checkout_param at the frame time, each checked in again; the user's
// interrupt stops the command.
ParamSource checkedOutParams(const PF_InData& in);
// Values of the parameter array the host hands over; a missing entry reads as a failed checkout.
ParamSource paramArray(const PF_InData& in, PF_ParamDef* const params[]);

// The beam and trace controls, then the sources and switches. In the first group a failed
// checkout leaves that field and every later one 0 and a failed checkin the later ones; when
// the first group is incomplete the second group keeps its defaults, and otherwise a failed read
// keeps that field's default.
void readFrameParams(const ParamSource& source, FrameSettings& s);

// The range checks of every field, in field order: a float that is NaN or not inside
// (-1e20, 1e20) takes its substitute, others are clamped; an integer out of range takes its
// substitute.
void checkRanges(FrameSettings& s);

// The audio window around the frame time, when the settings ask for audio (the test signal, "Audio
// Enable" or an audio layer with gain), with whether it is ready and drives the beam.
void gatherFrameAudio(const PF_InData* in_data, FrameSettings& s);

// Frame time and rate, and the render's downsampling, from in_data.
void readFrameTiming(const PF_InData& in, FrameSettings& s);

// Lays the frame out in square display units when the layer's pixels are not square
// (pixel_aspect_ratio: a pixel's displayed width over its height): the full-resolution frame is
// widened by the ratio (or, below 1, made taller by its inverse), so that the beam spot and the
// test and audio figures, drawn in the frame's units, are round on screen once the frame is
// reduced to the output's pixels; the gathered paths, in layer pixels, are scaled with it, so that
// they land on their own pixels. A ratio within 1e-6 of 1, or one that is not a positive number,
// changes nothing.
void layOutInDisplayUnits(const PF_RationalScale& pixelAspect, FrameSettings& s);

// Full-resolution size along one axis: the reference size when known, else the output size
// scaled back up by the downsample factor.
int32_t fullSize(int32_t output, A_long reference, float downsample);

}  // namespace phosmira
