// The topology builder (see the header): the thin-profiles constructor, the
// two-pass face collection, publishing to the mesh core and the cvs' face
// lists.
#include "common/anatomizer/ca_tp_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_main.h"
#include "common/anatomizer/ca_whole_brick.h"
#include "common/anatomizer/ff_inertia_center.h"
#include "common/geometry/c_progress.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/corner_marks.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/properties/v_frame_utils.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/huge_blocks.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/mem_reserve.h"
#include "platform/win/clock.h"

namespace {

const char kSource[] = "source/common.src/ca_tp_builder";
const char kRule[] = "/-----------------------------------------------------------/\n";

// The element limit of a brick and the a-face limit of one brick side.
constexpr int32_t kElementLimit = ANATOM_ELEMENT_LIMIT;
constexpr int32_t kSideFaceLimit = ANATOM_SIDE_FACE_LIMIT;
// A cv's face counts are bytes.
constexpr int32_t kCvFaceLimit = 255;

const char* const kIrregularLabels[TP_IRREGULAR_COUNT] = {
    "Corrected x-stack topologies          ", "Removed points connections            ",
    "Failed a-face constructions           ", "Not found closest point connections   ",
    "Different nb-edge parts numbers       ", "Failed cv-mergings                    ",
};

double percent(int32_t part, int32_t whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// The axis byte of a published a-face, while the faces are not yet grouped
// by axis.
int axis_from_build_arrays(const FACE_A* f) {
  const bool solid = f->cv0 != nullptr && f->cv0->is_solid();
  const FACE_A* base = solid ? Fa_solid.faces : Fa_fluid.faces;
  const uint8_t* axes = solid ? Fa_s_axis_tmp : Fa_axis_tmp;
  return axes[f - base];
}

}  // namespace

int32_t tp_cv_geometry(const BRICK* brick, int k) {
  const CBrickStruct* s = brick->mb.structure();
  return s != nullptr ? s->mcv_geom_ind[k] : brick->mb.index();
}

CTpBuilder::CTpBuilder() { bcf_clear(&m_bcf); }

CTpBuilder::~CTpBuilder() { bcf_free(&m_bcf); }

// ---- the thin-profiles constructor ----

// A cut brick anatomized ahead on a worker thread: its structure (or
// geometry index), status, statistics and messages, for the store in leaf
// order. `made` is false where no instance could be had for the thread or
// the run threw: the brick is then anatomized in order.
struct CTpBuilder::SAheadBrick {
  bool made = false;
  SBrickGeom slot;
  int32_t status = -3;
  int32_t last_geometry = 0;  // the geometry the instance left selected
  SAnatomStat stat{};
  std::string log;
};

namespace {

// Leaves go through the constructor in blocks of this many: the whole-brick
// check of a block runs on the worker threads, and so does the anatomizer
// on the block's other bricks when there are several threads; then the
// block's bricks are stored (or anatomized) one after the other in leaf
// order.
constexpr size_t kCheckBlock = 16384;

// The whole-brick check reads the base bricks' corners off marks of every
// geometry's rays made before the loop, when they take at most this many
// bytes per leaf (each a byte per corner and geometry).
constexpr uint64_t kMarkBytesPerLeaf = 8;

// The marks of the check, or none when they would take too much memory or
// cannot be made (every brick then looks its rays up itself).
void make_whole_marks(const SWholeBrickRules& rules, int32_t leaves, CCornerMarks* marks) {
  const uint64_t bytes = CCornerMarks::BytesFor(rules.n_geometries, int32_t{1} << xsl.level);
  if (bytes == 0 || bytes > kMarkBytesPerLeaf * static_cast<uint64_t>(std::max(leaves, 0))) return;
  whole_brick_marks(rules, marks);
}

// The next block of leaves still to be anatomized (slot -2), in leaf order.
void next_block(CBrickIterator* it, BRICK** next, std::vector<BRICK*>* block) {
  block->clear();
  for (; *next != nullptr && block->size() < kCheckBlock; *next = it->NextLeaf()) {
    if ((*next)->get_subdom_index() == -2) block->push_back(*next);
  }
}

// For one brick anatomized ahead: the thread's anatomizer is the member and
// its messages go to the brick's record; both are put back however the run
// ends.
class CAheadScope {
 public:
  CAheadScope(CBrickAnatomizer* member, std::string* log)
      : lead_(g_pAnatomizer), capture_(mesh_capture_log(log)) {
    g_pAnatomizer = member;
  }
  CAheadScope(const CAheadScope&) = delete;
  CAheadScope& operator=(const CAheadScope&) = delete;
  ~CAheadScope() {
    mesh_capture_log(capture_);
    g_pAnatomizer = lead_;
  }

