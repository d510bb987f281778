// What a macOS effect bundle says about itself: Contents/Info.plist and Contents/PkgInfo. The
// versions are the ones the property list carries (host/effect_identity.h).
#pragma once

#include <string>

namespace phosmira {

// The host finds effect bundles by these two codes (package type and creator signature).
inline constexpr const char* kBundlePackageType = "eFKT";
inline constexpr const char* kBundleSignature = "FXTC";
inline constexpr const char* kBundleIdentifier = "example.phosmira.effect";
// The oldest macOS each image runs on: Intel from 10.13, Apple silicon from its first system.
inline constexpr const char* kMacMinimumX86_64 = "10.13";
inline constexpr const char* kMacMinimumArm64 = "11.0";

// The property list (XML, version 1.0) of a bundle whose executable is named kEffectName.
std::string bundleInfoPlist();

// Package type then signature, eight bytes, no newline.
std::string bundlePkgInfo();

}  // namespace phosmira
