// The results' parameter set of the document given by a caller that
// stands in for the results library.
#include "common/results/fieldviewer_objects.h"
#include "post/document/cdoc.h"

void CDoc::SetResultsParameters(IVisualizationParameters* set) {
  if (set != nullptr) set->AddRef();
  if (m_visualizationParameters != nullptr) m_visualizationParameters->Release();
  m_visualizationParameters = set;
}
