// The entry points of the picture reader library, which the renderer loads on first use. Each
// returns 0 on success; on failure 1, with the one-line reason (naming the file) in message,
// cut to messageSize bytes including the terminating zero.
#pragma once

#include <cstddef>

#include "cli/picture_file.h"

extern "C" {
__attribute__((visibility("default"))) int phosmira_probe_picture(const char* path, phosmira::cli::PictureInfo* info, char* message,
                           std::size_t messageSize);
__attribute__((visibility("default"))) int phosmira_read_picture(const char* path, phosmira::testhost::PixelBuffer* world, char* message,
                          std::size_t messageSize);
using PhosmiraProbePicture = decltype(&phosmira_probe_picture);
using PhosmiraReadPicture = decltype(&phosmira_read_picture);
}

// File name of the library, looked up in ../lib beside the program, then on the library path.
inline constexpr const char* kPictureReaderLibrary = "libphosmira_pictures.so";
