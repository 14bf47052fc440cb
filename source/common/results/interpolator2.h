// The field interpolator. Conditions, wall-face computations and the
// run-time tests need flow values at points that are not cell centres. The
// main evaluator finds the control volume holding the point, builds a
// stencil of 3 x 3 x 3 nodes around that cv's brick from the values of the
// surrounding cvs, and interpolates trilinearly between nodes. Building a
// stencil costs far more than using it, so built stencils are held in a
// small cache keyed by the query; the cache measures its hit rate per
// iteration and switches itself off for good when it does not pay. A bit
// per fluid cv (the simple interpolator, depository kind 7) marks the cvs
// whose stencil takes every fluid cv of the surrounding bricks. Used on the
// solver's worker thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "common/results/pointer_index.h"

class CFldFile;
struct BRICK;
struct CV;

// Sources of values.
inline constexpr int32_t kInterpFlow = 0;      // the flow values of fluid cvs
inline constexpr int32_t kInterpFraction = 3;  // fluid fraction and porosity
// Flag bits.
inline constexpr int32_t kInterpPlain = 1;
inline constexpr int32_t kInterpPorous = 4;

// Stencil nodes: (i, j, k) in 0..2 per axis, i fastest.
inline constexpr int kStencilNodes = 27;
// Bricks one stencil collects at most.
inline constexpr int kStencilBricks = 80;

class CInterpolator2 {
 public:
  // Stores the key of a query; 1 when usable. A failed configuration makes
  // every interpolation through the slot fail.
  int Configure(CV* cv, int32_t source, int32_t flags, int32_t tag);
  // Interpolates at the point; 1 with `values` (ValueCount() doubles).
  int Interpolate(const double point[3], double* values);
  // Collects the full stencil's bricks and contributions for the cv (not
  // its nodes) and tells whether every collected brick contributes all its
  // fluid cvs.
  int IsSimple(CV* cv);

  bool SameKey(const CV* cv, int32_t source, int32_t flags, int32_t tag) const;
  int32_t ValueCount() const { return m_valueCount; }

 private:
  struct SContribution {
    CV* cv;
    double weight;
    std::vector<double> values;
  };
  struct SCollected {
    BRICK* brick;
    int32_t level;
    int32_t lo[3];   // position at the finest level, unwrapped next to the centre
    int32_t extent;
    std::vector<SContribution> contributions;
    int32_t counted = 0;  // the cvs a simple-bit build took; it makes no contributions
  };
  struct SNode {
    bool empty = true;
    bool direct = false;
    std::vector<double> values;
  };

  bool Build(bool full);
  bool Collect();
  void AddCollected(BRICK* b, int32_t level, const int32_t lo[3]);
  bool Contribute(bool full);
  void SweepFaces(CV* start);
  void AddContribution(CV* cv);
  bool GivesValues(const CV* cv) const;
  bool ContributionValues(SContribution* c) const;
  void ComputeNodes();
  void DirectNode(int node);
  void DerivedNode(int node);
  void ZeroNormalVelocity(int node);
  int FindCollected(const BRICK* b) const;
  bool Touches(const SCollected& c, const int32_t point2[3]) const;
  double Weight(const CV* cv, int32_t level) const;

  CV* m_cv = nullptr;
  BRICK* m_brick = nullptr;
  int32_t m_source = 0, m_flags = 0, m_tag = 0, m_valueCount = 0;
  double m_box[6] = {};
  std::vector<SCollected> m_collected;
  CPointerIndex m_collectedIndex;  // each collected brick's place in m_collected
  CPointerIndex m_taken;           // the cvs a face sweep took
  std::vector<CV*> m_sweepFrom, m_sweepAdded;  // a face sweep's cvs, kept for their storage
  SNode m_nodes[kStencilNodes];
  bool m_rebuild = true;
  bool m_unusable = true;
  bool m_octants = false;
  bool m_simpleBuild = false;  // the build that computes the simple bits
  std::vector<double> m_sum;   // the weighted sum of an interpolation
};

// Mode 0: plain values; 2: porous velocity correction; 100: both when the
// run has porous media, else as 0. Any other mode fails.
int InterpolateAtPoint(const double point[3], double* values, int32_t mode, int32_t tag);
int InterpolateAtPointEx(const double point[3], double* values, int32_t source, int32_t flags, int32_t tag);
// The lighter evaluator of the wall-face computations: from the cv holding
// the point (or, in a solid, the nearest fluid cv of the neighbouring
// bricks) and its face neighbours toward the point. 1 with the values of
// the cv's subdomain (its value count), 0 when no usable cv is found.
int InterpolateByFaceNeighbours(const double point[3], double* values);

// Once per iteration: reports the hit rate and rebuilds the cache (off for
// good below 5 % six iterations after the start).
void UpdateInterpolatorCache();
// The cache statistics since the last rebuild, and its slot count.
void InterpolatorCacheStats(int32_t* total, int32_t* optimised, int32_t* slots);
// Rebuilds the cache with `slots` empty slots (at least 1).
void ResetInterpolatorCache(int32_t slots);

// The per-cell volume divided by the geometric volume: 1 above 0.999, 0 for
// a dummy cv.
double GetCellVolumeRatio(const CV* cv);

// The simple-interpolator bits (depository kind 7).
int InitSimpleInterpolator(void* argument);
int WriteSimpleInterpolator(CFldFile* file);
int ReadSimpleInterpolator(CFldFile* file);
void FreeSimpleInterpolator();
extern uint8_t* simple_interp_arr;  // fluid cv count / 8 + 1 bytes
