#include "post/geometry/Component.h"

#include <algorithm>
#include <cmath>

#include "post/core/FieldLink.h"
#include "hostapi/IQVProject.h"
#include "post/document/cdoc.h"

namespace {

// The loaded mesh's highest refinement level among its cells.
constexpr int kFinestLevelSetting = 85;
constexpr LONG kInternalProblem = 1;

double Extent(const double box[6], int axis) { return box[2 * axis + 1] - box[2 * axis]; }

}  // namespace

int CComponent::ComputeDisplayScales() {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr) return 1;
  CFieldLink* link = doc->GetFieldLink();
  const bool loaded = doc->AreResultsLoaded() && link != nullptr;
  if (loaded && link->get_a_arr != nullptr) {
    const double* settings = link->get_a_arr();
    if (settings != nullptr) std::copy(settings, settings + 6, m_domainBox);
  } else if (!loaded) {
    double box[6] = {};
    if (doc->GetDomainBox(box) == S_OK) std::copy(box, box + 6, m_domainBox);
  }
  double squares = 0.0;
  for (int axis = 0; axis < 3; ++axis) squares += Extent(m_domainBox, axis) * Extent(m_domainBox, axis);
  m_boxDiagonal = static_cast<float>(std::sqrt(squares));

  int32_t counts[3] = {0, 0, 0};
  int32_t level = 0;
  if (loaded && link->get_MESH_DIM != nullptr) link->get_MESH_DIM(&counts[0], &counts[1], &counts[2]);
  if (loaded && link->get_v_int_arr != nullptr) level = link->get_v_int_arr(kFinestLevelSetting);
  float largestCell = 0.0f;
  for (int axis = 0; axis < 3; ++axis)
    if (counts[axis] > 0) largestCell = std::max(largestCell, static_cast<float>(Extent(m_domainBox, axis) / counts[axis]));
  m_cellSizeScale = static_cast<float>(0.5 * largestCell / std::pow(static_cast<double>(level + 1), 1.8f));

  LONG problem = 0;
  if (FAILED(doc->GetProblemType(&problem))) problem = 0;
  double length = 0.0;
  IQVProject* project = doc->GetProjectInterface();
  if (project == nullptr || FAILED(project->GetReferenceLength(&length))) length = 0.0;
  const double factor = problem == kInternalProblem ? 0.2f : 0.1f;
  m_defaultVectorLength = static_cast<float>(std::min(10.0 * m_cellSizeScale, factor * std::fabs(length)));
  return 1;
}
