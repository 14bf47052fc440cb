// The ray collector (see the header).
#include "common/geometry/c_ray_collector.h"

#include <cstring>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_progress.h"
#include "common/geometry/c_ray_intersector.h"
#include "common/mesh/3d_RefUnref.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

// Gathers the grid lines that run along cell edges, casts a ray for each and stores the crossings
// in the x-stack, from which pending cells then get their cuts. Each axis has a table with one
// sorted row of keys per index on its second cross axis, so cells sharing an edge add its line
// once. Reset sizes the tables from the stack, AddBrick or AddCellEdges fills them, and Run casts,
// updates the cells and empties the tables. CastLines can also be called alone, leaving the cells
// to the caller.
CRayCollector RayCollector;

namespace {

// A key array grows by this many entries at a time.
constexpr int32_t kKeyStep = 8;

// The two cross axes follow the line's axis cyclically: a line along 2 has b = 0 and c = 1.
int axis_b(int a) { return (a + 1) % 3; }
int axis_c(int a) { return (a + 2) % 3; }

// A table whose allocation only partly succeeded still has size 0, so the row loop is skipped and
// just the outer arrays are released.
void free_table(CRayCollector::SAxisTable* t) {
  for (int32_t i = 0; i < t->size && t->keys != nullptr; ++i) m_free(&t->keys[i]);
  m_free(&t->keys);
  m_free(&t->counts);
  m_free(&t->capacities);
  t->size = 0;
}

// Keeps the outer arrays and the size, so lines can be added again without a Reset. The zeroed
// capacity makes the next AddLine allocate the row anew.
void empty_table(CRayCollector::SAxisTable* t) {
  for (int32_t i = 0; i < t->size; ++i) {
    m_free(&t->keys[i]);
    t->counts[i] = t->capacities[i] = 0;
  }
}

void step_progress(CProgress* progress, int32_t i) {
  if (progress != nullptr) progress->Step(i);
}

// The mesh core's update of one cell from the x-stack crossings along its
// edges: a pending cell gets its cut for the active geometry, a classified
// one stands. True when the cell left the pending state.
bool update_cell_from_xstack(BRICK* cell) {
  if (cell->state != BRICK_TO_COMPUTE) return false;
  refunref::update_new_brick_cut(cell, nullptr);
  return cell->state != BRICK_TO_COMPUTE;
}

}  // namespace

// Binary search in row key_c. On a miss, position is where key_b would keep the row sorted: with
// keys 2, 5, 9, a search for 6 moves lo to 2 and ends there, before the 9. An empty or
// out-of-range row gives -1 instead.
bool FindKey(const CRayCollector::SAxisTable& table, int32_t key_b, int32_t key_c, int32_t* position) {
  if (key_c < 0 || key_c >= table.size || table.counts[key_c] == 0) {
    *position = -1;
    return false;
  }
  const int32_t* keys = table.keys[key_c];
  int32_t lo = 0, hi = table.counts[key_c];
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (keys[mid] < key_b) lo = mid + 1;
    else hi = mid;
  }
  *position = lo;
  return lo < table.counts[key_c] && keys[lo] == key_b;
}

// Row counts come from the x-stack's present size, so the stack must have its level before this
// runs. An axis that has no lines or fails to allocate keeps size 0, and AddLine then ignores it.
void CRayCollector::Reset() {
  Clear();
  for (int a = 0; a < 3; ++a) {
    SAxisTable& t = m_tables[a];
    const int32_t n = xsl.n[axis_c(a)];
    if (n <= 0) continue;
    t.keys = static_cast<int32_t**>(m_calloc(static_cast<uint32_t>(n), sizeof(int32_t*), mem__c_ray_collector__m_matrixes));
    t.counts = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(n), sizeof(int32_t), mem__c_ray_collector__m_matrixes));
    t.capacities = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(n), sizeof(int32_t), mem__c_ray_collector__m_matrixes));
    if (t.keys == nullptr || t.counts == nullptr || t.capacities == nullptr) {
      free_table(&t);
      continue;
    }
    t.size = n;
  }
}

void CRayCollector::Clear() {
  for (SAxisTable& t : m_tables) free_table(&t);
  m_cells.clear();
}

void CRayCollector::Empty() {
  for (SAxisTable& t : m_tables) empty_table(&t);
  m_cells.clear();
}

int32_t CRayCollector::Count(int axis) const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_tables[axis].size; ++i) n += m_tables[axis].counts[i];
  return n;
}

void CRayCollector::AddLine(int axis, int32_t key_b, int32_t key_c) {
  SAxisTable& t = m_tables[axis];
  if (key_c < 0 || key_c >= t.size) return;
  int32_t indices[3] = {0, 0, 0};
  indices[axis_b(axis)] = key_b;
  indices[axis_c(axis)] = key_c;
  xs* known = nullptr;
  // A line the stack already holds needs no second ray.
  if (xsl_get_line(indices, axis, &known) != 0) return;
  int32_t at = 0;
  if (FindKey(t, key_b, key_c, &at)) return;
  // An empty row reports -1, but its first key belongs at index 0.
  if (at < 0) at = 0;
  int32_t& count = t.counts[key_c];
  if (count == t.capacities[key_c]) {
    const int32_t capacity = count + kKeyStep;
    void* grown = m_realloc(t.keys[key_c], static_cast<uint32_t>(capacity) * sizeof(int32_t), mem__c_ray_collector__m_matrixes);
    if (grown == nullptr) return;
    t.keys[key_c] = static_cast<int32_t*>(grown);
    t.capacities[key_c] = capacity;
  }
  int32_t* keys = t.keys[key_c];
  // Shifts the larger keys up one place. The ranges overlap, hence memmove.
  std::memmove(keys + at + 1, keys + at, static_cast<size_t>(count - at) * sizeof(int32_t));
  keys[at] = key_b;
  ++count;
}

