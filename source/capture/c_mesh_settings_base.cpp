// The local mesh settings of the capture.
#include "capture/c_mesh_settings_base.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "capture/brick.h"
#include "capture/s_global.h"
#include "capture/trianglesmap.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"

// Works out which mesh settings apply to each brick and what refinement levels they ask for.
// hash_regions builds the regions' triangle maps and has to run before prepare_capture_bricks,
// because region_hits finds nothing without them. prepare_capture_bricks then derives the
// automatic records from the leaves and stores a settings index in each leaf. Through that index
// brick_settings finds record 0 or a merged record, which the cell level queries read. The merged
// records, their sorted keys and the maps are shared by the whole file until release_mesh_settings
// clears them.
int32_t TotalCells = 0;

namespace {

const char kModule[] = "c_mesh_settings_base";

// A flag times a level: 0 when the flag is clear.
int32_t flagged(uint8_t flag, int32_t level) { return flag != 0 ? level : 0; }

int32_t max_over_records(int32_t (*level_of)(const SCaptureMeshSettings&)) {
  int32_t best = 0;
  for (const SCaptureMeshSettings& s : MeshSettings) best = std::max(best, level_of(s));
  return best;
}

int32_t ncr_level_of(const SCaptureMeshSettings& s) { return flagged(s.ncr_on, s.ncr_level); }

// An empty MeshSettings yields a static default record, so callers get a valid reference without
// checking.
const SCaptureMeshSettings& global_settings() {
  static const SCaptureMeshSettings kNone{};
  return MeshSettings.empty() ? kNone : MeshSettings[0];
}

// The composites of the run: settings records merged from the regions that
// a cell belongs to, with their keys sorted for the search.
std::vector<SCaptureMeshSettings> Composites;
// A key may occur several times, since different composites can share one. Each insertion here
// needs one at the same position in CompositeOfKey.
std::vector<uint32_t> CompositeKeys;   // sorted
std::vector<int32_t> CompositeOfKey;   // composite index at each key position

// Cells per channel and the highest channel level by result resolution
// level; the level comes from the host and is held to 0..7.
constexpr int32_t kCellsPerChannel[8] = {2, 3, 5, 7, 10, 10, 10, 14};
constexpr int32_t kChannelLevelLimit[8] = {0, 1, 2, 2, 2, 3, 3, 4};

// The smallest level L in 0..6 whose cells, D / 2^L across, fit `size`; 7
// when none does.
int32_t fitting_level(double D, double size) {
  // With D = 10 and size = 3 the widths tried are 10, 5 and 2.5, so the result is 2. A size of 0
  // gives 7 for any positive D.
  for (int32_t L = 0; L <= 6; ++L)
    if (D / static_cast<double>(1 << L) <= size) return L;
  return 7;
}

void print_automatic_settings(const SCaptureMeshSettings& s, int32_t rrl, double D) {
  slv_printf("\t\tInput data:\n");
  slv_printf("\tRRL=\t\t\t\t%d(For user RRL=%d)\n", rrl, rrl + 1);
  slv_printf("\tgap size=\t\t\t%g\n", s.gap_size);
  slv_printf("\twall thickness=\t\t%g\n", s.wall_thickness);
  slv_printf("\tAdvanced NCR=\t\t\t%d\n", s.advanced_ncr);
  slv_printf("\tMax brick D=\t\t\t%g\n", D);
  slv_printf("\t\tAPD results:\n");
  slv_printf("\tCapture level=\t\t%d\n", s.capture_level);
  slv_printf("\tNCR level=\t\t\t%d\n", s.ncr_level);
  slv_printf("\tNCR cells per channel=\t%d\n", s.ncr_cells_per_channel);
  slv_printf("\tTolerance ref level=\t%d\n", s.tolerance_ref_level);
  slv_printf("\tTolerance crit=\t\t%g\n", s.tolerance_crit);
}

// The search structures of the regions' triangle sets, parallel to
// MeshRegions.
struct SRegionMaps {
  TrianglesMap volume;
  TrianglesMap surface;
};
std::vector<SRegionMaps> RegionMaps;

// The count is tested first because hash_regions never initialises the map of an empty set.
bool sets_meet_brick(TrianglesMap& map, const TriangleSet& set, const BRICK* brick) {
  return set.count > 0 && !map.BrickTriangles(brick).empty();
}

// A segment of the chain passes through one of the box's six sides.
bool chain_meets_box(const std::vector<double>& chain, const double box[6]) {
  // Points are packed as x, y, z, and p is the end of the current segment, so a chain of n points
  // gives n - 1 segments and a single point gives none.
  for (size_t p = 3; p + 3 <= chain.size(); p += 3)
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        double at[3];
        if (segment_box_side_crossing(box, axis, side, &chain[p - 3], &chain[p], at)) return true;
      }
  return false;
}

