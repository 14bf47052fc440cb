/*
 * Streams and copies a goals plot's display choice, group filter and goal names on top of the plot
 * base.
 */
#include "post/plots/CQVPostGoalsPlot.h"

#include "platform/framework/collections.h"

void CQVPostGoalsPlot::Serialize(CArchive& ar) {
  // The base part precedes this class's version number, whereas the trajectory plot writes its
  // version first and its base last.
  CQVPostPlot::Serialize(ar);
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  ar.Exchange(displayChoice);
  ar.Exchange(groupFilter);
  if (ar.IsLoading()) goalNames.clear();
  SerializeList(ar, goalNames);
}

CQVPostGoalsPlot& CQVPostGoalsPlot::operator=(const CQVPostGoalsPlot& source) {
  if (this == &source) return *this;
  CQVPostPlot::operator=(source);
  displayChoice = source.displayChoice;
  groupFilter = source.groupFilter;
  templateName = source.templateName;
  goalNames.resize(source.goalNames.size());
  for (size_t i = 0; i < goalNames.size(); ++i) goalNames[i] = source.goalNames[i];
  return *this;
}
