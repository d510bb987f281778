// Float EXR frames and video through an encoder process: round trips, the program writing them,
// the encoder's argument vector, and the refusals when the encoder is missing or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "cli/cli_error.h"
#include "cli/exr_io.h"
#include "cli/render_command.h"
#include "cli/video_output.h"
#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

void writeScript(const std::string& path, const std::string& body) {
  writeText(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A stand-in encoder: stores its standard input in the file its last argument names, as the
// real one stores the encoded video there.
void writeCopyingEncoder(const std::string& path) {
  writeScript(path, "for last; do :; done\ncat > \"${last#file:}\"\n");
}

RenderOptions smallRender(const std::string& output) {
  RenderOptions o;
  o.session.sources.testSignal = true;
  o.session.size = FrameSize{96, 54};
  o.frames.time = 1.0;
  o.output = output;
  o.showProgress = false;
  return o;
}

// PATH set for the calls in this scope (the program is started through /bin/sh by full path).
class SearchPath {
 public:
  explicit SearchPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~SearchPath() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(ExrFiles, FloatValuesAndAlphaRoundTripExactly) {
  ScratchDir dir;
  // Colour is stored premultiplied by alpha, as EXR readers expect; over-white and negative values
  // are kept.
  PixelBuffer world(5, 3, 32);
  for (A_long y = 0; y < 3; ++y) {
    for (A_long x = 0; x < 5; ++x) {
      const float v = static_cast<float>(x + 5 * y);
      world.set(x, y, PF_PixelFloat{x == 0 ? 0.0f : v / 14.0f, v * 0.37f, -v / 100.0f, 1.0f / (v + 3.0f)});
    }
  }
  const std::string path = dir.file("f.exr");
  writeExr(path, world);
  const PixelBuffer back = readPicture(path);
  ASSERT_EQ(back.width(), 5);
  ASSERT_EQ(back.height(), 3);
  for (A_long y = 0; y < 3; ++y) {
    for (A_long x = 0; x < 5; ++x) {
      const PF_PixelFloat a = world.get(x, y), b = back.get(x, y);
      EXPECT_EQ(a.alpha, b.alpha);
      EXPECT_EQ(a.red * a.alpha, b.red);
      EXPECT_EQ(a.green * a.alpha, b.green);
      EXPECT_EQ(a.blue * a.alpha, b.blue);
    }
  }
  // A 16-bit world is written on the float scale: the host's white 32768 becomes 1.
  PixelBuffer deep(2, 1, 16);
  deep.set(0, 0, PF_PixelFloat{1.0f, 1.0f, 0.5f, 0.0f});
  writeExr(path, deep);
  const PF_PixelFloat p = readPicture(path).get(0, 0);
  EXPECT_FLOAT_EQ(p.red, 1.0f);
  EXPECT_FLOAT_EQ(p.green, 0.5f);
  EXPECT_FLOAT_EQ(p.alpha, 1.0f);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"f.exr"});
}

TEST(ExrFiles, DamagedFilesAndFoldersInTheWayAreRefused) {
  ScratchDir dir;
  writeText(dir.file("text.exr"), "not a picture");
  EXPECT_THROW(readPicture(dir.file("text.exr")), CliError);
  EXPECT_THROW(readPicture(dir.file("missing.exr")), CliError);
  std::filesystem::create_directories(dir.file("taken.exr"));
  EXPECT_THROW(writeExr(dir.file("taken.exr"), PixelBuffer(2, 2, 32)), CliError);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"taken.exr", "text.exr"}));
}

