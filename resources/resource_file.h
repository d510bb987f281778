// A resource file as macOS bundles carry it (Contents/Resources/NAME.rsrc): the classic resource
// fork layout stored as an ordinary file, here holding one resource.
#pragma once

#include <cstdint>
#include <vector>

namespace phosmira {

// All integers big-endian. A 16-byte header (data offset 256, map offset, data length, map
// length), zeros up to byte 256, the data (the resource as a u32 length and its bytes), then the
// map: a copy of the header, a zero next-map handle, file reference and attributes, the offsets of
// the type list (28) and name list from the map's start, and the type list (type count - 1, the
// type with its reference count - 1 and the offset of its references from the type list, then
// the reference: id, no name (0xFFFF), attributes 0 and the data offset in 24 bits, a zero handle).
// type: four characters.
std::vector<uint8_t> resourceFile(const char* type, int16_t id, const std::vector<uint8_t>& data);

}  // namespace phosmira
