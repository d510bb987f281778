// Sources as an artist brings them: placement in the composition, still pictures in any format,
// moving pictures (numbered sequences and videos) and sound through ffmpeg.
#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>

#include <cmath>

#include "cli/audio_file.h"
#include "cli/cli_error.h"
#include "cli/frame_options.h"
#include "cli/picture_footage.h"
#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// The share of a's lit pixels (green above 0.1) that have a lit pixel of b within radius pixels:
// 1 when b draws the same lines, allowing them to wander by the radius.
double litOverlap(const PixelBuffer& a, const PixelBuffer& b, A_long radius = 2) {
  // Coordinates outside the buffer count as unlit, so the search window may hang over an edge and
  // the two frames may differ in size.
  auto lit = [](const PixelBuffer& p, A_long x, A_long y) {
    return x >= 0 && y >= 0 && x < p.width() && y < p.height() && p.get(x, y).green > 0.1f;
  };
  int count = 0, matched = 0;
  for (A_long y = 0; y < a.height(); ++y) {
    for (A_long x = 0; x < a.width(); ++x) {
      // Only a's lit pixels enter the count, so extra lines in b do not lower the result. Callers
      // that need both frames to draw the same lines must call this twice, with the arguments
      // swapped.
      if (!lit(a, x, y)) continue;
      ++count;
      bool found = false;
      for (A_long dy = -radius; dy <= radius && !found; ++dy) {
        // Both loop conditions test found, so the first hit ends the search. At the default radius
        // a miss costs 25 lookups, a 5 x 5 window.
        for (A_long dx = -radius; dx <= radius && !found; ++dx) found = lit(b, x + dx, y + dy);
      }
      matched += found ? 1 : 0;
    }
  }
  // A frame with nothing lit scores 0 rather than 1, so a blank render cannot pass as a match.
  return count > 0 ? static_cast<double>(matched) / count : 0.0;
}

// Rewrites a picture in the format that the target's extension names, with type as the stored
// sample type. A failed ASSERT leaves only this helper; the calling test runs on.
void convertPicture(const std::string& from, const std::string& to, OIIO::TypeDesc type) {
  OIIO::ImageBuf in(from);
  // Quality 100 keeps the JPEG loss small, so the traced lines stay within the radius that
  // litOverlap allows.
  if (extensionOf(to) == ".jpg") in.specmod().attribute("Compression", "jpeg:100");
  ASSERT_TRUE(in.write(to, type)) << in.geterror();
}

// The shell parses the whole command, so callers pass each path through shellQuote. As in
// convertPicture, a failure is recorded but does not stop the calling test.
void runShell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// An empty first file never counts as equal, otherwise two renders that wrote nothing would pass
// as identical.
bool sameBytes(const std::string& a, const std::string& b) {
  const std::string x = readText(a);
  return !x.empty() && x == readText(b);
}

