// Pieces shared by the walks over a host body tessellation: the scratch
// array of a face's facet identifiers and the fins of one facet.
#pragma once

#include <cstdint>

#include "hostapi/IHostTessellation.h"

namespace qvpost::tess {

// Attempts per body: every path that asks the host for a tessellation
// again stops after this many.
inline constexpr int32_t kMaxAttempts = 5;

// The facet identifiers of one face at a time, in a tracked array sized for
// the largest face seen so far.
class CFacetIds {
 public:
  CFacetIds() = default;
  CFacetIds(const CFacetIds&) = delete;
  CFacetIds& operator=(const CFacetIds&) = delete;
  ~CFacetIds() { Free(); }

  void SetTessellation(IHostBodyTessellation* tess) { m_tess = tess; }
  // The face's facet count (0 when the query fails); a count above the
  // largest so far frees the array, to be made again at its next use.
  LONG Note(IHostModelerFace* face);
  // The first `count` facet identifiers of the face, or null when they
  // cannot be read (or the array cannot be made).
  LONG* Read(IHostModelerFace* face, LONG count);
  LONG Largest() const { return m_largest; }
  void Free();

 private:
  IHostBodyTessellation* m_tess = nullptr;
  LONG* m_ids = nullptr;
  LONG m_room = 0;
  LONG m_largest = 0;
};

// The three fins of a facet; false when the fin count or the fins cannot be
// read or the facet is not a triangle (shown as "fin_count=%d").
bool FacetFins(IHostBodyTessellation* tess, LONG facet, LONG fins[3]);

// The face's normal vector as the walks use it: a face normal stands for a
// flat face, so the normal of a face whose surface is not a plane is taken
// as none (all zero); the host answers a normal for every face. False when
// the host gives no normal (then all zero too).
bool FaceNormal(IHostModelerFace* face, double normal[3]);

// One facet read whole: its three vertices, their points and, when asked,
// their normals, fin by fin (turned over: fins 2, 1, 0). A facet is stored
// only when every query succeeded, so that positions stay in triples and a
// per-triangle normal always belongs to its own triangle.
struct SFacet {
  LONG vertex[3] = {0, 0, 0};
  double point[3][3] = {};
  double normal[3][3] = {};
};
bool ReadFacet(IHostBodyTessellation* tess, LONG facet, bool normals, SFacet* out, bool flip = false);

}  // namespace qvpost::tess
