// The mesh cell tables in `tevlor post` (see post_cell_lines.h).
#include "host/cli/post_cell_lines.h"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/cli/post_workbooks.h"
#include "host/cli/results_client.h"
#include "host/cli/tevlor_args.h"
#include "platform/win/wtext.h"
#include "post/document/post_cell_calls.h"

namespace tevlor::post {

namespace {

// What the words of one line collect before the call. request points into names, and names points
// into the strings of guids, so the object has to stay alive, with its vectors unchanged, until
// the write call has returned.
struct SCellLine {
  SPostCellTableRequest request;
  bool choicesGiven = false, boxGiven = false;
  std::vector<std::wstring> guids;
  std::vector<const wchar_t*> names;
  std::string file;
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty parts are kept: "1,,2" gives three parts and an empty text gives one empty part. A stray
// comma therefore changes the count that ReadChoices tests instead of vanishing.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma = text.find(','); ; comma = text.find(',', start)) {
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The count is tested first, so the loop neither runs past parts nor past choices. A bad part can
// leave earlier choices already stored, which does no harm because ReadLine then refuses the whole
// line.
bool ReadChoices(const std::string& text, int32_t choices[5]) {
  const std::vector<std::string> parts = Split(text);
  if (parts.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    int64_t value = 0;
    if (!ParseWhole(parts[i], 0, 5, &value)) return false;
    choices[i] = static_cast<int32_t>(value);
  }
  return true;
}

bool ReadWord(const SWord& word, SCellLine* out, std::string* reason) {
  if (!word.keyed) {
    // An empty file name stands for "not given yet"; a second plain word is refused rather than
    // replacing the first.
    if (!out->file.empty()) return *reason = "one output file only, not also \"" + word.text + "\"", false;
    out->file = word.text;
    return true;
  }
  if (word.key == "box") {
    out->boxGiven = ParseBox(word.text, out->request.box);
    return out->boxGiven || (*reason = "box= takes XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX, not \"" + word.text + "\"", false);
  }
  if (word.key == "choices") {
    out->choicesGiven = ReadChoices(word.text, out->request.choices);
    // The right side runs only when the reading failed: it stores the reason, and the comma
    // operator makes the result false.
    return out->choicesGiven ||
           (*reason = "choices= takes five whole numbers 0 to 5 (categories 0 to 4), not \"" + word.text + "\"", false);
  }
  if (word.key == "cellsize") {
    if (word.text != "0" && word.text != "1") return *reason = "cellsize= takes 0 or 1, not \"" + word.text + "\"", false;
    out->request.withCellSize = word.text == "1" ? 1 : 0;
    return true;
  }
  if (word.key == "params") {
    for (const std::string& name : Split(word.text)) {
      std::u16string guid;
      if (!ParameterGuid(name, &guid, reason)) return false;
      // The text is kept here as the owner; the pointers to it are taken in ReadLine once the list
      // is complete.
      out->guids.push_back(qv::from_utf16(guid));
    }
    return true;
  }
  *reason = "unknown word \"" + word.key + "=\" (box=, choices=, params=, cellsize=)";
  return false;
}

bool ReadLine(const SLine& line, SCellLine* out, std::string* reason) {
  for (const SWord& word : line.args)
    if (!ReadWord(word, out, reason)) return false;
  // Tested after all the words, since they may come in any order.
  if (!out->boxGiven || !out->choicesGiven) return *reason = "box= and choices= are needed", false;
  const bool text = EndsWith(out->file, ".txt"), sheet = EndsWith(out->file, ".xlsx");
  // This also catches a line without a file, as an empty name has neither ending. The comparison
  // is case-sensitive, so "cells.TXT" is refused.
  if (!text && !sheet) return *reason = "the output is FILE.txt or FILE.xlsx, not \"" + out->file + "\"", false;
  out->request.sheet = sheet ? 1 : 0;
  // The pointers are taken only after the last guid was added. A growing vector moves its strings,
  // and pointers taken earlier could then dangle.
  for (const std::wstring& guid : out->guids) out->names.push_back(guid.c_str());
  out->request.names = out->names.data();
  out->request.nameCount = static_cast<int32_t>(out->names.size());
  return true;
}

}  // namespace

int RunCellTableLine(IPostDoc* doc, PostWriteCellTablesFn write, const std::string& projectFolder,
                     const SLine& line, SLineReport* report, std::string* reason) {
  const std::string at = "line \"" + line.text + "\": ";
  SCellLine cells;
  if (!ReadLine(line, &cells, reason)) {
    *reason = at + *reason;
    return kExitUsage;
  }
  // The line is read first, so bad usage exits 2 even when there is no document.
  if (doc == nullptr || write == nullptr) {
    *reason = at + "no post document";
    return kExitFailed;
  }
  const std::string file = Absolute(projectFolder, cells.file);
  const std::wstring target = qv::from_utf8(file);
  // request keeps only the pointer, so target has to outlive the write call.
  cells.request.file = target.c_str();
  // Counted before the write, because SaveNewWorkbook is given the number from before the call; a
  // text file needs no count.
  const int32_t books = cells.request.sheet != 0 ? CWorkbookList().Count() : 0;
  const int32_t blocks = write(doc, &cells.request);
  // Stored before the test below, so that the report carries the answer of a failed write too.
  report->result = blocks;
  report->out["value"] = blocks;
  if (blocks <= 0) {
    *reason = at + "no cell table was written (are results loaded, and do the box and choices list cells?)";
    return kExitFailed;
  }
  if (cells.request.sheet != 0) return SaveNewWorkbook(books, file, at, reason);
  return kExitDone;
}

}  // namespace tevlor::post
