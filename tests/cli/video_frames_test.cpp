// Frames as the video encoder reads them: the typed row loops against the literal per-pixel
// conversion, the BT.601 formula's worked values, and the queue that hands frames to the encoder
// in order.
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "cli/frame_queue.h"
#include "cli/video_frames.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// Mostly black (with any alpha) as rendered lines are, so that runs of black and runs with colour
// meet at every offset; the coloured values include what needs care in each depth: 16-bit codes
// above white, and NaN, infinities and out-of-range floats.
PixelBuffer sparseWorld(int depth, A_long width, A_long height, A_long rowPadding, unsigned seed) {
  PixelBuffer world(width, height, depth, rowPadding);
  std::mt19937 rng(seed);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.25f, 1.5f, 0.5f / 255.0f,
                            1.5f / 255.0f, 0.999999f, -0.0f};
  for (A_long y = 0; y < height; ++y) {
    uint8_t* row = world.row(y);
    for (A_long x = 0; x < width; ++x) {
      const bool coloured = rng() % 6 == 0;
      for (int c = 0; c < 4; ++c) {
        const bool value = c == 0 || coloured;
        if (depth == 8) {
          row[4 * x + c] = value ? static_cast<uint8_t>(rng() & 0xFF) : 0;
        } else if (depth == 16) {
          const auto v = value ? static_cast<uint16_t>(rng() % 65536) : uint16_t{0};
          std::memcpy(row + 8 * x + 2 * c, &v, 2);
        } else {
          float v = 0.0f;
          if (value) {
            v = rng() % 3 == 0 ? specials[rng() % std::size(specials)]
                               : static_cast<float>(rng()) / static_cast<float>(rng.max());
          }
          std::memcpy(row + 16 * x + 4 * c, &v, 4);
        }
      }
    }
  }
  return world;
}

TEST(VideoFrames, RowLoopsGiveTheLiteralBytes) {
  struct Size {
    A_long width, height, rowPadding;
  };
  // Odd sides (YUV frames padded to even ones), a padded row, sizes around the runs of 8 pixels
  // that are tested for black, a single pixel.
  for (const Size s : {Size{37, 11, 3}, Size{64, 6, 0}, Size{17, 4, 8}, Size{1, 1, 0}, Size{9, 3, 5}}) {
    for (const int depth : {8, 16, 32}) {
      for (const EncoderPixels pixels : {EncoderPixels::Argb, EncoderPixels::Yuv420}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " + " << s.rowPadding << ", " << depth
                                        << "-bit, " << encoderPixelFormat(pixels));
        const PixelBuffer world =
            sparseWorld(depth, s.width, s.height, depth == 8 ? s.rowPadding : 4 * s.rowPadding,
                        static_cast<unsigned>(depth + s.width));
        const bool yuv = pixels == EncoderPixels::Yuv420;
        const int width = yuv ? s.width + (s.width & 1) : s.width;
        const int height = yuv ? s.height + (s.height & 1) : s.height;
        std::vector<uint8_t> fast(encodedFrameBytes(pixels, width, height), 0xA5);
        packFrame(world, pixels, width, height, fast.data());
        EXPECT_EQ(fast, packFrameReference(world, pixels, width, height));
      }
    }
  }
  // A YUV frame may be stored larger than the frame; an ARGB frame is sent at its own size.
  const PixelBuffer world = sparseWorld(8, 6, 4, 0, 1);
  std::vector<uint8_t> bytes(encodedFrameBytes(EncoderPixels::Yuv420, 10, 8));
  packFrame(world, EncoderPixels::Yuv420, 10, 8, bytes.data());
  EXPECT_EQ(bytes, packFrameReference(world, EncoderPixels::Yuv420, 10, 8));
  EXPECT_THROW(packFrame(world, EncoderPixels::Yuv420, 4, 4, bytes.data()), std::invalid_argument);
  EXPECT_THROW(packFrame(world, EncoderPixels::Yuv420, 7, 4, bytes.data()), std::invalid_argument);
  EXPECT_THROW(packFrame(world, EncoderPixels::Argb, 8, 4, bytes.data()), std::invalid_argument);
}

TEST(VideoFrames, Bt601VideoRangeValues) {
  struct Case {
    uint8_t r, g, b;
    uint8_t y, u, v;
  };
  // The primaries and greys of BT.601 in video range, a block of one colour each.
  for (const Case c : {Case{0, 0, 0, 16, 128, 128}, Case{255, 255, 255, 235, 128, 128}, Case{128, 128, 128, 126, 128, 128},
                       Case{255, 0, 0, 81, 90, 240}, Case{0, 255, 0, 145, 54, 34}, Case{0, 0, 255, 41, 240, 110}}) {
    SCOPED_TRACE(testing::Message() << int{c.r} << " " << int{c.g} << " " << int{c.b});
    const uint8_t rgb[4][3] = {{c.r, c.g, c.b}, {c.r, c.g, c.b}, {c.r, c.g, c.b}, {c.r, c.g, c.b}};
    const YuvBlock b = yuvOfBlock(rgb);
    for (const uint8_t y : b.y) EXPECT_EQ(y, c.y);
    EXPECT_EQ(b.u, c.u);
    EXPECT_EQ(b.v, c.v);
  }
  // Chroma is the block's mean: one white pixel among black ones is a quarter-strength grey.
  const uint8_t dot[4][3] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const YuvBlock b = yuvOfBlock(dot);
  EXPECT_EQ((std::vector<int>{b.y[0], b.y[1], b.y[2], b.y[3], b.u, b.v}), (std::vector<int>{235, 16, 16, 16, 128, 128}));
}

TEST(FrameQueue, HandsFramesOnInOrderAndBoundsTheFramesAhead) {
  FrameQueue queue(2);
  const auto never = [] { return false; };
  const auto always = [] { return true; };
  EXPECT_TRUE(queue.waitForRoom(0, never));
  EXPECT_TRUE(queue.waitForRoom(1, never));
  // Frame 2 would wait for the encoder to take frame 0; a cancelled wait gives up.
  EXPECT_FALSE(queue.waitForRoom(2, always));
  queue.put(1, PixelBuffer(1, 1, 8, 0, 1));
  EXPECT_FALSE(queue.take(always).has_value());  // frame 0 is not there yet
  queue.put(0, PixelBuffer(1, 1, 8, 0, 0));
  for (const uint8_t expected : {0, 1}) {
    const std::optional<PixelBuffer> frame = queue.take(never);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->row(0)[0], expected);
  }
  EXPECT_TRUE(queue.waitForRoom(3, never));
  // Stopped: nobody waits any more, and nothing more is handed on.
  queue.put(2, PixelBuffer(1, 1, 8));
  queue.stop();
  EXPECT_FALSE(queue.take(never).has_value());
  EXPECT_FALSE(queue.waitForRoom(9, never));
}

}  // namespace
}  // namespace phosmira::cli
