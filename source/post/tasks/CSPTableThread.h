// CSPTableThread: the spreadsheet table of a surface- or volume-parameters
// feature, on a thread of its own: a title (the feature's name and the
// host configuration), the references and the coordinate system, then for
// every results entry a block of the local parameters (five values per
// column) with the entry's row header and a block of the integral ones,
// written into a workbook from the feature's template whose "Run" is run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "post/export/CTableThread.h"

class CDoc;
class CQVPostParamsPlot;

class CSPTableThread : public CTableThread {
 public:
  // Keeps both (the feature with one reference) only when both are given.
  CSPTableThread(CDoc* doc, CQVPostParamsPlot* feature);
  ~CSPTableThread() override;

  // 0 when the table was exported, 1 otherwise.
  int Run() override;

  // The row header of a results entry: text 269 "[unit]" and the time
  // ("%g") for a time-dependent analysis, else text 270 "[ ]" and the
  // iteration ("%d").
  static std::pair<std::wstring, std::wstring> RowHeader(CDoc* doc, bool timeDependent, int32_t iteration,
                                                         double time);
  // The template the export starts from (set by Run; for tests).
  const std::wstring& TemplatePath() const { return m_templatePath; }

 private:
  void AddEntryBlocks(int32_t entry, bool timeDependent);

  CDoc* m_doc = nullptr;
  CQVPostParamsPlot* m_feature = nullptr;  // one reference
  std::wstring m_templatePath;
};