 private:
  CBrickAnatomizer* lead_;
  std::string* capture_;
};

// Anatomizes every brick of the block that is not whole on the worker
// threads, each thread with its own instance of `team` and its messages
// captured: every result depends on its brick alone. A brick whose run
// throws is left to the run in order, where the exception comes out as it
// always has.
void anatomize_ahead(CAnatomizerTeam* team, const std::vector<BRICK*>& block, const std::vector<int32_t>& whole,
                     std::vector<CTpBuilder::SAheadBrick>* ahead) {
  ahead->resize(block.size());
  parallel_items(static_cast<int64_t>(block.size()), [&](int64_t i) {
    const size_t k = static_cast<size_t>(i);
    CTpBuilder::SAheadBrick& out = (*ahead)[k];
    out.made = false;
    if (whole[k] >= 0) return;
    CBrickAnatomizer* an = team->Member();
    if (an == nullptr) return;
    out.slot = SBrickGeom{};
    out.stat = SAnatomStat{};
    out.stat.side_marker = -1;
    out.log.clear();
    try {
      const CAheadScope scope(an, &out.log);
      out.status = anatomizer_run_into(an, block[k], &out.slot, &out.stat);
    } catch (...) {
      brickstruct_release_slot(&out.slot, -2);
      return;
    }
    out.last_geometry = an->current_geometry;
    out.made = true;
  });
}

// Gives back the results of bricks the loop did not reach.
void drop_ahead(std::vector<CTpBuilder::SAheadBrick>* ahead, size_t from) {
  for (size_t k = from; k < ahead->size(); ++k) {
    if ((*ahead)[k].made) brickstruct_release_slot(&(*ahead)[k].slot, -2);
    (*ahead)[k].made = false;
  }
}

}  // namespace

int CTpBuilder::BuildThinProfiles() {
  mesh_printf("\n%s", kRule);
  mesh_printf("MESH-TP (Thin Profiles) format constructor:\n");
  const int64_t started = qv::clock_ms();
  anatomizer_create_instance();
  const int32_t leaves = renumber_bricks();
  if (m_progress != nullptr) m_progress->Push(0, 0, leaves);
  m_reserve_heap();
  STally tally;
  bool failed = false;
  // Without an instance every brick goes to the anatomizer's entry, which
  // reports the failure as it always has.
  const bool whole_check = g_pAnatomizer != nullptr;
  const SWholeBrickRules rules = whole_check ? whole_brick_rules(*g_pAnatomizer) : SWholeBrickRules{};
  CCornerMarks marks;
  if (whole_check) make_whole_marks(rules, leaves, &marks);
  // With one thread every brick is anatomized in order by the lead instance.
  std::unique_ptr<CAnatomizerTeam> team;
  if (whole_check && solver_threads() > 1) team = std::make_unique<CAnatomizerTeam>(*g_pAnatomizer);
  bool any_whole = false;
  int32_t ahead_geometry = -1;  // the selection the last brick anatomized ahead left
  std::vector<BRICK*> block;
  std::vector<int32_t> whole;
  std::vector<SAheadBrick> ahead;
  CBrickIterator it;
  it.InitWholeMesh();
  BRICK* next = it.NextLeaf();
  while (next != nullptr && !failed) {
    next_block(&it, &next, &block);
    whole.assign(block.size(), -1);
    // The check only reads the coordinate stack, which the anatomizer
    // leaves as it is: a block's answers do not depend on the order.
    if (whole_check) {
      parallel_items(static_cast<int64_t>(block.size()), [&](int64_t i) {
        const BRICK* b = block[static_cast<size_t>(i)];
        whole[static_cast<size_t>(i)] = whole_brick_geometry(rules, marks, &b->ix, b->level);
      });
    }
    if (team != nullptr) anatomize_ahead(team.get(), block, whole, &ahead);
    for (size_t i = 0; i < block.size() && !failed; ++i) {
      any_whole = any_whole || whole[i] >= 0;
      SAheadBrick* done = team != nullptr && ahead[i].made ? &ahead[i] : nullptr;
      if (whole[i] < 0) ahead_geometry = done != nullptr ? done->last_geometry : -1;
      failed = !BuildBrick(block[i], whole[i], done, &tally);
      if (failed && team != nullptr) drop_ahead(&ahead, i + 1);
    }
  }
  // The anatomizer leaves geometry 0 active after every brick; so does a
  // build of whole bricks. The lead instance selects what the last brick
  // anatomized ahead left selected, as if it had anatomized that brick.
  if (any_whole) g_pAnatomizer->SelectGeometry(0);
  else if (ahead_geometry >= 0) g_pAnatomizer->SelectGeometry(ahead_geometry);
  team.reset();
  marks.Clear();
  anatomizer_free_instance();
  if (m_progress != nullptr) m_progress->Pop();
  const int64_t elapsed = qv::clock_ms() - started;
  if (!failed) LogConstructorResult(tally.bricks, tally.successes, tally.failures, leaves, elapsed);
  mesh_printf("%s", kRule);
  return failed ? 0 : 1;
}

// Stores a whole brick of geometry `whole` (0..N) or anatomizes the brick
// (-1); false when the brick exceeds a limit.
bool CTpBuilder::BuildBrick(BRICK* b, int32_t whole, SAheadBrick* ahead, STally* tally) {
  SAnatomStat stat{};
  stat.side_marker = -1;
  if (whole >= 0) {
    whole_brick_store(b, whole);
  } else if (ahead != nullptr) {
    // What the anatomizer's run on the brick would have logged and stored.
    mesh_replay_log(ahead->log);
    brickstruct_release_slot(&b->mb, -2);
    b->mb = ahead->slot;
    ahead->made = false;
    if (ahead->status != -3) b->state = static_cast<int8_t>(ahead->status);
    stat = ahead->stat;
  } else {
    anatomizer_run_on_brick(b, nullptr, &stat);
  }
  ++tally->bricks;
  tally->successes += stat.attempt == 0 ? 1 : 0;
  tally->failures += stat.attempt == 1 ? 1 : 0;
  for (int k = 0; k < TP_IRREGULAR_COUNT; ++k) m_irregular[k] += stat.counters[k];
  bool within = true;
  if (stat.limit != 0) {
    mesh_printf("\nERROR! Number of elements in brick (cid=%d) exceed limit (%d).\n", b->cell, kElementLimit);
    within = false;
  } else if (stat.side_marker != -1) {
    mesh_printf("\nERROR! Number of a-faces on brick side (cid=%d) exceed limit (%d).\n", b->cell, kSideFaceLimit);
    within = false;
  }
  if (m_progress != nullptr) m_progress->Step(b->cell);
  return within;
}

void CTpBuilder::LogConstructorResult(int32_t bricks, int32_t successes, int32_t failures, int32_t leaves,
                                      int64_t elapsed_ms) const {
  double memory = 0;
  for_each_mesh_leaf([&](BRICK* b) { memory += slot_memory(b); });
  mesh_printf("Result:\n");
  mesh_printf("\tBricks number:                        %d\n\n", bricks);
  mesh_printf("\tBricks topology:                      %6.2f %% (%d success)\n", percent(successes, bricks), successes);
  mesh_printf("\t                                      %6.2f %% (%d failed)\n\n", percent(failures, bricks), failures);
  mesh_printf("\tMemory usage:                         %.3f MB\n", memory / 1048576.0);
  mesh_printf("\tMemory usage (per brick):             %.3f KB\n", leaves > 0 ? memory / (1024.0 * leaves) : 0.0);
  mesh_printf("\tConstruction time:                    %.3f s\n\n", static_cast<double>(elapsed_ms) * 0.001);
  mesh_printf("\tIrregular cases:\n");
  mesh_printf("\t----------------\n");
  for (int k = 0; k < TP_IRREGULAR_COUNT; ++k) {
    if (k != TP_NB_EDGE_PARTS) mesh_printf("\t%s%d\n", kIrregularLabels[k], m_irregular[k]);
  }
  mesh_printf("\n");
}

// ---- one collection ----

// A collection on the worker threads. Each step of a pass (the cvs, the
// inner w-faces, the neighbour marks, the neighbour pairs, the domain
// boundary) runs over blocks of consecutive leaves, each block on one
// thread with a builder of its own that writes into the collection's
// arrays. The counting pass records what every block of every step
// counted; the filling pass starts each block's counters where the steps
// and blocks before it end, so that every face and cv gets the index the
// collection in leaf order gives it. A block's messages are captured and
// logged in leaf order after its step.
struct CTpBuilder::SBlockCollection {
  enum : int { kCvs, kInnerW, kMarks, kPairs, kBoundary, kStepCount };
  static constexpr size_t kBlockLeaves = 1024;

