// The anatomizer's instance and entry points (see the header).
#include "common/anatomizer/ca_main.h"

#include <new>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

double* pAnatomPolygon = nullptr;
int32_t nAnatomPolygon = 0;

namespace {

CBrickAnatomizer* instance = nullptr;
int32_t use_count = 0;

// The scratch polygon's initial room, in points.
constexpr int32_t kPolygonStart = 10;

}  // namespace

extern "C" void anatomizer_create_instance() {
  if (instance != nullptr) {
    ++use_count;
    return;
  }
  try {
    instance = new CBrickAnatomizer();
    instance->Initialise();
  } catch (const std::bad_alloc&) {
    delete instance;
    instance = nullptr;
    g_pAnatomizer = nullptr;
    mesh_printf("ERROR! The anatomizer could not be created: out of memory.\n");
    return;
  }
  use_count = 1;
  pAnatomPolygon = static_cast<double*>(m_calloc(3 * kPolygonStart, sizeof(double), mem__ca_main__pAnatomPolygon));
  nAnatomPolygon = pAnatomPolygon != nullptr ? kPolygonStart : 0;
}

extern "C" void anatomizer_free_instance() {
  if (instance == nullptr || --use_count > 0) return;
  instance->Free();
  delete instance;
  instance = nullptr;
  g_pAnatomizer = nullptr;
  m_free(&pAnatomPolygon);
  nAnatomPolygon = 0;
}

extern "C" int32_t anatomizer_run_on_brick(BRICK* brick, int32_t* merge_request, SAnatomStat* stat) {
  if (instance == nullptr || brick == nullptr || stat == nullptr) return -3;
  try {
    instance->Anatomize(brick, ANATOM_TOPOLOGY_OPTIONS, merge_request, stat);
    const int32_t status = instance->MakeBrickStructure(&brick->mb);
    brick->state = static_cast<int8_t>(status);
    return status;
  } catch (const std::bad_alloc&) {
    mesh_printf("ERROR! The anatomizer ran out of memory.\n");
    return -3;
  }
}
