// Reading sizes, rates, frame choices and output names from the command line.
#include "cli/frame_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "cli/cli_error.h"
#include "cli/render_command.h"

namespace phosmira::cli {
namespace {

// Each row pairs a text with the size it must give. Three separators are accepted (x, X and *),
// and a side may run from 1 to 30000; the rows 30000x2 and 30001x10 hold that limit from both
// sides.
TEST(FrameOptions, SizesAreWholePositiveAndBounded) {
  struct Case {
    const char* text;
    A_long width, height;  // 0: refused
  };
  // The two oversized rows guard against overflow: 100000x100000 has 10,000,000,000 pixels, more
  // than 32 bits hold, and the twenty-digit width exceeds even 64 bits. Both must be refused, not
  // wrapped to a small size that passes.
  for (const Case& c : {Case{"1920x1080", 1920, 1080}, Case{"64X48", 64, 48}, Case{"1*1", 1, 1},
                        Case{"30000x2", 30000, 2}, Case{"0x100", 0, 0}, Case{"100x0", 0, 0},
                        Case{"30001x10", 0, 0}, Case{"100000x100000", 0, 0}, Case{"-5x10", 0, 0},
                        Case{"1920", 0, 0}, Case{"axb", 0, 0}, Case{"19.5x10", 0, 0},
                        Case{"99999999999999999999x1", 0, 0}, Case{"", 0, 0}}) {
    SCOPED_TRACE(c.text);
    // Zero width marks a refusal, so a row such as 100x0, whose width is fine, must still be
    // entered as 0, 0.
    if (c.width == 0) {
      EXPECT_THROW(parseSize(c.text), CliError);
    } else {
      const FrameSize s = parseSize(c.text);
      EXPECT_EQ(s.width, c.width);
      EXPECT_EQ(s.height, c.height);
    }
  }
}

TEST(FrameOptions, RatesBecomeExactTimeScales) {
  struct Case {
    const char* text;
    A_u_long scale;
    A_long step;
  };
  // The video rates written short are the N·1000/1001 they stand for; others are as given.
  for (const Case& c : {Case{"30", 30000, 1000}, Case{"29.97", 30000, 1001}, Case{"23.976", 24000, 1001},
                        Case{"23.98", 24000, 1001}, Case{"59.94", 60000, 1001}, Case{"30000/1001", 30000, 1001},
                        Case{"25", 25000, 1000}, Case{"12.5", 12500, 1000}, Case{"29.9", 29900, 1000}}) {
    SCOPED_TRACE(c.text);
    // Parsing and conversion are tested as a chain: 23.976 and 23.98 must both end at 24000/1001,
    // yet 29.9 must stay 29900/1000 and not be drawn to the nearby 29.97.
    const Timing t = timingForRate(parseFrameRate(c.text));
    EXPECT_EQ(t.timeScale, c.scale);
    EXPECT_EQ(t.timeStep, c.step);
  }
  // NaN needs its own row because comparisons with it are false: a check written as "rate <= 0"
  // would let it through.
  for (double bad : {0.0, -24.0, 1e9, std::nan("")}) EXPECT_THROW(timingForRate(bad), CliError) << bad;
  // The whole text has to be a finite number, so a unit after it or a space before it is refused,
  // as are 1/0 and inf.
  for (const char* bad : {"abc", "", "30fps", "1/0", " 30", "inf"}) {
    // A try block replaces EXPECT_THROW here because the full message is compared, including the
    // rejected text in quotes. The ADD_FAILURE line is reached when nothing was thrown.
    try {
      parseFrameRate(bad);
      ADD_FAILURE() << bad;
    } catch (const CliError& e) {
      EXPECT_EQ(std::string(e.what()), "bad frame rate \"" + std::string(bad) +
                                           "\" (use frames per second, e.g. 30, 29.97 or 30000/1001)");
    }
  }
}

TEST(FrameOptions, FrameChoices) {
  // At 30 fps the scale is 30000 and the step 1000, so frame n starts at n * 1000. The expected
  // times below rest on this.
  const Timing t = timingForRate(30);
  // The default is one frame at 1 s.
  std::vector<FrameTime> f = chooseFrames({}, t);
  // ASSERT stops the test here, since reading f[0] of an empty vector would be undefined.
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].time, 30000);
  EXPECT_EQ(f[0].number, 30);

