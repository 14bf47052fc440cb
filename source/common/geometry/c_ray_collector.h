// The ray collector: while the solver refines the mesh, each new cell hands
// in its twelve edges; the collector keeps the mesh lines the x-stack does
// not hold yet (sorted, without duplicates), then casts one axis ray per
// collected line, inserts the crossing lines into the x-stack and updates
// the cells until the mesh stops changing.
//
// A line along axis a is named by its finest-level node indices on axis
// a+1 and a+2 (mod 3); it is filed under its key on a+2, which holds the
// sorted keys on a+1 of the lines collected there.
//
// The capture drives the same collector brick by brick: Clear, SetListMode,
// AddBrick for each new brick, then CastRays; its brick capture finds the
// crossings in the x-stack afterwards.
#pragma once

#include <cstdint>
#include <vector>

class CProgress;
struct BRICK;

class CRayCollector {
 public:
  CRayCollector() = default;
  CRayCollector(const CRayCollector&) = delete;
  CRayCollector& operator=(const CRayCollector&) = delete;
  ~CRayCollector() { Clear(); }

  // One ray axis: per key on axis a+2, the sorted keys on axis a+1.
  struct SAxisTable {
    int32_t** keys = nullptr;
    int32_t* counts = nullptr;
    int32_t* capacities = nullptr;
    int32_t size = 0;  // slots: the finest node count on axis a+2
  };

  void Reset();
  void AddCellEdges(BRICK* cell);
  void SetListMode(int32_t flag) { m_listMode = flag; }
  // The lines of the brick's edges at its level, the tables sized for the
  // x-stack first when a Clear left them unsized; in list mode 1 the brick
  // is kept in the list of added bricks as well.
  void AddBrick(BRICK* brick);
  // Casts the collected lines against the current geometry and inserts
  // them into the x-stack; 1, or 0 when some ray could not be cast. The
  // collected lines and bricks stay until the next Clear.
  int CastRays() { return CastLines(); }
  const std::vector<BRICK*>& AddedBricks() const { return m_cells; }
  // Casts every collected line, inserts the crossing lines and updates the
  // cells through the mesh core: the listed cells (list mode) or every
  // leaf, then the pending ones again while their number keeps falling.
  // 1, or 0 when some ray could not be cast.
  int Run();
  // Casts every collected line and inserts the crossing lines into the
  // x-stack, leaving the cells alone; the collected lines stay. 1, or 0
  // when some ray could not be cast (its line is inserted empty).
  int CastLines();
  void Clear();
  void Empty();

  // The lines collected along `axis`.
  int32_t Count(int axis) const;
  const SAxisTable& Table(int axis) const { return m_tables[axis]; }

  CProgress* m_progress = nullptr;  // the solver's progress object, or null

 private:
  void AddLine(int axis, int32_t key_b, int32_t key_c);
  bool Sized() const;
  void UpdateCells();

  SAxisTable m_tables[3];
  int32_t m_listMode = 0;
  std::vector<BRICK*> m_cells;
};

// Binary search for `key_b` among the keys filed under `key_c`: true with
// its position; else false with the insertion position, or -1 when nothing
// is filed under `key_c`.
bool FindKey(const CRayCollector::SAxisTable& table, int32_t key_b, int32_t key_c, int32_t* position);

// The process-wide collector.
extern CRayCollector RayCollector;
