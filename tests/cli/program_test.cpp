// The phosmira program end to end: frames rendered through EffectMain and written, the trace
// document, the listings, and the one-line errors with exit status 2.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli_fixtures.h"
#include "tests/common/host_setup.h"

namespace phosmira::cli {
namespace {

// A small frame keeps the renders quick; args() adds it to a command unless told not to.
const std::vector<std::string> kSmall{"--size", "320x180"};

std::vector<std::string> args(std::initializer_list<std::string> list, bool small = true) {
  std::vector<std::string> a(list);
  // The size goes in right after the sub-command, which has to stay first: {"render", "-o", "x"}
  // becomes render --size 320x180 -o x. The list must therefore hold at least one item.
  if (small) a.insert(a.begin() + 1, kSmall.begin(), kSmall.end());
  return a;
}

using testhost::sumOfGreen;

TEST(Program, RendersAStillAndASequence) {
  ScratchDir dir;
  ProgramRun r = runProgram(dir, args({"render", "--test-signal", "--time", "1", "-o", dir.file("still.png")}));
  ASSERT_EQ(r.status, 0) << r.err;
  // A successful render is silent on the error stream, so no rounding note may appear for a time
  // of 1 s.
  EXPECT_EQ(r.err, "");
  const testhost::PixelBuffer still = readPicture(dir.file("still.png"));
  EXPECT_EQ(still.width(), 320);
  EXPECT_EQ(still.height(), 180);
  // A black frame would have the right size too; the sum of green shows that something was drawn.
  EXPECT_GT(sumOfGreen(still), 50.0);

  // The test never creates the seq folder, so the program has to make it. The range 0-2 includes
  // both ends, and the check for frame 3 below shows that it goes no further.
  r = runProgram(dir, args({"render", "--test-signal", "--frames", "0-2", "--fps", "30", "--threads", "2",
                            "-o", dir.file("seq/frame_%04d.png")}));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"frame_0000.png", "frame_0001.png", "frame_0002.png"}) {
    EXPECT_EQ(readPicture(dir.file(std::string("seq/") + name)).width(), 320) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("seq/frame_0003.png")));
}

