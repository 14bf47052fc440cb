// Table output of the post document: the tables a table dialog chose,
// written as text once for the loaded results or once per results file of
// a list ("%s\%s%06d.txt" in the output folder), or handed to the
// spreadsheet program through a table thread.
//
// A text file is written under a temporary name beside its final name and
// renamed when it is whole, so that a cancelled or failed pass leaves no
// half file and a file of that name stays as it was until the new one is
// complete.
#include <cstdio>
#include <string>

#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"

namespace {

// Titles of the table kinds in text output (the spreadsheet titles differ
// only for kind 4, which takes 519), and the two further heading texts of
// every table.
constexpr uint32_t kTextTitles[5] = {517, 518, 519, 55, 520};
constexpr uint32_t kHeadingTexts[2] = {533, 534};

bool AnyTableChosen(const STableSettings& settings) {
  for (int32_t flag : settings.tableFlags)
    if (flag != 0) return true;
  return false;
}

// The document's own table source: the table operations come with the
// tables' other share, and a list entry loads through the results loader.
class CDocTableSource final : public CTableSource {
 public:
  explicit CDocTableSource(CDoc* doc) : m_doc(doc) {}
  int PrepareTable(int32_t kind, int32_t, const STableSource&, const STableSource&, CTableRecord*) override {
    PostJournal("CDoc::PrepareTable(%d): not available in this build\n", kind);
    return 0;
  }
  int WriteTableText(int32_t, bool, const std::array<std::wstring, 3>&, const CTableRecord&, std::FILE*) override {
    PostJournal("CDoc::WriteTableText: not available in this build\n");
    return 0;
  }
  int LoadListEntry(const CListItem& entry) override { return m_doc->LoadTableListEntry(entry); }

 private:
  CDoc* m_doc;
};

}  // namespace

CTableSource* CDoc::GetTableSource() {
  if (m_tableSource != nullptr) return m_tableSource;
  if (!m_ownTableSource) m_ownTableSource = std::make_unique<CDocTableSource>(this);
  return m_ownTableSource.get();
}

int CDoc::PrepareTable(int32_t kind, int32_t flag, const STableSource& a, const STableSource& b,
                       CTableRecord* table) {
  return GetTableSource()->PrepareTable(kind, flag, a, b, table);
}

int CDoc::WriteTableText(int32_t option, bool aboveOne, const std::array<std::wstring, 3>& headings,
                         const CTableRecord& table, std::FILE* file) {
  return GetTableSource()->WriteTableText(option, aboveOne, headings, table, file);
}

int CDoc::WriteTablesToText(const STableSettings& settings, const std::vector<CListItem>* list) {
  if (settings.outputPath.empty() || !AnyTableChosen(settings)) return 0;
  std::array<std::wstring, 5> titles;
  std::array<std::wstring, 2> headings;
  {
    CPostResScope scope;
    for (int kind = 0; kind < 5; ++kind) titles[kind] = LoadPostString(kTextTitles[kind]);
    for (int i = 0; i < 2; ++i) headings[i] = LoadPostString(kHeadingTexts[i]);
  }
  bool written = false;
  if (list == nullptr) {
    written = WriteTablePass(settings, nullptr, settings.outputPath, titles, headings);
    if (m_quiet == 0)
      PostJournal("CDoc::WriteTablesToText: opening %s is not available in this build\n",
                  qv::to_utf8(settings.outputPath).c_str());
    return written ? 1 : 0;
  }
  int32_t done = 0;
  for (const CListItem& entry : *list) {
    if (IsCancelled()) break;
    wchar_t number[16];
    std::swprintf(number, 16, L"%06d", entry.number);
    const std::wstring target = settings.outputFolder + L"\\" + settings.outputPrefix + number + L".txt";
    if (WriteTablePass(settings, &entry, target, titles, headings)) written = true;
    SetProgressPosition(++done);
  }
  return written ? 1 : 0;
}

bool CDoc::WriteTablePass(const STableSettings& settings, const CListItem* entry, const std::wstring& target,
                          const std::array<std::wstring, 5>& titles, const std::array<std::wstring, 2>& headings) {
  qv::CAtomicFile file;
  if (!file.Open(target)) return false;
  if (entry != nullptr && entry->path != GetLoadedPath() && GetTableSource()->LoadListEntry(*entry) == 0)
    return false;
  bool written = false;
  for (int32_t kind = 0; kind < 5; ++kind) {
    CTableRecord table;
    if (PrepareTable(kind, settings.tableFlags[kind], settings.tableSourceA, settings.tableSourceB, &table) == 0)
      continue;
    const std::array<std::wstring, 3> heading = {titles[kind], headings[0], headings[1]};
    if (WriteTableText(settings.tableOption, kind > 1, heading, table, file.Stream()) != 0) written = true;
  }
  // A pass that the user stopped, or whose file could not be written to
  // its end, leaves the old file as it was.
  if (IsCancelled() || std::ferror(file.Stream()) != 0 || !file.Commit()) return false;
  return written;
}

// A results file of a list, loaded with its iteration and time and the
// refresh after loading, through the results loader.
int CDoc::LoadTableListEntry(const CListItem& entry) {
  if (CreateFieldLink() == 0) return 0;
  return LoadFlowFieldResults(entry.path, entry.iteration, entry.time, 1);
}

// The table thread that hands tables to the spreadsheet program comes with
// the spreadsheet tables.
int CDoc::WriteTablesToSpreadsheet(const STableSettings& settings) {
  if (!AnyTableChosen(settings)) return 0;
  NotAvailable("WriteTablesToSpreadsheet");
  return 0;
}
