#include "resources/version_files.h"

#include "host/effect_identity.h"
#include "host/release_identity.h"

namespace phosmira {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string versionResourceScript() {
  const std::string numbers = std::to_string(kVersionMajor) + "," + std::to_string(kVersionMinor) + "," +
                              std::to_string(kVersionBugFix) + "," + std::to_string(kVersionBuild);
  const auto value = [](const char* name, const std::string& text) {
    return "      VALUE " + quoted(name) + ", " + quoted(text) + "\n";
  };
  std::string rc =
      "// Version resource of the Phosmira module. Generated from the module's identity constants\n"
      "// by phosmira_pipl; do not edit.\n"
      "LANGUAGE 9, 1\n"
      "1 VERSIONINFO\n";
  rc += "FILEVERSION " + numbers + "\n";
  rc += "PRODUCTVERSION " + numbers + "\n";
  // A dynamic-link library (VFT_DLL 2) for 32- and 64-bit Windows NT (VOS_NT_WINDOWS32), no flags.
  rc +=
      "FILEFLAGSMASK 0x3F\n"
      "FILEFLAGS 0x0\n"
      "FILEOS 0x40004\n"
      "FILETYPE 0x2\n"
      "FILESUBTYPE 0x0\n"
      "BEGIN\n"
      "  BLOCK \"StringFileInfo\"\n"
      "  BEGIN\n"
      // US English (0409) in UTF-16 (04B0, code page 1200).
      "    BLOCK \"040904B0\"\n"
      "    BEGIN\n";
  rc += value("CompanyName", kPublisher);
  rc += value("FileDescription", kModuleFileDescription);
  rc += value("FileVersion", versionTextWithBuild());
  rc += value("InternalName", kEffectName);
  rc += value("OriginalFilename", std::string(kEffectName) + ".aex");
  rc += value("ProductName", kEffectName);
  rc += value("ProductVersion", versionText());
  rc +=
      "    END\n"
      "  END\n"
      "  BLOCK \"VarFileInfo\"\n"
      "  BEGIN\n"
      "    VALUE \"Translation\", 0x409, 1200\n"
      "  END\n"
      "END\n";
  return rc;
}

std::string installerVersionDefinitions() {
  const auto define = [](const char* name, const std::string& text) {
    return "!define " + std::string(name) + " " + quoted(text) + "\n";
  };
  return "; The release's version and publisher. Generated from the module's identity constants by\n"
         "; phosmira_pipl; do not edit.\n" +
         define("PHOSMIRA_VERSION", versionText()) + define("PHOSMIRA_VERSION_WITH_BUILD", versionTextWithBuild()) +
         define("PHOSMIRA_PUBLISHER", kPublisher) + define("PHOSMIRA_DESCRIPTION", kModuleFileDescription);
}

std::string versionLine() { return versionText() + "\n"; }

}  // namespace phosmira
