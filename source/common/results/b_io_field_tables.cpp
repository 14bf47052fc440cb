// The section history and the boundary-layer table of a results file (see
// b_io_field_tables.h). Every count is checked against the bytes the block
// holds before an array is made.
#include "common/results/b_io_field_tables.h"

#include <cmath>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/settings/run_slots.h"

// Reads and writes block 104, and reads block 128, between a results file and two global tables
// that own their arrays. Both readers free the old table first, then fill it strictly in file
// order. On failure they free it again, so a caller sees either a full table or an empty one. The
// writer puts whatever history is held into a fixed 9 x 400 frame and fills gaps with defaults.
// Array lengths in block 104 depend on nBase[0], so the mesh size must be set before either
// direction runs.
SSectionHistory SectionHistory;
SBoundaryLayerTable BoundaryLayerTable;

namespace {

const char kModule[] = "b_io_field_tables";

// Gives 0 so that a reader can report and fail in one return statement; the caller passes its own
// __LINE__, which tells the failed checks apart.
int damaged(int32_t block, int line) {
  mesh_printf("ERROR: %s(%d): bad block %d\n", kModule, line, block);
  return 0;
}

// May leave the history half filled on false; the caller then frees it.
bool read_history_table(SPlainBlock* b, SSectionHistory* h) {
  int32_t dims[3];
  if (!b->ints(dims, 3) || dims[0] < 0 || dims[1] < 0) return false;
  const int64_t cells = static_cast<int64_t>(dims[0]) * dims[1];
  // The cast to int cannot overflow, since alloc_items has already refused more than INT32_MAX / 8
  // doubles.
  if (!b->fits(cells, 8) || !alloc_items(&h->table, cells, mem__Unknown) ||
      !b->dbls(h->table, static_cast<int>(cells)))
    return false;
  for (int64_t i = 0; i < cells; ++i)
    if (!std::isfinite(h->table[i])) h->table[i] = 0.0;
  h->rows = dims[0];
  h->columns = dims[1];
  h->used = dims[2];
  return alloc_items(&h->column_iterations, dims[1], mem__Unknown) && b->ints(h->column_iterations, dims[1]);
}

// Fills flow_centres and flow_areas without allocating them, so the caller must have sized them
// for the same number of planes.
bool read_plane_values(SPlainBlock* b, SSectionHistory* h, int32_t planes) {
  int32_t m = 0;
  if (!b->ints(&m, 1) || m < 0 || !b->fits(static_cast<int64_t>(m) * planes, 8)) return false;
  const int64_t n = static_cast<int64_t>(m) * planes;
  if (!alloc_items(&h->plane_values, n, mem__Unknown) || !b->dbls(h->plane_values, static_cast<int>(n))) return false;
  h->plane_arrays = m;
  return b->dbls(h->flow_centres, 3 * planes) && b->dbls(h->flow_areas, planes);
}

}  // namespace

int ReadSectionHistory(CFldFile* file) {
  free_section_history();
  SPlainBlock b(file, 104);
  if (!b.found || nBase[0] <= 0) return 0;
  // With nBase[0] = 100 there are 101 planes, hence 303 doubles of centres and 101 areas.
  const int32_t planes = nBase[0] + 1;
  SSectionHistory& h = SectionHistory;
  // The per-plane arrays come first, so that a mesh too large for memory
  // skips the block before anything is read.
  if (!alloc_items(&h.flow_centres, 3 * static_cast<int64_t>(planes), mem__Unknown) ||
      !alloc_items(&h.flow_areas, planes, mem__Unknown)) {
    free_section_history();
    return 0;
  }
  if (!b.dbls(h.totals, 6) || !read_history_table(&b, &h) || !read_plane_values(&b, &h, planes)) {
    free_section_history();
    return damaged(104, __LINE__);
  }
  return 1;
}

namespace {

constexpr int32_t kHistoryRows = 9;
constexpr int32_t kHistoryColumns = 400;
constexpr int32_t kPlaneArrays = 2;  // "Iy1" and "Iz1"

// The held table in the file's 9 x 400 frame.
std::vector<double> history_frame(const SSectionHistory& h) {
  std::vector<double> frame(static_cast<size_t>(kHistoryRows) * kHistoryColumns, 0.0);
  // Source and target have different row lengths. With 500 held columns, row 1 column 2 moves from
  // index 502 to 402, and columns from 400 on are dropped.
  for (int32_t r = 0; h.table != nullptr && r < h.rows && r < kHistoryRows; ++r)
    for (int32_t c = 0; c < h.columns && c < kHistoryColumns; ++c)
      frame[static_cast<size_t>(r) * kHistoryColumns + c] = h.table[static_cast<int64_t>(r) * h.columns + c];
  return frame;
}

// A held array of `n` values, or `fill` everywhere.
std::vector<double> held_or(const double* held, int64_t n, double fill) {
  // The length of the held array is not known here, so it must have at least n values.
  if (held != nullptr) return std::vector<double>(held, held + n);
  return std::vector<double>(static_cast<size_t>(n), fill);
}

}  // namespace

