// What to render, as read from the command line: the frame size and rate, the frames, the depth
// and the output names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pf_basic.h"

namespace phosmira::cli {

// Longest side of a rendered frame in pixels.
inline constexpr A_long kMaxFrameSide = 30000;

struct FrameSize {
  A_long width = 1920;
  A_long height = 1080;
};

// "WxH" (also "W*H" or "WXH"), both sides 1..kMaxFrameSide. Throws CliError otherwise.
FrameSize parseSize(const std::string& text);

// Composition timing for a frame rate: time_scale / time_step = fps. The video rates 23.976,
// 29.97, 47.952, 59.94 and 119.88 (within 0.005) are the exact N·1000/1001 they stand for (time
// step 1001); any other rate has time step 1000, so that audio windows of a few milliseconds
// have units to spare. fps must be finite and within (0, 1000]. Throws CliError otherwise.
struct Timing {
  A_u_long timeScale = 30000;
  A_long timeStep = 1000;
  double fps() const { return static_cast<double>(timeScale) / timeStep; }
};
Timing timingForRate(double fps);

// A --fps text: a number of frames per second ("30", "29.97") or a ratio ("30000/1001").
// Throws CliError naming the text otherwise; the range is timingForRate's to check.
double parseFrameRate(const std::string& text);

// One frame to render: its number (for output names) and its time in units of the time scale.
struct FrameTime {
  int64_t number = 0;
  A_long time = 0;
};

// The frames of a run, chosen by at most one of --time (one frame at that time, default 1 s),
// --frames A-B (inclusive frame numbers) and --duration (the frames from 0 that start within
// that many seconds). With none of them, sourceSeconds (the length of a sound or moving picture)
// renders the whole source as a duration would; without it one frame at 1 s. Throws CliError for
// a bad or out-of-range choice.
struct FrameChoice {
  std::optional<double> time = std::nullopt;
  std::optional<std::string> frames = std::nullopt;
  std::optional<double> duration = std::nullopt;
};
std::vector<FrameTime> chooseFrames(const FrameChoice& choice, const Timing& timing,
                                    std::optional<double> sourceSeconds = std::nullopt);
// --time renders the frame nearest to it; when it is not on the frame grid, the note that says
// which frame that is, else empty.
std::string timeRoundingNote(const FrameChoice& choice, const Timing& timing);

// "A-B" with 0 <= A <= B; throws CliError otherwise.
std::pair<int64_t, int64_t> parseFrameRange(const std::string& text);

// Output names. A pattern holds exactly one "%d" or "%0Nd" (N 1..9) that takes the frame
// number; "%%" is a literal percent sign.
bool isFramePattern(const std::string& path);
// The name of a frame: the pattern expanded, or path itself when it is not a pattern.
// Throws CliError for a malformed pattern.
std::string framePath(const std::string& path, int64_t number);

// Lower-case extension with its dot (".png"), or empty.
std::string extensionOf(const std::string& path);

}  // namespace phosmira::cli
