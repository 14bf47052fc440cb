// String tables: the system's resource texts live as data files in the
// language folder, one text per line, "number<TAB>text" in UTF-8; empty
// lines and lines that begin with '#' are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

using StringTable = std::map<int32_t, std::wstring>;

// The table of the file at `path` (a POSIX path); null when the file is
// missing or a line is not of the form above.
std::unique_ptr<StringTable> read_string_table(const std::string& path);