  // The running counters of a collection record, in one array.
  using SCounts = std::array<int32_t, 7 + BCF_KIND_COUNT>;
  template <class Bcf, class Fn>
  static void for_each_counter(Bcf& bcf, Fn fn) {
    fn(bcf.n_cv_fluid);
    fn(bcf.n_cv_solid);
    fn(bcf.n_fa_fluid);
    fn(bcf.n_fa_solid);
    fn(bcf.n_fw);
    fn(bcf.n_brick_side);
    fn(bcf.n_thin);
    for (auto& count : bcf.kind_count) fn(count);
  }
  static SCounts counts_of(const CBcf& bcf) {
    SCounts c{};
    size_t i = 0;
    for_each_counter(bcf, [&](const int32_t& v) { c[i++] = v; });
    return c;
  }
  static void set_counts(CBcf* bcf, const SCounts& c) {
    size_t i = 0;
    for_each_counter(*bcf, [&](int32_t& v) { v = c[i++]; });
  }

  // What one block of a step left.
  struct SBlockResult {
    SCounts end{};
    int32_t nb_edge_parts = 0;
    int32_t fly_geometry = -1;
    int32_t notice_sent = 0;
    std::string log;
    std::exception_ptr error;
  };

  // The leaves in leaf order: the mesh's cell array, or (before the mesh
  // has one) an array of them mapped apart from the heap, so that the
  // heap's blocks lie as a collection in leaf order leaves them.
  BRICK* const* leaves = nullptr;
  BRICK** mapped = nullptr;
  size_t mapped_bytes = 0;
  std::vector<BRICK*> small_leaves;  // too few leaves for a mapped block
  size_t n_leaves = 0;
  size_t n_blocks = 0;
  // The pairing of a model with a periodic axis may notify the host, which
  // is done from the run's thread.
  bool pairs_threaded = true;
  CBrickAnatomizer* lead = nullptr;
  std::unique_ptr<CAnatomizerTeam> team;
  std::mutex lead_lock;  // the lead instance, for a thread that has none of its own
  std::vector<SCounts> counted[kStepCount];  // per block, by the counting pass
  std::vector<SCounts> starts;
  std::vector<SBlockResult> results;
  int32_t fly_geometry = -1;  // what the last anatomization on the fly left selected

