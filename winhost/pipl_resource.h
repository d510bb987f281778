// The property list resource as a host finds it in a module file, before it loads the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phosmira::winhost {

// One resource of the property list type: its integer id, its language and its bytes.
struct PiplResource {
  int id = 0;
  int language = 0;
  std::vector<uint8_t> bytes;
};

struct PiplLookup {
  bool supported = false;  // false where modules carry no resources (ELF shared objects)
  std::string error;       // why the module could not be read, when it could not
  std::vector<PiplResource> resources;  // every id and language of the type, in file order
};

// Opens the module file as data (no code of it runs) and loads every resource of type PiPL.
PiplLookup readPiplResources(const std::string& modulePath);

// What is wrong with a lookup when the module should hold exactly one property list with the
// expected id, language and bytes; empty when nothing is.
std::vector<std::string> piplProblems(const PiplLookup& lookup, int expectedId,
                                      int expectedLanguage, const std::vector<uint8_t>& expected);

}  // namespace phosmira::winhost