TEST(Placement, PicturesSitCentredAt100Percent) {
  // The picture is opaque everywhere, so alpha alone tells its pixels (1) from the empty
  // composition around it (0).
  PixelBuffer picture(4, 2, 8);
  picture.fill(PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
  auto shared = std::make_shared<const PixelBuffer>(picture);
  struct Case {
    A_long width, height;
    A_long left, top;  // where the picture's top-left pixel lands
  };
  // The offset is half the difference in size. At 7x5 three spare pixels remain each way, one
  // before the picture and two after it. At 2x2 the offset is (2 - 4) / 2 = -1, so the picture
  // overhangs both sides and every pixel of the composition must be covered.
  const Case cases[] = {{8, 6, 2, 2}, {7, 5, 1, 1}, {2, 2, -1, 0}, {3, 1, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto placed = placeCentred(shared, c.width, c.height);
    ASSERT_EQ(placed->width(), c.width);
    ASSERT_EQ(placed->height(), c.height);
    for (A_long y = 0; y < c.height; ++y) {
      for (A_long x = 0; x < c.width; ++x) {
        const bool inside = x >= c.left && x < c.left + 4 && y >= c.top && y < c.top + 2;
        EXPECT_EQ(placed->get(x, y).alpha, inside ? 1.0f : 0.0f) << x << "," << y;
      }
    }
  }
  // This compares pointers: when the sizes already agree, the same buffer comes back and no copy
  // is made.
  EXPECT_EQ(placeCentred(shared, 4, 2), shared);
}

TEST(Placement, TheCompositionTakesThePicturesSizeAndCentresItInALargerOne) {
  ScratchDir dir;
  writeDrawing(dir.file("drawing.png"), 160, 90);
  // With no --size, the composition has to take its 160x90 from the picture.
  ProgramRun r = runProgram(dir, {"render", "--picture", dir.file("drawing.png"), "-o", dir.file("own.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const PixelBuffer own = readPicture(dir.file("own.png"));
  EXPECT_EQ(own.width(), 160);
  EXPECT_EQ(own.height(), 90);

  r = runProgram(dir, {"render", "--picture", dir.file("drawing.png"), "--size", "400x300", "-o", dir.file("big.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const PixelBuffer big = readPicture(dir.file("big.png"));
  ASSERT_EQ(big.width(), 400);
  // The picture sits at (120, 105) to (280, 195): the trace stays there, but for the glow.
  double inside = 0.0, outside = 0.0;
  for (A_long y = 0; y < big.height(); ++y) {
    for (A_long x = 0; x < big.width(); ++x) {
      // The picture's rectangle grown by 8 pixels on each side to take in the glow: 120 - 8 = 112,
      // 280 + 8 = 288, 105 - 8 = 97 and 195 + 8 = 203. The upper bounds are exclusive.
      const bool near = x >= 112 && x < 288 && y >= 97 && y < 203;
      (near ? inside : outside) += big.get(x, y).green;
    }
  }
  // Half the own-size total is a floor that shows the drawing was really traced in the larger
  // frame. The next check then limits stray light to a hundredth of what lies inside.
  EXPECT_GT(inside, 0.5 * spreadOf(own).total);
  EXPECT_LT(outside, 0.01 * inside);
}

TEST(Pictures, OtherFormatsTraceLikeThePng) {
  ScratchDir dir;
  writeDrawing(dir.file("drawing.png"), 240, 160);
  convertPicture(dir.file("drawing.png"), dir.file("drawing.jpg"), OIIO::TypeDesc::UINT8);
  convertPicture(dir.file("drawing.png"), dir.file("drawing.tif"), OIIO::TypeDesc::UINT16);
  convertPicture(dir.file("drawing.png"), dir.file("drawing.exr"), OIIO::TypeDesc::FLOAT);
  // The depths are checked here because the frame comparison below cannot tell them apart: the
  // files hold the same values at any depth.
  EXPECT_EQ(readPicture(dir.file("drawing.tif")).depth(), 16);
  EXPECT_EQ(readPicture(dir.file("drawing.exr")).depth(), 32);

  ASSERT_EQ(runInProcess({"render", "--picture", dir.file("drawing.png"), "-o", dir.file("png.png")}).status, 0);
  const PixelBuffer pngFrame = readPicture(dir.file("png.png"));
  for (const char* format : {"tif", "exr", "jpg"}) {
    SCOPED_TRACE(format);
    const std::string out = dir.file(std::string(format) + ".png");
    const ProgramRun r = runInProcess({"render", "--picture", dir.file(std::string("drawing.") + format), "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    if (std::string(format) != "jpg") {
      // Lossless files hold the same values: the same frame, byte for byte.
      EXPECT_TRUE(sameBytes(out, dir.file("png.png")));
    } else {
      const PixelBuffer jpg = readPicture(out);
      // JPEG changes pixel values, so bytes cannot be compared. This direction catches lines that
      // only the JPEG frame has, the next one lines that it lost.
      EXPECT_GT(litOverlap(jpg, pngFrame), 0.9);
      EXPECT_GT(litOverlap(pngFrame, jpg), 0.9);
    }
  }
}

// Three different frames, as a numbered sequence from 1 and as a lossless video at 10 fps.
void writeMovingPicture(const ScratchDir& dir) {
  // The three pictures must differ, or showing the wrong source frame would go unnoticed. They go
  // under src/ and the video beside it, a layout that the directory listing in
  // WithoutATimeTheWholeSourceRendersAtItsOwnRate relies on.
  writePng(dir.file("src/f_0001.png"), testhost::lineDrawingPicture(96, 64, 8), 8);
  writePng(dir.file("src/f_0002.png"), testhost::photoLikePicture(96, 64, 8, 1), 8);
  writePng(dir.file("src/f_0003.png"), testhost::photoLikePicture(96, 64, 8, 7), 8);
  // The png codec loses nothing, which lets frames rendered from the video be compared byte for
  // byte with those from the stills. ffmpeg itself expands the %04d.
  runShell("ffmpeg -v error -y -framerate 10 -start_number 1 -i " + shellQuote(dir.file("src/f_%04d.png")) +
           " -c:v png " + shellQuote(dir.file("clip.mov")));
}

TEST(MovingPictures, FrameIShowsSourceFrameIAndHoldsTheLast) {
  ScratchDir dir;
  writeMovingPicture(dir);
  // Each source frame as a still, at the frame times the moving picture shows it (the beam's
  // flicker depends on the time).
  for (int f = 0; f < 5; ++f) {
    // Frames 0, 1 and 2 use files 1, 2 and 3; frames 3 and 4 stay on file 3, the expected hold of
    // the last frame.
    const std::string still = dir.file("src/f_000" + std::to_string(std::min(f, 2) + 1) + ".png");
    // A range such as 3-3 renders one frame at its proper time, 3 / 10 = 0.3 s, and the pattern
    // names it s_0003.png. The --fps 10 is needed for these times to match those of the video.
    const ProgramRun r = runInProcess({"render", "--picture", still, "--fps", "10", "--frames",
                                       std::to_string(f) + "-" + std::to_string(f), "-o", dir.file("still/s_%04d.png")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The sequence has no rate: it plays at the composition's. The video plays at its own 10 fps.
  ProgramRun r = runInProcess({"render", "--picture", dir.file("src/f_%04d.png"), "--fps", "10", "--frames", "0-4",
                               "--threads", "2", "-o", dir.file("seq/s_%04d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // No --fps here: the rate has to come from the clip. At another rate the frame times, and with
  // them the flicker, would differ from the stills.
  r = runInProcess({"render", "--picture", dir.file("clip.mov"), "--frames", "0-4", "--threads", "2", "-o",
                    dir.file("video/s_%04d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int f = 0; f < 5; ++f) {
    SCOPED_TRACE(f);
    const std::string name = framePath("s_%04d.png", f);
    EXPECT_TRUE(sameBytes(dir.file("seq/" + name), dir.file("still/" + name)));
    EXPECT_TRUE(sameBytes(dir.file("video/" + name), dir.file("still/" + name)));
  }
  // Far past the end, the video's last frame still holds.
  r = runInProcess({"render", "--picture", dir.file("clip.mov"), "--frames", "40-40", "-o", dir.file("video/s_%04d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The reference for frame 40 is the third still at 40 / 10 = 4 s, the same moment as in the
  // video run.
  r = runInProcess({"render", "--picture", dir.file("src/f_0003.png"), "--fps", "10", "--frames", "40-40", "-o",
                    dir.file("still/s_%04d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sameBytes(dir.file("video/s_0040.png"), dir.file("still/s_0040.png")));
  // Guards the comparisons above: if different source frames rendered alike, their equality would
  // prove nothing.
  EXPECT_FALSE(sameBytes(dir.file("still/s_0000.png"), dir.file("still/s_0001.png")));
}

TEST(MovingPictures, WithoutATimeTheWholeSourceRendersAtItsOwnRate) {
  ScratchDir dir;
  writeMovingPicture(dir);
  // Neither --frames nor --fps is given, so both the count of three frames and their rate come
  // from the clip.
  const ProgramRun r = runProgram(dir, {"render", "--picture", dir.file("clip.mov"), "-o", dir.file("out/f_%02d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The exact listing also shows that the run left no working files beside its output.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"clip.mov", "out", "src"}));
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) written.push_back(e.path().filename());
  // directory_iterator gives entries in no particular order, so they are sorted before the
  // comparison.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"f_00.png", "f_01.png", "f_02.png"}));
}

TEST(Audio, M4aDrawsTheFigureOfTheWavItCameFrom) {
  ScratchDir dir;
  writeWav(dir.file("tone.wav"), 1.5, 48000);
  runShell("ffmpeg -v error -y -i " + shellQuote(dir.file("tone.wav")) + " -c:a aac -b:a 256k " +
           shellQuote(dir.file("tone.m4a")));
  const testhost::AudioFootage m4a = readAudioFile(dir.file("tone.m4a"));
  EXPECT_EQ(m4a.sampleRate, 48000);
  // samples interleaves both channels, hence the division by 2 below. The expected 1.5 s is 72000
  // samples per channel, and the tolerance of 0.03 s is 1440, room for one padding block of 1024.
  EXPECT_EQ(m4a.channels, 2);
  // AAC pads the sound to whole blocks of 1024 samples.
  EXPECT_NEAR(static_cast<double>(m4a.samples.size()) / 2 / 48000, 1.5, 0.03);
  for (const char* name : {"tone.wav", "tone.m4a"}) {
    // Appending .png to the full name gives tone.wav.png and tone.m4a.png, so the second run does
    // not overwrite the first.
    const ProgramRun r = runInProcess({"render", "--audio", dir.file(name), "--size", "320x320", "--time", "0.5",
                                       "-o", dir.file(std::string(name) + ".png")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const PixelBuffer wav = readPicture(dir.file("tone.wav.png"));
  const PixelBuffer m4aFrame = readPicture(dir.file("tone.m4a.png"));
  // Makes sure the WAV draws a visible figure before the two frames are compared.
  EXPECT_GT(spreadOf(wav).total, 5.0);
  EXPECT_GT(litOverlap(m4aFrame, wav), 0.9);
  EXPECT_GT(litOverlap(wav, m4aFrame), 0.9);
}

TEST(Sources, BadMediaIsOneLineWithStatusTwo) {
  ScratchDir dir;
  const std::string out = dir.file("out.png");
  // A marker in the output file: each refused run must leave it as it was, which the loop checks
  // by reading it back.
  writeText(out, "previous frame");
  writeText(dir.file("notes.jpg"), "not a picture at all");
  writeText(dir.file("film.mp4"), "not a film either");
  writeText(dir.file("song.m4a"), "nor a song");
  // File 2 is left out between 1 and 3, and in mixed/ the second file is one pixel wider than the
  // first. Both faults show only when the sequence is looked at as a whole.
  writeDrawing(dir.file("gap/f_0001.png"), 16, 16);
  writeDrawing(dir.file("gap/f_0003.png"), 16, 16);
  writeDrawing(dir.file("mixed/f_0001.png"), 16, 16);
  writeDrawing(dir.file("mixed/f_0002.png"), 17, 16);
  struct Case {
    std::vector<std::string> args;
    const char* cause;
  };
  const Case cases[] = {
      {{"render", "--picture", dir.file("notes.jpg"), "-o", out}, "notes.jpg"},
      {{"render", "--picture", dir.file("film.mp4"), "-o", out}, "film.mp4"},
      {{"render", "--audio", dir.file("song.m4a"), "-o", out}, "song.m4a"},
      {{"render", "--picture", dir.file("gap/f_%04d.png"), "-o", out}, "f_0002.png is missing"},
      {{"render", "--picture", dir.file("none/f_%04d.png"), "-o", out}, "no file matches"},
      {{"render", "--picture", dir.file("mixed/f_%04d.png"), "-o", out}, "17x16"},
      {{"render", "--test-signal", "--codec", "prores", "-o", dir.file("clip.mp4")}, ".mov"},
      {{"render", "--test-signal", "--codec", "vp9", "-o", dir.file("clip.mp4")}, "unknown codec"},
      {{"render", "--test-signal", "--crf", "60", "-o", dir.file("clip.mp4")}, "bad crf"},
      {{"render", "--test-signal", "--codec", "prores", "--crf", "20", "-o", dir.file("clip.mov")}, "prores"},
      {{"render", "--test-signal", "--codec", "h264", "-o", out}, "video output"},
  };
  for (const Case& c : cases) {
    // args[2] is the media path in the picture and audio cases, and the option after --test-signal
    // in the others.
    SCOPED_TRACE(c.args[2]);
    const ProgramRun r = runInProcess(c.args);
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(readText(out), "previous frame");
  }
  // The program itself: the decoder's own messages stay out of the one line.
  const ProgramRun r = runProgram(dir, {"render", "--picture", dir.file("film.mp4"), "-o", out});
  EXPECT_EQ(r.status, kExitBadInput);
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  // The codec and crf cases name these clips as output instead of out, so the marker says nothing
  // about them. Their absence shows the options were refused without leaving a file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("clip.mp4")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("clip.mov")));
}

// A sequence file whose header reads but whose pixels do not (cut short after the header) fails
// only when its frame is decoded: trace reports it in one line, as render does, instead of
// tracing an empty frame.
TEST(Sources, ADamagedSequenceFrameIsReportedByTraceAndRender) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("seq"));
  writeDrawing(dir.file("seq/f_0000.png"), 64, 48);
  writeDrawing(dir.file("seq/f_0001.png"), 64, 48);
  const std::string whole = readText(dir.file("seq/f_0001.png"));
  // A PNG signature takes 8 bytes and its IHDR chunk 25, so 60 bytes keep the picture's size but
  // not its pixels.
  writeText(dir.file("seq/f_0001.png"), whole.substr(0, 60));
  const std::string pattern = dir.file("seq/f_%04d.png");
  // At 25 fps, 0.04 s is frame 1. The sequence starts at f_0000, so that is the damaged file,
  // while frame 0 is whole.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"trace", "--picture", pattern, "--fps", "25", "--time", "0.04", "-o", dir.file("t.json")},
        std::vector<std::string>{"render", "--picture", pattern, "--fps", "25", "--time", "0.04", "-o", dir.file("f.png")}}) {
    SCOPED_TRACE(args[0]);
    const ProgramRun r = runInProcess(args);
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("f_0001.png"), std::string::npos) << r.err;
    // The last argument is the output path: a failed run must not leave a file there.
    EXPECT_FALSE(std::filesystem::exists(args[args.size() - 1]));
  }
}

TEST(Sources, FfmpegMissingWhenItIsNeededIsOneLine) {
  ScratchDir dir;
  // The clip is made while ffmpeg can still be found; the empty PATH applies only to the commands
  // run in the loop.
  writeMovingPicture(dir);
  // The content is never decoded: the run has to stop at the missing program, so any text will do.
  writeText(dir.file("song.m4a"), "needs a decoder");
  const std::string out = dir.file("out.png");
  const char* const cases[][2] = {{"--picture", "clip.mov"}, {"--audio", "song.m4a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[1]);
    // An empty search path: no helper programs at all.
    const std::string command = "env PATH= " + shellQuote(PHOSMIRA_CLI_PATH) + " render " + c[0] + " " +
                                shellQuote(dir.file(c[1])) + " -o " + shellQuote(out) + " 2>" +
                                shellQuote(dir.file("err.txt"));
    // std::system returns a wait status, not the exit code, so WEXITSTATUS extracts it. The
    // program's stderr goes to err.txt and is read back from there.
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), kExitBadInput);
    const std::string err = readText(dir.file("err.txt"));
    EXPECT_EQ(lineCount(err), 1) << err;
    EXPECT_NE(err.find("not installed"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace phosmira::cli
