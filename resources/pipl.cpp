#include "resources/pipl.h"

#include <cstdio>
#include <cstring>

#include "host/effect_identity.h"

namespace phosmira {
namespace {

class PiplWriter {
 public:
  std::vector<uint8_t> finish() {
    std::vector<uint8_t> out;
    putU16(out, 1);  // list version
    putU32(out, 0);  // reserved
    putU32(out, count_);
    out.insert(out.end(), properties_.begin(), properties_.end());
    return out;
  }

  // value is already padded where the format counts padding; other values are padded here.
  void property(const char key[5], const std::vector<uint8_t>& value) {
    putCode(properties_, "8BIM");
    putCode(properties_, key);
    putU32(properties_, 0);  // property id
    putU32(properties_, static_cast<uint32_t>(value.size()));
    properties_.insert(properties_.end(), value.begin(), value.end());
    padTo4(properties_, value.size());
    ++count_;
  }

  static std::vector<uint8_t> code(const char text[5]) {
    std::vector<uint8_t> v;
    putCode(v, text);
    return v;
  }
  static std::vector<uint8_t> u16Pair(uint16_t a, uint16_t b) {
    std::vector<uint8_t> v;
    putU16(v, a);
    putU16(v, b);
    return v;
  }
  static std::vector<uint8_t> u16(uint16_t a) {
    std::vector<uint8_t> v;
    putU16(v, a);
    return v;
  }
  static std::vector<uint8_t> u32(uint32_t a) {
    std::vector<uint8_t> v;
    putU32(v, a);
    return v;
  }
  // Length byte, characters, zero bytes up to a multiple of 4 (counted in the value length).
  static std::vector<uint8_t> pascalString(const char* text) {
    const std::size_t n = std::strlen(text) > 255 ? 255 : std::strlen(text);
    std::vector<uint8_t> v;
    v.reserve(n + 4);
    v.push_back(static_cast<uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(text[i]));
    padTo4(v, v.size());
    return v;
  }
  // Characters, a terminating zero, zero bytes up to a multiple of 4 (counted).
  static std::vector<uint8_t> cString(const char* text) {
    std::vector<uint8_t> v(text, text + std::strlen(text));
    v.push_back(0);
    padTo4(v, v.size());
    return v;
  }

 private:
  static void putU16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  }
  static void putU32(std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 0; shift < 32; shift += 8) v.push_back(static_cast<uint8_t>(x >> shift));
  }
  // Four-character codes are stored reversed, as the Windows resource compiler writes them.
  static void putCode(std::vector<uint8_t>& v, const char text[5]) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(text[i]));
  }
  static void padTo4(std::vector<uint8_t>& v, std::size_t length) {
    for (std::size_t i = length; i % 4 != 0; ++i) v.push_back(0);
  }

  std::vector<uint8_t> properties_;
  uint32_t count_ = 0;
};

}  // namespace

std::vector<uint8_t> buildPiplBytes() {
  using W = PiplWriter;
  W w;
  w.property("kind", W::code("eFKT"));
  w.property("name", W::pascalString(kEffectName));
  w.property("catg", W::pascalString(kEffectCategory));
  w.property("8664", W::cString(PF_EFFECT_ENTRY_POINT));
  w.property("ePVR", W::u16Pair(kPropertyListVersionMajor, kPropertyListVersionMinor));
  w.property("eSVR", W::u16Pair(kEffectApiVersionMajor, kEffectApiVersionMinor));
  w.property("eVER", W::u32(kEffectVersion));
  w.property("eINF", W::u16(0));
  w.property("eGLO", W::u32(static_cast<uint32_t>(kGlobalOutFlags)));
  w.property("eGL2", W::u32(static_cast<uint32_t>(kGlobalOutFlags2)));
  w.property("eMNA", W::pascalString(kEffectMatchName));
  w.property("aeFL", W::u32(0));
  w.property("eURL", W::pascalString(kEffectSupportUrl));
  return w.finish();
}

std::string piplResourceScript(const std::vector<uint8_t>& bytes) {
  std::string rc =
      "// Plug-in property list of the Phosmira module. Generated from the module's identity\n"
      "// constants by phosmira_pipl; do not edit.\n";
  char line[64];
  // Primary language 9 (English), sublanguage 1 (United States): language id 1033.
  std::snprintf(line, sizeof line, "LANGUAGE %d, %d\n", kPiplLanguageId & 0x3FF,
                kPiplLanguageId >> 10);
  rc += line;
  std::snprintf(line, sizeof line, "%d %s\nBEGIN\n", kPiplResourceId, kPiplResourceType);
  rc += line;
  const std::size_t words = bytes.size() / 2;
  for (std::size_t i = 0; i < words; ++i) {
    const unsigned word = bytes[2 * i] | (unsigned{bytes[2 * i + 1]} << 8);
    std::snprintf(line, sizeof line, "%s0x%04X%s", i % 8 == 0 ? "  " : "", word,
                  i + 1 == words ? "\n" : (i % 8 == 7 ? ",\n" : ", "));
    rc += line;
  }
  rc += "END\n";
  return rc;
}

}  // namespace phosmira
