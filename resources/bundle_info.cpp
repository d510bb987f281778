/*
 * Builds two texts for a macOS bundle: the XML property list and the package type joined to the
 * signature. Both draw on the same identity constants, so type and signature agree between them.
 * The functions only return strings; storing them is left to the caller.
 */
#include "resources/bundle_info.h"

#include "host/effect_identity.h"
#include "host/release_identity.h"

namespace phosmira {

std::string bundleInfoPlist() {
  // The value goes in as finished XML, so plain strings pass through text first; neither helper
  // escapes, so no string may contain an ampersand or a less-than sign.
  const auto key = [](const std::string& name, const std::string& value) {
    return "\t<key>" + name + "</key>\n\t" + value + "\n";
  };
  const auto text = [](const std::string& s) { return "<string>" + s + "</string>"; };
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  plist += key("CFBundleDevelopmentRegion", text("en"));
  plist += key("CFBundleExecutable", text(kEffectName));
  plist += key("CFBundleIdentifier", text(kBundleIdentifier));
  plist += key("CFBundleInfoDictionaryVersion", text("6.0"));
  plist += key("CFBundleName", text(kEffectName));
  plist += key("CFBundlePackageType", text(kBundlePackageType));
  plist += key("CFBundleShortVersionString", text(versionText()));
  plist += key("CFBundleSignature", text(kBundleSignature));
  plist += key("CFBundleSupportedPlatforms", "<array>\n\t\t" + text("MacOSX") + "\n\t</array>");
  // The build number of the packed version, which grows with every build.
  plist += key("CFBundleVersion", text(std::to_string(kVersionBuild)));
  plist += key("LSMinimumSystemVersion", text(kMacMinimumX86_64));
  // Repeats the x86_64 minimum given above and adds a separate one for arm64.
  plist += key("LSMinimumSystemVersionByArchitecture",
               "<dict>\n\t\t<key>arm64</key>\n\t\t" + text(kMacMinimumArm64) +
                   "\n\t\t<key>x86_64</key>\n\t\t" + text(kMacMinimumX86_64) + "\n\t</dict>");
  plist += key("LSRequiresCarbon", "<true/>");
  plist += key("NSAppleScriptEnabled", text("No"));
  plist += "</dict>\n</plist>\n";
  return plist;
}

// Joined without separator or line end.
std::string bundlePkgInfo() { return std::string(kBundlePackageType) + kBundleSignature; }

}  // namespace phosmira
