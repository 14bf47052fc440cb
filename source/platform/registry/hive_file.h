// One registry hive in memory and its file form.
//
// File layout (little-endian, field by field):
//   8 bytes  "QVHIVE1\n"
//   key      the hive's root key (empty name), recursively:
//     u32 name length in UTF-16 code units, the name as UTF-16LE
//     u32 value count; per value: u32 name length, name as UTF-16LE,
//                                 u32 type, u32 data length, data bytes
//     u32 sub-key count; per sub-key: a key as above
// Every count and length is checked against the bytes left before it is
// trusted; a file that does not parse to its last byte is corrupt.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/regular_file.h"

namespace qv::hive {

// Longest value name, in characters (as Windows allows).
inline constexpr size_t kMaxValueNameChars = 16383;

struct Value {
  std::wstring name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// Case-insensitive order of key names, as the registry compares them.
struct NameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

struct Key {
  std::wstring name;  // as first created, for enumeration
  std::vector<Value> values;
  std::map<std::wstring, std::unique_ptr<Key>, NameLess> sub_keys;

  Key* find_sub_key(const std::wstring& name);
  Key* add_sub_key(const std::wstring& name);
  bool remove_sub_key(const std::wstring& name);
  const Value* find_value(const std::wstring& name) const;
  void set_value(const std::wstring& name, uint32_t type, std::vector<uint8_t> data);
  bool remove_value(const std::wstring& name);
  void clear();
};

struct Hive {
  Key root;
};

// loaded: the file parsed; missing: there is no file; corrupt: the file was
// read and its content does not parse (or is larger than any hive written);
// unreadable: it could not be opened or read, or it is a symbolic link, a
// FIFO or anything else that is not a regular file; `read` says why. Only a
// corrupt file may be put aside: an unreadable one is left as it is.
enum class LoadResult { loaded, missing, corrupt, unreadable };

// Fills `hive` from the file; anything but `loaded` leaves it empty.
LoadResult load(const std::string& path, Hive& hive, FileReadResult* read = nullptr);
// Writes a temporary file beside `path`, then renames it over `path`.
// False (and the old file kept) when the hive would be too large to read.
bool save(const std::string& path, const Hive& hive);
// Creates the folder and its parents (mode 0700 for new ones).
bool make_folder(const std::string& path);

}  // namespace qv::hive
