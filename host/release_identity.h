// What a release says about itself beyond what the host reads: its publisher and its version as
// text, both derived from host/effect_identity.h so that file names, the Windows version resource,
// the macOS bundle, the installers and `phosmira --version` show the version the property list
// packs.
#pragma once

#include <string>

#include "host/effect_identity.h"

namespace phosmira {

inline constexpr const char* kPublisher = "Morvane";
// What the module file is, as Windows shows it in the file's properties.
inline constexpr const char* kModuleFileDescription = "Phosmira effect plug-in for After Effects and Premiere Pro";

// "MAJOR.MINOR.BUGFIX" ("1.0.0"): the version in file and package names. The build number stands
// beside it where a form has a place for it (Windows' four-part versions, CFBundleVersion).
inline std::string versionText() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
         std::to_string(kVersionBugFix);
}

// "MAJOR.MINOR.BUGFIX.BUILD" ("1.0.0.80"): Windows' four-part file and product version.
inline std::string versionTextWithBuild() { return versionText() + "." + std::to_string(kVersionBuild); }

}  // namespace phosmira
