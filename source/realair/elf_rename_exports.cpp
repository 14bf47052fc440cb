// Build tool: renames exported symbols of a shared library in place.
//
// The tabulated-air library exports names decorated in the Windows stdcall
// way ("_NDHIM@4"). ELF linkers read an '@' in a symbol name as a version
// suffix, so the library is linked with same-length placeholder names and
// this tool writes the real names into the dynamic string table afterwards,
// then rebuilds the SysV symbol hash table (the library is linked with
// --hash-style=sysv) so that dlsym finds the exact names.
//
// Usage: elf_rename_exports <library> <old>=<new> ...
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t elf_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h = (h << 4) + *p;
    const uint32_t g = h & 0xf0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

int fail(const char* what) {
  std::fprintf(stderr, "elf_rename_exports: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: elf_rename_exports <library> <old>=<new> ...");
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (img.size() < sizeof(Elf64_Ehdr)) return fail("not an ELF file");
  Elf64_Ehdr eh;
  std::memcpy(&eh, img.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return fail("not a 64-bit ELF file");
  if (eh.e_shoff + uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > img.size()) return fail("bad section table");
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  std::memcpy(sh.data(), img.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
  const Elf64_Shdr* dynsym = nullptr;
  const Elf64_Shdr* hash = nullptr;
  for (const Elf64_Shdr& s : sh) {
    if (s.sh_type == SHT_DYNSYM) dynsym = &s;
    if (s.sh_type == SHT_HASH) hash = &s;
    if (s.sh_type == SHT_GNU_HASH) return fail("link with --hash-style=sysv");
  }
  if (dynsym == nullptr || hash == nullptr || dynsym->sh_link >= sh.size()) return fail("no dynamic symbols");
  const Elf64_Shdr& dynstr = sh[dynsym->sh_link];
  char* strtab = img.data() + dynstr.sh_offset;
  const size_t nsym = dynsym->sh_size / sizeof(Elf64_Sym);
  auto sym_name = [&](size_t i) {
    Elf64_Sym s;
    std::memcpy(&s, img.data() + dynsym->sh_offset + i * sizeof s, sizeof s);
    return strtab + s.st_name;
  };
  for (int a = 2; a < argc; ++a) {
    const std::string pair = argv[a];
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) return fail("argument is not <old>=<new>");
    const std::string from = pair.substr(0, eq), to = pair.substr(eq + 1);
    if (from.size() != to.size()) return fail("names differ in length");
    bool found = false;
    for (size_t i = 1; i < nsym; ++i) {
      char* name = sym_name(i);
      if (from == name) {
        std::memcpy(name, to.data(), to.size());
        found = true;
      }
    }
    if (!found && std::strcmp(sym_name(0), "") == 0) {
      // Already renamed by an earlier run: the new name must be present.
      for (size_t i = 1; i < nsym && !found; ++i) found = to == sym_name(i);
    }
    if (!found) return fail(("symbol not found: " + from).c_str());
  }
  // Rebuild the SysV hash table over the renamed strings.
  uint32_t* words = reinterpret_cast<uint32_t*>(img.data() + hash->sh_offset);
  const uint32_t nbucket = words[0], nchain = words[1];
  if (nchain != nsym) return fail("hash table does not match the symbols");
  uint32_t* bucket = words + 2;
  uint32_t* chain = bucket + nbucket;
  std::memset(bucket, 0, nbucket * sizeof(uint32_t));
  std::memset(chain, 0, nchain * sizeof(uint32_t));
  for (uint32_t i = 1; i < nchain; ++i) {
    const uint32_t b = elf_hash(sym_name(i)) % nbucket;
    chain[i] = bucket[b];
    bucket[b] = i;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(img.data(), static_cast<std::streamsize>(img.size()));
  return out ? 0 : fail("cannot write the library");
}
