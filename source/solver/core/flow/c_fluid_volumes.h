// Boxes of plain-fluid base cells ("fluid volumes") that a ray may cross
// in one jump instead of cell by cell, and the walk of a ray through them
// down to the leaf brick where it leaves them. The radiation model owns one
// object per use: Collect before tracing, Release when done or when the
// mesh changes.
//
// A base cell is blocked (never in a box) on the outer layer of the grid,
// when one of its cells is solid, or when one of its w-faces is listed by
// the radiation model. Boxes grow from the free cell farthest from walls;
// a box that adds fewer than 9 leaf bricks to its seed is dropped.
#pragma once

#include <cstdint>
#include <vector>

struct BRICK;

// The radiation model's per-fid table: an entry other than -1 lists the
// w-face. Null lists none.
extern int32_t* rad_face_list;

// One box of base cells, bounds inclusive, and its leaf-brick count.
struct SFluidVolume {
  int32_t lo[3];
  int32_t hi[3];
  int32_t size;
};

class CFluidVolumes {
 public:
  static constexpr int32_t kBlocked = -2;
  static constexpr int32_t kFree = -1;
  static constexpr int32_t kLeftOut = 0;

  CFluidVolumes() = default;
  CFluidVolumes(const CFluidVolumes&) = delete;
  CFluidVolumes& operator=(const CFluidVolumes&) = delete;
  ~CFluidVolumes() { Release(); }

  void Release();
  // 1 when the volumes exist afterwards; 0 after a failed allocation.
  int Collect();
  // From point p (in and out) inside the leaf at finest-level position
  // `cell`, moving along d: the leaf where the ray leaves the fluid
  // volumes, p moved to where it enters that leaf. `pull` marks with -1
  // the axes along which p is first pulled inside the box (p may sit on
  // the face it entered by along the others). Null when the cell is in no
  // volume, the object is not collected, or the walk does not end.
  BRICK* WalkRay(const int32_t cell[3], double p[3], const double d[3], const int8_t pull[3]) const;

  int32_t marker(int32_t i, int32_t j, int32_t k) const { return m_marker[Index(i, j, k)]; }
  // Volumes made (the dummy entry 0 not counted).
  int32_t count() const { return m_volumes.empty() ? 0 : static_cast<int32_t>(m_volumes.size()) - 1; }
  const SFluidVolume& volume(int32_t v) const { return m_volumes[v]; }

 private:
  int64_t Index(int32_t i, int32_t j, int32_t k) const { return (int64_t(i) * m_n[1] + j) * m_n[2] + k; }
  bool Mark();
  void Grow();
  bool GrowFace(SFluidVolume* box, int face);
  const BRICK* Descend(const BRICK* base, const double p[3], int axis, bool forward) const;

  int32_t m_dirty = 1;
  int32_t m_n[3] = {0, 0, 0};
  int32_t* m_marker = nullptr;  // per base cell, by Index
  double* m_wd = nullptr;       // per base cell while collecting
  std::vector<SFluidVolume> m_volumes;
};