TEST(Program, ErrorsAreOneLineWithStatusTwoAndDamageNothing) {
  ScratchDir dir;
  const std::string out = dir.file("out.png");
  // An earlier result is put where most of the failing commands would write, so that damage to it
  // can be noticed after each run.
  writeText(out, "previous frame");
  // The PNG signature is genuine and what follows is not, so the file passes a look at its first
  // bytes and fails later, in decoding.
  writeText(dir.file("broken.png"), "\x89PNG\r\n\x1a\n but then nothing useful");
  writeText(dir.file("broken.wav"), "RIFF....WAVEfmt garbage");
  struct Case {
    std::vector<std::string> args;
    const char* cause;
  };
  // Each cause is a fragment that must occur in the error, usually the offending file or value.
  // The cases cover missing and damaged sources, bad settings, options that do not fit together
  // and unsupported output names.
  const Case cases[] = {
      {{"render", "--picture", dir.file("missing.png"), "-o", out}, "missing.png"},
      {{"render", "--picture", dir.file("broken.png"), "-o", out}, "broken.png"},
      {{"render", "--input", dir.file("broken.png"), "-o", out}, "broken.png"},
      {{"render", "--audio", dir.file("missing.wav"), "-o", out}, "missing.wav"},
      {{"render", "--audio", dir.file("broken.wav"), "-o", out}, "broken.wav"},
      {{"render", "--set", "Gain=2", "-o", out}, "indices 3, 6 and 8"},
      {{"render", "--set", "Glowiness=2", "-o", out}, "unknown parameter"},
      {{"render", "--set", "Brightness=bright", "-o", out}, "bad value"},
      {{"render", "--size", "0x0", "-o", out}, "bad size"},
      {{"render", "--size", "99999x99999", "-o", out}, "bad size"},
      {{"render", "--depth", "24", "-o", out}, "bad depth"},
      {{"render", "--frames", "0-3", "-o", out}, "pattern"},
      {{"render", "--module", dir.file("none.so"), "-o", out}, "none.so"},
      {{"render", "-o", dir.file("film.avi")}, "unknown output format"},
      {{"render", "--fps", "fast", "-o", out}, "bad frame rate \"fast\""},
      {{"render", "--time", "noon", "-o", out}, "bad value \"noon\" for --time"},
      {{"render", "--paths", dir.file("missing.svg"), "-o", out}, "missing.svg"},
      {{"render", "--png-compression", "10", "-o", out}, "PNG compression"},
      {{"render", "--png-compression", "3", "-o", dir.file("still.exr")}, "--png-compression"},
  };
  for (const Case& c : cases) {
    // Item 2 is the value of the first option, which names the case in a failure message; every
    // row needs at least three items.
    SCOPED_TRACE(c.args[2]);
    const ProgramRun r = runInProcess(c.args);
    // Besides the status, each refusal must give a single line starting with the program's name,
    // and the earlier output must still hold its text.
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("phosmira: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(readText(out), "previous frame");
  }
  // The program itself, exit status included.
  const ProgramRun r = runProgram(dir, {"render", "--picture", dir.file("broken.png"), "-o", out});
  EXPECT_EQ(r.status, kExitBadInput);
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  EXPECT_EQ(readText(out), "previous frame");
  // The exact listing shows that nothing was added by the failed runs: no temporary file, no
  // film.avi and no still.exr.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"broken.png", "broken.wav", "out.png"}));
}

TEST(Program, PictureAudioAndInputSourcesInEveryDepth) {
  ScratchDir dir;
  writeDrawing(dir.file("drawing.png"), 320, 180, 16);
  // The input is half the composition's width and height, so it has to be placed within the larger
  // frame, which still comes out 320 wide.
  writeDrawing(dir.file("input.png"), 160, 90);
  writeWav(dir.file("tone.wav"), 2.0);
  writeText(dir.file("ring.svg"),
            "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='180'>"
            "<circle cx='160' cy='90' r='60'/></svg>");
  struct Case {
    std::vector<std::string> args;
    A_long width;
    int bits;
  };
  // The expected bits are those of the file, not of the render: a 32-bit float render is stored as
  // 16-bit PNG, which has no float samples. Downsampling by 2 turns the 320 pixels of width into
  // 160.
  const Case cases[] = {
      {args({"render", "--picture", dir.file("drawing.png"), "--depth", "16", "-o", dir.file("a.png")}), 320, 16},
      {args({"render", "--audio", dir.file("tone.wav"), "--depth", "32", "-o", dir.file("b.png")}), 320, 16},
      {args({"render", "--audio-test-signal", "--downsample", "2", "-o", dir.file("c.png")}), 160, 8},
      {args({"render", "--paths", dir.file("ring.svg"), "--set", "Picture signal=none", "-o", dir.file("e.png")}),
       320, 8},
      // The effect's own layer sits centred in the composition.
      {args({"render", "--input", dir.file("input.png"), "--set", "Picture signal=input", "-o", dir.file("d.png")}),
       320, 8},
  };
  for (const Case& c : cases) {
    // The output path is taken from the end of the arguments here and when the frame is read back,
    // so a new row must end with its -o file.
    SCOPED_TRACE(c.args.back());
    const ProgramRun r = runInProcess(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const testhost::PixelBuffer frame = readPicture(c.args.back());
    EXPECT_EQ(frame.width(), c.width);
    EXPECT_EQ(frame.depth(), c.bits);
    EXPECT_GT(sumOfGreen(frame), 5.0);
  }
}

TEST(Program, TraceWritesTheAssembledSignalAndTheAnalysis) {
  ScratchDir dir;
  writeDrawing(dir.file("drawing.png"), 320, 180);
  const ProgramRun r = runProgram(dir, args({"trace", "--picture", dir.file("drawing.png"), "--analysis", dir.file("analysis"),
                                      "-o", dir.file("trace.json")}));
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(readText(dir.file("trace.json")));
  EXPECT_EQ(doc["width"], 320);
  EXPECT_EQ(doc["height"], 180);
  EXPECT_TRUE(doc["pictureOnly"].get<bool>());
  // ASSERT guards the indexing below, as element 0 of an empty constant JSON array is undefined.
  ASSERT_FALSE(doc["segments"].empty());
  EXPECT_EQ(doc["segments"][0].size(), 7u);
  EXPECT_FALSE(doc["sourcePaths"].empty());
  EXPECT_FALSE(doc["tracePaths"][0].empty());
  // A path is a list of points and each point a pair of coordinates, so the first point must have
  // two items.
  EXPECT_EQ(doc["tracePaths"][0][0].size(), 2u);
  const int w = doc["analysisWidth"];
  const int h = doc["analysisHeight"];
  // With a zero-sized analysis the checks on the files below would pass without showing any pixel
  // data.
  ASSERT_GT(w * h, 0);
  // Searching backwards from position 0 tests whether the text starts with the given header: Pf,
  // for a single float channel, then width and height, which must agree with the JSON.
  EXPECT_EQ(readText(dir.file("analysis/luminance.pfm")).rfind("Pf\n" + std::to_string(w) + " " + std::to_string(h), 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("analysis/edge_strength.pfm")));
  // A P5 file is its header followed by one byte per pixel. An analysis of 320 by 180 would give
  // 15 header bytes and 57600 pixels, 57615 in all; a short or padded file misses the sum.
  EXPECT_EQ(readText(dir.file("analysis/edge_mask.pgm")).size(),
            std::string("P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n").size() + w * h);

  // The test figure traces no picture: the JSON is written, the analysis is not.
  const ProgramRun t = runInProcess(args({"trace", "--test-signal", "--analysis", dir.file("none"), "-o", dir.file("t.json")}));
  // Having no picture to analyse is not an error: the run must still end with status 0 even though
  // --analysis was given.
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_FALSE(nlohmann::json::parse(readText(dir.file("t.json")))["segments"].empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("none/luminance.pfm")));
}

TEST(Program, ParamsInfoAndVersionListWhatTheModuleDeclares) {
  ScratchDir dir;
  const ProgramRun params = runProgram(dir, {"params"});
  ASSERT_EQ(params.status, 0) << params.err;
  // Adding or removing a module parameter changes this count, and with it the index limits used in
  // the parameter setting tests.
  EXPECT_EQ(lineCount(params.out), 42);  // heading and 41 parameters
  EXPECT_NE(params.out.find("Audio Test Signal"), std::string::npos);
  const ProgramRun info = runInProcess({"info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("version:  1.0.0"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("threaded rendering"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("about:    Phosmira, v1.0\n"), std::string::npos) << info.out;
  // The version needs no sub-command and no module.
  const ProgramRun version = runInProcess({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  // The whole line is compared, so a new version or build number must be entered here as well as
  // in the property list test, which expects the same 1.0.0 and build 80.
  EXPECT_EQ(version.out, "phosmira 1.0.0 (build 80)\n");
}

}  // namespace
}  // namespace phosmira::cli