TEST(Program, WritesExrFramesInFloatOrAtTheRequestedDepth) {
  ScratchDir dir;
  const std::vector<std::string> common{"render", "--size", "160x90", "--test-signal", "--time", "1"};
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = common;
    a.insert(a.end(), extra.begin(), extra.end());
    const ProgramRun r = runInProcess(a);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run({"-o", dir.file("float.exr")});
  run({"--depth", "8", "-o", dir.file("eight.exr")});
  run({"--depth", "8", "-o", dir.file("eight.png")});
  const PixelBuffer full = readPicture(dir.file("float.exr"));
  const PixelBuffer eight = readPicture(dir.file("eight.exr"));
  const PixelBuffer png = readPicture(dir.file("eight.png"));
  ASSERT_EQ(full.width(), 160);
  ASSERT_EQ(eight.width(), 160);
  // Rendered at 32 bits by default: values between the 8-bit steps appear, and the float frame
  // is close to the 8-bit one; at --depth 8 the file holds exactly the 8-bit frame's values.
  int offGrid = 0;
  double greenSum = 0.0;
  for (A_long y = 0; y < full.height(); ++y) {
    for (A_long x = 0; x < full.width(); ++x) {
      const PF_PixelFloat f = full.get(x, y), e = eight.get(x, y), p = png.get(x, y);
      greenSum += f.green;
      if (std::abs(f.green * 255.0f - std::round(f.green * 255.0f)) > 1e-3f) ++offGrid;
      EXPECT_NEAR(f.green, e.green, 2.0f / 255.0f);
      EXPECT_EQ(e.green, p.green);
      EXPECT_EQ(e.alpha, p.alpha);
    }
  }
  EXPECT_GT(greenSum, 5.0);
  EXPECT_GT(offGrid, 0);

  // A sequence through the program itself, one file per frame.
  const ProgramRun r = runProgram(dir, {"render", "--size", "64x36", "--test-signal", "--frames", "3-4", "-o",
                                        dir.file("seq/f_%04d.exr")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"f_0003.exr", "f_0004.exr"}) {
    EXPECT_EQ(readPicture(dir.file(std::string("seq/") + name)).width(), 64) << name;
  }
}

TEST(VideoOutput, EncoderArgumentsKeepTheOutputOneArgument) {
  const std::vector<std::string> a = encoderArguments("ffmpeg", 320, 180, 29.97, "-i x; rm *.mp4");
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(a.front(), "ffmpeg");
  EXPECT_EQ(a.back(), "file:-i x; rm *.mp4");
  auto after = [&](const std::string& flag) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
      if (a[i] == flag) return a[i + 1];
    }
    return std::string();
  };
  EXPECT_EQ(after("-f"), "rawvideo");
  EXPECT_EQ(after("-s"), "320x180");
  EXPECT_EQ(after("-r"), "29.97");
  EXPECT_EQ(after("-i"), "pipe:0");
  EXPECT_EQ(after("-vf"), "");

  // Odd sides are padded to what the codec stores, never refused: 4:2:0 frames are sent as YUV at
  // the stored size, others as ARGB that the encoder pads.
  struct Case {
    VideoCodec codec;
    bool alpha;
    int width, height;
    const char* pixels;
    const char* sent;
    const char* pad;
  };
  for (const Case& c : {Case{VideoCodec::H264, false, 321, 241, "yuv420p", "322x242", ""},
                        Case{VideoCodec::H265, false, 320, 241, "yuv420p", "320x242", ""},
                        Case{VideoCodec::ProRes, false, 321, 241, "argb", "321x241", "pad=322:241:0:0:color=black"},
                        Case{VideoCodec::ProRes, true, 321, 241, "argb", "321x241", ""},
                        Case{VideoCodec::H264, false, 320, 180, "yuv420p", "320x180", ""}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    VideoEncoding encoding;
    encoding.codec = c.codec;
    encoding.alpha = c.alpha;
    const std::vector<std::string> b = encoderArguments("ffmpeg", c.width, c.height, 30, "o.mov", encoding);
    auto value = [&](const std::string& flag) {
      const auto at = std::find(b.begin(), b.end(), flag);
      return at == b.end() ? std::string() : *(at + 1);
    };
    EXPECT_EQ(value("-pix_fmt"), c.pixels);
    EXPECT_EQ(value("-s"), c.sent);
    EXPECT_EQ(value("-vf"), c.pad);
  }
}