bool point_in_box(const std::vector<double>& points, const double box[6]) {
  for (size_t p = 0; p + 3 <= points.size(); p += 3) {
    bool inside = true;
    // Both bounds are inclusive, so a point on a face shared by two bricks hits both.
    for (int a = 0; a < 3; ++a) inside = inside && box[2 * a] <= points[p + a] && points[p + a] <= box[2 * a + 1];
    if (inside) return true;
  }
  return false;
}

// The kinds of the hits of region r on the brick (1 volume, 2 surface,
// 4 face, 8 point); with `first` the first hit ends the tests.
int32_t region_hits(const BRICK* brick, size_t r, bool first) {
  if (r >= MeshRegions.size() || r >= RegionMaps.size()) return 0;
  const MeshRegion& region = MeshRegions[r];
  SRegionMaps& maps = RegionMaps[r];
  double box[6];
  brick->get_bounds(box);
  int32_t kinds = 0;
  if (region.volume_triangles.count > 0) {
    const double centre[3] = {0.5 * (box[0] + box[1]), 0.5 * (box[2] + box[3]), 0.5 * (box[4] + box[5])};
    // A brick lying wholly inside the volume meets none of its triangles, so the centre is tested
    // as well. When no triangle cuts the brick, the centre speaks for all of it.
    if (sets_meet_brick(maps.volume, region.volume_triangles, brick) || maps.volume.IsInside(centre)) kinds |= 1;
  }
  // Without `first` every test runs, so that composite_index gets the full mask: a volume hit and
  // a point hit give 1 + 8 = 9.
  if ((kinds == 0 || !first) && sets_meet_brick(maps.surface, region.surface_triangles, brick)) kinds |= 2;
  if (kinds == 0 || !first)
    for (const auto& face : region.faces)
      if (chain_meets_box(face, box)) {
        kinds |= 4;
        break;
      }
  if ((kinds == 0 || !first) && point_in_box(region.points, box)) kinds |= 8;
  return kinds;
}

// The largest cell diagonal among the leaves that `hits` accepts, leaving
// out the flat axis of a two-dimensional task.
struct SLargestCell {
  size_t region = 0;
  // Set for the second scan of largest_region_cell, which measures leaves without asking whether
  // the region meets them.
  bool any = false;
  double D = 0.0;
};

int measure_cell(BRICK* brick, void* arg) {
  auto* largest = static_cast<SLargestCell*>(arg);
  if (!largest->any && region_hits(brick, largest->region, true) == 0) return 1;
  double sizes[3];
  brick->get_sizes(sizes);
  double sum = 0.0;
  // Sizes of 3, 4 and 12 with axis 2 flat give a diagonal of 5, not 13.
  for (int a = 0; a < 3; ++a)
    if (cpt_task_2d == 0 || a != cpt_task_2d_axis) sum += sizes[a] * sizes[a];
  largest->D = std::max(largest->D, std::sqrt(sum));
  return 1;
}

double largest_region_cell(size_t r) {
  SLargestCell largest;
  largest.region = r;
  scan_mesh(measure_cell, &largest, SCAN_LEAVES);
  if (largest.D > 0.0) return largest.D;
  // No leaf met the region, so the largest leaf of the whole mesh stands in for it. Should that be
  // 0 too, the 0 is logged and returned.
  slv_printf("Error in local settings %s(%d)", kModule, 105);
  largest.any = true;
  scan_mesh(measure_cell, &largest, SCAN_LEAVES);
  if (largest.D == 0.0) slv_printf("Fatal error in local settings %s(%d)", kModule, 128);
  return largest.D;
}

int set_up_base_brick(BRICK* brick, void*) {
  brick->state = BRICK_TO_COMPUTE;
  clear_capture_fields(brick);
  return 1;
}

// The cast loses nothing, because composite_index returns at most UINT16_MAX.
int store_composite_index(BRICK* brick, void*) {
  set_settings_index(brick, static_cast<uint16_t>(composite_index(brick)));
  return 1;
}

}  // namespace

int32_t max_settings_level(const SCaptureMeshSettings& s) {
  // Channel and cell levels count only while their switch is on; the other three count as stored.
  int32_t level = std::max({s.capture_level, s.triangulation_level, s.tolerance_ref_level, ncr_level_of(s)});
  for (int k = 0; k < 4; ++k) level = std::max(level, flagged(s.refine_cells[k], s.cell_level[k]));
  return level;
}