  SBlockCollection() {
    if (Cells != nullptr && nCells > 0) n_leaves = static_cast<size_t>(nCells);
    else for_each_mesh_leaf([&](BRICK*) { ++n_leaves; });
    n_blocks = (n_leaves + kBlockLeaves - 1) / kBlockLeaves;
    results.resize(n_blocks);
    starts.resize(n_blocks);
    for (int axis = 0; axis < 3; ++axis) pairs_threaded = pairs_threaded && Periodic[axis] == 0;
    lead = g_pAnatomizer;
    if (lead != nullptr) {
      try {
        team = std::make_unique<CAnatomizerTeam>(*lead);
      } catch (const std::bad_alloc&) {
        team.reset();
      }
    }
    // Last, as nothing after it throws: the destructor unmaps the block.
    if (Cells != nullptr && nCells > 0) {
      leaves = Cells;
      return;
    }
    const size_t bytes = n_leaves * sizeof(BRICK*);
    if (bytes >= kHugeBlockMin) mapped = reinterpret_cast<BRICK**>(huge_block_map(bytes));
    if (mapped != nullptr) mapped_bytes = bytes;
    else small_leaves.reserve(n_leaves);
    size_t at = 0;
    for_each_mesh_leaf([&](BRICK* b) {
      if (mapped != nullptr) mapped[at++] = b;
      else small_leaves.push_back(b);
    });
    leaves = mapped != nullptr ? mapped : small_leaves.data();
  }
  SBlockCollection(const SBlockCollection&) = delete;
  SBlockCollection& operator=(const SBlockCollection&) = delete;
  ~SBlockCollection() {
    if (mapped != nullptr) huge_block_unmap(mapped, mapped_bytes);
  }

  // Whether the step's blocks run one after another on the run's thread:
  // the pairing that may notify the host, and the two steps that take many
  // small blocks from the heap (the cvs' arrays in the counting pass, the
  // reference faces' arrays in the filling pass). On the worker threads
  // those would come from the threads' own heaps, whose pages add to the
  // peak (about 20 MB at 1.3 million cells), where the run's thread reuses
  // what the earlier stages gave back.
  bool in_order(int step, int pass) const {
    return (step == kPairs && !pairs_threaded) || (step == kCvs && pass == 0) || (step == kInnerW && pass == 1);
  }

  // Block k's leaves and their count.
  BRICK* const* block(size_t k, size_t* count) const {
    *count = std::min(kBlockLeaves, n_leaves - k * kBlockLeaves);
    return leaves + k * kBlockLeaves;
  }
};

namespace {

// For one block of a step on a thread: its messages go to the block's
// record, however the block ends.
class CBlockScope {
 public:
  explicit CBlockScope(std::string* log) : capture_(mesh_capture_log(log)) {}
  CBlockScope(const CBlockScope&) = delete;
  CBlockScope& operator=(const CBlockScope&) = delete;
  ~CBlockScope() { mesh_capture_log(capture_); }

