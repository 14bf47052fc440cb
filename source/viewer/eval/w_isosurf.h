// Isosurfaces of a visualization parameter over the loaded field: the
// module-wide builder, its two per-control-volume pools, the slab driver
// and the three exports (get_isosurface_prepare, get_isosurface_loop,
// FREE_isosurface).
//
// The range of base cells under the request's box is cut into slabs of
// four base-cell layers along its longest axis. Each slab registers the
// control volumes that a level can cross (27 sample points each), evaluates
// the points of one control volume in one call, then cuts each brick into
// tetrahedra around its centre (faces triangulated to match the refinement
// of the neighbours) and runs a marching-tetrahedron step per level. Every
// triangle is clipped to the control volume's walls and to the box and
// stored plain or cut into colour bands, with optional line segments.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/section_records.h"  // c_array

class CVisualizationParameter;
struct BRICK;
struct CV;

// The sample values of one registered control volume.
struct ISO_CV_SAMPLES {
  double values[27];
  double colours[27];
  CV* cv;
};

// One entry of a point group: the control volume whose samples record
// takes the value, and the sample number there.
struct ISO_GROUP_ENTRY {
  int32_t cv_id;
  uint8_t sample;
};

// The sample points of one control volume, evaluated in one call starting
// from `cv`'s cell. The count words of the two arrays stay 0.
struct ISO_POINT_GROUP {
  c_array entries{0, nullptr, 0};  // ISO_GROUP_ENTRY, `allocated` entries
  c_array coords{0, nullptr, 0};   // 3 doubles per point, `allocated` doubles
  uint16_t count = 0;
  CV* cv = nullptr;

  ISO_POINT_GROUP() = default;
  ISO_POINT_GROUP(const ISO_POINT_GROUP&) = delete;
  ISO_POINT_GROUP& operator=(const ISO_POINT_GROUP&) = delete;
  ~ISO_POINT_GROUP();
  // Appends one point; false when a buffer cannot grow (nothing appended).
  bool Append(int32_t cv_id, uint8_t sample, const double p[3]);
};

// Records by control-volume id, handed out from blocks: a first block of
// 100, then blocks that raise the capacity by 100 (by 1/64 beyond 6400).
template <class T>
class CIsoPool {
 public:
  CIsoPool() = default;
  CIsoPool(const CIsoPool&) = delete;
  CIsoPool& operator=(const CIsoPool&) = delete;
  ~CIsoPool() { Free(); }

  // An empty pool for ids 0 .. n - 1; false (everything released) when an
  // allocation fails.
  bool Init(int32_t n);
  // The record of an id, or null.
  T* Find(int32_t id) const;
  // The record of an id, made when absent; null for an id outside the
  // index or when no block can be had (the pool stays usable).
  T* Take(int32_t id);
  // Empties the pool for the next slab; false (pool freed) when its fresh
  // first block cannot be had.
  bool Reset();
  void Free();
  bool Ready() const { return index_ != nullptr; }
  int32_t Size() const { return size_; }
  int32_t Capacity() const { return capacity_; }
  int32_t Blocks() const { return block_count_; }
  // The most records handed out, and the most records held in blocks, in
  // any one fill since Init (a fill ends at Reset).
  int32_t PeakUsed() const { return std::max(peak_used_, used_); }
  int32_t PeakCapacity() const { return std::max(peak_capacity_, capacity_); }

 private:
  bool NewBlock(int32_t records);

  T** index_ = nullptr;
  int32_t size_ = 0;
  T** blocks_ = nullptr;
  int32_t block_count_ = 0;
  int32_t block_room_ = 0;  // entries of blocks_
  int32_t capacity_ = 0;    // records in all blocks
  int32_t used_ = 0;        // records handed out
  int32_t last_start_ = 0;  // records before the last block
  int32_t peak_used_ = 0;
  int32_t peak_capacity_ = 0;
};

class CIsoSurfaceBuilder {
 public:
  CIsoSurfaceBuilder() = default;
  ~CIsoSurfaceBuilder();
  CIsoSurfaceBuilder(const CIsoSurfaceBuilder&) = delete;
  CIsoSurfaceBuilder& operator=(const CIsoSurfaceBuilder&) = delete;

