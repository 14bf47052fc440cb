// Porous media on the cells: per fluid cell the volume inside porous
// bodies and the mean surface direction there, and the map of the porous
// bodies that the porous features name.
#include <algorithm>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/properties/v_solid_materials.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IQVProject.h"
#include "platform/com/variant.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"

namespace {

constexpr int32_t kPorousMessage = 49;
constexpr uint32_t kFluidGeometries = 1;  // status mask: fluid only
constexpr int32_t kPorousSubdomainType = 0;

void free_porous_cells() {
  m_free(&Vol_porous);
  m_free(&Norm_porous);
  m_free(&has_porous_direction);
}

bool alloc_porous_cells() {
  return alloc_items(&Vol_porous, nFCV, mem__b_io_utils__Vol_porous) &&
         alloc_items(&Norm_porous, 3 * static_cast<int64_t>(nFCV), mem__b_io_utils__Norm_porous) &&
         alloc_items(&has_porous_direction, nFCV, mem__b_io_utils__Norm_porous);
}

// One body record per porous body of the project (slot 269); empty when
// the project gives none.
void porous_body_records(RecordArray<CBodyList>* records) {
  qv::Variant answer;
  if (g_pProject == nullptr || FAILED(g_pProject->GetPorousBodies(answer.get()))) return;
  std::vector<IUnknown*> bodies;
  for (IUnknown* element : variant_unknowns(answer.get())) {
    IUnknown* body = nullptr;
    if (element != nullptr && SUCCEEDED(element->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body))) &&
        body != nullptr)
      bodies.push_back(body);
  }
  records->Create(static_cast<int32_t>(bodies.size()));
  for (int32_t r = 0; r < records->count; ++r) {
    (*records)[r].item = bodies[static_cast<size_t>(r)];
    RegisterComPointer(&(*records)[r].item);
  }
}

// The porous volume of every fluid cell of a porous-capable subdomain,
// capped at the cell's volume, with the direction of its first body.
void fill_porous_cells(const CVolumeIdMap& map) {
  for (int32_t c = 0; c < nFCV; ++c) {
    const CV* cv = pFCV[c];
    if (cv->id < 0 || cv->id >= nFCV || cv->get_subdom_type() != kPorousSubdomainType) continue;
    const int32_t* ids = nullptr;
    const double* volumes = nullptr;
    const double* directions[3] = {nullptr, nullptr, nullptr};
    const int32_t n = map.GetCellRange(cv->number, &ids, &volumes, directions, true);
    double sum = 0.0;
    for (int32_t e = 0; e < n; ++e) sum += volumes[e];
    sum = std::min(sum, cv->get_volume());
    Vol_porous[cv->id] = sum;
    if (sum <= 0.0 || directions[0] == nullptr) continue;
    has_porous_direction[cv->id] = 1;
    for (int k = 0; k < 3; ++k) Norm_porous[3 * static_cast<int64_t>(cv->id) + k] = directions[k][0];
  }
}

}  // namespace

int CollectPorousMedia(IGeometryDB** db) {
  if (PorousBodies.count == 0) return 1;
  free_porous_cells();
  if (nFCV > 0 && !alloc_porous_cells()) {
    free_porous_cells();
    return 0;
  }
  slv_printf("Collect porous media...");
  TerminalMessage(kPorousMessage);
  RecordArray<CBodyList> bodies;
  porous_body_records(&bodies);
  if (bodies.count == 0) return 0;
  CVolumeIdMap shares;
  if (!MapBodiesToCells(db, bodies.items.get(), bodies.count, kFluidGeometries, &shares, true)) return 0;
  fill_porous_cells(shares);
  const int mapped = MapBodiesToCells(db, PorousBodies.items.get(), PorousBodies.count, kFluidGeometries,
                                      &g_pProjectData->porousMap, false);
  slv_printf(mapped ? "Ok\n" : "failure.\n");
  return mapped;
}
