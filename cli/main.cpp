// The phosmira program: renders frames through the effect module with the reference host.
#include <malloc.h>

#include <iostream>

#include "cli/cli_main.h"

int main(int argc, char** argv) {
  // Every frame allocates and frees the same large buffers (light tiles, splat lists, worlds).
  // Left to its defaults the allocator maps and unmaps them frame after frame, and the kernel
  // clears every page again; kept in the heap they are reused as they are.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1024 << 20);
  return phosmira::cli::runCli(argc, argv, std::cout, std::cerr);
}