  int32_t Prepare(ISO_SURFACE* r);
  int32_t Loop(int32_t i);
  void Free(ISO_SURFACE* r);

  ISO_SURFACE* request = nullptr;
  CVisualizationParameter* fluid_param = nullptr;
  CVisualizationParameter* solid_param = nullptr;
  CVisualizationParameter* fluid_colour = nullptr;
  CVisualizationParameter* solid_colour = nullptr;
  bool collected = false;
  CIsoPool<ISO_CV_SAMPLES> samples_pool;
  CIsoPool<ISO_POINT_GROUP> groups_pool;
  int32_t range[6] = {0, 0, 0, 0, 0, 0};
  int32_t sweep_axis = 0;
  CV* current_cv = nullptr;
  int32_t wall_cursor = -1;
  int32_t key[24] = {};

  // ---- steps, public for the tests ----
  // Registration of a cv of the current pass: reject test and sample points.
  int32_t Register(CV* cv);
  // Evaluation of one point group.
  void Evaluate(ISO_POINT_GROUP* group);
  // Polygonisation of one samples record.
  int32_t Polygonise(ISO_CV_SAMPLES* record);
  // The face triangulation of face (a, s) of the current brick: triangles of
  // sample numbers; the flags below must be set.
  int32_t FaceTriangles(int a, int s, uint8_t out[8][3]) const;
  // The neighbour analysis of a brick: fills the flags below.
  void AnalyseNeighbours(const BRICK* b);
  // One marching-tetrahedron step (corners P, values V, colours C).
  void March(const double P[4][3], const double V[4], const double C[4], int32_t level);
  // Clips a triangle (3 points) to the current cv's walls, in turn from the
  // wall after `wall_cursor`, and stores what is left (with its colours).
  void ClipAndStore(const float Q[9], const double c[3], int32_t level, bool flip, const float n[3]);
  void Store(const float Q[9], const double c[3], int32_t level, const float n[3], bool box_test);

  uint8_t split_face[6] = {};
  uint8_t split_edge[12] = {};
  uint8_t diagonal[6] = {};

  // Prepare succeeded and slabs may be asked for.
  bool prepared = false;
  int32_t slab_count = 0;

 private:
  int32_t SlabPass(int32_t i);
  // True when no cv of a medium can be registered for parameter P: every
  // cv (ids up to top_id) has its range and no level lies strictly inside
  // any of them, so the pass can skip its walk. Conservative: false when
  // unsure.
  bool NothingToRegister(CVisualizationParameter* P, CV* any_cv, int32_t top_id);
  bool SolidPass() const { return request != nullptr && request->solid_pass != 0; }
  CVisualizationParameter* Param() const { return SolidPass() ? solid_param : fluid_param; }
  CVisualizationParameter* Colour() const { return SolidPass() ? solid_colour : fluid_colour; }
  void ReleaseParams();
  void BandSplit(const float Q[9], const double c[3], int32_t level, const float n[3]);
  void StorePiece(ISO_BAND_LIST* list, const double* pts, int32_t count, const float n[3]);
  void Lines(const float Q[9], int32_t level, const float n[3]);
  void AppendSegment(const double a[3], const double b[3], const float n[3], int32_t level);
  void DestroyResults(ISO_LEVEL_RESULT* results);

  // Result arrays handed out by prepare, with their level and band counts.
  struct SHanded {
    ISO_LEVEL_RESULT* results;
    int32_t levels;
    int32_t bands;  // lists per level (band_count + 1), 0 when plain
  };
  std::vector<SHanded> handed_;
  bool pools_ok_ = false;
  // Per pass (fluid, solid), set by the first loop call of a build.
  bool pass_empty_[2] = {false, false};
  double line_tolerance_[3] = {0, 0, 0};
  bool lines_logged_ = false;
  std::vector<double> work_values_, work_colours_;
};

// The library's builder.
extern CIsoSurfaceBuilder IsoSurfaceBuilder;

QV_EXPORT int32_t get_isosurface_prepare(ISO_SURFACE* request);
QV_EXPORT int32_t get_isosurface_loop(int32_t i);
QV_EXPORT void FREE_isosurface(ISO_SURFACE* request);
