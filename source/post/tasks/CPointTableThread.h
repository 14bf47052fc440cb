// CPointTableThread: the spreadsheet table of a point-parameters feature,
// on a thread of its own. With one results set it writes one block per
// location type (fluid, fluid/solid boundary, solid; empty types left
// out) and runs the template's "Run1"; with several sets one block per
// point, a row per set, and "Run". The values are written in the
// project's units. The header lists grow with the parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/export/CTableThread.h"

class CDoc;
class CQVPostPointParamsPlot;
struct IParamCollection;

class CPointTableThread : public CTableThread {
 public:
  // Keeps the document and the feature (one reference) only when the
  // document's parameter collection has at least one parameter.
  CPointTableThread(CDoc* doc, CQVPostPointParamsPlot* feature);
  // Releases the collection and the feature.
  ~CPointTableThread() override;

  // 0 once the export was attempted, 1 when it stopped before.
  int Run() override;

  // The template the export starts from and the macro it runs (set by
  // Run; for tests).
  const std::wstring& TemplatePath() const { return m_templatePath; }
  const std::wstring& Macro() const { return m_macro; }

 private:
  // One parameter of the collection as the table uses it.
  struct SParam {
    std::wstring name;
    int32_t unitKind = 42;
    bool inSolid = false;     // flag 1
    bool fluidColumn = false; // flag 2
  };
  bool ReadParameters();
  std::wstring SetLabel() const;
  void AddTypeBlocks(const std::wstring& setLabel);
  void AddPointBlocks();
  std::wstring Header(const SParam& p) const;

  CDoc* m_doc = nullptr;
  CQVPostPointParamsPlot* m_feature = nullptr;  // one reference
  IParamCollection* m_collection = nullptr;     // one reference
  std::vector<SParam> m_params;                 // the items whose skip flag is clear
  std::wstring m_templatePath;
  std::wstring m_macro;
};
