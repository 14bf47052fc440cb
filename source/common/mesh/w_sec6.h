// The triangle-brick scanner: walks the mesh along one triangle and hands
// out every leaf brick the triangle crosses, once, with the points of the
// triangle's piece inside the brick (the corners of the polygon the triangle
// cuts out of the brick box, unordered; callers order them with
// sort_polygon_by_angle and take the area).
//
// Bricks are found in batches: the first is the brick that holds the
// triangle's centroid (or a vertex, or the point where a domain edge or
// face meets the triangle), each next batch the unvisited neighbours across
// the sides the previous batch's piece reaches. Per-brick int16 stamps keep
// a brick from being visited twice without clearing an array per triangle.
// The points a brick found on a side it shares with a leaf of the next
// batch are handed to that leaf rather than computed again; the item
// arrays keep their room from one triangle to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BRICK;

class CTriangleBrickScanner {
 public:
  struct Item {
    BRICK* brick;
    int32_t value;          // 0 for scans started here
    double bounds[6];
    double corners[8][3];   // corner c: x from bit 0, y from bit 1, z from bit 2
    double points[24][3];
    int32_t n_points;
    int32_t side_codes[6];  // -2 not computed, -1 none, else index (+ 256 x a second index)
    int32_t edge_codes[12]; // -2 not computed, -1 none, else index
  };

  CTriangleBrickScanner() = default;
  CTriangleBrickScanner(const CTriangleBrickScanner&) = delete;
  CTriangleBrickScanner& operator=(const CTriangleBrickScanner&) = delete;
  ~CTriangleBrickScanner() { Clear(); }

  bool Start(const double triangle[9]);
  bool StartFloat(const float triangle[9]);
  bool Next();
  void Clear();
  void FreeBuffers() { Clear(); }

  const Item* current = nullptr;

  // The started triangle's barycentric rows (on the plane normal to Axis),
  // unit normal and dominant axis.
  const double* Matrix() const { return m_rows; }
  const double* Normal() const { return m_normal; }
  int32_t Axis() const { return m_axis; }
  // The distance within which a point counts as lying on a brick's bound
  // plane, for the started triangle.
  double Tolerance() const { return m_tol; }

 private:
  bool Prepare(const double triangle[9]);
  void ShiftAxisAligned();
  BRICK* FirstBrick() const;
  bool Stamped(const BRICK* brick) const;
  bool CoverCell(int32_t cell);
  void Append(BRICK* brick);
  void AppendTouching(BRICK* brick, int side);
  void ComputePoints(Item* item) const;
  bool NextBatch();

  static constexpr size_t kFirstBatchRoom = 128;

  int16_t* m_stamps = nullptr;  // one per cell number (mem__w_sec6__mid_marker)
  int32_t m_n_stamps = 0;
  int16_t m_stamp = 0;
  double m_tri[9] = {};
  int32_t m_axis = 0;
  double m_normal[3] = {};
  double m_rows[9] = {};
  double m_tol = 0.0;
  double m_box[6] = {};
  std::vector<Item> m_items;
  std::vector<Item> m_previous;
  size_t m_next = 0;
  bool m_finished = true;
  bool m_grow_failed = false;  // an item array could not grow: the scan ends
};
