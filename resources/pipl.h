// The plug-in property list: the resource a host reads before loading the module to learn what it
// is (kind, names, entry point, version and capability flags). Built from host/effect_identity.h,
// the same constants global setup reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phosmira {

// Windows resource type, id and language (US English) under which the list is embedded.
inline constexpr const char* kPiplResourceType = "PiPL";
inline constexpr int kPiplResourceId = 16000;
inline constexpr int kPiplLanguageId = 1033;

// The list's bytes, little-endian: u16 list version 1, u32 reserved 0, u32 property count, then
// each property as vendor code, key (both four characters stored reversed), u32 property id 0,
// u32 value length and the value, followed by zero bytes that pad the value to a multiple of 4
// and that the length does not count. Names are length-prefixed strings whose length counts
// their own padding; the entry point is a zero-terminated string padded the same way.
std::vector<uint8_t> buildPiplBytes();

// A resource script that embeds bytes as the property list resource (type, id, language above).
// The bytes become 16-bit little-endian words, so their count must be even.
std::string piplResourceScript(const std::vector<uint8_t>& bytes);

}  // namespace phosmira
