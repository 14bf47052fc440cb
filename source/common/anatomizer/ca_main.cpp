// The anatomizer's instance and entry points (see the header).
#include "common/anatomizer/ca_main.h"

#include <atomic>
#include <new>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

// Holds one shared anatomizer with its scratch polygon under a use count, runs it on bricks, and
// gives worker threads instances of their own. A run on the shared instance needs a create before
// it, and each successful create needs its own free. Both run entries pass through run_into, which
// anatomizes first and then builds the structure from that result. A team keeps only a reference
// to its lead, which must outlive the calls to Member.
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
    g_pAnatomizer = instance;
    return;
  }
  try {
    instance = new CBrickAnatomizer();
    instance->Initialise();
  } catch (const std::bad_alloc&) {
    // The pointer is still null if the constructor threw, and deleting null does nothing;
    // use_count stays 0.
    delete instance;
    instance = nullptr;
    g_pAnatomizer = nullptr;
    mesh_printf("ERROR! The anatomizer could not be created: out of memory.\n");
    return;
  }
  use_count = 1;
  pAnatomPolygon = static_cast<double*>(m_calloc(3 * kPolygonStart, sizeof(double), mem__ca_main__pAnatomPolygon));
  // A failed allocation here does not undo the creation; the capacity just reads 0.
  nAnatomPolygon = pAnatomPolygon != nullptr ? kPolygonStart : 0;
}

extern "C" void anatomizer_free_instance() {
  // After two creates the first free lowers the count to 1 and returns; the second reaches 0 and
  // releases.
  if (instance == nullptr || --use_count > 0) return;
  instance->Free();
  delete instance;
  instance = nullptr;
  g_pAnatomizer = nullptr;
  m_free(&pAnatomPolygon);
  nAnatomPolygon = 0;
}

namespace {

int32_t run_into(CBrickAnatomizer* an, const BRICK* brick, int32_t* merge_request, SBrickGeom* slot,
                 SAnatomStat* stat) {
  try {
    an->Anatomize(brick, ANATOM_TOPOLOGY_OPTIONS, merge_request, stat);
    return an->MakeBrickStructure(slot);
  } catch (const std::bad_alloc&) {
    mesh_printf("ERROR! The anatomizer ran out of memory.\n");
    return -3;
  }
}

// Teams are told apart by a number that no later team takes again, so a
// thread's instance of an earlier team is never taken for the current one.
std::atomic<uint64_t> next_team_id{1};

}  // namespace

extern "C" int32_t anatomizer_run_on_brick(BRICK* brick, int32_t* merge_request, SAnatomStat* stat) {
  if (instance == nullptr || brick == nullptr || stat == nullptr) return -3;
  const int32_t status = run_into(instance, brick, merge_request, &brick->mb, stat);
  // On -3 the brick keeps its earlier state byte.
  if (status != -3) brick->state = static_cast<int8_t>(status);
  return status;
}

int32_t anatomizer_run_into(CBrickAnatomizer* an, const BRICK* brick, SBrickGeom* slot, SAnatomStat* stat) {
  if (an == nullptr || brick == nullptr || slot == nullptr || stat == nullptr) return -3;
  return run_into(an, brick, nullptr, slot, stat);
}

CAnatomizerTeam::CAnatomizerTeam(const CBrickAnatomizer& lead) : lead_(lead), id_(next_team_id++) {}

CAnatomizerTeam::~CAnatomizerTeam() {
  for (std::unique_ptr<CBrickAnatomizer>& member : members_) member->Free();
}

CBrickAnatomizer* CAnatomizerTeam::Member() {
  thread_local uint64_t team_of_thread = 0;
  thread_local CBrickAnatomizer* member_of_thread = nullptr;
  // Team numbers start at 1, so the initial 0 matches no team.
  if (team_of_thread == id_) return member_of_thread;
  try {
    auto member = std::make_unique<CBrickAnatomizer>();
    member->InitialiseLike(lead_);
    // Locked only for the list, so threads can set up their instances in parallel.
    const std::lock_guard<std::mutex> hold(lock_);
    members_.push_back(std::move(member));
    // Stays valid when the vector grows, since only the owning pointers move.
    member_of_thread = members_.back().get();
  } catch (const std::bad_alloc&) {
    // team_of_thread is not yet updated, so the thread's next call tries again.
    return nullptr;
  }
  team_of_thread = id_;
  return member_of_thread;
}