 private:
  std::string* capture_;
};

}  // namespace

CBrickAnatomizer* CTpBuilder::FlyInstance(std::unique_lock<std::mutex>* hold) {
  if (m_blocks == nullptr) return g_pAnatomizer;
  CBrickAnatomizer* an = m_blocks->team != nullptr ? m_blocks->team->Member() : nullptr;
  if (an == nullptr && m_blocks->lead != nullptr) {
    *hold = std::unique_lock<std::mutex>(m_blocks->lead_lock);
    an = m_blocks->lead;
  }
  return an;
}

int CTpBuilder::CollectFaces() {
  anatomizer_create_instance();
  mesh_printf("\tBCF collector...\n");
  bcf_free(&m_bcf);
  // With one thread the leaves are visited in order, step after step.
  std::unique_ptr<SBlockCollection> blocks;
  if (solver_threads() > 1) blocks = std::make_unique<SBlockCollection>();
  int ok = 1;
  for (m_pass = 0; m_pass < 2 && ok != 0; ++m_pass) {
    bcf_reset_counters(&m_bcf);
    if (blocks != nullptr) {
      CollectInBlocks(blocks.get());
    } else {
      for_each_mesh_leaf([&](BRICK* b) { CollectCvs(b); });
      for_each_mesh_leaf([&](BRICK* b) { CollectInnerWFaces(b); });
      CollectNeighbourFaces();
      for_each_mesh_leaf([&](BRICK* b) { CollectDomainBoundary(b); });
    }
    if (m_pass == 0) {
      mesh_printf("\t\t%s%d\n", kIrregularLabels[TP_NB_EDGE_PARTS], m_irregular[TP_NB_EDGE_PARTS]);
      mesh_printf("\tBCF creator...\n");
      ok = bcf_allocate(&m_bcf);
    }
  }
  if (blocks != nullptr) {
    // The lead instance selects what the last anatomization on the fly left
    // selected, as if it had made that one itself.
    blocks->team.reset();
    if (blocks->fly_geometry >= 0 && g_pAnatomizer != nullptr) g_pAnatomizer->SelectGeometry(blocks->fly_geometry);
  }
  anatomizer_free_instance();
  return ok;
}

void CTpBuilder::CollectInBlocks(SBlockCollection* c) {
  using S = SBlockCollection;
  S::SCounts running{};
  for (int step = 0; step < S::kStepCount; ++step) {
    for (size_t k = 0; k < c->n_blocks; ++k) {
      if (m_pass == 0) continue;
      c->starts[k] = running;
      for (size_t i = 0; i < running.size(); ++i) running[i] += c->counted[step][k][i];
    }
    if (m_pass == 0) c->starts.assign(c->n_blocks, S::SCounts{});
    CollectStepInBlocks(c, step);
    if (m_pass == 0) {
      c->counted[step].resize(c->n_blocks);
      for (size_t k = 0; k < c->n_blocks; ++k) {
        c->counted[step][k] = c->results[k].end;
        for (size_t i = 0; i < running.size(); ++i) running[i] += c->results[k].end[i];
      }
      continue;
    }
    for (size_t k = 0; k < c->n_blocks; ++k) {
      S::SCounts expected = c->starts[k];
      for (size_t i = 0; i < expected.size(); ++i) expected[i] += c->counted[step][k][i];
      report_assertion(c->results[k].end == expected, kSource, __LINE__, "A block's faces differ between the passes.");
    }
  }
  S::set_counts(&m_bcf, running);
}

// One step over every block; the blocks' results are merged in leaf order,
// and the first block that threw throws again here once the messages before
// it are logged.
void CTpBuilder::CollectStepInBlocks(SBlockCollection* c, int step) {
  using S = SBlockCollection;
  auto run_block = [&](int64_t i) {
    const size_t k = static_cast<size_t>(i);
    S::SBlockResult& out = c->results[k];
    out.log.clear();
    out.error = nullptr;
    CTpBuilder worker;
    worker.m_bcf = m_bcf;
    S::set_counts(&worker.m_bcf, c->starts[k]);
    worker.m_pass = m_pass;
    worker.m_blocks = c;
    try {
      const CBlockScope scope(&out.log);
      size_t count = 0;
      BRICK* const* leaves = c->block(k, &count);
      for (size_t at = 0; at < count; ++at) {
        BRICK* b = leaves[at];
        switch (step) {
          case S::kCvs: worker.CollectCvs(b); break;
          case S::kInnerW: worker.CollectInnerWFaces(b); break;
          case S::kMarks: worker.ClearNeighbourMarks(b); break;
          case S::kPairs: worker.PairNeighbours(b); break;
          default: worker.CollectDomainBoundary(b); break;
        }
      }
    } catch (...) {
      out.error = std::current_exception();
    }
    out.end = S::counts_of(worker.m_bcf);
    out.nb_edge_parts = worker.m_irregular[TP_NB_EDGE_PARTS];
    out.fly_geometry = worker.m_fly_geometry;
    out.notice_sent = worker.m_bcf.notice_sent;
    // The arrays belong to the collection, not to the block's builder.
    bcf_clear(&worker.m_bcf);
  };
  const auto n = static_cast<int64_t>(c->n_blocks);
  if (c->in_order(step, m_pass)) {
    for (int64_t k = 0; k < n; ++k) {
      run_block(k);
      m_bcf.notice_sent = c->results[static_cast<size_t>(k)].notice_sent;
    }
  } else {
    parallel_loop(n, solver_threads(), 1, run_block);
  }
  for (size_t k = 0; k < c->n_blocks; ++k) {
    const S::SBlockResult& r = c->results[k];
    mesh_replay_log(r.log);
    if (r.error != nullptr) std::rethrow_exception(r.error);
    m_irregular[TP_NB_EDGE_PARTS] += r.nb_edge_parts;
    if (r.fly_geometry >= 0) c->fly_geometry = r.fly_geometry;
  }
}

void CTpBuilder::CollectCvs(BRICK* brick) {
  const CBrickStruct* s = brick->mb.structure();
  const int n = s != nullptr ? s->n_cv : 1;
  if (m_pass == 0) {
    for (int k = 0; k < brick->n_cv && brick->cv != nullptr; ++k) {
      free_cv_face_list(&brick->cv[k].fa);
      free_cv_face_list(&brick->cv[k].fw);
    }
    // A brick whose cv count stayed (nearly all, from one collection to the
    // next) keeps its array, cleared as a new one would come: a collection
    // then costs no heap request per brick, and the heap no churn.
    if (brick->cv != nullptr && brick->n_cv == n) {
      std::memset(static_cast<void*>(brick->cv), 0, sizeof(CV) * static_cast<size_t>(n));
    } else {
      drop_brick_cv_array(brick);
      brick->cv = static_cast<CV*>(m_calloc(static_cast<uint32_t>(n), sizeof(CV), mem__ca_tp_builder__brick_cv));
    }
    if (brick->cv == nullptr) {
      brick->n_cv = brick->n_fluid = 0;
      return;
    }
    brick->n_cv = static_cast<int16_t>(n);
    brick->n_fluid = 0;
  }
  bool solid_seen = false;
  for (int k = 0; k < brick->n_cv; ++k) {
    CV& cv = brick->cv[k];
    const int32_t g = tp_cv_geometry(brick, k);
    const bool solid = get_geometry_sign(g) < 0;
    report_assertion(solid || !solid_seen, kSource, __LINE__, "Invalid order of cv in brick.");
    solid_seen = solid_seen || solid;
    if (m_pass == 0) {
      cv.brick = brick;
      cv.partial = -1;
      cv.flags = solid ? CV_SOLID : 0;
      if (!solid) ++brick->n_fluid;
      ++(solid ? m_bcf.n_cv_solid : m_bcf.n_cv_fluid);
    } else {
      const int32_t number = solid ? m_bcf.cv_offset_solid + m_bcf.n_cv_solid++ : m_bcf.cv_offset_fluid + m_bcf.n_cv_fluid++;
      cv.number = number;
      m_bcf.CV_geom[number] = g;
    }
  }
}

void CTpBuilder::CollectInnerWFaces(BRICK* brick) {
  const CBrickStruct* s = brick->mb.structure();
  if (s == nullptr) return;
  for (int i = 0; i < s->n_w; ++i) {
    const MFACE_W& w = s->mface_w[i];
    const int32_t g0 = s->mcv_geom_ind[w.cv0], g1 = s->mcv_geom_ind[w.cv1];
    FACE_W* face = bcf_classify_w_face(&m_bcf, m_pass, get_geometry_sign(g0), get_geometry_sign(g1),
                                       w.is_u_shaped() ? BCF_SIDE_U : BCF_SIDE_CUT);
    if (face == nullptr) continue;
    face->l_cv = &brick->cv[w.cv0];
    face->r_cv = &brick->cv[w.cv1];
    SRefFacesData& refs = m_bcf.RefFacesData[face->fid];
    if (w.n_refs > 0) {
      refs.ind = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(w.n_refs), 4, mem__ca_tp_builder__bcf_mesh_RefFacesData));
      refs.ds = static_cast<double*>(m_calloc(static_cast<uint32_t>(w.n_refs), 8, mem__ca_tp_builder__bcf_mesh_RefFacesData));
      if (refs.ind != nullptr && refs.ds != nullptr) {
        std::memcpy(refs.ind, w.ref_ids, 4u * static_cast<uint32_t>(w.n_refs));
        std::memcpy(refs.ds, w.ref_weights, 8u * static_cast<uint32_t>(w.n_refs));
        refs.n = refs.capacity = w.n_refs;
      }
    }
    const int kind_start_ss = m_bcf.kind_offset[BCF_KIND_SS];
    if (face->fid < m_bcf.kind_offset[BCF_KIND_FF]) {
      std::memcpy(&m_bcf.RR_cpt[BCF_RR_VALUES * face->fid], w.surface, sizeof(w.surface));
    } else if (face->fid >= kind_start_ss) {
      m_bcf.lambda_v_projections_cpt[face->fid - kind_start_ss] = static_cast<uint8_t>(static_cast<int32_t>(w.surface[0]));
    }
    bcf_attach_w_face_data(&m_bcf, face, w.edge_data, w.edge_state);
  }
}