int32_t max_settings_level_all() { return max_over_records(max_settings_level); }

int32_t max_ncr_level() { return max_over_records(ncr_level_of); }

int32_t max_cell_level() {
  // Starting at -1 keeps "level 0 is switched on" apart from "nothing is switched on".
  int32_t level = -1;
  for (const SCaptureMeshSettings& s : MeshSettings)
    for (int k = 0; k < 4; ++k)
      if (s.refine_cells[k] != 0) level = std::max(level, s.cell_level[k]);
  return level;
}

const SCaptureMeshSettings& brick_settings(const BRICK* brick) {
  const uint16_t index = settings_index(brick);
  // Index k stands for Composites[k - 1], and an index past the end falls back to the global
  // record. The returned reference points into the vector, so do not hold it across
  // find_or_add_composite, whose push_back may move the records.
  if (MeshSettings.size() <= 1 || index == 0 || index > Composites.size()) return global_settings();
  return Composites[index - 1u];
}

// While d->kinds is 0, the region's record replaces the copy of the global one outright, so a
// region can also ask for less than the global settings. Later records are combined with it,
// mostly by taking the finer value of each field.
void merge_settings(SCaptureMeshSettings* d, const SCaptureMeshSettings& s, int32_t kinds) {
  if ((kinds & 3) != 0) d->component_marker = 1;
  if (d->kinds == 0 && kinds != 0) {
    // The marker was set from this hit's kind just above, and the assignment would overwrite it
    // with the region's own value.
    const uint8_t marker = d->component_marker;
    *d = s;
    d->component_marker = marker;
    d->kinds = kinds;
    return;
  }
  for (int k = 0; k < 4; ++k) {
    d->refine_cells[k] = std::max(d->refine_cells[k], s.refine_cells[k]);
    d->cell_level[k] = std::max(d->cell_level[k], s.cell_level[k]);
  }
  if (s.ncr_on != 0) {
    d->ncr_on = 1;
    d->ncr_level = std::max(d->ncr_level, s.ncr_level);
    d->ncr_cells_per_channel = std::max(d->ncr_cells_per_channel, s.ncr_cells_per_channel);
    // A height limit stays on only if both records have it on, so the less restrictive record
    // wins. Maximum heights of 2 and 5 merge to 5, and to 0 once either limit is off.
    d->ncr_min_height_on = std::min(d->ncr_min_height_on, s.ncr_min_height_on);
    d->ncr_min_height = std::min(d->ncr_min_height, s.ncr_min_height);
    d->ncr_max_height_on = std::min(d->ncr_max_height_on, s.ncr_max_height_on);
    d->ncr_max_height = d->ncr_max_height_on != 0 ? std::max(d->ncr_max_height, s.ncr_max_height) : 0.0;
  }
  d->capture_level = std::max(d->capture_level, s.capture_level);
  if (s.triangulation_level != 0) {
    // A criterion means something only with a nonzero level, so the first one is taken as it is
    // instead of being compared with an unused value. The level must be updated after this test,
    // since the test reads the old one. The tolerance pair below follows the same order.
    d->triangulation_criterion = d->triangulation_level == 0
                                     ? s.triangulation_criterion
                                     : std::min(d->triangulation_criterion, s.triangulation_criterion);
    d->triangulation_level = std::max(d->triangulation_level, s.triangulation_level);
  }
  if (s.tolerance_ref_level != 0) {
    d->tolerance_crit = d->tolerance_ref_level == 0 ? s.tolerance_crit : std::min(d->tolerance_crit, s.tolerance_crit);
    d->tolerance_ref_level = std::max(d->tolerance_ref_level, s.tolerance_ref_level);
  }
  d->kinds |= kinds;
}

// Capture level 3 and channel level 2, with the rest zero, give 3 + (2 << 9) = 1027. Levels are
// cut to three bits, so 8 looks like 0; the key only narrows the search and same_settings decides.
uint32_t composite_key(const SCaptureMeshSettings& s) {
  auto bits = [](int32_t level, int shift) { return (static_cast<uint32_t>(level) & 7u) << shift; };
  return bits(s.capture_level, 0) | bits(s.triangulation_level, 3) | bits(s.tolerance_ref_level, 6) |
         bits(s.ncr_level, 9) | bits(s.cell_level[0], 12) | bits(s.cell_level[1], 15) | bits(s.cell_level[2], 18) |
         bits(s.cell_level[3], 21) | (s.ncr_min_height_on != 0 ? 1u << 24 : 0u) |
         (s.ncr_max_height_on != 0 ? 1u << 25 : 0u);
}

