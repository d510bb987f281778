/*
 * Turns the raw bytes of a property list into printable vendor, key and value texts. decodePipl
 * picks the byte order from the first two bytes, then walks the list once with a Reader, whose
 * position only moves forward and whose bounds check turns a truncated list into a CliError. Each
 * value goes to describe, which infers its kind from length and content, because the list's type
 * is not passed along.
 */
#include "cli/pipl_reader.h"

#include <algorithm>
#include <cstdio>

#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

// Builds the value from its least significant byte up, so the machine's own byte order plays no
// part: bytes 12 34 give 0x1234 as big-endian, 0x3412 as little-endian. At most 4 bytes fit the
// result.
uint32_t number(const uint8_t* p, int bytes, bool bigEndian) {
  uint32_t x = 0;
  for (int i = 0; i < bytes; ++i) x |= uint32_t{p[bigEndian ? bytes - 1 - i : i]} << (8 * i);
  return x;
}

// Four characters: in reading order in the macOS form, reversed in the Windows one.
std::string codeText(const uint8_t* p, bool bigEndian) {
  if (bigEndian) return std::string{char(p[0]), char(p[1]), char(p[2]), char(p[3])};
  return std::string{char(p[3]), char(p[2]), char(p[1]), char(p[0])};
}

class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  const uint8_t* take(std::size_t n) {
    // Compares n with what is left instead of adding it to pos_, so a huge length cannot wrap
    // around; pos_ never passes the size, so the subtraction cannot either.
    if (n > bytes_.size() - pos_) throw CliError("damaged property list: it ends early");
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }
  uint32_t u32() { return number(take(4), 4, bigEndian_); }
  uint16_t u16() { return static_cast<uint16_t>(number(take(2), 2, bigEndian_)); }
  std::string code() { return codeText(take(4), bigEndian_); }

 private:
  const std::vector<uint8_t>& bytes_;
  bool bigEndian_;
  std::size_t pos_ = 0;
};

std::string quoted(const uint8_t* p, std::size_t n) {
  std::string s(1, '"');
  s.append(reinterpret_cast<const char*>(p), n);
  s.push_back('"');
  return s;
}

bool printable(const uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

std::string describe(const std::string& key, const uint8_t* v, std::size_t n, bool bigEndian) {
  // A length-prefixed string (its length counting its padding on Windows, not on macOS), a
  // zero-terminated string, a four-character code, or a number.
  const std::size_t stringLength = bigEndian ? v[0] + 1u : (v[0] + 1u + 3u) / 4u * 4u;
  // A prefix of 5 needs n to be 8 on Windows (6 rounded up) and 6 on macOS. The match also keeps
  // the text inside the value.
  if (n >= 2 && stringLength == n && v[0] > 0 && printable(v + 1, v[0])) {
    return quoted(v + 1, v[0]);
  }
  const auto zero = std::find(v, v + n, uint8_t{0});
  if (zero != v && zero != v + n && printable(v, static_cast<std::size_t>(zero - v)) &&
      std::all_of(zero, v + n, [](uint8_t c) { return c == 0; })) {
    return quoted(v, static_cast<std::size_t>(zero - v));
  }
  // Tested before the numbers, so four printable bytes come out as a code.
  if (n == 4 && printable(v, 4)) return codeText(v, bigEndian);
  char text[64];
  if (n == 2) {
    const unsigned x = number(v, 2, bigEndian);
    std::snprintf(text, sizeof text, "0x%04X (%u)", x, x);
    return text;
  }
  if (n == 4) {
    const uint32_t x = number(v, 4, bigEndian);
    if (key == "ePVR" || key == "eSVR") {
      // Two 16-bit numbers: major, then minor.
      std::snprintf(text, sizeof text, "%u.%u", number(v, 2, bigEndian), number(v + 2, 2, bigEndian));
    } else if (key == "eVER") {
      // Packed version: major, minor, bug fix, stage, build.
      std::snprintf(text, sizeof text, "0x%08X (%u.%u.%u stage %u build %u)", x, x >> 19,
                    (x >> 15) & 0xF, (x >> 11) & 0xF, (x >> 9) & 0x3, x & 0x1FF);
    } else {
      std::snprintf(text, sizeof text, "0x%08X (%u)", x, x);
    }
    return text;
  }
  std::string hex;
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "%s%02X", i ? " " : "", v[i]);
    hex += text;
  }
  return hex;
}

}  // namespace

std::vector<PiplProperty> decodePipl(const std::vector<uint8_t>& bytes) {
  // The Windows resource leads with the 16-bit word 1, the macOS list with its 32-bit version 0.
  const bool bigEndian = bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0;
  Reader r(bytes, bigEndian);
  if (!bigEndian) r.u16();
  r.u32();  // list version
  const uint32_t count = r.u32();
  // A property takes at least 16 bytes (vendor, key, id, length), so a larger count is refused
  // before the loop.
  if (count > bytes.size() / 16) throw CliError("damaged property list: bad property count");
  std::vector<PiplProperty> out;
  for (uint32_t i = 0; i < count; ++i) {
    PiplProperty p;
    p.vendor = r.code();
    p.key = r.code();
    r.u32();  // property id
    const uint32_t length = r.u32();
    const uint8_t* value = r.take(length);
    // Skips the padding: 3 bytes after a length of 5, none after 8.
    r.take((4 - length % 4) % 4);
    p.value = describe(p.key, value, length, bigEndian);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace phosmira::cli
