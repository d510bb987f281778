// The plug-in property list: the resource a host reads before loading the module to learn what it
// is (kind, names, entry point, version and capability flags). One table of properties, built from
// host/effect_identity.h (the same constants global setup reports), written in the byte form of
// either platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phosmira {

// Resource type, id and (Windows) language (US English) under which the list is embedded. The
// macOS resource file carries it under the same type and id.
inline constexpr const char* kPiplResourceType = "PiPL";
inline constexpr int kPiplResourceId = 16000;
inline constexpr int kPiplLanguageId = 1033;

enum class PiplForm {
  // Little-endian: u16 1, u32 0, u32 property count, then each property as vendor code, key (both
  // four characters stored reversed), u32 property id 0, u32 value length and the value, followed
  // by zero bytes up to a multiple of 4 that the length does not count. Texts are length-prefixed
  // strings whose length counts their own padding; the entry point (`8664`) is a zero-terminated
  // string padded the same way.
  Windows,
  // Big-endian: s32 0, u32 property count, then each property as vendor code and key in reading
  // order, s32 id 0, u32 length and the value padded to 4 (padding never counted). The entry point
  // is written twice, as `mi64` (x86_64) and `ma64` (arm64), each a length-prefixed string.
  MacOS,
};

std::vector<uint8_t> buildPiplBytes(PiplForm form = PiplForm::Windows);

// A resource script that embeds bytes as the property list resource (type, id, language above).
// The bytes become 16-bit little-endian words, so their count must be even.
std::string piplResourceScript(const std::vector<uint8_t>& bytes);

}  // namespace phosmira
