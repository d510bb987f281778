#include "resources/resource_file.h"

namespace phosmira {
namespace {

constexpr uint32_t kDataOffset = 256;
constexpr uint16_t kTypeListOffset = 28;  // map header: 16 + 4 + 2 + 2 + 2 + 2 bytes
constexpr uint16_t kReferencesOffset = 2 + 8;  // from the type list: its count and one type entry
constexpr uint16_t kNameListOffset = kTypeListOffset + kReferencesOffset + 12;
constexpr uint16_t kNoName = 0xFFFF;

void put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> resourceFile(const char* type, int16_t id, const std::vector<uint8_t>& data) {
  const auto dataLength = static_cast<uint32_t>(4 + data.size());
  const uint32_t mapOffset = kDataOffset + dataLength;
  const uint32_t mapLength = kNameListOffset;  // no names follow
  std::vector<uint8_t> header;
  put(header, kDataOffset, 4);
  put(header, mapOffset, 4);
  put(header, dataLength, 4);
  put(header, mapLength, 4);

  std::vector<uint8_t> out = header;
  out.resize(kDataOffset, 0);
  put(out, static_cast<uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());

  out.insert(out.end(), header.begin(), header.end());
  put(out, 0, 4);  // next map handle
  put(out, 0, 2);  // file reference
  put(out, 0, 2);  // attributes
  put(out, kTypeListOffset, 2);
  put(out, kNameListOffset, 2);
  put(out, 0, 2);  // types - 1
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
  put(out, 0, 2);  // references of the type - 1
  put(out, kReferencesOffset, 2);
  put(out, static_cast<uint16_t>(id), 2);
  put(out, kNoName, 2);
  put(out, 0, 4);  // attributes 0, data offset 0 in the data area
  put(out, 0, 4);  // handle
  return out;
}

}  // namespace phosmira
