// Material as other people make it: an SVG logo with a viewBox, transforms, an arc, an ellipse and
// <use>; phone photos turned by their orientation tag; an odd-sized video; files cut short; and
// the notes a run gives about what it chose.
#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cmath>
#include <cstdlib>

#include "cli/audio_file.h"
#include "cli/child_process.h"
#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// A logo as drawing programs write it: 960 x 540 user units shown at 240 x 135, a ring, an
// ellipse, an arc, petals placed by <use> inside a rotated group, a symbol used twice, and text.
constexpr const char* kLogo = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="240" height="135" viewBox="0 0 960 540">
  <defs>
    <path id="petal" d="M0 0 C 40 -60, 120 -60, 160 0 C 120 60, 40 60, 0 0 Z"/>
    <symbol id="star"><polygon points="0,-40 10,-12 40,-12 16,6 25,36 0,18 -25,36 -16,6 -40,-12 -10,-12"/></symbol>
  </defs>
  <circle cx="480" cy="270" r="220"/>
  <ellipse cx="480" cy="270" rx="150" ry="60"/>
  <path d="M 300 430 A 200 120 0 0 0 660 430"/>
  <g transform="translate(480 270) rotate(30)">
    <use xlink:href="#petal"/><use href="#petal" transform="rotate(120)"/><use href="#petal" transform="rotate(240)"/>
  </g>
  <use href="#star" x="200" y="120"/><use href="#star" x="760" y="120"/>
  <text x="480" y="520">LOGO</text>
</svg>)svg";

bool litNear(const PixelBuffer& b, double cx, double cy, A_long radius = 2) {
  for (A_long dy = -radius; dy <= radius; ++dy) {
    for (A_long dx = -radius; dx <= radius; ++dx) {
      const A_long x = static_cast<A_long>(std::lround(cx)) + dx;
      const A_long y = static_cast<A_long>(std::lround(cy)) + dy;
      if (x >= 0 && y >= 0 && x < b.width() && y < b.height() && b.get(x, y).green > 0.1f) return true;
    }
  }
  return false;
}