// Edges along z at (x, y) offsets (0,0), (0,1), (1,0), (1,1); along x at
// (y, z) offsets; along y at (z, x) offsets; each offset times the size.
void CRayCollector::AddCellEdges(BRICK* cell) {
  if (m_listMode == 1) m_cells.push_back(cell);
  const int32_t s = cell->extent();
  for (int axis : {2, 0, 1}) {
    const int b = axis_b(axis), c = axis_c(axis);
    for (int offset = 0; offset < 4; ++offset) {
      // (x, y) for z, (y, z) for x and (z, x) for y: always (a+1, a+2).
      const int32_t off_b = (offset >> 1) & 1, off_c = offset & 1;
      // For a cell of size 4 at x = 8, y = 0, the z edges give the keys (8,0), (8,4), (12,0) and
      // (12,4).
      AddLine(axis, cell->position(b) + off_b * s, cell->position(c) + off_c * s);
    }
  }
}

bool CRayCollector::Sized() const {
  for (const SAxisTable& t : m_tables)
    if (t.size > 0) return true;
  return false;
}

void CRayCollector::AddBrick(BRICK* brick) {
  // Sizes the tables on first use only; a later Reset would throw away the lines collected so far.
  if (!Sized()) Reset();
  AddCellEdges(brick);
}

int CRayCollector::Run() {
  const int ok = CastLines();
  // Has to follow the casting, because the cuts are taken from crossings that CastLines has just
  // stored.
  UpdateCells();
  Empty();
  return ok;
}

// Works in two phases: every ray is cast into a slot first, and only then are the results added to
// the stack. A failed ray turns the result to 0 but does not stop the others.
int CRayCollector::CastLines() {
  int ok = 1;
  int32_t total = 0;
  for (int a = 0; a < 3; ++a) total += Count(a);
  std::vector<xs*> slots[3];
  // Share 0 opens a range over the whole span, so closing it does not advance the enclosing range.
  // With no lines, no checkpoints are computed and the steps report nothing.
  if (m_progress != nullptr) m_progress->Push(0, 0, total);
  int32_t step = 0;
  for (int a = 0; a < 3; ++a) {
    const SAxisTable& t = m_tables[a];
    slots[a].assign(static_cast<size_t>(Count(a)), nullptr);
    size_t line = 0;
    for (int32_t kc = 0; kc < t.size; ++kc) {
      for (int32_t i = 0; i < t.counts[kc]; ++i, ++line) {
        double point[3];
        point[a] = 0;
        // Keys are grid indices; xsl.H turns them into coordinates on the two cross axes.
        point[axis_b(a)] = xsl.H[axis_b(a)][t.keys[kc][i]];
        point[axis_c(a)] = xsl.H[axis_c(a)][kc];
        if (RayAtPoint(point, a, &slots[a][line]) != 1) ok = 0;
        step_progress(m_progress, step++);
      }
    }
  }
  if (m_progress != nullptr) m_progress->Pop();
  for (int a = 0; a < 3; ++a) {
    const SAxisTable& t = m_tables[a];
    // This walk must visit rows and keys in the same order as the casting loop, since the running
    // number alone pairs a slot with its line.
    size_t line = 0;
    for (int32_t kc = 0; kc < t.size; ++kc) {
      for (int32_t i = 0; i < t.counts[kc]; ++i, ++line) {
        int32_t indices[3] = {0, 0, 0};
        indices[axis_b(a)] = t.keys[kc][i];
        indices[axis_c(a)] = kc;
        xsl_add_line(indices, a, slots[a][line]);
      }
    }
  }
  return ok;
}

// Updates the listed cells (or all), then again the pending ones while
// their number keeps falling.
void CRayCollector::UpdateCells() {
  // Without geometry there is nothing to cut, and listed cells stay listed until Empty or Clear.
  if (GeometrySet.count == 0) return;
  CBrickIterator it;
  it.InitWholeMesh();
  if (m_listMode == 1) {
    if (m_progress != nullptr) m_progress->Push(0, 0, static_cast<int32_t>(m_cells.size()));
    for (size_t i = 0; i < m_cells.size(); ++i) {
      update_cell_from_xstack(m_cells[i]);
      step_progress(m_progress, static_cast<int32_t>(i));
    }
  } else {
    if (m_progress != nullptr) m_progress->Push(0, 0, nCells);
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      update_cell_from_xstack(b);
      step_progress(m_progress, b->cell);
    }
  }
  if (m_progress != nullptr) m_progress->Pop();
  m_cells.clear();
  // Passes repeat because some cells may leave the pending state only after others have. The -1
  // means there is no earlier pass to compare with. Changes of 12, 5 and 5 end the loop after the
  // third pass, as the number no longer falls; a pass without changes ends it at once.
  int32_t previous = -1;
  for (;;) {
    if (m_progress != nullptr) m_progress->Push(0, 0, nCells);
    int32_t changed = 0;
    it.Restart();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      if (update_cell_from_xstack(b)) ++changed;
      step_progress(m_progress, b->cell);
    }
    if (m_progress != nullptr) m_progress->Pop();
    if (changed == 0 || (previous >= 0 && changed >= previous)) break;
    previous = changed;
  }
}
