/*
 * Turns command-line text into frame sizes, composition timing, the list of frames to render and
 * output file names. Timing ties the parts together: timingForRate picks a time scale and step,
 * chooseFrames multiplies frame numbers by that step to get frame times, and timeRoundingNote
 * repeats its rounding to report a time that falls between frames. Output names go through
 * splitPattern, so a malformed pattern throws from isFramePattern as well as from framePath.
 * Nothing here keeps state between calls.
 */
#include "cli/frame_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

// A whole decimal number filling the text; nullopt otherwise.
std::optional<int64_t> wholeNumber(const std::string& text) {
  // from_chars skips no leading blanks, accepts no plus sign and reports overflow through ec. The
  // ptr test refuses trailing text such as "12x".
  int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

// A path cut at its frame number. Without a number, before holds the whole path and after stays
// empty.
struct PatternParts {
  std::string before;
  std::string after;
  int width = 0;  // digits the number is padded to
  bool found = false;
};

// Copies the path through out, which moves from before to after once the number is met.
// "out_%04d.png" gives before "out_", width 4 and after ".png".
PatternParts splitPattern(const std::string& path) {
  PatternParts parts;
  std::string* out = &parts.before;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      *out += path[i];
      continue;
    }
    if (i + 1 < path.size() && path[i + 1] == '%') {
      *out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int width = 0;
    if (j < path.size() && path[j] == '0') {
      ++j;
      // The padding width is one digit from 1 to 9, so "%0d" and "%00d" fail here. "%012d" reads
      // width 1 and then fails below, where '2' stands in place of 'd'.
      if (j >= path.size() || !std::isdigit(static_cast<unsigned char>(path[j])) || path[j] == '0') {
        throw CliError("bad frame number pattern in " + path + " (use %d or %04d)");
      }
      width = path[j] - '0';
      ++j;
    }
    // Also refuses a lone percent sign at the end, other conversions such as "%s", and a second
    // number.
    if (j >= path.size() || path[j] != 'd' || parts.found) {
      throw CliError("bad frame number pattern in " + path + " (use one %d or %04d)");
    }
    parts.found = true;
    parts.width = width;
    out = &parts.after;
    // Leaves i on the 'd'; the loop's increment steps past it.
    i = j;
  }
  return parts;
}

}  // namespace

FrameSize parseSize(const std::string& text) {
  // Only the first separator splits: in "1920x1080x2" the height text is "1080x2", which
  // wholeNumber refuses.
  const std::size_t x = text.find_first_of("xX*");
  if (x == std::string::npos) throw CliError("bad size \"" + text + "\" (use WIDTHxHEIGHT, e.g. 1920x1080)");
  const auto w = wholeNumber(text.substr(0, x));
  const auto h = wholeNumber(text.substr(x + 1));
  if (!w || !h) throw CliError("bad size \"" + text + "\" (use WIDTHxHEIGHT, e.g. 1920x1080)");
  // The limits are tested on the 64-bit values, before the narrowing to A_long.
  if (*w < 1 || *h < 1) throw CliError("bad size \"" + text + "\": both sides must be at least 1 pixel");
  if (*w > kMaxFrameSide || *h > kMaxFrameSide) {
    throw CliError("bad size \"" + text + "\": too large (at most " + std::to_string(kMaxFrameSide) +
                   " pixels a side)");
  }
  return FrameSize{static_cast<A_long>(*w), static_cast<A_long>(*h)};
}

Timing timingForRate(double fps) {
  // Written as negated comparisons so that NaN is refused too.
  if (!(fps > 0.0) || !(fps <= 1000.0)) {
    throw CliError("bad frame rate " + std::to_string(fps) + " (it must be above 0 and at most 1000)");
  }
  Timing t;
  for (const int whole : {24, 30, 48, 60, 120}) {
    // 29.97 is about 0.00003 from 30000/1001 and takes that exact ratio; 30 is about 0.03 away and
    // stays 30000/1000.
    if (std::abs(fps - whole * 1000.0 / 1001.0) < 0.005) {
      t.timeScale = static_cast<A_u_long>(whole * 1000);
      t.timeStep = 1001;
      return t;
    }
  }
  t.timeStep = 1000;
  // Other rates are rounded to thousandths, 12.5 becoming 12500/1000. The lower bound keeps a tiny
  // rate such as 0.0001 from giving a time scale of 0.
  t.timeScale = static_cast<A_u_long>(std::max(1L, std::lround(fps * 1000.0)));
  return t;
}