TEST(VideoOutput, FindsProgramsOnlyWhereTheyAreExecutable) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("bin"));
  std::filesystem::create_directories(dir.file("plain"));
  writeScript(dir.file("bin/enc"), "exit 0\n");
  writeText(dir.file("plain/enc"), "not executable");
  const std::string bin = dir.file("bin"), plain = dir.file("plain");
  EXPECT_EQ(findProgram("enc", plain + ":" + bin), bin + "/enc");
  EXPECT_EQ(findProgram("enc", plain), "");
  EXPECT_EQ(findProgram("enc", ""), "");
  EXPECT_EQ(findProgram(dir.file("bin/enc"), ""), dir.file("bin/enc"));
  EXPECT_EQ(findProgram(dir.file("plain/enc"), bin), "");
}

TEST(VideoOutput, FramesGoToTheEncoderInOrder) {
  ScratchDir dir;
  writeCopyingEncoder(dir.file("encoder"));
  RenderOptions o = smallRender(dir.file("out/film.mp4"));
  o.encoder = dir.file("encoder");
  o.frames.time.reset();
  o.frames.frames = "0-5";
  o.threads = 2;
  std::ostringstream err;
  runRender(o, err);
  // The same frames as pictures, to compare with what the encoder received.
  o.output = dir.file("png/f_%04d.png");
  runRender(o, err);
  const std::string bytes = readText(dir.file("out/film.mp4"));
  const std::size_t frameBytes = encodedFrameBytes(EncoderPixels::Yuv420, 96, 54);
  ASSERT_EQ(bytes.size(), 6 * frameBytes);
  for (int f = 0; f < 6; ++f) {
    const std::vector<uint8_t> expected =
        packFrameReference(readPicture(framePath(dir.file("png/f_%04d.png"), f)), EncoderPixels::Yuv420, 96, 54);
    EXPECT_EQ(bytes.compare(f * frameBytes, frameBytes, reinterpret_cast<const char*>(expected.data()), frameBytes), 0)
        << "frame " << f;
  }
  EXPECT_EQ(std::filesystem::directory_iterator(dir.file("out"))->path().filename(), "film.mp4");
}

TEST(VideoOutput, AMissingOrFailingEncoderIsOneLineAndDamagesNothing) {
  ScratchDir dir;
  const std::string film = dir.file("film.mov");
  writeText(film, "previous film");
  // The failing encoder names the file it writes, which is a temporary one.
  writeScript(dir.file("failing"),
              "for last; do :; done\ncat > /dev/null\necho \"[mux @ 0x5e] cannot write $last: disk full\" >&2\nexit 3\n");
  writeScript(dir.file("quitting"), "exit 0\n");

  // Missing: refused before anything is rendered, whether named or looked up on PATH.
  RenderOptions o = smallRender(film);
  o.encoder = "phosmira-no-such-encoder";
  o.session.modulePath = dir.file("no-module.so");  // rendering would fail on this instead
  std::ostringstream err;
  try {
    runRender(o, err);
    ADD_FAILURE() << "no error";
  } catch (const CliError& e) {
    EXPECT_EQ(e.exitStatus(), kExitBadInput);
    EXPECT_NE(std::string(e.what()).find("phosmira-no-such-encoder, which is not installed"), std::string::npos)
        << e.what();
  }
  {
    SearchPath empty(dir.file("nothing-here"));
    const ProgramRun r = runProgram(dir, {"render", "--size", "64x36", "--test-signal", "-o", film});
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("ffmpeg, which is not installed"), std::string::npos) << r.err;
  }

  // Failing, or quitting before reading every frame: one line of ours, naming the target.
  for (const auto& [encoder, message] :
       {std::pair{"failing", "cannot write " + film + ": the video encoder failed (mux: cannot write " + film + ": disk full)"},
        std::pair{"quitting", "cannot write " + film + ": the video encoder failed (it stopped reading the frames)"}}) {
    SCOPED_TRACE(encoder);
    o = smallRender(film);
    o.encoder = dir.file(encoder);
    o.frames.time.reset();
    o.frames.frames = "0-9";
    o.session.size = FrameSize{320, 180};
    try {
      runRender(o, err);
      ADD_FAILURE() << "no error";
    } catch (const CliError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_EQ(readText(film), "previous film");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"failing", "film.mov", "quitting"}));
}

}  // namespace
}  // namespace phosmira::cli