// A side on the domain's edge along a non-periodic axis gives boundary faces.
void CTpBuilder::CollectDomainBoundary(BRICK* brick) {
  for (int side = 0; side < 6; ++side) {
    const int axis = side / 2;
    if (Periodic[axis] != 0) continue;
    const int32_t pos = brick->position(axis);
    const int32_t end = nBase[axis] * (int32_t{1} << MaxLevel);
    const bool on_edge = side % 2 == 0 ? pos == 0 : pos + brick->extent() == end;
    if (on_edge) CollectBoundarySide(brick, side);
  }
}

// ---- publishing ----
void CTpBuilder::Publish() {
  nCV_fluid = m_bcf.n_cv_fluid;
  nCV_solid = m_bcf.n_cv_solid;
  CV_geom = m_bcf.CV_geom;
  Fa_fluid.faces = m_bcf.Fa_total;
  Fa_fluid.count = m_bcf.n_fa_fluid;
  Fa_solid.faces = m_bcf.Fa_s_total;
  Fa_solid.count = m_bcf.n_fa_solid;
  Fa_S_tmp = m_bcf.Fa_S_tmp;
  Fa_s_S_tmp = m_bcf.Fa_s_S_tmp;
  Fa_axis_tmp = m_bcf.Fa_axis_tmp;
  Fa_s_axis_tmp = m_bcf.Fa_s_axis_tmp;
  Fw_total = m_bcf.Fw_total;
  nFw_total = m_bcf.n_fw;
  for (int k = 0; k < BCF_KIND_COUNT; ++k) {
    Fw_table[k] = m_bcf.kind_offset[k];
    Fw_table[5 + k] = m_bcf.kind_count[k];
  }
  Fw_table[FW_TABLE_BB] = m_bcf.n_brick_side;
  Fw_table[FW_TABLE_U] = m_bcf.n_thin;
  Sedg_fw = m_bcf.Sedg_fw;
  Ntyp_fw = m_bcf.Ntyp_fw;
  RefFacesData.items = m_bcf.RefFacesData;
  RefFacesData.count = m_bcf.n_ref;
  RR_cpt = m_bcf.RR_cpt;
  lambda_v_projections_cpt = m_bcf.lambda_v_projections_cpt;
  bcf_clear(&m_bcf);
}

