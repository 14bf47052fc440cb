// String tables of the language folder (see qvutil_strtable.h).
#include "common/runtime/qvutil_strtable.h"

#include <fstream>
#include <sstream>

#include "platform/win/wtext.h"
#include "platform/win/regular_file.h"

namespace {

// The number part has 1 to 10 characters, sign included, so the sum cannot overflow int64_t before
// the range check. A line of "-12", a tab and "Open" stores "Open" under -12; a repeated number
// keeps its later text.
bool parse_line(const std::string& line, StringTable* table) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || tab == 0 || tab > 10) return false;
  int64_t number = 0;
  for (size_t i = 0; i < tab; ++i) {
    const char c = line[i];
    if (c == '-' && i == 0) continue;
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (line[0] == '-') number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  std::string text = line.substr(tab + 1);
  // std::getline cuts only the line feed, so a CRLF file leaves a carriage return that would
  // otherwise stay in the text.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  (*table)[static_cast<int32_t>(number)] = qv::from_utf8(text);
  return true;
}

}  // namespace

constexpr size_t kMaxTableBytes = 64u << 20;  // far above any language file

std::unique_ptr<StringTable> read_string_table(const std::string& path) {
  std::string bytes;
  if (!qv::read_regular_file(path, kMaxTableBytes, bytes).ok()) return nullptr;
  std::istringstream in(bytes);
  auto table = std::make_unique<StringTable>();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r" || line[0] == '#') continue;
    // One malformed line drops the whole table, so a caller never gets a partly read one.
    if (!parse_line(line, table.get())) return nullptr;
  }
  return table;
}
