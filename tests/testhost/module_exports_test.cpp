// The module exports exactly one function, the entry point the host calls.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Names of the symbols the ELF file defines in its dynamic symbol table.
std::vector<std::string> definedDynamicSymbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::string> names;
  // A file that can't be opened reads as an empty image and is reported here too.
  if (image.size() < sizeof(Elf64_Ehdr)) {
    ADD_FAILURE() << "not an ELF file: " << path;
    return names;
  }
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  // The section table must end inside the image before its headers are copied out.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shoff + std::size_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
    ADD_FAILURE() << "not a 64-bit ELF file: " << path;
    return names;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sections) {
    // For a dynamic symbol table, sh_link is the index of the section holding its names.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[s.sh_link];
    for (std::size_t at = s.sh_offset; at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size;
         at += sizeof(Elf64_Sym)) {
      // Copied out because an entry's place in the byte image need not be aligned for the struct.
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + at, sizeof sym);
      const int binding = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are imports, and local ones can't be linked against from outside;
      // neither is an export.
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.emplace_back(image.data() + strings.sh_offset + sym.st_name);
    }
  }
  return names;
}

TEST(ModuleExports, OnlyTheEntryPoint) {
  // Whole lists are compared, so an additional weak symbol fails the test just as a missing entry
  // point does.
  EXPECT_EQ(definedDynamicSymbols(PHOSMIRA_MODULE_PATH), std::vector<std::string>{"EffectMain"});
}

}  // namespace
