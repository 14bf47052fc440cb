// The pieces of the body surface in the mesh cells that the figure and
// section pictures draw: the cut record of a wall face's cell, the polygon
// in which the surface cuts that cell, and the current parameter's values
// on the 27-point lattice of a cell (corners, edge midpoints, side centres
// and the centre) with the eight corners of one eighth of the cell.
// A polygon's unit normal is polygon_unit_normal (cell_clipping.h); a
// face's brick is FACE_W::get_brick.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct CV;
struct FACE_W;
class CPointEvaluator;
class CVisualizationParameter;

// The cut record of a cell: per cell edge (0-3 along z at (x, y) = (min,
// min), (min, max), (max, min), (max, max); 4-7 along x at (y, z) likewise;
// 8-11 along y at (x, z) = (min, min), (max, min), (min, max), (max, max))
// a state (1 outside, 2 inside from the lower end up to 1 - t, 3 inside
// from t to the upper end, 4 inside) and the fraction t.
struct SCellCutData {
  uint8_t state[12];
  double t[12];
};

// The cut record of the face's cell; false (record untouched) for a face
// that has none: a face of the domain's sides, a brick-side or u-shaped
// face, or a field without cut records.
bool face_cut_data(const FACE_W* face, SCellCutData* out);

// Points of a surface polygon at most.
inline constexpr int32_t kSurfacePolygonMax = 12;
// The polygon in which the body surface cuts the cell of a wall face, in
// model coordinates and walking order (`points` holds kSurfacePolygonMax
// points of three doubles); 0 for the u-shaped and brick-side faces, for
// faces without a brick or a surface piece.
int32_t face_surface_polygon(const FACE_W* face, double* points);

// Values on the lattice of a cell, indexed as the point evaluator's tops:
// 0 the centre, 1-6 the side centres, 7-18 the edge midpoints, 19-26 the
// corners x + 2y + 4z.
inline constexpr int32_t kLatticePoints = 27;
// The current parameter's lattice values of the cell of `cv` (Temperature
// as the fluid or solid temperature of the cv's medium); a point without
// a value takes the centre's. 0 (all zero) when the cv cannot be
// evaluated.
int32_t brick_corner_values(CV* cv, double lattice[kLatticePoints]);
// The eight corner values C[a + 2b + 4g] of octant o (x half + 2 y half + 4
// z half) from the lattice.
void octant_corner_values(int32_t octant, const double lattice[kLatticePoints], double out[8]);

// The current parameter's tops of the cells one picture draws, each cv's
// computed at most once while the cache lives and by one point evaluator
// kept from cell to cell (its storage is reused, not rebuilt per cell).
// The values are those a fresh evaluator gives: the evaluator starts every
// cell's neighbourhood anew. A cache serves one picture: the loaded field
// stays as it is while it lives; a change of the current parameter empties
// it.
//
// Where a cell's tops rest on whole cells alone (its evaluator takes every
// cv of the cells around it, none of them cut, none finer than the cell),
// each corner is the weighted mean of the cvs of the cells around its
// point, whichever cell asks, and the other tops are means of the corners:
// the cache then sums each corner point once for all the cells that share
// it and leaves the evaluator alone.
class CCellTopsCache {
 public:
  // Top t (0 .. kLatticePoints - 1, the lattice order) is bit t.
  static constexpr uint32_t kAllTops = (1u << kLatticePoints) - 1;
  // The tops of a cell, in the lattice order.
  struct STops {
    bool evaluable = false;   // the cv has an evaluator (a parameter, a neighbourhood)
    bool shared = false;      // from shared corner points: the other tops are derived from them
    uint32_t known = 0;       // the tops computed so far
    uint32_t present = 0;     // of those, the ones with a value
    double value[kLatticePoints] = {};  // 0 where absent or not computed
  };

  CCellTopsCache();
  ~CCellTopsCache();
  CCellTopsCache(const CCellTopsCache&) = delete;
  CCellTopsCache& operator=(const CCellTopsCache&) = delete;

  // The tops of cv's cell with at least the `wanted` ones computed (the
  // others may be); null without a cv.
  const STops* Tops(CV* cv, uint32_t wanted);
  // brick_corner_values through the cache.
  int32_t Lattice(CV* cv, double lattice[kLatticePoints]);
  // The cells whose tops came from shared corner points so far.
  int64_t SharedCells() const { return sharedCells_; }

 private:
  // A corner point's value from the cells around it, with what decides
  // whether a cell may take it: every cell around it whole, and the
  // smallest extent among them.
  struct SCorner {
    double value = 0.0;
    int32_t finest = 0;
    bool whole = false;
    bool present = false;
  };
  // The corners summed, by packed position, in an open-addressed table
  // (a key of all ones marks a free slot).
  struct SCornerSlot {
    uint64_t key = ~uint64_t{0};
    SCorner corner;
  };
  bool SharedTops(CV* cv, const CVisualizationParameter* values, uint32_t wanted, STops* tops);
  size_t CornerSlot(uint64_t key) const;
  SCorner Corner(const int64_t at[3]);
  SCorner SumCorner(const int64_t at[3]) const;

  std::unique_ptr<CPointEvaluator> evaluator_;
  const CV* target_ = nullptr;  // the cv the evaluator is prepared for
  const CVisualizationParameter* parameter_ = nullptr;
  std::unordered_map<const CV*, STops> tops_;
  // The corner points summed, by position (finest units, packed), for the
  // parameter member whose values they hold.
  const CVisualizationParameter* cornerValues_ = nullptr;
  std::vector<SCornerSlot> corners_;
  size_t cornerCount_ = 0;
  int64_t sharedCells_ = 0;
};
