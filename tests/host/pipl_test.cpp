/*
 * Checks the plug-in property list byte by byte, in both platform forms and in the containers that
 * carry it. parse turns the bytes into a map from key to Property plus the key order, and the list
 * tests compare these with literal values built by helpers such as pascal, le32 and be32. Further
 * tests hold the same bytes against what global setup reports, against the resource script and
 * against the macOS resource file; the last one checks the bundle's text. The tests share no
 * state, so they can run in any order.
 */
#include "resources/pipl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "host/effect_main.h"
#include "resources/bundle_info.h"
#include "resources/resource_file.h"
#include "testhost/reference_host.h"

namespace phosmira {
namespace {

// The four-character key is not kept here, because parse uses it as the map key.
struct Property {
  std::string vendor;  // as read back, characters in their natural order
  uint32_t id;
  std::vector<uint8_t> value;  // exactly the counted length
};

// There is no bounds check: the caller makes sure that four bytes exist from at onwards. The top
// byte is widened to uint32_t first, because a uint8_t promotes to int, and 0x80 or more shifted
// by 24 would reach the sign bit.
uint32_t u32At(const std::vector<uint8_t>& b, std::size_t at, bool bigEndian = false) {
  if (bigEndian) return (uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t u16At(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Four characters, stored reversed in the Windows form and in reading order in the macOS one.
std::string codeAt(const std::vector<uint8_t>& b, std::size_t at, bool bigEndian) {
  if (bigEndian) return {char(b[at]), char(b[at + 1]), char(b[at + 2]), char(b[at + 3])};
  // The stored bytes M, I, B, 8 come back as 8BIM, so both forms can be compared with the same key
  // text.
  return {char(b[at + 3]), char(b[at + 2]), char(b[at + 1]), char(b[at])};
}

// Reads the list back as a host of the form's platform does, checking the header (Windows: u16 1
// then version 0; macOS: version 0) and that the properties fill it exactly. Keys keep their order
// in `order`.
std::map<std::string, Property> parse(const std::vector<uint8_t>& b, std::vector<std::string>& order,
                                      PiplForm form = PiplForm::Windows) {
  const bool bigEndian = form == PiplForm::MacOS;
  std::map<std::string, Property> props;
  // The leading u16 exists in the Windows form alone, so version and count start at byte 2 there
  // and at byte 0 on macOS.
  std::size_t at = bigEndian ? 0 : 2;
  EXPECT_GE(b.size(), at + 8);
  if (!bigEndian) {
    EXPECT_EQ(u16At(b, 0), 1);
  }
  EXPECT_EQ(u32At(b, at, bigEndian), 0u);
  const uint32_t count = u32At(b, at + 4, bigEndian);
  at += 8;
  for (uint32_t i = 0; i < count; ++i) {
    // The 16 fixed bytes are vendor at 0, key at 4, id at 8 and value length at 12. Stopping here
    // returns what was read so far; a test that then asks at() for a missing key gets an
    // exception, which fails it as well.
    if (at + 16 > b.size()) {
      ADD_FAILURE() << "property " << i << " runs past the end";
      return props;
    }
    Property p{codeAt(b, at, bigEndian), u32At(b, at + 8, bigEndian), {}};
    const std::string key = codeAt(b, at + 4, bigEndian);
    const uint32_t length = u32At(b, at + 12, bigEndian);
    at += 16;
    if (at + length > b.size()) {
      ADD_FAILURE() << key << " value runs past the end";
      return props;
    }
    p.value.assign(b.begin() + at, b.begin() + at + length);
    // Values are padded to a multiple of four, but the stored length may leave the padding out: 11
    // gives 14 / 4 * 4 = 12, while 12 stays 12 and 0 stays 0.
    at += (length + 3) / 4 * 4;
    // The map would hide a repeated key by overwriting it; order keeps both entries, so comparing
    // it with the expected keys reveals the repetition.
    order.push_back(key);
    props[key] = p;
  }
  // Missing padding after the last value shows up here too, since at then lies beyond the size.
  EXPECT_EQ(at, b.size()) << "bytes after the last property";
  return props;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
// Builds a length byte, the characters and zeros up to paddedTo, which must be at least s.size() +
// 1. "Phosmira" padded to 12 is 8, the eight characters and three zeros.
std::vector<uint8_t> pascal(const std::string& s, std::size_t paddedTo) {
  std::vector<uint8_t> v(paddedTo, 0);
  v[0] = static_cast<uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) v[i + 1] = static_cast<uint8_t>(s[i]);
  return v;
}
std::vector<uint8_t> le32(uint32_t x) {
  return {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
}

TEST(PropertyList, EveryPropertyReadsBackAsDeclared) {
  const std::vector<uint8_t> bytes = buildPiplBytes();
  std::vector<std::string> order;
  const auto props = parse(bytes, order);
  const std::vector<std::string> keys{"kind", "name", "catg", "8664", "ePVR", "eSVR", "eVER",
                                      "eINF", "eGLO", "eGL2", "eMNA", "aeFL", "eURL"};
  EXPECT_EQ(order, keys);
  for (const auto& [key, p] : props) {
    EXPECT_EQ(p.vendor, "8BIM") << key;
    EXPECT_EQ(p.id, 0u) << key;
  }
  // Four-character values are stored reversed like the keys.
  EXPECT_EQ(props.at("kind").value, bytesOf("TKFe"));
  EXPECT_EQ(props.at("name").value, pascal("Phosmira", 12));
  EXPECT_EQ(props.at("catg").value, pascal("Morvane", 8));
  // This value has no length byte: ten characters, a closing zero and one more zero make 12.
  EXPECT_EQ(props.at("8664").value, (std::vector<uint8_t>{'E', 'f', 'f', 'e', 'c', 't', 'M', 'a',
                                                          'i', 'n', 0, 0}));
  EXPECT_EQ(props.at("ePVR").value, (std::vector<uint8_t>{2, 0, 0, 0}));
  // Two 16-bit halves, 13 and 29, each with its low byte first. The macOS test expects the same
  // halves with the high byte first, which shows that this is not one 32-bit number.
  EXPECT_EQ(props.at("eSVR").value, (std::vector<uint8_t>{13, 0, 29, 0}));
  EXPECT_EQ(props.at("eVER").value, le32(0x00080050));
  // The counted length is 2 here, unlike the padded strings above; parse steps over two further
  // bytes to reach the next property.
  EXPECT_EQ(props.at("eINF").value, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(props.at("eGLO").value, le32(0x06100406));
  EXPECT_EQ(props.at("eGL2").value, le32(0x0A2A1480));
  EXPECT_EQ(props.at("eMNA").value, pascal("MRVN Phosmira", 16));
  EXPECT_EQ(props.at("aeFL").value, le32(0));
  const std::vector<uint8_t>& url = props.at("eURL").value;
  // The checks below read the length byte, so an empty value has to end the test here.
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(url.size() % 4, 0u);
  EXPECT_GT(url[0], 0);
  EXPECT_LE(url[0] + 1u, url.size());
}

// Ties the list to the running effect: if the version or a flag changes in just one of the two
// places, this fails. The literals in the neighbouring tests must follow such a change as well.
TEST(PropertyList, CarriesWhatGlobalSetupReports) {
  testhost::ReferenceHost host(&EffectMain);
  const auto setup = host.globalSetup();
  ASSERT_EQ(setup.err, PF_Err_NONE);
  std::vector<std::string> order;
  const auto props = parse(buildPiplBytes(), order);
  EXPECT_EQ(props.at("eVER").value, le32(setup.out.my_version));
  EXPECT_EQ(props.at("eGLO").value, le32(static_cast<uint32_t>(setup.out.out_flags)));
  EXPECT_EQ(props.at("eGL2").value, le32(static_cast<uint32_t>(setup.out.out_flags2)));
}

TEST(PropertyList, ResourceScriptEmbedsTheSameBytesAsPiplIdUsEnglish) {
  const std::vector<uint8_t> bytes = buildPiplBytes();
  std::istringstream rc(piplResourceScript(bytes));
  std::string line;
  std::vector<std::string> statements;
  std::vector<uint8_t> data;
  bool inData = false;
  while (std::getline(rc, line)) {
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    if (line == "BEGIN") {
      inData = true;
    } else if (line == "END") {
      inData = false;
    } else if (inData) {
      std::istringstream words(line);
      std::string word;
      while (std::getline(words, word, ',')) {
        // Base 16 accepts a 0x prefix, and stoul skips blanks before the number and stops at a
        // suffix such as L.
        const unsigned long w = std::stoul(word, nullptr, 16);
        // A larger number would lose its upper bits in the two casts below and could still match
        // by accident.
        ASSERT_LE(w, 0xFFFFu);
        // The words are little-endian, so 0x0001 gives the bytes 1 and 0, the start of the Windows
        // header.
        data.push_back(static_cast<uint8_t>(w));
        data.push_back(static_cast<uint8_t>(w >> 8));
      }
    } else {
      statements.push_back(line);
    }
  }
  // Language 9 (English), sublanguage 1 (United States) is language id 1033.
  EXPECT_EQ(statements, (std::vector<std::string>{"LANGUAGE 9, 1", "16000 PiPL"}));
  EXPECT_EQ(data, bytes);
}


std::vector<uint8_t> be32(uint32_t x) {
  return {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)};
}

// The single code entry "8664" of the Windows list is replaced by "mi64" and "ma64", which name
// the same entry point.
TEST(PropertyList, MacFormHasTheSamePropertiesBigEndianWithBothCodeEntries) {
  std::vector<std::string> order;
  const auto props = parse(buildPiplBytes(PiplForm::MacOS), order, PiplForm::MacOS);
  const std::vector<std::string> keys{"kind", "name", "catg", "mi64", "ma64", "ePVR", "eSVR", "eVER",
                                      "eINF", "eGLO", "eGL2", "eMNA", "aeFL", "eURL"};
  EXPECT_EQ(order, keys);
  for (const auto& [key, p] : props) {
    EXPECT_EQ(p.vendor, "8BIM") << key;
    EXPECT_EQ(p.id, 0u) << key;
  }
  // Strings count only the length byte and characters ("EffectMain": 11 bytes).
  const auto lengthPrefixed = [](const std::string& s) { return pascal(s, s.size() + 1); };
  EXPECT_EQ(props.at("kind").value, bytesOf("eFKT"));
  EXPECT_EQ(props.at("name").value, lengthPrefixed("Phosmira"));
  EXPECT_EQ(props.at("catg").value, lengthPrefixed("Morvane"));
  EXPECT_EQ(props.at("mi64").value, lengthPrefixed("EffectMain"));
  EXPECT_EQ(props.at("ma64").value, lengthPrefixed("EffectMain"));
  EXPECT_EQ(props.at("ePVR").value, (std::vector<uint8_t>{0, 2, 0, 0}));
  EXPECT_EQ(props.at("eSVR").value, (std::vector<uint8_t>{0, 13, 0, 29}));
  EXPECT_EQ(props.at("eVER").value, be32(0x00080050));
  EXPECT_EQ(props.at("eINF").value, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(props.at("eGLO").value, be32(0x06100406));
  EXPECT_EQ(props.at("eGL2").value, be32(0x0A2A1480));
  EXPECT_EQ(props.at("eMNA").value, lengthPrefixed("MRVN Phosmira"));
  EXPECT_EQ(props.at("aeFL").value, be32(0));
  // The support address is the Windows list's one, without the padding that counts there.
  std::vector<std::string> windowsOrder;
  std::vector<uint8_t> url = parse(buildPiplBytes(), windowsOrder).at("eURL").value;
  // The length byte plus one is the unpadded size, so the cut leaves just the length byte and its
  // characters.
  url.resize(url[0] + 1u);
  EXPECT_EQ(props.at("eURL").value, url);
}

// The resource file read by the layout the bundles of the host use: header, data at 256, map
// with its type list and one reference; the data is the macOS list.
TEST(PropertyList, ResourceFileHoldsTheMacListAsPiplId16000) {
  const std::vector<uint8_t> pipl = buildPiplBytes(PiplForm::MacOS);
  const std::vector<uint8_t> file = resourceFile(kPiplResourceType, kPiplResourceId, pipl);
  // Makes the reads below possible. The 50 bytes are the smallest map with one unnamed resource:
  // 28 of map header, 2 for the type count, 8 for the type entry and 12 for the reference.
  ASSERT_GE(file.size(), 256u + 4 + pipl.size() + 50);
  const uint32_t dataOffset = u32At(file, 0, true), mapOffset = u32At(file, 4, true);
  const uint32_t dataLength = u32At(file, 8, true), mapLength = u32At(file, 12, true);
  EXPECT_EQ(dataOffset, 256u);
  EXPECT_EQ(dataLength, 4 + pipl.size());
  EXPECT_EQ(mapOffset, dataOffset + dataLength);
  EXPECT_EQ(mapOffset + mapLength, file.size());
  EXPECT_TRUE(std::all_of(file.begin() + 16, file.begin() + 256, [](uint8_t v) { return v == 0; }));
  // The map starts with a copy of the header.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 16, file.begin() + mapOffset));
  const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(file[at] << 8 | file[at + 1]); };
  // The offset at byte 24 of the map counts from the start of the map, while the reference offset
  // further down counts from the type list.
  const std::size_t typeList = mapOffset + u16(mapOffset + 24);
  EXPECT_EQ(u16(mapOffset + 24), 28u);
  // Resource maps store counts less one, so 0 stands for a single entry, here and for the
  // resources of the type.
  EXPECT_EQ(u16(typeList), 0u);  // one type
  EXPECT_EQ(std::string(file.begin() + typeList + 2, file.begin() + typeList + 6), "PiPL");
  EXPECT_EQ(u16(typeList + 6), 0u);  // one resource of it
  const std::size_t reference = typeList + u16(typeList + 8);
  EXPECT_EQ(static_cast<int16_t>(u16(reference)), 16000);
  EXPECT_EQ(u16(reference + 2), 0xFFFFu);  // no name
  const uint32_t attributesAndOffset = u32At(file, reference + 4, true);
  EXPECT_EQ(attributesAndOffset >> 24, 0u);
  // The upper byte holds the attributes and the lower 24 bits the offset within the data area. A
  // four-byte length precedes the list there.
  const std::size_t data = dataOffset + (attributesAndOffset & 0xFFFFFF);
  // Has to hold before the comparison below, which reads pipl.size() bytes from the file.
  ASSERT_EQ(u32At(file, data, true), pipl.size());
  EXPECT_TRUE(std::equal(pipl.begin(), pipl.end(), file.begin() + data + 4));
}

TEST(PropertyList, BundleInfoCarriesTheListsVersionAndTheHostsCodes) {
  const std::string plist = bundleInfoPlist();
  // Matches the exact layout, with the value on the line after its key behind one tab, so a change
  // of indentation fails the test too.
  const auto has = [&](const std::string& key, const std::string& value) {
    return plist.find("<key>" + key + "</key>\n\t" + value + "\n") != std::string::npos;
  };
  EXPECT_TRUE(has("CFBundlePackageType", "<string>eFKT</string>")) << plist;
  EXPECT_TRUE(has("CFBundleSignature", "<string>FXTC</string>")) << plist;
  EXPECT_TRUE(has("CFBundleExecutable", "<string>Phosmira</string>")) << plist;
  EXPECT_TRUE(has("LSRequiresCarbon", "<true/>")) << plist;
  // 0x00080050 packs version 1.0.0, build 80.
  EXPECT_TRUE(has("CFBundleShortVersionString", "<string>1.0.0</string>")) << plist;
  // In the packed version the low nine bits are the build, 0x50 = 80, and bit 19 is the lowest bit
  // of the major version.
  EXPECT_TRUE(has("CFBundleVersion", "<string>80</string>")) << plist;
  EXPECT_EQ(bundlePkgInfo(), "eFKTFXTC");
}

}  // namespace
}  // namespace phosmira
