// CPointParamsThread: the work of a point-parameters feature (kind 6), run
// inline by the document. Mode 0 evaluates every parameter of the loaded
// results at every point of the feature for each of its results sets
// (loading a set's file when another one is loaded); mode 1 adds the
// points the feature's references give; mode 2 adds the points of the
// clipboard's text. A point is added only where the results have a cell;
// its location type (1 fluid, 2 solid, 17 the fluid/solid boundary) comes
// from the results library's location query.
//
// The document's busy and redraw-suppression flags are 1 while a mode
// runs and get their saved values back on every way out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/core/CDocWorkerThread.h"

class CQVPostPointParamsPlot;

class CPointParamsThread : public CDocWorkerThread {
 public:
  enum EMode : int32_t { kEvaluate = 0, kFromReferences = 1, kFromClipboard = 2 };
  // Bits of the location query's answer.
  static constexpr int32_t kFluidBit = 1, kSolidBit = 2, kBoundaryBit = 4, kMarkedBit = 0x80;

  CPointParamsThread(CDoc* doc, CQVPostPointParamsPlot* feature, int32_t mode);

  // 1 without a document or a feature; else 0 when the mode's step
  // succeeded and 1 when it failed or was cancelled (an unknown mode does
  // nothing and answers 0).
  int Run() override;

  // The steps: nonzero when done.
  int Evaluate();
  int AddPointsFromReferences();
  int AddPointsFromClipboard();

  // Appends a point record at `xyz` (SI) when the location query finds a
  // cell there; true when appended.
  bool AddLocatedPoint(const double xyz[3]);

  // The location type of a location answer: 2 for the solid bit, else 1
  // for the fluid bit, else 17 for the boundary bit, else 1.
  static int32_t LocationType(int32_t bits);
  // The request flag of a point: 1 for type 1, 2 for type 2, 4 for any
  // other type, with 0x80 added when the location answer has that bit.
  static int32_t RequestFlag(int32_t type, int32_t bits);
  // The clipboard's tokens: every line feed or tab ends one, the end of
  // the text ends the last.
  static std::vector<std::wstring> ClipboardTokens(const std::wstring& text);
  // The parameters mode 0 evaluates, in collection order: every one whose
  // skip flag and flag 23 are clear, by key (GUID text) and display name.
  // False when the document has no parameter collection.
  static bool EvaluatedParameters(CDoc* doc, std::vector<std::wstring>* keys, std::vector<std::wstring>* names);

 private:
  // The location query's answer at a point (0: no cell).
  int32_t Locate(const double xyz[3]) const;
  // Evaluates one results set; false when get_Point_Value failed.
  bool EvaluateSet(class CNamedDataObject* set, const std::vector<std::wstring>& keys);
  void TagReferences();

  CQVPostPointParamsPlot* m_feature;  // not owned
  int32_t m_mode;
};
