/*
 * Collects the property list resources of a Windows module and compares a collection with what is
 * expected. Reading goes from names to languages to bytes, with callbacks filling a shared record
 * that the later steps walk through. On other systems the reader returns an unsupported, empty
 * lookup. The comparison uses no Windows calls and gathers readable messages instead of stopping
 * at the first problem.
 */
#include "winhost/pipl_resource.h"

#include <cstddef>

#include "resources/pipl.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace phosmira::winhost {

#if defined(_WIN32)
namespace {

struct Enumeration {
  HMODULE module;
  std::vector<int> ids;
  std::vector<std::pair<int, int>> idLanguages;
  bool stringName = false;  // a property list under a string name, which hosts never look up
};

// The name is either a real string or a small integer stored in the pointer itself, so it must be
// tested before use. Returning TRUE keeps the enumeration going.
BOOL CALLBACK collectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  auto* e = reinterpret_cast<Enumeration*>(param);
  if (IS_INTRESOURCE(name)) {
    e->ids.push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
  } else {
    e->stringName = true;
  }
  return TRUE;
}

BOOL CALLBACK collectLanguage(HMODULE, LPCSTR, LPCSTR name, WORD language, LONG_PTR param) {
  auto* e = reinterpret_cast<Enumeration*>(param);
  e->idLanguages.emplace_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)), language);
  return TRUE;
}

}  // namespace

PiplLookup readPiplResources(const std::string& modulePath) {
  PiplLookup lookup;
  lookup.supported = true;
  HMODULE module = LoadLibraryExA(modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    lookup.error = "cannot open " + modulePath + " (error " + std::to_string(GetLastError()) + ")";
    // supported stays true here, so a module that failed to open is told apart from a system
    // without such resources.
    return lookup;
  }
  // Passed to the callbacks by address; the enumeration calls finish before returning, so a local
  // is enough.
  Enumeration e{module, {}, {}, false};
  // Resource type names are matched without regard to case; the resource compiler stores them
  // in capitals.
  EnumResourceNamesA(module, kPiplResourceType, collectName, reinterpret_cast<LONG_PTR>(&e));
  if (e.stringName) lookup.error = "a property list resource has a string name";
  for (int id : e.ids) {
    EnumResourceLanguagesA(module, kPiplResourceType, MAKEINTRESOURCEA(id), collectLanguage,
                           reinterpret_cast<LONG_PTR>(&e));
  }
  for (const auto& [id, language] : e.idLanguages) {
    PiplResource r{id, language, {}};
    // Asks for the exact language, so two languages under one id yield their own bytes.
    HRSRC found = FindResourceExA(module, kPiplResourceType, MAKEINTRESOURCEA(id),
                                  static_cast<WORD>(language));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    // The bytes are copied because the pointer leads into the mapped module, which FreeLibrary
    // releases below.
    if (data) r.bytes.assign(data, data + SizeofResource(module, found));
    // Added even when loading failed, with empty bytes, so the entry still counts and its size can
    // be reported.
    lookup.resources.push_back(std::move(r));
  }
  FreeLibrary(module);
  return lookup;
}
#else
PiplLookup readPiplResources(const std::string&) { return PiplLookup{}; }
#endif

std::vector<std::string> piplProblems(const PiplLookup& lookup, int expectedId,
                                      int expectedLanguage, const std::vector<uint8_t>& expected) {
  std::vector<std::string> problems;
  if (!lookup.error.empty()) problems.push_back(lookup.error);
  // An unreadable module has no resources, so it yields this message as well as its error.
  if (lookup.resources.size() != 1) {
    problems.push_back("expected one property list resource, found " +
                       std::to_string(lookup.resources.size()));
  }
  for (const PiplResource& r : lookup.resources) {
    const std::string which = "resource " + std::to_string(r.id) + "/" + std::to_string(r.language);
    if (r.id != expectedId) problems.push_back(which + ": id is not " + std::to_string(expectedId));
    if (r.language != expectedLanguage) {
      problems.push_back(which + ": language is not " + std::to_string(expectedLanguage));
    }
    if (r.bytes.size() != expected.size()) {
      problems.push_back(which + ": " + std::to_string(r.bytes.size()) + " bytes, expected " +
                         std::to_string(expected.size()));
    }
    // Limits the byte comparison to the common length; a size mismatch has its own message above.
    const std::size_t n = r.bytes.size() < expected.size() ? r.bytes.size() : expected.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (r.bytes[i] != expected[i]) {
        problems.push_back(which + ": bytes differ from offset " + std::to_string(i));
        // Reports the first differing offset only: if bytes 6 and 8 differ, the message names 6.
        break;
      }
    }
  }
  return problems;
}

}  // namespace phosmira::winhost
