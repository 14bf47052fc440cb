// What the table output of the post document reads: the table dialog's
// settings, the list of results files to write one text file each for, and
// the record one prepared table is held in. The tables themselves are
// prepared and written by the document's table operations (PrepareTable,
// WriteTableText); until they are built the document reaches them through
// a CTableSource, which tests stand in for.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One of the two source records of the table settings that every table
// kind is prepared from (the dialog's choice of entities and parameters).
struct STableSource {
  std::vector<std::wstring> names;
};

// The table dialog's settings as the document reads them.
struct STableSettings {
  std::array<int32_t, 5> tableFlags{};  // kinds 0 to 4: written when nonzero
  STableSource tableSourceA;
  STableSource tableSourceB;
  int32_t tableOption = 0;
  std::wstring templateName;  // spreadsheet template file name
  std::wstring outputPath;    // text file written without a list
  std::wstring outputFolder;  // folder of the per-file text files
  std::wstring outputPrefix;  // name prefix of the per-file text files
};

// A results file of a list: its path, its number in the output name, and
// the iteration and time handed to the results loader.
struct CListItem {
  std::wstring path;
  int32_t number = 0;
  int32_t iteration = 0;
  double time = 0.0;
};

// One prepared table: its column array (freed with the record) and rows.
struct CTableRecord {
  std::vector<std::wstring> columns;
  std::vector<std::vector<std::wstring>> rows;
};

// The table operations of the document's other share, and the load of one
// results file of a list; the document answers through its own source
// until those are built.
struct CTableSource {
  virtual ~CTableSource() = default;
  // Fills an empty record of table kind 0 to 4; nonzero when a table was
  // prepared, 0 when `flag` is 0 or there is nothing to show.
  virtual int PrepareTable(int32_t kind, int32_t flag, const STableSource& a, const STableSource& b,
                           CTableRecord* table) = 0;
  // Writes a prepared table to an open text file; nonzero when written.
  virtual int WriteTableText(int32_t option, bool aboveOne, const std::array<std::wstring, 3>& headings,
                             const CTableRecord& table, std::FILE* file) = 0;
  // Loads a results file of a list (iteration, time, refresh 1); nonzero
  // when loaded.
  virtual int LoadListEntry(const CListItem& entry) = 0;
};
