// Reading back a plug-in property list file (the resource a host reads before loading the
// module) into printable properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phosmira::cli {

struct PiplProperty {
  std::string vendor;  // four characters
  std::string key;     // four characters
  std::string value;   // text for strings and codes, hex (and decimal) for numbers
};

// Decodes the list's bytes in either platform's form, told apart by their first bytes. Windows:
// little-endian, u16 1, u32 version, u32 count, then per property vendor and key stored
// reversed, u32 id, u32 length and the value padded to 4 bytes. macOS: big-endian, u32 version,
// u32 count, then the same with vendor and key in reading order. Throws CliError for a truncated
// or damaged list.
std::vector<PiplProperty> decodePipl(const std::vector<uint8_t>& bytes);

}  // namespace phosmira::cli