bool same_settings(const SCaptureMeshSettings& a, const SCaptureMeshSettings& b) {
  // A field added to SCaptureMeshSettings must be listed here too, or composites that differ only
  // in it would be taken as one. As `kinds` is compared, equal levels reached by different kinds
  // of hit stay separate.
  auto fields = [](const SCaptureMeshSettings& s) {
    return std::tie(s.refine_cells[0], s.refine_cells[1], s.refine_cells[2], s.refine_cells[3], s.ncr_on,
                    s.ncr_min_height_on, s.ncr_max_height_on, s.capture_level, s.triangulation_level, s.ncr_level,
                    s.tolerance_ref_level, s.cell_level[0], s.cell_level[1], s.cell_level[2], s.cell_level[3],
                    s.ncr_cells_per_channel, s.triangulation_criterion, s.tolerance_crit, s.ncr_min_height,
                    s.ncr_max_height, s.component_marker, s.kinds, s.automatic, s.rrl, s.wall_thickness,
                    s.gap_size, s.advanced_ncr);
  };
  return fields(a) == fields(b);
}

int32_t find_or_add_composite(const SCaptureMeshSettings& composite) {
  const uint32_t key = composite_key(composite);
  const auto first = std::lower_bound(CompositeKeys.begin(), CompositeKeys.end(), key);
  const auto last = std::upper_bound(first, CompositeKeys.end(), key);
  for (auto at = first; at != last; ++at) {
    const int32_t index = CompositeOfKey[static_cast<size_t>(at - CompositeKeys.begin())];
    if (same_settings(Composites[static_cast<size_t>(index)], composite)) return index + 1;
  }
  const int32_t index = static_cast<int32_t>(Composites.size());
  Composites.push_back(composite);
  // The offset is taken before the key is inserted, because the insertion invalidates `last`.
  // Inserting at the end of the equal keys keeps the order sorted.
  const auto position = last - CompositeKeys.begin();
  CompositeKeys.insert(last, key);
  CompositeOfKey.insert(CompositeOfKey.begin() + position, index);
  return index + 1;
}

int32_t composite_count() { return static_cast<int32_t>(Composites.size()); }

void auto_define_levels(SCaptureMeshSettings* s, double D, bool channels, bool print) {
  // Every derived field is cleared first; rrl, wall thickness, gap size and the advanced switch
  // are the inputs and stay.
  for (uint8_t& flag : s->refine_cells) flag = 0;
  s->ncr_on = s->ncr_min_height_on = s->ncr_max_height_on = 0;
  s->capture_level = s->triangulation_level = s->ncr_level = s->tolerance_ref_level = 0;
  for (int32_t& level : s->cell_level) level = 0;
  s->ncr_cells_per_channel = 0;
  s->triangulation_criterion = s->tolerance_crit = s->ncr_min_height = s->ncr_max_height = 0.0;
  const int32_t rrl = std::clamp(s->rrl, 0, 7);
  // Example: D = 8, wall 2, gap 1, rrl 3, channels on, advanced off. The smaller size 1 gives
  // capture level 3. Seven cells per channel need 1/7, which gives channel level 6, limited to 2.
  // The capture level stays 3, the tolerance level is 1 and the criterion 0.25.
  const double dmin = std::min(s->wall_thickness, s->gap_size);
  s->capture_level = fitting_level(D, dmin);
  if (channels) {
    s->ncr_on = 1;
    s->ncr_cells_per_channel = kCellsPerChannel[rrl];
    s->ncr_level = fitting_level(D, s->gap_size / s->ncr_cells_per_channel);
  }
  if (s->ncr_level == 0) s->ncr_on = 0;
  if (s->advanced_ncr == 0) s->ncr_level = std::min(s->ncr_level, kChannelLevelLimit[rrl]);
  s->capture_level = std::max(s->capture_level, s->ncr_level);
  s->tolerance_ref_level = std::max(s->ncr_level - 1, 0);
  s->tolerance_crit = 0.25 * dmin;
  if (print) print_automatic_settings(*s, s->rrl, D);
}

// Indices still stored in bricks then lie past the end of Composites, so brick_settings returns
// the global record for them.
void release_mesh_settings() {
  RegionMaps.clear();
  Composites.clear();
  CompositeKeys.clear();
  CompositeOfKey.clear();
}