double parseFrameRate(const std::string& text) {
  const auto number = [](const std::string& part) -> std::optional<double> {
    // strtod would skip leading blanks, so they are refused first. The tests after it refuse
    // trailing text, "inf", "nan" and overflow.
    if (part.empty() || std::isspace(static_cast<unsigned char>(part[0]))) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(part.c_str(), &end);
    if (end != part.c_str() + part.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  const std::size_t slash = text.find('/');
  const auto a = number(text.substr(0, slash));
  const auto b = slash == std::string::npos ? std::optional<double>(1.0) : number(text.substr(slash + 1));
  if (!a || !b || *b == 0.0) {
    throw CliError("bad frame rate \"" + text + "\" (use frames per second, e.g. 30, 29.97 or 30000/1001)");
  }
  return *a / *b;
}

std::pair<int64_t, int64_t> parseFrameRange(const std::string& text) {
  // The search starts at 1 so that a leading minus stays with the first number: "-5-9" is read as
  // -5 to 9 and refused as negative. A lone "7" means 7 to 7.
  const std::size_t dash = text.find('-', 1);
  const auto a = wholeNumber(dash == std::string::npos ? text : text.substr(0, dash));
  const auto b = dash == std::string::npos ? a : wholeNumber(text.substr(dash + 1));
  if (!a || !b || *a < 0 || *b < *a) {
    throw CliError("bad frame range \"" + text + "\" (use FIRST-LAST, e.g. 0-59)");
  }
  return {*a, *b};
}

std::vector<FrameTime> chooseFrames(const FrameChoice& choice, const Timing& timing,
                                    std::optional<double> sourceSeconds) {
  const int chosen = int(choice.time.has_value()) + int(choice.frames.has_value()) + int(choice.duration.has_value());
  if (chosen > 1) throw CliError("choose the frames with only one of --time, --frames and --duration");
  // Frame times are A_long units: the last frame must fit.
  const int64_t maxFrame = std::numeric_limits<A_long>::max() / timing.timeStep;
  std::vector<FrameTime> frames;
  // The limit is tested before the loop, so every product of number and step fits in A_long.
  auto addRange = [&](int64_t first, int64_t last) {
    if (last > maxFrame) throw CliError("frame " + std::to_string(last) + " is beyond the last frame a composition can hold");
    for (int64_t n = first; n <= last; ++n) {
      frames.push_back(FrameTime{n, static_cast<A_long>(n * timing.timeStep)});
    }
  };
  if (choice.frames) {
    const auto [first, last] = parseFrameRange(*choice.frames);
    addRange(first, last);
  } else if (choice.duration || (!choice.time && sourceSeconds && *sourceSeconds > 0.0)) {
    const double d = choice.duration ? *choice.duration : *sourceSeconds;
    if (!(d > 0.0) || !std::isfinite(d)) throw CliError("bad duration (it must be above 0 seconds)");
    // The small subtraction keeps rounding noise just above a whole number from adding a frame. At
    // 30 fps, 2 s gives 60 frames (0 to 59) and 2.01 s gives 61.
    const double count = std::ceil(d * timing.fps() - 1e-9);
    // Compared as a double, because converting an out-of-range double to an integer is undefined.
    if (count > static_cast<double>(maxFrame)) throw CliError("bad duration: too long");
    addRange(0, static_cast<int64_t>(count) - 1);
  } else {
    // The frame nearest to the time: a host shows frames only at their own times.
    const double t = choice.time.value_or(1.0);
    if (!(t >= 0.0) || !std::isfinite(t)) throw CliError("bad time (it must be 0 seconds or later)");
    // At 30 fps, 0.51 s is position 15.3 and gives frame 15. The default 1 s at 30000/1001 is
    // position 29.97 and gives frame 30.
    const double frame = std::round(t * timing.timeScale / timing.timeStep);
    if (frame > static_cast<double>(maxFrame)) throw CliError("bad time: too late");
    addRange(static_cast<int64_t>(frame), static_cast<int64_t>(frame));
  }
  return frames;
}

// Only an explicit --time earns a note; the default 1 s does not. For 0.51 s at 30 fps it names
// frame 15, at 0.5 s. Differences under a millionth of a frame count as being on the grid.
std::string timeRoundingNote(const FrameChoice& choice, const Timing& timing) {
  if (!choice.time || !std::isfinite(*choice.time)) return {};
  const double position = *choice.time * timing.timeScale / timing.timeStep;
  const double frame = std::round(position);
  if (std::abs(position - frame) < 1e-6) return {};
  std::ostringstream s;
  s.precision(6);
  s << "--time " << *choice.time << " is between frames at " << timing.fps() << " fps: rendering frame " << frame
    << ", at " << frame * timing.timeStep / timing.timeScale << " s";
  return s.str();
}

bool isFramePattern(const std::string& path) { return splitPattern(path).found; }

// The width is a minimum: number 123 in "%02d" stays "123". A path without a number still has its
// "%%" reduced, so "50%%.png" becomes "50%.png".
std::string framePath(const std::string& path, int64_t number) {
  const PatternParts parts = splitPattern(path);
  if (!parts.found) return parts.before;
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < parts.width) {
    digits.insert(0, static_cast<std::size_t>(parts.width) - digits.size(), '0');
  }
  return parts.before + digits + parts.after;
}

// Only the last dot counts, and a name that is just ".png" has no extension. The unsigned char
// parameter keeps tolower defined for bytes above 127.
std::string extensionOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace phosmira::cli
