// phosmira_pipl OUTDIR: writes the module's property list as raw bytes (Phosmira.pipl) and as a
// resource script that embeds it (Phosmira.rc), for the Windows build to compile in.
#include <cstdio>
#include <fstream>
#include <string>

#include "resources/pipl.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<uint8_t> bytes = phosmira::buildPiplBytes();
  std::ofstream bin(dir + "/Phosmira.pipl", std::ios::binary);
  bin.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream rc(dir + "/Phosmira.rc");
  rc << phosmira::piplResourceScript(bytes);
  if (!bin || !rc) {
    std::fprintf(stderr, "phosmira_pipl: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