// Returns -1 when no switched-on level applies. Entry 0 applies to any brick and the others depend
// on the state or the cut kind, either being enough. With both at -1 entries 0 and 3 count, with
// both at 0 entries 0 and 1, and with 0 and 1 all four.
int32_t required_cell_level(const BRICK* brick) {
  const SCaptureMeshSettings& s = brick_settings(brick);
  const int32_t t = brick->state, c = cut_kind(brick);
  int32_t level = s.refine_cells[0] != 0 ? s.cell_level[0] : -1;
  if ((t != 0 || c != 0) && s.refine_cells[3] != 0) level = std::max(level, s.cell_level[3]);
  if ((t >= 0 || c >= 0) && s.refine_cells[1] != 0) level = std::max(level, s.cell_level[1]);
  if ((t >= 1 || c >= 1) && s.refine_cells[2] != 0) level = std::max(level, s.cell_level[2]);
  return level;
}

// Unlike required_cell_level, this looks at the state alone, and gives 0 rather than -1 for
// settings without the component marker.
int32_t marked_cell_level(const BRICK* brick) {
  const SCaptureMeshSettings& s = brick_settings(brick);
  if (s.component_marker == 0) return 0;
  const int32_t t = brick->state;
  int32_t level = s.refine_cells[0] != 0 ? s.cell_level[0] : -1;
  if (t != 0 && s.refine_cells[3] != 0) level = std::max(level, s.cell_level[3]);
  if (t < 0) return level;
  if (s.refine_cells[1] != 0) level = std::max(level, s.cell_level[1]);
  if (t >= 1 && s.refine_cells[2] != 0) level = std::max(level, s.cell_level[2]);
  return level;
}

int32_t composite_index(const BRICK* brick) {
  if (MeshSettings.size() <= 1) return 0;
  SCaptureMeshSettings composite = MeshSettings[0];
  bool hit = false;
  for (size_t r = 1; r < MeshSettings.size(); ++r) {
    const int32_t kinds = region_hits(brick, r, false);
    // A region hit in several ways is merged once per kind, in ascending order, so that each kind
    // reaches the composite's mask.
    for (int32_t kind = 1; kind <= 8; kind <<= 1)
      if ((kinds & kind) != 0) {
        merge_settings(&composite, MeshSettings[r], kind);
        hit = true;
      }
  }
  if (!hit) return 0;
  const int32_t index = find_or_add_composite(composite);
  if (index <= UINT16_MAX) return index;
  // the brick field holds 16 bits: such a cell keeps the global settings
  slv_printf("Error in %s(%d)\n", kModule, __LINE__);
  return 0;
}

void hash_regions() {
  // Old maps go first, so a run with a single record keeps none from an earlier one. Entry 0 stays
  // empty because the loop starts at 1.
  RegionMaps.clear();
  if (MeshSettings.size() <= 1) return;
  slv_printf("Hashing mesh regions data\n");
  RegionMaps.resize(MeshRegions.size());
  for (size_t r = 1; r < MeshRegions.size(); ++r) {
    const MeshRegion& region = MeshRegions[r];
    if (region.volume_triangles.count > 0) {
      RegionMaps[r].volume.Init(region.volume_triangles.triangles.data(), region.volume_triangles.count);
      RegionMaps[r].volume.Setup(3);
    }
    if (region.surface_triangles.count > 0) {
      RegionMaps[r].surface.Init(region.surface_triangles.triangles.data(), region.surface_triangles.count);
      RegionMaps[r].surface.Setup(1);
    }
  }
}

bool define_automatic_regions() {
  bool any = false;
  for (size_t r = 1; r < MeshSettings.size(); ++r) {
    if (MeshSettings[r].automatic == 0) continue;
    any = true;
    slv_printf("Original local settings %d - AUTOMATIC-------------------------------\n", static_cast<int32_t>(r));
    // The record is rewritten in place, so later merges and level queries see the derived values.
    // D is measured on the present leaves, so the result depends on running this before they are
    // refined.
    auto_define_levels(&MeshSettings[r], largest_region_cell(r), I_arr[i_slot::kSolidOnly] == 0, true);
    slv_printf("//-------------------------------------------------------------------\n");
  }
  return any;
}

int prepare_capture_bricks() {
  scan_mesh(set_up_base_brick, nullptr, SCAN_LEAVES);
  TotalCells = nBase[0] * nBase[1] * nBase[2];
  ensure_mesh_geometry(0);
  if (define_automatic_regions()) {
    // The derived levels may be deeper than the present coordinate stack. MaxLevel and the brick
    // positions follow from the stack's level and must be renewed after it grows.
    if (!xsl.IncreaseLevel(std::clamp(max_settings_level_all(), 0, XSL_MAX_LEVEL))) return 0;
    MaxLevel = xsl.level;
    calc_brick_positions();
  }
  // Comes last because composites copy the region records, which the automatic step may just have
  // changed.
  scan_mesh(store_composite_index, nullptr, SCAN_LEAVES);
  return cpt_abort_flag == 0 ? 1 : 0;
}
