// What the solver keeps of the mesh as it was before an adaptation, so
// that every new cell can be related to the old cells it inherits from:
// the old octree by level, the old cells of every old brick with their
// geometry indices, and the clusters of eight solver-made children with
// the groups of their cells that a-faces connect. The transfer part (the
// old field and each new cell's ancestors) is filled by 3d_trans_par.
//
// One instance for the run thread; built once per adaptation, queried once
// per new cell, freed at the end of the transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/mesh/3d_mesh.h"

struct BRICK;
struct CV;
struct SUBDOMAIN;

// How a new cell relates to the old mesh.
enum : int {
  CV_SAME = 0,          // same brick
  CV_REFINED = 1,       // inside a larger old brick
  CV_CONCATENATED = 2,  // covers several old bricks
  CV_UNDETERMINED = 3,
};

// A connected group of old cells inside a cluster.
struct SCellComponent {
  std::vector<int32_t> cells;
};

// One old brick as the queries report it.
struct SOldBrick {
  int32_t position[3] = {0, 0, 0};
  int32_t level = 0;
  const int32_t* cells = nullptr;
  int32_t count = 0;
  int32_t number = -1;
};

class CMeshAdaptStatus {
 public:
  CMeshAdaptStatus() = default;
  CMeshAdaptStatus(const CMeshAdaptStatus&) = delete;
  CMeshAdaptStatus& operator=(const CMeshAdaptStatus&) = delete;

  // Frees both parts; the object can be built again.
  void Free();
  void FreeStatus();
  // Snapshot of the current mesh (numbered leaves, CV_arr and CV_geom).
  // A snapshot that cannot be made whole is dropped with a log line: every
  // query then relates nothing and the transfer falls back to averaging.
  void Build();
  bool Valid() const { return m_valid; }

  // The old cell that new cell `cv` inherits from, or -1; *kind one of
  // CV_SAME, CV_REFINED, CV_CONCATENATED (always -1) or CV_UNDETERMINED.
  int32_t FindOldCell(const CV* cv, int* kind) const;
  // Concatenated cell: the old leaves below it with exactly one cell of
  // its geometry index.
  int32_t CountOldLeaves(const CV* cv) const;
  // Concatenated cell: every old cell below it of its geometry index; false
  // when more than `capacity` would be written.
  bool CollectOldCells(const CV* cv, int32_t* out, int32_t capacity) const;
  // The old leaf at or above a new brick; 0 when the old mesh was finer.
  int FindOldLeaf(const BRICK* brick, SOldBrick* out) const;
  // The eight old children of a new brick that merged them; the number
  // listed (fewer after an error).
  int ListOldChildren(const BRICK* brick, SOldBrick out[8]) const;
  // The component of the old brick's cluster that holds the old cell: its
  // size (0 when none) and the component.
  int32_t FindComponent(int32_t old_brick, int32_t old_cell, const SCellComponent** out) const;

  int32_t OldBrickCount() const { return m_nOldBricks; }
  // The geometry index of an old cell, -1 outside the snapshot.
  int32_t OldCellGeometry(int32_t old_cell) const {
    return old_cell >= 0 && static_cast<size_t>(old_cell) < m_CV_geom.size() ? m_CV_geom[old_cell] : -1;
  }
  int32_t ClusterCount() const { return static_cast<int32_t>(m_n_clusters_subdoms.size()); }

  // ---- transfer part (3d_trans_par) ----
  std::vector<int32_t> m_nFCV;           // per old cell: fluid number, -1 for solid
  int32_t m_nOldFluid = 0;
  int32_t m_nOldCells = 0;
  std::vector<SUBDOMAIN> m_Subdoms;       // the old subdomain table
  std::vector<int32_t> m_fsubdoms;        // per old fluid cell: its subdomain
  std::vector<double*> m_U;               // per old cell: its values, owned here
  std::vector<double> m_volumes;          // per old cell: its volume, m^3
  std::vector<uint8_t> m_destiny;         // per new cell: CV_SAME .. CV_UNDETERMINED
  std::vector<int32_t> m_anc_cvids;       // per new cell: ancestor or entry, -1 none
  std::vector<std::vector<int32_t>> m_conc_cvids;  // per entry: its old cells

  void FreeTransfer();
  void DetermineCvChanges();
  // The cells that the tree alone could not relate, matched brick by brick
  // with the cell matcher, then refined cells from their siblings; the
  // counts are logged.
  void MatchUndeterminedCells();
  void TransferKnownParams();
  void FindSubdomAncestors();

 private:
  struct SDescent {
    int32_t entry = 0;  // leaf number, or ~slot of a parent
    int depth = 0;
    bool failed = false;
  };
  SDescent Descend(const int32_t key[BRICK_KEY_SIZE], int max_depth, int error_line) const;
  bool BuildTree();
  void BuildClusters();
  void GrowComponents(int32_t cluster, const std::vector<BRICK*>& children);
  bool LeafCells(const BRICK* brick, int32_t number);
  int32_t GeometryMatches(int32_t leaf, int32_t geometry, int32_t* found) const;
  const int32_t* CellsOf(int32_t leaf) const { return cvs_ids.data() + cvs_first[leaf]; }
  int32_t CellCount(int32_t leaf) const { return cvs_first[leaf + 1] - cvs_first[leaf]; }
  template <class Fn>
  void WalkOldLeaves(int depth, int32_t slot, Fn fn) const;
  int32_t ConcatenatedSlot(const CV* cv, int32_t* geometry) const;

  bool m_valid = false;
  std::vector<int32_t> id_brick[8];
  // The old cells of old brick b, in its cell order:
  // cvs_ids[cvs_first[b]] .. cvs_ids[cvs_first[b + 1] - 1].
  std::vector<int32_t> cvs_first;
  std::vector<int32_t> cvs_ids;
  std::vector<int32_t> m_CV_geom;
  std::vector<int32_t> m_brick_cluster;
  std::vector<int32_t> m_n_clusters_subdoms;
  std::vector<std::vector<SCellComponent>> m_clusters_subdoms;
  int32_t m_nOldBricks = 0;
};

extern CMeshAdaptStatus MeshAdaptStatus;
