// The property list files the build writes for both platforms, read back by the renderer's reader.
#include "cli/pipl_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

// Binary mode matters because the lists hold raw numbers, which a text-mode translation would
// alter. The check is EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns
// a value.
std::vector<uint8_t> generated(const std::string& name) {
  std::ifstream in(std::string(PHOSMIRA_BINARY_DIR) + "/resources/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything but the code entries, which are the platform's own.
std::vector<std::string> shared(const std::vector<PiplProperty>& props, std::string& entry) {
  // Each remaining property becomes one comparable string, in file order. The caller must pass an
  // empty entry, because a value already there would be compared with the first code entry.
  std::vector<std::string> out;
  for (const PiplProperty& p : props) {
    if (p.key == "8664" || p.key == "mi64" || p.key == "ma64") {
      // When a list has more than one code entry, they must all name the same function.
      EXPECT_TRUE(entry.empty() || entry == p.value) << p.key << " " << p.value;
      entry = p.value;
      continue;
    }
    out.push_back(p.vendor + " " + p.key + " " + p.value);
  }
  return out;
}

TEST(PiplReader, BothPlatformFormsReadAsTheSameProperties) {
  const std::vector<PiplProperty> windows = decodePipl(generated("Phosmira.pipl"));
  const std::vector<PiplProperty> mac = decodePipl(generated("Phosmira.mac.pipl"));
  // The Mac list is one property longer because it carries one more code entry. Once those are
  // taken out, the two lists must match item by item and in the same order.
  ASSERT_EQ(windows.size(), 13u);
  ASSERT_EQ(mac.size(), 14u);
  std::string windowsEntry, macEntry;
  const std::vector<std::string> windowsProps = shared(windows, windowsEntry);
  EXPECT_EQ(windowsProps, shared(mac, macEntry));
  EXPECT_EQ(windowsEntry, "\"EffectMain\"");
  EXPECT_EQ(macEntry, "\"EffectMain\"");
  // Spot checks that the numbers were read in the right byte order.
  EXPECT_NE(std::find(windowsProps.begin(), windowsProps.end(), "8BIM kind eFKT"), windowsProps.end());
  EXPECT_NE(std::find(windowsProps.begin(), windowsProps.end(), "8BIM ePVR 2.0"), windowsProps.end());
  EXPECT_NE(std::find(windowsProps.begin(), windowsProps.end(), "8BIM name \"Phosmira\""), windowsProps.end());
  // The packed version 0x00080050 unpacks into its parts: the low 0x50 is build 80, and 0x80000,
  // which is 1 shifted left by 19, is major version 1. Swapped bytes would give quite different
  // numbers.
  EXPECT_NE(std::find(windowsProps.begin(), windowsProps.end(),
                      "8BIM eVER 0x00080050 (1.0.0 stage 0 build 80)"),
            windowsProps.end());
}

TEST(PiplReader, ATruncatedListOfEitherFormIsRefused) {
  for (const char* name : {"Phosmira.pipl", "Phosmira.mac.pipl"}) {
    const std::vector<uint8_t> bytes = generated(name);
    // The cuts fall near the start, a little further in and three bytes before the end, so both an
    // early and a late shortage must be noticed. The generated files must be longer than 20 bytes
    // for these lengths to be valid.
    for (std::size_t keep : {std::size_t{6}, std::size_t{20}, bytes.size() - 3}) {
      SCOPED_TRACE(testing::Message() << name << " cut to " << keep);
      EXPECT_THROW(decodePipl({bytes.begin(), bytes.begin() + static_cast<long>(keep)}), CliError);
    }
  }
}

}  // namespace
}  // namespace phosmira::cli
