// The typed PNG row encoder against the literal one: same bytes for every depth and sample size,
// including the values that need care (NaN, infinities, out-of-range floats, 16-bit codes above
// white, partly transparent pixels).
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "cli/png_io.h"
#include "cli/cli_error.h"
#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// Fills a small picture with random samples from a fixed seed, so a failure can be repeated. The
// odd width of 37 and the row padding expose an encoder that takes rows to be packed end to end.
PixelBuffer randomWorld(int depth, bool transparent, unsigned seed) {
  PixelBuffer world(37, 11, depth, /*rowPadding=*/depth == 8 ? 3 : 8);
  std::mt19937 rng(seed);
  // The values 0.5/255 and 1.5/255 lie halfway between 8-bit steps, where rounding and truncation
  // part ways. The others are not finite, lie outside 0 to 1, or sit at or just below its ends.
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.25f, 1.5f, 0.5f / 255.0f,
                            1.5f / 255.0f, 0.999999f, 1.0f, 0.0f};
  for (A_long y = 0; y < world.height(); ++y) {
    uint8_t* row = world.row(y);
    for (A_long x = 0; x < world.width(); ++x) {
      for (int c = 0; c < 4; ++c) {
        // Samples are stored alpha first, so channel 0 decides whether the picture counts as
        // opaque.
        const bool alpha = c == 0;
        if (depth == 8) {
          row[4 * x + c] = alpha && !transparent ? 255 : static_cast<uint8_t>(rng() & 0xFF);
        } else if (depth == 16) {
          // Opaque is 32768 in this depth, not 65535, and the random values run up to 65535 so
          // that codes above white occur too.
          const uint16_t v = alpha && !transparent ? 32768 : static_cast<uint16_t>(rng() % 65536);
          // Copying bytes avoids reading or writing a wider type through a byte pointer.
          std::memcpy(row + 8 * x + 2 * c, &v, 2);
        } else {
          float v = (rng() % 4 == 0) ? specials[rng() % std::size(specials)]
                                     : static_cast<float>(rng()) / static_cast<float>(rng.max());
          // An alpha of 2.0 is mixed in on purpose: anything at or above 1 must count as opaque,
          // or the encoder would keep a fourth channel.
          if (alpha && !transparent) v = (rng() % 2) ? 1.0f : 2.0f;
          std::memcpy(row + 16 * x + 4 * c, &v, 4);
        }
      }
    }
  }
  return world;
}

TEST(PngRows, TypedEncoderGivesTheLiteralBytes) {
  for (int depth : {8, 16, 32}) {
    for (int bits : {8, 16}) {
      for (bool transparent : {false, true}) {
        SCOPED_TRACE(testing::Message() << depth << "-bit world, " << bits << "-bit PNG, "
                                        << (transparent ? "transparent" : "opaque"));
        // The seed differs for each pair of depths, for example 8 * 100 + 16 = 816, and both
        // encoders are given this same picture.
        const PixelBuffer world = randomWorld(depth, transparent, static_cast<unsigned>(depth * 100 + bits));
        int fastChannels = 0;
        int literalChannels = 0;
        const std::vector<uint8_t> fast = encodePngRows(world, bits, &fastChannels);
        const std::vector<uint8_t> literal = encodePngRowsReference(world, bits, &literalChannels);
        // When every alpha is opaque the channel is dropped and three remain. Comparing the two
        // counts as well makes a mismatch easier to understand than differing bytes alone.
        EXPECT_EQ(fastChannels, transparent ? 4 : 3);
        EXPECT_EQ(fastChannels, literalChannels);
        EXPECT_EQ(fast, literal);
      }
    }
  }
}

// The zlib level changes the file's size, never its pixels.
TEST(PngRows, EveryCompressionLevelStoresTheSamePixels) {
  ScratchDir dir;
  const PixelBuffer world = randomWorld(32, true, 7);
  std::vector<uint8_t> first;
  for (int level : {0, kPngDefaultCompression, 9}) {
    SCOPED_TRACE(level);
    const std::string path = dir.file("level" + std::to_string(level) + ".png");
    writePng(path, world, 16, level);
    const PixelBuffer back = readPicture(path);
    std::vector<uint8_t> pixels(back.bytes().begin(), back.bytes().end());
    // The first level, 0, supplies the reference that the later levels are compared with. The
    // pixels are copied because the picture read back ends with each pass.
    if (first.empty()) first = pixels;
    EXPECT_EQ(pixels, first);
  }
  // Level 9 is the highest zlib offers, so 10 must be refused.
  EXPECT_THROW(writePng(dir.file("bad.png"), world, 8, 10), CliError);
}

}  // namespace
}  // namespace phosmira::cli
