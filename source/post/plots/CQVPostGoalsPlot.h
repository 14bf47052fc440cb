// The goals plot (kind 12): which goals a goal table or chart shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/plots/CQVPostPlot.h"
#include "postapi/IQVPostGoalsPlot.h"

class CQVPostGoalsPlot : public CQVPostPlot, public CPostDispatch<IQVPostGoalsPlot> {
 public:
  using MainInterface = IQVPostGoalsPlot;
  static constexpr int32_t kKind = 12;
  // The group filter that shows every goal.
  static constexpr int32_t kAllGroups = -100;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostGoalsPlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostGoalsPlot() override = default;
  // The plot base, then 302, displayChoice, groupFilter and goalNames.
  void Serialize(CArchive& ar) override;
  CQVPostGoalsPlot& operator=(const CQVPostGoalsPlot& source);

  QV_POST_PLOT_LEVEL_A

  std::vector<std::wstring> goalNames;
  int32_t displayChoice = 1;
  int32_t groupFilter = kAllGroups;
  // The spreadsheet template the goals dialog chose (not stored).
  std::wstring templateName;

 protected:
  CQVPostGoalsPlot() { kind = kKind; }
};