TEST(RealFiles, AnSvgLogoAloneIsCentredAtItsOwnSizeAndDrawnAsCurves) {
  ScratchDir dir;
  writeText(dir.file("logo.svg"), kLogo);
  ProgramRun r = runProgram(dir, {"render", "--paths", dir.file("logo.svg"), "-o", dir.file("own.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "phosmira: note: " + dir.file("logo.svg") +
                       ": 1 <text> element is not drawn (convert text to paths)\n");
  const PixelBuffer own = readPicture(dir.file("own.png"));
  ASSERT_EQ(own.width(), 240);
  ASSERT_EQ(own.height(), 135);
  // The ring (radius 55 px about the centre) is round: lit half-way between its four Bezier
  // anchors too, where a figure through the anchors alone cuts the corner by 16 px.
  for (int k = 0; k < 8; ++k) {
    const double a = M_PI / 4 * k;
    EXPECT_TRUE(litNear(own, 120 + 55 * std::cos(a), 67.5 + 55 * std::sin(a))) << k * 45 << " degrees";
  }
  const GreenSpread centred = spreadOf(own);

  // In a larger composition the logo keeps its size and sits in the middle.
  r = runProgram(dir, {"render", "--paths", dir.file("logo.svg"), "--size", "480x270", "-o", dir.file("big.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const GreenSpread big = spreadOf(readPicture(dir.file("big.png")));
  EXPECT_NEAR(big.x, centred.x + 120, 2.0);
  EXPECT_NEAR(big.y, centred.y + 67.5, 2.0);
  EXPECT_NEAR(big.total, centred.total, 0.05 * centred.total);
}

TEST(RealFiles, APictureInALargerCompositionIsTracedAsAtItsOwnSize) {
  // Dark strokes on white paper, as scanned drawings and clip art come.
  ScratchDir dir;
  OIIO::ImageBuf paper(OIIO::ImageSpec(128, 128, 3, OIIO::TypeDesc::UINT8));
  const float white[3] = {1.0f, 1.0f, 1.0f}, ink[3] = {0.05f, 0.05f, 0.05f};
  OIIO::ImageBufAlgo::fill(paper, white);
  OIIO::ImageBufAlgo::fill(paper, ink, OIIO::ROI(30, 98, 40, 46));
  OIIO::ImageBufAlgo::fill(paper, ink, OIIO::ROI(60, 66, 46, 100));
  ASSERT_TRUE(paper.write(dir.file("drawing.png")));
  ProgramRun r = runProgram(dir, {"render", "--picture", dir.file("drawing.png"), "-o", dir.file("own.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = runProgram(dir, {"render", "--picture", dir.file("drawing.png"), "--size", "512x384", "-o", dir.file("big.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const PixelBuffer own = readPicture(dir.file("own.png"));
  const PixelBuffer big = readPicture(dir.file("big.png"));
  // Every line of the larger frame is a line of the drawing's own (the picture sits at 192, 128):
  // the tracer draws the strokes, not the paper's edge against the empty composition.
  int lit = 0, matched = 0;
  for (A_long y = 0; y < big.height(); ++y) {
    for (A_long x = 0; x < big.width(); ++x) {
      if (big.get(x, y).green <= 0.1f) continue;
      ++lit;
      matched += litNear(own, x - 192, y - 128, 3) ? 1 : 0;
    }
  }
  ASSERT_GT(lit, 100);
  EXPECT_GT(matched, 0.95 * lit) << matched << " of " << lit;
}

// Stored pixels of an upright T (bar across the top) for a file whose orientation tag says how
// to turn them to show it: what a phone held sideways writes.
OIIO::ImageBuf storedForOrientation(int orientation) {
  OIIO::ImageBuf upright(OIIO::ImageSpec(60, 100, 3, OIIO::TypeDesc::UINT8));
  const float white[3] = {1.0f, 1.0f, 1.0f};
  OIIO::ImageBufAlgo::fill(upright, white, OIIO::ROI(5, 55, 10, 20));   // the bar
  OIIO::ImageBufAlgo::fill(upright, white, OIIO::ROI(25, 35, 20, 90));  // the stem
  OIIO::ImageBuf stored;
  switch (orientation) {
    case 3: stored = OIIO::ImageBufAlgo::rotate180(upright); break;
    case 6: stored = OIIO::ImageBufAlgo::rotate270(upright); break;  // shown turned 90° clockwise
    case 8: stored = OIIO::ImageBufAlgo::rotate90(upright); break;
    default: stored = upright; break;
  }
  stored.specmod().attribute("Orientation", orientation);
  stored.specmod().attribute("Compression", "jpeg:100");
  return stored;
}

TEST(RealFiles, PhotosAreReadAsTheirOrientationTagShowsThem) {
  ScratchDir dir;
  for (const int orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE(orientation);
    const std::string path = dir.file("photo" + std::to_string(orientation) + ".jpg");
    ASSERT_TRUE(storedForOrientation(orientation).write(path)) << OIIO::geterror();
    const PictureInfo info = probePicture(path);
    EXPECT_EQ(info.width, 60);
    EXPECT_EQ(info.height, 100);
    const PixelBuffer shown = readPicture(path);
    ASSERT_EQ(shown.width(), 60);
    ASSERT_EQ(shown.height(), 100);
    EXPECT_GT(shown.get(10, 15).green, 0.8f);  // the bar, at the top on the left
    EXPECT_LT(shown.get(10, 85).green, 0.2f);  // nothing below it on the left
    EXPECT_GT(shown.get(30, 85).green, 0.8f);  // the stem's foot
  }
  // The renderer's frame is the photo as shown.
  const ProgramRun r = runProgram(dir, {"render", "--picture", dir.file("photo6.jpg"), "-o", dir.file("f.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readPicture(dir.file("f.png")).width(), 60);
}

TEST(RealFiles, AnOddSizedPhotoBecomesAVideoPaddedToEvenSides) {
  const char* path = std::getenv("PATH");
  if (findProgram("ffprobe", path ? path : "").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  ScratchDir dir;
  writeDrawing(dir.file("photo.png"), 161, 91);
  const ProgramRun r = runProgram(dir, {"render", "--picture", dir.file("photo.png"), "--frames", "0-2", "-o",
                                        dir.file("clip.mp4")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "phosmira: note: " + dir.file("clip.mp4") +
                       ": the 161x91 frames are padded with black to 162x92, the even size the video codec needs\n");
  const std::string size = dir.file("size.txt");
  ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + shellQuote(dir.file("clip.mp4")) +
                         " > " + shellQuote(size))
                            .c_str()),
            0);
  EXPECT_EQ(readText(size), "162,92\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"clip.mp4", "photo.png", "size.txt"}));
}

TEST(RealFiles, FilesCutShortAreRefusedInOneLine) {
  ScratchDir dir;
  OIIO::ImageBuf photo(OIIO::ImageSpec(300, 200, 3, OIIO::TypeDesc::UINT8));
  const float sky[3] = {0.2f, 0.3f, 0.7f};
  OIIO::ImageBufAlgo::fill(photo, sky, OIIO::ROI(0, 300, 0, 120));
  ASSERT_TRUE(photo.write(dir.file("photo.jpg")));
  writeDrawing(dir.file("drawing.png"), 300, 200);
  writeWav(dir.file("song.wav"), 1.0);
  for (const char* name : {"photo.jpg", "drawing.png", "song.wav"}) {
    const std::string whole = readText(dir.file(name));
    writeText(dir.file(std::string("cut_") + name), whole.substr(0, whole.size() / 2));
  }
  const std::string out = dir.file("out.png");
  writeText(out, "previous frame");
  for (const auto& [option, name] : {std::pair{"--picture", "cut_photo.jpg"}, std::pair{"--picture", "cut_drawing.png"},
                                     std::pair{"--input", "cut_photo.jpg"}, std::pair{"--audio", "cut_song.wav"}}) {
    SCOPED_TRACE(name);
    const ProgramRun r = runInProcess({"render", option, dir.file(name), "-o", out});
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(dir.file(name) + ": damaged file"), std::string::npos) << r.err;
    EXPECT_EQ(readText(out), "previous frame");
  }
  // The whole files are fine.
  EXPECT_EQ(readAudioFile(dir.file("song.wav")).frames(), 44100);
  EXPECT_EQ(readPicture(dir.file("photo.jpg")).width(), 300);
}

TEST(RealFiles, RunsSayWhatTheyChose) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string note;  // the whole of stderr
  };
  const std::string out = dir.file("out.png");
  const Case cases[] = {
      {{"render", "--size", "64x36", "-o", out},
       "no source given: the effect has nothing to draw unless a --set turns a source on (choose one with "
       "--test-signal, --picture, --audio, --audio-test-signal, --paths or --input)"},
      {{"render", "--test-signal", "--size", "64x36", "-o", dir.file("f_%04d.png")},
       dir.file("f_%04d.png") + " gets one frame, at 1 s: no source moves (choose the frames with --frames or "
                                "--duration)"},
      {{"render", "--test-signal", "--size", "64x36", "--time", "0.51", "-o", out},
       "--time 0.51 is between frames at 30 fps: rendering frame 15, at 0.5 s"},
      {{"render", "--test-signal", "--size", "64x36", "--fps", "29.97", "--time", "1.001", "-o", out}, ""},
      {{"trace", "--test-signal", "--size", "64x36", "--time", "0.99", "-o", dir.file("t.json")},
       "--time 0.99 is between frames at 30 fps: rendering frame 30, at 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramRun r = runInProcess(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.note.empty() ? "" : "phosmira: note: " + c.note + "\n");
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("f_0030.png")));
}

}  // namespace
}  // namespace phosmira::cli
