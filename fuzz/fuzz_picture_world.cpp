// Pixel worlds as a host hands them to the effect: 8-, 16- or 32-bit, any size, rows padded,
// shorter than the width claims or running upwards, float pixels NaN or infinite, traced into a
// frame of another size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/picture_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  phosmira::fuzz::InputReader in(data, size);
  int32_t width = static_cast<int32_t>(in.range(-2, 300));
  int32_t height = static_cast<int32_t>(in.range(-2, 300));
  const uint8_t kind = in.byte();
  // Now and then a picture of extreme proportions: a row or a column up to 100,000 pixels.
  if (kind & 64) {
    const int32_t extreme = static_cast<int32_t>(in.range(1, 100000));
    if (kind & 128) {
      width = extreme;
      height = std::min(height, 2);
    } else {
      height = extreme;
      width = std::min(width, 2);
    }
  }
  const int bytesPerPixel = kind % 3 == 0 ? 4 : kind % 3 == 1 ? 8 : 16;
  const bool deep = kind & 4;
  // Row length: the natural one plus padding, or an arbitrary (odd, short, negative) one.
  const int32_t natural = std::max(1, width) * bytesPerPixel;
  int32_t rowbytes = natural + static_cast<int32_t>(in.range(0, 64));
  if (kind & 8) rowbytes = static_cast<int32_t>(in.range(-natural - 64, natural + 64));
  if (kind & 16) rowbytes = -rowbytes;
  const int32_t frameWidth = static_cast<int32_t>(in.range(1, 400));
  const int32_t frameHeight = static_cast<int32_t>(in.range(1, 400));

  const size_t rows = static_cast<size_t>(std::max(1, height));
  const size_t stride = static_cast<size_t>(std::abs(static_cast<int64_t>(rowbytes)));
  std::vector<uint8_t> pixels(std::max<size_t>(1, stride * rows));
  // The rest of the input fills the pixels, repeated; float worlds get NaN and infinities from it.
  if (in.restSize() > 0) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = in.rest()[i % in.restSize()];
  }

  PF_EffectWorld world{};
  world.width = width;
  world.height = height;
  world.rowbytes = rowbytes;
  world.world_flags = deep ? PF_WorldFlag_DEEP : 0;
  // Rows running upwards start at the last row.
  world.data = rowbytes < 0 ? pixels.data() + stride * (rows - 1) : pixels.data();
  if (kind & 32) world.data = nullptr;
  phosmira::fuzz::tracePicture(&world, frameWidth, frameHeight);
  return 0;
}