void tp_release_published() {
  free_partial_cv_data();
  m_free(&fw_side_area);
  free_bcf();
}

// Every w-face goes to its cv0 and its cv1, then every fluid and every solid
// a-face to its two cvs; the lists are counted first and cut, in leaf
// order, from one array of w-face and one of a-face pointers.
int CTpBuilder::BuildCvFaceLists() {
  std::vector<int32_t> n_fw, n_fa;
  auto count_faces = [&](CV* cv, std::vector<int32_t>* counts) {
    if (cv != nullptr) ++(*counts)[static_cast<size_t>(cv->number)];
  };
  const size_t n_cv = static_cast<size_t>(nCV_fluid + nCV_solid);
  n_fw.assign(n_cv, 0);
  n_fa.assign(n_cv, 0);
  for (int32_t f = 0; f < nFw_total; ++f) {
    count_faces(Fw_total[f].l_cv, &n_fw);
    count_faces(Fw_total[f].r_cv, &n_fw);
  }
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    for (int32_t f = 0; f < set->count; ++f) {
      count_faces(set->faces[f].cv0, &n_fa);
      count_faces(set->faces[f].cv1, &n_fa);
    }
  }
  release_cv_face_blocks();
  int ok = 1;
  size_t total_fw = 0, total_fa = 0;
  for_each_mesh_leaf([&](BRICK* b) {
    for (int k = 0; k < b->n_cv; ++k) {
      CV& cv = b->cv[k];
      const int32_t nw = n_fw[static_cast<size_t>(cv.number)], na = n_fa[static_cast<size_t>(cv.number)];
      free_cv_face_list(&cv.fw);
      free_cv_face_list(&cv.fa);
      cv.n_fw = 0;
      std::memset(cv.side_start, 0, sizeof(cv.side_start));
      if (nw > kCvFaceLimit || na > kCvFaceLimit) {
        mesh_printf("\nERROR! Number of elements in brick (cid=%d) exceed limit (%d).\n", b->cell, kCvFaceLimit);
        ok = 0;
        continue;
      }
      total_fw += static_cast<size_t>(nw);
      total_fa += static_cast<size_t>(na);
    }
  });
  if (ok == 0) return 0;
  FACE_W** fw_array = nullptr;
  FACE_A** fa_array = nullptr;
  if (!take_cv_face_arrays(total_fw, total_fa, &fw_array, &fa_array)) return 0;
  for_each_mesh_leaf([&](BRICK* b) {
    for (int k = 0; k < b->n_cv; ++k) {
      CV& cv = b->cv[k];
      const int32_t nw = n_fw[static_cast<size_t>(cv.number)], na = n_fa[static_cast<size_t>(cv.number)];
      if (nw > 0) cv.fw = std::exchange(fw_array, fw_array + nw);
      if (na > 0) cv.fa = std::exchange(fa_array, fa_array + na);
    }
  });
  for (int32_t f = 0; f < nFw_total; ++f) {
    for (CV* cv : {Fw_total[f].l_cv, Fw_total[f].r_cv}) {
      if (cv != nullptr) cv->fw[cv->n_fw++] = &Fw_total[f];
    }
  }
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    for (int32_t f = 0; f < set->count; ++f) {
      for (CV* cv : {set->faces[f].cv0, set->faces[f].cv1}) {
        if (cv != nullptr) cv->fa[cv->side_start[6]++] = &set->faces[f];
      }
    }
  }
  for_each_mesh_leaf([&](BRICK* b) {
    for (int k = 0; k < b->n_cv; ++k) cv_sort_fa_by_side(&b->cv[k], axis_from_build_arrays);
  });
  return 1;
}

