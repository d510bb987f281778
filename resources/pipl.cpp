#include "resources/pipl.h"

#include <cstdio>
#include <cstring>

#include "host/effect_identity.h"

namespace phosmira {
namespace {

// How a property's value is written.
enum class PiplValueKind {
  Code,        // four characters
  Text,        // length-prefixed string
  EntryPoint,  // the exported function's name; one property per code entry of the platform
  U16,
  U16Pair,
  U32,
};

struct PiplEntry {
  const char* key;  // four characters; for EntryPoint the Windows key, the macOS keys are fixed
  PiplValueKind kind;
  const char* text = nullptr;  // Code, Text, EntryPoint
  uint32_t first = 0;          // U16, U16Pair (major), U32
  uint32_t second = 0;         // U16Pair (minor)
};

// Entry keys of the macOS list: Intel 64 and ARM64 code.
constexpr const char* kMacEntryKeys[] = {"mi64", "ma64"};

class PiplWriter {
 public:
  explicit PiplWriter(PiplForm form) : form_(form) {}

  std::vector<uint8_t> finish() const {
    std::vector<uint8_t> out;
    if (windows()) putU16(out, 1);  // the Windows resource's leading word
    putU32(out, 0);                  // list version
    putU32(out, count_);
    out.insert(out.end(), properties_.begin(), properties_.end());
    return out;
  }

  void entry(const PiplEntry& e) {
    switch (e.kind) {
      case PiplValueKind::Code: {
        std::vector<uint8_t> v;
        putCode(v, e.text);
        property(e.key, v);
        return;
      }
      case PiplValueKind::Text:
        property(e.key, lengthPrefixed(e.text));
        return;
      case PiplValueKind::EntryPoint:
        if (windows()) {
          property(e.key, zeroTerminated(e.text));
        } else {
          for (const char* key : kMacEntryKeys) property(key, lengthPrefixed(e.text));
        }
        return;
      case PiplValueKind::U16: {
        std::vector<uint8_t> v;
        putU16(v, static_cast<uint16_t>(e.first));
        property(e.key, v);
        return;
      }
      case PiplValueKind::U16Pair: {
        std::vector<uint8_t> v;
        putU16(v, static_cast<uint16_t>(e.first));
        putU16(v, static_cast<uint16_t>(e.second));
        property(e.key, v);
        return;
      }
      case PiplValueKind::U32: {
        std::vector<uint8_t> v;
        putU32(v, e.first);
        property(e.key, v);
        return;
      }
    }
  }

 private:
  bool windows() const { return form_ == PiplForm::Windows; }

  // value is already padded where the form counts padding; other values are padded here.
  void property(const char* key, const std::vector<uint8_t>& value) {
    putCode(properties_, "8BIM");
    putCode(properties_, key);
    putU32(properties_, 0);  // property id
    putU32(properties_, static_cast<uint32_t>(value.size()));
    properties_.insert(properties_.end(), value.begin(), value.end());
    padTo4(properties_, value.size());
    ++count_;
  }

  // Length byte and characters; on Windows also the zero bytes up to a multiple of 4, counted.
  std::vector<uint8_t> lengthPrefixed(const char* text) const {
    const std::size_t n = std::strlen(text) > 255 ? 255 : std::strlen(text);
    std::vector<uint8_t> v;
    v.reserve(n + 4);
    v.push_back(static_cast<uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(text[i]));
    if (windows()) padTo4(v, v.size());
    return v;
  }
  // Characters, a terminating zero, zero bytes up to a multiple of 4 (counted).
  static std::vector<uint8_t> zeroTerminated(const char* text) {
    std::vector<uint8_t> v(text, text + std::strlen(text));
    v.push_back(0);
    padTo4(v, v.size());
    return v;
  }

  void putU16(std::vector<uint8_t>& v, uint16_t x) const {
    putBytes(v, x, 2);
  }
  void putU32(std::vector<uint8_t>& v, uint32_t x) const {
    putBytes(v, x, 4);
  }
  void putBytes(std::vector<uint8_t>& v, uint32_t x, int count) const {
    for (int i = 0; i < count; ++i) {
      const int byte = windows() ? i : count - 1 - i;
      v.push_back(static_cast<uint8_t>(x >> (8 * byte)));
    }
  }
  // Four-character codes: stored reversed on Windows, as its resource compiler writes them.
  void putCode(std::vector<uint8_t>& v, const char* text) const {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(text[windows() ? 3 - i : i]));
  }
  static void padTo4(std::vector<uint8_t>& v, std::size_t length) {
    for (std::size_t i = length; i % 4 != 0; ++i) v.push_back(0);
  }

  PiplForm form_;
  std::vector<uint8_t> properties_;
  uint32_t count_ = 0;
};

// The properties, in the order they are written.
std::vector<PiplEntry> piplEntries() {
  using K = PiplValueKind;
  return {
      {"kind", K::Code, "eFKT"},
      {"name", K::Text, kEffectName},
      {"catg", K::Text, kEffectCategory},
      {"8664", K::EntryPoint, PF_EFFECT_ENTRY_POINT},
      {"ePVR", K::U16Pair, nullptr, kPropertyListVersionMajor, kPropertyListVersionMinor},
      {"eSVR", K::U16Pair, nullptr, kEffectApiVersionMajor, kEffectApiVersionMinor},
      {"eVER", K::U32, nullptr, static_cast<uint32_t>(kEffectVersion)},
      {"eINF", K::U16, nullptr, 0},
      {"eGLO", K::U32, nullptr, static_cast<uint32_t>(kGlobalOutFlags)},
      {"eGL2", K::U32, nullptr, static_cast<uint32_t>(kGlobalOutFlags2)},
      {"eMNA", K::Text, kEffectMatchName},
      {"aeFL", K::U32, nullptr, 0},
      {"eURL", K::Text, kEffectSupportUrl},
  };
}

}  // namespace

std::vector<uint8_t> buildPiplBytes(PiplForm form) {
  PiplWriter w(form);
  for (const PiplEntry& e : piplEntries()) w.entry(e);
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
