// Picture files as the renderer reads them (OpenImageIO, which tells the format by the content),
// then traced as the effect traces a picture layer. The first byte is not part of the file: it
// stays free for choices a later harness may want.
#include <cstdint>

#include "cli/cli_error.h"
#include "cli/picture_file.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/picture_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string file = phosmira::fuzz::asFile(data + 1, size - 1);
  phosmira::testhost::PixelBuffer picture;
  try {
    picture = phosmira::cli::readPicture(file);
  } catch (const phosmira::cli::CliError&) {
    return 0;  // refused with a message: what a damaged file should get
  }
  // Tracing a huge picture says nothing more than a small one and only slows the search.
  if (static_cast<int64_t>(picture.width()) * picture.height() > 512 * 512) return 0;
  phosmira::fuzz::tracePicture(picture.world(), picture.width(), picture.height());
  return 0;
}