  // Both ends of a range are included: 3-5 gives frames 3, 4 and 5, and the last starts at 5 *
  // 1000.
  f = chooseFrames({.frames = "3-5"}, t);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].number, 3);
  EXPECT_EQ(f[2].time, 5000);

  // A time between frames renders the nearest frame, and says so.
  for (const auto& [time, number, note] :
       {std::tuple{1.01, 30, "--time 1.01 is between frames at 30 fps: rendering frame 30, at 1 s"},
        std::tuple{0.02, 1, "--time 0.02 is between frames at 30 fps: rendering frame 1, at 0.0333333 s"},
        std::tuple{0.5, 15, ""}}) {
    SCOPED_TRACE(time);
    // The time is multiplied by the rate and rounded: 1.01 * 30 = 30.3 gives frame 30, 0.02 * 30 =
    // 0.6 goes up to frame 1, and 0.5 * 30 is exactly 15, which needs no note.
    f = chooseFrames({.time = time}, t);
    EXPECT_EQ(f[0].number, number);
    EXPECT_EQ(f[0].time, number * 1000);
    EXPECT_EQ(timeRoundingNote({.time = time}, t), note);
  }
  const Timing ntsc = timingForRate(29.97);
  // Frame 30 at 30000/1001 starts at 30 * 1001 / 30000 = 1.001 s, so this time lies on a frame and
  // the note must stay empty despite the fractional rate.
  EXPECT_EQ(chooseFrames({.time = 1.001}, ntsc)[0].time, 30 * 1001);
  EXPECT_EQ(timeRoundingNote({.time = 1.001}, ntsc), "");

  // 0.1 s at 30 fps holds frames 0, 1 and 2; a duration on a frame boundary adds no frame.
  EXPECT_EQ(chooseFrames({.duration = 0.1}, t).size(), 3u);
  EXPECT_EQ(chooseFrames({.duration = 2.0}, t).size(), 60u);

  // Refused are a time combined with a range, a reversed, non-numeric or negative range, a range
  // of 100 million frames, a zero duration and a negative time.
  for (const FrameChoice& bad : {FrameChoice{.time = 1.0, .frames = "0-1"}, FrameChoice{.frames = "5-3"},
                                 FrameChoice{.frames = "a-b"}, FrameChoice{.frames = "-1-3"},
                                 FrameChoice{.frames = "0-99999999"}, FrameChoice{.duration = 0.0},
                                 FrameChoice{.time = -1.0}}) {
    EXPECT_THROW(chooseFrames(bad, t), CliError);
  }
}

TEST(FrameOptions, OutputNamesAndPatterns) {
  struct Case {
    const char* pattern;
    const char* expanded;  // frame 7; null: refused
  };
  // A pattern holds at most one frame number, with an optional zero-padded width, and %% stands
  // for a plain percent sign. A name without a number comes back unchanged; a width of zero,
  // another conversion letter or a lone % is refused.
  for (const Case& c : {Case{"out/frame_%04d.png", "out/frame_0007.png"}, Case{"f%d.png", "f7.png"},
                        Case{"still.png", "still.png"}, Case{"100%%_%02d.png", "100%_07.png"},
                        Case{"a%5.png", nullptr}, Case{"a%d_%d.png", nullptr}, Case{"a%00d.png", nullptr},
                        Case{"a%s.png", nullptr}, Case{"end%", nullptr}}) {
    SCOPED_TRACE(c.pattern);
    if (c.expanded) {
      EXPECT_EQ(framePath(c.pattern, 7), c.expanded);
    } else {
      EXPECT_THROW(framePath(c.pattern, 7), CliError);
    }
  }
  // The extension picks the format whatever its case. The second argument is the number of frames,
  // which decides whether a plain name is enough.
  EXPECT_EQ(checkOutputName("a.png", 1), OutputFormat::Png);
  EXPECT_EQ(checkOutputName("a_%03d.PNG", 60), OutputFormat::Png);
  EXPECT_EQ(checkOutputName("a_%03d.exr", 60), OutputFormat::Exr);
  EXPECT_EQ(checkOutputName("a.mp4", 60), OutputFormat::Video);
  EXPECT_EQ(checkOutputName("a.MOV", 1), OutputFormat::Video);
  // Two frames under one still name would overwrite each other, so PNG and EXR need a number
  // pattern from two frames on. A video holds all its frames in one file and needs none, as a.mp4
  // with 60 shows.
  EXPECT_THROW(checkOutputName("a.png", 2), CliError);
  EXPECT_THROW(checkOutputName("a.exr", 2), CliError);
  EXPECT_THROW(checkOutputName("a.jpg", 1), CliError);
  EXPECT_THROW(checkOutputName("", 1), CliError);
}

}  // namespace
}  // namespace phosmira::cli