// In the axisymmetric case this is a sector's area, half the radius squared times the angle:
// extents 4 and 3 give 24, against 12 for the plain rectangle.
double domain_cross_section() {
  if (a_arr[a_slot::kAxisymmetric] != 0.0)
    return 0.5 * (a_arr[a_slot::kDomain + 3] - a_arr[a_slot::kDomain + 2]) *
           (a_arr[a_slot::kDomain + 3] - a_arr[a_slot::kDomain + 2]) *
           (a_arr[a_slot::kDomain + 5] - a_arr[a_slot::kDomain + 4]);
  return (a_arr[a_slot::kDomain + 5] - a_arr[a_slot::kDomain + 4]) *
         (a_arr[a_slot::kDomain + 3] - a_arr[a_slot::kDomain + 2]);
}

int WriteSectionHistory(CFldFile* file) {
  if (nBase[0] <= 0) return 1;
  const SSectionHistory& h = SectionHistory;
  const int32_t planes = nBase[0] + 1;
  std::vector<int32_t> iterations(kHistoryColumns, 0);
  for (int32_t c = 0; h.column_iterations != nullptr && c < h.columns && c < kHistoryColumns; ++c)
    iterations[c] = h.column_iterations[c];
  const int32_t dims[3] = {kHistoryRows, kHistoryColumns, h.used};
  // Held plane values are used only if there are exactly two arrays, as the frame has room for no
  // other number; otherwise zeros go out.
  const std::vector<double> plane_values =
      held_or(h.plane_arrays == kPlaneArrays ? h.plane_values : nullptr, kPlaneArrays * planes, 0.0);
  const std::vector<double> centres = held_or(h.flow_centres, 3 * static_cast<int64_t>(planes), 0.0);
  const std::vector<double> areas = held_or(h.flow_areas, planes, domain_cross_section());
  const int32_t arrays = kPlaneArrays;
  // This order must stay in step with ReadSectionHistory, which has no tags to find its place by.
  return file->BeginBlock(104) && file->dbl_write(h.totals, 6) && file->int_write(dims, 3) &&
         file->dbl_write(history_frame(h).data(), kHistoryRows * kHistoryColumns) &&
         file->int_write(iterations.data(), kHistoryColumns) && file->int_write(&arrays, 1) &&
         file->dbl_write(plane_values.data(), kPlaneArrays * planes) && file->dbl_write(centres.data(), 3 * planes) &&
         file->dbl_write(areas.data(), planes) && file->EndBlock();
}

int ReadBoundaryLayer(CFldFile* file, int32_t partial_cells) {
  free_boundary_layer_table();
  SPlainBlock b(file, 128);
  if (!b.found) return 0;
  // Before version 4 the block has no count of its own, so the caller's partial_cells decides the
  // lengths.
  int32_t version = 0, count = partial_cells;
  if (!b.ints(&version, 1) || (version >= 4 && !b.ints(&count, 1))) return damaged(128, __LINE__);
  // Counts doubles per entry: version 3 gives 2 + 1 + 3 = 6, so 10 entries need 480 bytes.
  const int64_t arrays = 2 + (version >= 2 ? 1 : 0) + (version >= 3 ? 3 : 0);
  if (count < 0 || !b.fits(arrays * count, 8)) return damaged(128, __LINE__);
  SBoundaryLayerTable& t = BoundaryLayerTable;
  bool ok = alloc_items(&t.bl_thick, count, mem__b_io_utils__blp_bl_thick) && b.dbls(t.bl_thick, count) &&
            alloc_items(&t.sigma, count, mem__b_io_utils__blp_sigma) && b.dbls(t.sigma, count);
  if (ok && version >= 2)
    ok = alloc_items(&t.bl_t_thick, count, mem__b_io_utils__blp_bl_t_thick) && b.dbls(t.bl_t_thick, count);
  if (ok && version >= 3)
    ok = alloc_items(&t.v_wall, 3 * static_cast<int64_t>(count), mem__b_io_utils__blp_v_wall) &&
         b.dbls(t.v_wall, 3 * count);
  if (!ok) {
    free_boundary_layer_table();
    return damaged(128, __LINE__);
  }
  // Set last, so a nonzero count implies that the arrays of this version are filled.
  t.count = count;
  return 1;
}

void free_section_history() {
  m_free(&SectionHistory.table);
  m_free(&SectionHistory.column_iterations);
  m_free(&SectionHistory.plane_values);
  m_free(&SectionHistory.flow_centres);
  m_free(&SectionHistory.flow_areas);
  // Also clears the counts and totals, so that no size outlives its array.
  SectionHistory = SSectionHistory{};
}

void free_boundary_layer_table() {
  m_free(&BoundaryLayerTable.bl_thick);
  m_free(&BoundaryLayerTable.sigma);
  m_free(&BoundaryLayerTable.bl_t_thick);
  m_free(&BoundaryLayerTable.v_wall);
  BoundaryLayerTable = SBoundaryLayerTable{};
}