// ---- the entry ----
namespace {

STpMeshSteps bound_steps{};

bool steps_bound() {
  if (bound_steps.defect_cv_detector != nullptr && bound_steps.defect_subdomain_remover != nullptr) return true;
  mesh_printf("ERROR: %s(%d): the defect detectors of the topology form are not available.\n", kSource, __LINE__);
  return false;
}

// A collection published with the cvs' face lists; 0 when memory ran out.
int collect_and_publish(CTpBuilder* builder) {
  mesh_printf("\tBCF cleaner...\n");
  tp_release_published();
  if (!builder->CollectFaces()) return 0;
  builder->Publish();
  return builder->BuildCvFaceLists();
}

// The inner face of the brick between its cvs k0 and k1, or null.
FACE_W* inner_face_between(BRICK* brick, int k0, int k1) {
  const CV* a = &brick->cv[k0];
  const CV* b = &brick->cv[k1];
  for (int f = 0; f < a->n_fw && a->fw != nullptr; ++f) {
    FACE_W* w = a->fw[f];
    if (w != nullptr && !w->is_bb() && ((w->l_cv == a && w->r_cv == b) || (w->l_cv == b && w->r_cv == a))) return w;
  }
  return nullptr;
}

// A contact that ends where its solids meet a third medium inside the
// brick: the side sums give it the area of the face dropped beside it as
// well, so it keeps of their vector the part along the normal that the
// anatomizer traced for it.
void take_traced_contact_areas() {
  for_each_mesh_leaf([](BRICK* b) {
    const CBrickStruct* s = b->mb.structure();
    if (s == nullptr || b->cv == nullptr) return;
    for (int i = 0; i < s->n_w; ++i) {
      const MFACE_W& m = s->mface_w[i];
      const double v[3] = {m.surface[2], m.surface[3], m.surface[4]};
      const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (!(len > 0) || m.cv0 >= b->n_cv || m.cv1 >= b->n_cv) continue;
      if (!b->cv[m.cv0].is_solid() || !b->cv[m.cv1].is_solid()) continue;
      FACE_W* face = inner_face_between(b, m.cv0, m.cv1);
      if (face == nullptr) continue;
      // The side sums' vector along the traced normal: the faces dropped
      // beside the contact meet it across, so their areas fall away, and
      // a meeting line that bends inside the brick (traced as a chord)
      // does not cut the contact short. The traced vector's sense is the
      // walk's: the face keeps its own.
      const double along = face->area * (v[0] * face->normal[0] + v[1] * face->normal[1] + v[2] * face->normal[2]) / len;
      if (!(std::fabs(along) > 0)) continue;
      const double sense = along < 0 ? -1 : 1;
      for (int k = 0; k < 3; ++k) face->normal[k] = sense * v[k] / len;
      face->area = std::fabs(along);
      if (RefFacesData.items != nullptr && face->fid < RefFacesData.count) {
        RefFacesData.items[face->fid].Normalize(face->area);
      }
    }
  });
}

// The steps after a collection that the first defect detector let pass:
// 1, or 3 when the inertia centres failed.
int complete_collection() {
  BCF_corrector();
  take_traced_contact_areas();
  collect_nb_faces();
  ref_faces_data_conservator();
  mesh_printf("\tBCF calculator...\n");
  reorder_a_faces();
  if (!make_CV_arr()) return 0;
  make_Face_fs_fw();
  make_Face_sw_ss();
  make_Face_fo_frw();
  calc_S0_fw();
  number_partial_cvs();
  if (!place_cut_cells()) {
    report_assertion(0, kSource, __LINE__, "\tnBaseTop() failed.");
    return 3;
  }
  return 1;
}

}  // namespace

void tp_bind_mesh_steps(const STpMeshSteps* steps) { bound_steps = steps != nullptr ? *steps : STpMeshSteps{}; }

int nBaseTop(CProgress* progress) {
  if (!steps_bound()) return 0;
  CTpBuilder builder;
  builder.m_progress = progress;
  if (!builder.BuildThinProfiles()) return 2;
  bool second_on = true;
  int32_t previous_removed = INT32_MAX;
  for (int32_t iteration = 0;; ++iteration) {
    mesh_printf("%s", kRule);
    mesh_printf("MESH-TP --> BCF-TP format (Iteration %d):\n", iteration);
    if (!collect_and_publish(&builder)) return 0;
    if (bound_steps.defect_cv_detector() != 0) continue;
    const int completed = complete_collection();
    if (completed != 1) return completed;
    if (!second_on) break;
    int32_t removed = 0;
    const int corrected = bound_steps.defect_subdomain_remover(&removed);
    if (removed >= previous_removed) second_on = false;
    previous_removed = removed;
    if (corrected == 0) break;
  }
  mesh_printf("%s", kRule);
  for_each_mesh_leaf([](BRICK* b) {
    if (b->state > BRICK_PARTIAL) b->state = BRICK_PARTIAL;
  });
  bcf_checksum();
  print_geometry_topology_data();
  m_reserve_heap();
  return 1;
}
