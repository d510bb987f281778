// phosmira_pipl OUTDIR: writes the module's property list in both platform forms. For the Windows
// build: the raw bytes (Phosmira.pipl) and a resource script that embeds them (Phosmira.rc). For
// the macOS bundle: the resource file holding the big-endian list (Phosmira.rsrc, with its raw
// bytes beside it as Phosmira.mac.pipl), Info.plist and PkgInfo. The release's version besides:
// the Windows version resource (PhosmiraVersion.rc), the installer's definitions (version.nsh)
// and a line of text (version.txt).
#include <cstdio>
#include <fstream>
#include <string>

#include "resources/bundle_info.h"
#include "resources/pipl.h"
#include "resources/resource_file.h"
#include "resources/version_files.h"

namespace {

bool writeFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFile(path, bytes.data(), bytes.size());
}
bool writeFile(const std::string& path, const std::string& text) {
  return writeFile(path, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace phosmira;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<uint8_t> windows = buildPiplBytes(PiplForm::Windows);
  const std::vector<uint8_t> mac = buildPiplBytes(PiplForm::MacOS);
  const bool ok =
      writeFile(dir + "/Phosmira.pipl", windows) && writeFile(dir + "/Phosmira.rc", piplResourceScript(windows)) &&
      writeFile(dir + "/Phosmira.mac.pipl", mac) &&
      writeFile(dir + "/Phosmira.rsrc", resourceFile(kPiplResourceType, kPiplResourceId, mac)) &&
      writeFile(dir + "/Info.plist", bundleInfoPlist()) && writeFile(dir + "/PkgInfo", bundlePkgInfo()) &&
      writeFile(dir + "/PhosmiraVersion.rc", versionResourceScript()) &&
      writeFile(dir + "/version.nsh", installerVersionDefinitions()) &&
      writeFile(dir + "/version.txt", versionLine());
  if (!ok) {
    std::fprintf(stderr, "phosmira_pipl: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
