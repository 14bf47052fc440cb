// The topology builder: turns the mesh from its mesh-topology form (bricks,
// their geometry marks and the x-stack crossings) into the boundary-cell-
// face form the solver computes on. The thin-profiles constructor runs the
// anatomizer once over every brick still to be cut; each collection then
// gathers the cvs and the global a-face and w-face arrays in a counting and
// a filling pass and hands them to the mesh core.
//
// The neighbour a-face pairing between bricks (ca_nb_fa.cpp) belongs to the
// same object: it runs inside both passes of a collection.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/anatomizer/ca_bcf.h"

class CBrickAnatomizer;
class CProgress;
struct BRICK;
struct CBrickStruct;
struct MFACE_A;

// The irregular cases of the anatomizer's statistics, in their order.
inline constexpr int TP_IRREGULAR_COUNT = 6;
inline constexpr int TP_NB_EDGE_PARTS = 4;  // "Different nb-edge parts numbers"

class CTpBuilder {
 public:
  CTpBuilder();
  CTpBuilder(const CTpBuilder&) = delete;
  CTpBuilder& operator=(const CTpBuilder&) = delete;
  ~CTpBuilder();

  // Anatomizes every leaf whose slot reads -2; 1 on success, 0 when a brick
  // exceeded an element limit (the loop stops there).
  int BuildThinProfiles();
  // One collection in two passes; 1 on success, 0 when memory ran out.
  int CollectFaces();
  // Hands the collection's arrays to the mesh core's globals, which own
  // them from then on.
  void Publish();
  // The cvs' w-face and a-face lists from the published arrays: counted
  // first, each list allocated once.
  int BuildCvFaceLists();

  // ---- neighbour faces (one pass) ----
  void CollectNeighbourFaces();
  // Clears the neighbour marks of the leaf's a-faces.
  void ClearNeighbourMarks(BRICK* b);
  // Pairs the leaf's sides with its neighbours' (the marks cleared first).
  void PairNeighbours(BRICK* p);
  void CollectBoundarySide(BRICK* brick, int side);

  // A brick anatomized ahead of the constructor's loop (ca_tp_builder.cpp).
  struct SAheadBrick;
  // A collection's passes over blocks of leaves on the worker threads
  // (ca_tp_builder.cpp).
  struct SBlockCollection;

  CBcf m_bcf;
  int32_t m_pass = 0;
  int32_t m_irregular[TP_IRREGULAR_COUNT] = {};
  // The solver's progress object, or null for none.
  CProgress* m_progress = nullptr;
  // The geometry the last anatomization on the fly left selected, -1 for
  // none yet.
  int32_t m_fly_geometry = -1;
  // The collection a block's builder works for, null for the builder that
  // collects in leaf order.
  SBlockCollection* m_blocks = nullptr;

 private:
  // The constructor's brick counts.
  struct STally {
    int32_t bricks = 0, successes = 0, failures = 0;
  };
  bool BuildBrick(BRICK* b, int32_t whole, SAheadBrick* ahead, STally* tally);
  void LogConstructorResult(int32_t bricks, int32_t successes, int32_t failures, int32_t leaves,
                            int64_t elapsed_ms) const;
  void CollectCvs(BRICK* brick);
  void CollectInnerWFaces(BRICK* brick);
  void CollectDomainBoundary(BRICK* brick);
  // One pass of a collection, its steps over blocks of leaves on the worker
  // threads.
  void CollectInBlocks(SBlockCollection* c);
  void CollectStepInBlocks(SBlockCollection* c, int step);
  // The instance that anatomizes a whole child on the fly on this thread:
  // the lead's in leaf order; for a block, the thread's own, made on first
  // use, or the lead's held under `hold` when the thread can have none.
  CBrickAnatomizer* FlyInstance(std::unique_lock<std::mutex>* hold);

  void PairAcross(BRICK* p, BRICK* q, int side);
  void PairWithChildren(BRICK* p, BRICK* parent, int side);
  void PairChild(BRICK* p, BRICK* child, int side);
  int PairChildRibs(BRICK* p, BRICK* child, CBrickStruct* sl, int side);
  void PairWholeChildWithCut(BRICK* p, BRICK* child, int side);
  void PairInnerChildFaces(BRICK* p, BRICK* parent, int c, int side);
  int32_t FindChildNeighbourCv(BRICK* parent, int c, int fa, int ts, int first_axis);
  void PairRibs(BRICK* a, CBrickStruct* sa, int edge_a, BRICK* b, CBrickStruct* sb, int edge_b, int side,
                bool from_end, bool child_against_parent);
  void PairAFaces(BRICK* a, CBrickStruct* sa, BRICK* b, CBrickStruct* sb, int fa, int fb, int side);
  void PairCutWithWhole(BRICK* cut, BRICK* whole, int side);
  void PairCutFaceWithWhole(BRICK* cut, int fa, BRICK* whole, int side);
  void PairWhole(BRICK* a, BRICK* b, int side, const BRICK* face_brick);
  void AddPair(CV* cv_a, int32_t g_a, CV* cv_b, int32_t g_b, int side, double area, const double centre[3],
               CV* owner);
};

// The defect detectors of the topology form, which steer the repetition of
// the collection: the mesh core binds them, and nBaseTop refuses to run
// while they are missing.
struct STpMeshSteps {
  int (*defect_cv_detector)();                        // nonzero: the mesh changed
  int (*defect_subdomain_remover)(int32_t* removed);  // nonzero: the mesh was corrected
};
void tp_bind_mesh_steps(const STpMeshSteps* steps);

// The builder's entry: 1 on success, 2 when the thin-profiles constructor
// stopped at an element limit, 3 when the inertia centres failed; 0 when
// the defect detectors are not bound or memory ran out.
int nBaseTop(CProgress* progress = nullptr);

// Frees the face arrays a collection published (before the next one).
void tp_release_published();


// The geometry of cv `k` of a leaf (its slot's index for a whole brick).
int32_t tp_cv_geometry(const BRICK* brick, int k);
