// The cell listing and the cell inspector. See get_bricks.h.
#include "viewer/eval/get_bricks.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "platform/export.h"
#include "viewer/eval/gradient_par.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

namespace {

// Lists the leaf cells of the loaded mesh and inspects single ones. The listing calls release the
// request's old arrays, walk the leaves, drop those the filter rejects and append the rest to
// arrays that grow as needed; a failed growth releases the whole list and returns 0. The inspector
// instead finds one cell by point, position, key, index, face or extreme value, then fills a
// record whose value pointers refer to the field's own memory. Parameter values in both come from
// the shared parameter table, with temperature replaced by its fluid or solid form.
constexpr const char* kSource = "source/viewer/eval/get_bricks";
constexpr int32_t kTemperatureId = 3;
// A key has eight integers per axis, the base cell index and then seven child bits, hence the
// arrays of 24.
constexpr int kKeyLevels = 7;

bool fw_type_30(const FACE_W* f) { return f != nullptr && f->type >= 30 && f->type <= 32; }

// True when some cv of the medium (fluid cvs first in the brick, solid
// after) passes the test.
template <class Test>
bool any_cv(const BRICK* b, bool solid, Test test) {
  // Relies on the order of the cvs: with n_fluid = 2 and n_cv = 5 the fluid range is 0 to 1 and
  // the solid range 2 to 4. An empty range passes no test.
  const int from = solid ? b->n_fluid : 0, to = solid ? b->n_cv : b->n_fluid;
  for (int i = from; i < to && b->cv != nullptr; ++i)
    if (test(b->cv[i])) return true;
  return false;
}

// Entries of fw are handed on unchecked, so a test must accept a null face, as fw_type_30 does.
bool has_fw(const CV& cv, bool (*test)(const FACE_W*)) {
  for (int f = 0; f < cv.n_fw; ++f)
    if (test(cv.fw[f])) return true;
  return false;
}

// The loaded mesh keeps no marked-geometry set, so no geometry is marked.
bool geometry_marked(const CV&) { return false; }

// Kinds -1, 0 and 1 are solid only, fluid only and mixed, and each needs at least one cv, so a
// brick without cvs matches none of them. Kind 2 looks at the state instead, and an unknown kind
// rejects the cell.
bool kind_passes(int32_t kind, const BRICK* b) {
  switch (kind) {
    case -1:
      return b->n_fluid == 0 && b->n_cv > 0;
    case 0:
      return b->n_cv > 0 && b->n_fluid == b->n_cv;
    case 1:
      return b->n_fluid > 0 && b->n_cv > b->n_fluid;
    case 2:
      return b->state == 2;
    default:
      return false;
  }
}

// A buffer of the tracked allocator that grows geometrically; a failed
// growth releases it.
template <class T>
bool grow(T** buffer, int32_t* capacity, int32_t needed, int32_t width, int32_t tag) {
  // One step is taken per call, which is enough because callers ask for one element more than they
  // hold. Capacities run 0, 64, 96, 144, 216.
  if (needed <= *capacity) return true;
  const int64_t more = *capacity < 64 ? 64 : *capacity / 2;
  const int64_t wanted = int64_t(*capacity) + more;
  // The size is computed in 64 bits and refused above the 32-bit range, since a wrapped size would
  // give a block that is too small.
  const uint64_t bytes = uint64_t(wanted) * uint64_t(width) * sizeof(T);
  void* block = bytes <= 0xFFFFFFFFu ? m_realloc(*buffer, static_cast<uint32_t>(bytes), tag) : nullptr;
  // Pointer and capacity keep their values here; releasing the list is left to the caller.
  if (block == nullptr) return false;
  *buffer = static_cast<T*>(block);
  *capacity = static_cast<int32_t>(wanted);
  return true;
}

CVisualizationParameter* solid_temperature() {
  return VisParams != nullptr ? VisParams->Special(SP_SOLID_TEMPERATURE) : nullptr;
}
CVisualizationParameter* fluid_temperature() {
  return VisParams != nullptr ? VisParams->Special(SP_FLUID_TEMPERATURE) : nullptr;
}

// The value at the cell's first cv, which is a fluid one whenever the cell has any fluid. A solid
// cell gives 0 for a parameter without the solid flag, except temperature, which switches to its
// solid form.
double cell_value(CVisualizationParameter* p, BRICK* b) {
  if (p == nullptr || b->cv == nullptr || b->n_cv <= 0) return 0.0;
  CV* cv = &b->cv[0];
  if (b->n_fluid == 0) {
    if (p->m_id == kTemperatureId) p = solid_temperature();
    else if (!p->m_flags[VF_SOLID]) return 0.0;
    return p != nullptr ? p->Evaluate(nullptr, b, nullptr, cv, nullptr) : 0.0;
  }
  if (p->m_id == kTemperatureId) {
    p = fluid_temperature();
    return p != nullptr ? p->Evaluate(nullptr, b, nullptr, cv, nullptr) : 0.0;
  }
  // Only this path passes the cell's wall face to the evaluation; the temperature paths above pass
  // none.
  return p->Evaluate(nullptr, b, nullptr, cv, get_brick_fw_type_a(b));
}

std::vector<std::wstring> identifier_texts(const ID_TEXT_ARRAY& ids) {
  std::vector<std::wstring> out;
  for (int32_t i = 0; ids.items != nullptr && i < ids.count; ++i) {
    std::wstring text;
    // Copies code unit by code unit. A null item becomes an empty text, so the texts stay in step
    // with the identifiers.
    for (const char16_t* c = ids.items[i]; c != nullptr && *c != 0; ++c) text.push_back(static_cast<wchar_t>(*c));
    out.push_back(text);
  }
  return out;
}

/* ---------------------------- the inspector ---------------------------- */

bool key_valid(const int32_t key[24]) {
  // Must pass before a key is used for a descent: base indices lie within the base mesh, and all
  // lower entries are 0 or 1.
  for (int a = 0; a < 3; ++a) {
    if (key[8 * a] < 0 || key[8 * a] >= nBase[a]) return false;
    for (int d = 1; d < 8; ++d)
      if (key[8 * a + d] != 0 && key[8 * a + d] != 1) return false;
  }
  return true;
}

// The key of a finest-level position with seven levels of child bits; the
// levels below the mesh's finest are 0.
void seven_level_key(const int32_t position[3], int32_t key[24]) {
  std::memset(key, 0, 24 * sizeof(int32_t));
  // For a mesh with MaxLevel 3, entries 0 to 3 of each axis are filled and 4 to 7 stay 0.
  const int levels = MaxLevel < kKeyLevels ? MaxLevel : kKeyLevels;
  int32_t part[24] = {};
  position_to_key(levels, position, part);
  for (int a = 0; a < 3; ++a)
    for (int d = 0; d <= levels; ++d) key[8 * a + d] = part[8 * a + d];
}

struct SExtreme {
  bool found = false;
  double value = 0.0;
  BRICK* cell = nullptr;
  bool largest = false;
  void Take(double v, BRICK* b) {
    // The first value is taken whatever it is; after that only a strictly better one replaces it,
    // so among equal values the earliest cell stays.
    if (!found || (largest ? v > value : v < value)) {
      found = true;
      value = v;
      cell = b;
    }
  }
};

// Scans all cells and evaluates the parameter where its location code says it lives: fluid cvs,
// solid cvs, the first cv or the wall faces. Both the extreme and its cell are kept; extreme_value
// is 0 when nothing was evaluated.
BRICK* find_extreme(CELL_INFO* r) {
  if (VisParams == nullptr || r->param_id == nullptr) return nullptr;
  std::wstring text;
  for (const char16_t* c = r->param_id; *c != 0; ++c) text.push_back(static_cast<wchar_t>(*c));
  CVisualizationParameter* p = VisParams->Lookup(text, false);
  // The temperature parameter has no single medium, so the solids-only flag chooses which form is
  // searched.
  if (p != nullptr && p->m_id == kTemperatureId) p = solids_only_flag ? solid_temperature() : fluid_temperature();
  if (p == nullptr) return nullptr;
  SExtreme e;
  e.largest = r->mode == CELL_BY_MAXIMUM;
  for (int32_t c = 0; c < nCells && Cells != nullptr; ++c) {
    BRICK* b = Cells[c];
    if (b == nullptr || b->cv == nullptr) continue;
    switch (p->m_location) {
      case 1:
        for (int i = 0; i < b->n_fluid; ++i) {
          CV* cv = &b->cv[i];
          e.Take(p->Evaluate(nullptr, b, nullptr, cv, nullptr), b);
          FACE_W* f = get_cv_fw_type_a(cv);
          // The wall value competes with the cv's own value, but only where the face has a
          // boundary record.
          if (f != nullptr && get_cv_Ub(f->fid) != nullptr) e.Take(p->Evaluate(nullptr, b, f->crd, cv, f), b);
        }
        break;
      case 2:
        for (int i = b->n_fluid; i < b->n_cv; ++i) {
          CV* cv = &b->cv[i];
          // Solid cvs with a negative id take no part in the search.
          if (cv->id < 0) continue;
          e.Take(p->Evaluate(nullptr, b, nullptr, cv, nullptr), b);
          if (FACE_W* f = get_cv_fw_type_a(cv)) e.Take(p->Evaluate(nullptr, b, f->crd, cv, f), b);
        }
        break;
      case 3:
        if (b->n_cv > 0) e.Take(p->Evaluate(nullptr, b, nullptr, &b->cv[0], nullptr), b);
        break;
      case 4:
      case 5:
      case 6:
        for (int i = 0; i < b->n_cv; ++i)
          for (int k = 0; k < b->cv[i].n_fw; ++k)
            if (FACE_W* f = b->cv[i].fw[k]) e.Take(p->Evaluate(nullptr, b, f->crd, &b->cv[i], f), b);
        break;
      default:
        break;
    }
  }
  r->extreme_value = e.found ? e.value : 0.0;
  return e.cell;
}

// Each mode checks its own input and yields null for an index or key out of range, which the
// caller reports as 0.
BRICK* find_cell(CELL_INFO* r) {
  switch (r->mode) {
    case CELL_BY_POINT:
      return find_brick_by_point(r->point, nullptr);
    case CELL_BY_POSITION: {
      // The key descends to the leaf, as a key given by the caller does.
      int32_t key[24];
      seven_level_key(r->position, key);
      return key_valid(key) ? get_brick_by_key(key, kKeyLevels) : nullptr;
    }
    case CELL_BY_KEY:
      return key_valid(r->key) ? get_brick_by_key(r->key, kKeyLevels) : nullptr;
    case CELL_BY_INDEX:
      return (r->cell_index >= 0 && r->cell_index < nCells && Cells != nullptr) ? Cells[r->cell_index] : nullptr;
    case CELL_BY_WFACE:
      return (r->wface_index >= 0 && r->wface_index < nFw_total) ? Fw_total[r->wface_index].get_brick() : nullptr;
    case CELL_BY_MINIMUM:
    case CELL_BY_MAXIMUM:
      return find_extreme(r);
    default:
      return nullptr;
  }
}

void fill_face_fields(CELL_INFO* r, const FACE_W* f) {
  // The count is tied to the record, so a face without one reports 0 values rather than the cv's
  // count.
  r->boundary_record = get_cv_Ub(f->fid);
  r->boundary_value_count = r->boundary_record != nullptr ? cv_value_count(f->r_cv) : 0;
  if (fw_WType == nullptr || f->fid < 0 || f->fid >= nFw_total) return;
  const int8_t marker = fw_WType[f->fid];
  // The marker's sign selects the table: negative leads to the wall values, positive to the
  // condition record, and 0 to neither. Each map entry is checked against its table before use.
  if (marker < 0 && Face_frw.fid_map != nullptr && FaceParams.p_frw != nullptr) {
    const int32_t w = Face_frw.fid_map[f->fid];
    if (w >= 0 && w < FaceParams.n_frw) {
      // Records lie one after another, frw_held values each: record 3 with 10 held values starts
      // at 30. The product is formed in 64 bits.
      r->wall_values = FaceParams.p_frw + int64_t(w) * FaceParams.frw_held;
      r->wall_value_count = FaceParams.frw_held;
    }
  } else if (marker > 0 && Face_fo.fid_map != nullptr && FaceParams.p_fo != nullptr) {
    const int32_t o = Face_fo.fid_map[f->fid];
    if (o >= 0 && o < FaceParams.n_fo && FaceParams.p_fo[o] != nullptr) {
      // The face's own marker chooses the record length: a fan's is the
      // longer, first of the two.
      const int32_t length = (marker == 5 || marker == 50) ? FaceParams.fo_length[0] : FaceParams.fo_length[1];
      const int32_t held = FaceParams.fo_size != nullptr ? FaceParams.fo_size[o] : 0;
      r->condition = FaceParams.p_fo[o];
      // Reports the smaller of the expected and the stored length, so a reader is not led past the
      // record. Without a size table the count is 0 though the pointer is set.
      r->condition_count = length < held ? length : held;
    }
  }
}

// Every pointer set here refers to the loaded field and is valid only as long as that field is;
// the caller must not free them.
void fill_record(CELL_INFO* r, BRICK* b) {
  b->get_bounds(r->bounds);
  for (int a = 0; a < 3; ++a) {
    r->center[a] = 0.5 * (r->bounds[2 * a] + r->bounds[2 * a + 1]);
    r->position[a] = b->position(a);
  }
  std::memset(r->key, 0, sizeof r->key);
  // Needs the position filled by the loop above; entries below the cell's own level keep the zeros
  // just written.
  position_to_key(b->level, r->position, r->key);
  r->cell_index = b->cell;
  r->type_code = b->state;
  r->level = static_cast<uint8_t>(b->level);
  r->values = nullptr;
  r->value_count = 0;
  if (b->cv != nullptr && b->n_fluid > 0) {
    r->values = b->cv[0].U;
    r->value_count = cv_value_count(&b->cv[0]);
  } else if (b->cv != nullptr && solid_conduction_flag) {
    // A cell without fluid reports the first solid cv that has an id, and only when solid
    // conduction is on.
    for (int i = b->n_fluid; i < b->n_cv; ++i)
      if (b->cv[i].id >= 0) {
        r->values = b->cv[i].U;
        r->value_count = cv_value_count(&b->cv[i]);
        break;
      }
  }
  // Keeps pointer and count consistent if the chosen cv has no values.
  if (r->values == nullptr) r->value_count = 0;
  const FACE_W* f = get_brick_fw_type_a(b);
  r->wface_index = f != nullptr ? f->fid : -1;
  r->boundary_record = nullptr;
  r->boundary_value_count = 0;
  if (f != nullptr) fill_face_fields(r, f);
  const bool has_solid = b->n_cv > b->n_fluid;
  r->solid_subdomain2 = (has_solid && b->cv != nullptr && b->cv[0].get_subdom_type() == 2) ? 1 : 0;
  // Without a wall face the cell is taken as all fluid or none. Otherwise the share is the first
  // cv's volume over the cell's, e.g. 0.3 of 1.2 gives 0.25, or a fixed 0.5 in a solids-only
  // field.
  if (f == nullptr) {
    r->fluid_volume_share = b->n_fluid > 0 ? 1.0 : 0.0;
  } else if (solids_only_flag) {
    r->fluid_volume_share = 0.5;
  } else {
    const double v = b->get_volume();
    r->fluid_volume_share = v > 0.0 ? b->cv[0].get_volume() / v : 0.0;
  }
  // These defaults stay for cells without fluid and for fields without porosity data.
  r->fluid_fraction = 0.0;
  r->porosity = 1.0;
  if (Porosity != nullptr && b->n_fluid > 0 && b->cv[0].id >= 0) {
    r->fluid_fraction = get_cv_fluid_fraction(&b->cv[0]);
    r->porosity = Porosity[b->cv[0].id];
  }
}

}  // namespace

// All conditions that are switched on must hold together. A request for marked geometry rejects
// every cell, because geometry_marked is false for all.
bool cell_passes_filter(const BRICK_FILTER& q, const BRICK* b) {
  if (q.use_box) {
    double c[3];
    b->get_center(c);
    // The box is tested against the cell's centre with both bounds included, so a cell that merely
    // overlaps the box is left out.
    for (int a = 0; a < 3; ++a)
      if (c[a] < q.box[2 * a] || c[a] > q.box[2 * a + 1]) return false;
  }
  if (q.use_kind && !kind_passes(q.kind, b)) return false;
  if (q.marked_fluid && !any_cv(b, false, geometry_marked)) return false;
  if (q.marked_solid && !any_cv(b, true, geometry_marked)) return false;
  // These three exclude one another: when several are set, only the first in this order is
  // applied.
  if (q.fluid_shared) {
    if (!any_cv(b, false, [](const CV& cv) { return cv.count_shared_fw(); })) return false;
  } else if (q.solid_shared) {
    if (!any_cv(b, true, [](const CV& cv) { return cv.count_shared_fw(); })) return false;
  } else if (q.fluid_wall30) {
    if (!any_cv(b, false, [](const CV& cv) { return has_fw(cv, fw_type_30); })) return false;
  }
  if (q.solid_subdomain2 && !any_cv(b, true, [](const CV& cv) { return cv.get_subdom_type() == 2; })) return false;
  return true;
}

QV_EXPORT void free_Get_bricks(GET_BRICKS* r) {
  try {
    if (r == nullptr) return;
    m_free(&r->boxes);
    r->count = 0;
  } catch (...) {
    slv_printf("Error in free_Get_bricks() %s(%d)\n", kSource, __LINE__);
  }
}

QV_EXPORT int32_t Get_bricks(GET_BRICKS* r) {
  try {
    if (r == nullptr) return 0;
    // The old list is released first, so the caller must pass a struct whose pointer is null or
    // comes from an earlier call. The capacity below can then start at 0.
    free_Get_bricks(r);
    int32_t capacity = 0;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      if (!cell_passes_filter(r->filter, b)) continue;
      if (!grow(&r->boxes, &capacity, r->count + 1, 1, mem__get_bricks__gc_boxes)) {
        free_Get_bricks(r);
        return 0;
      }
      // Taken after the growth, which may have moved the array.
      BRICK_BOX& box = r->boxes[r->count];
      b->get_bounds(box.bounds);
      box.reserved = 0;
      ++r->count;
    }
    // An empty list is a success too: 1 with a count of 0.
    return 1;
  } catch (...) {
    slv_printf("Error in Get_bricks() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

QV_EXPORT void free_bricks_parameters(BRICKS_PARAMETERS* r) {
  try {
    if (r == nullptr) return;
    m_free(&r->center);
    m_free(&r->param_val);
    m_free(&r->brick_volume);
    m_free(&r->pc_volume);
    r->count = 0;
  } catch (...) {
    slv_printf("Error in free_bricks_parameters() %s(%d)\n", kSource, __LINE__);
  }
}

namespace {

// The cells of the request's filter with their centres, volumes and
// shares and `width` values each from `values` (cell, out): 1, or 0 when an
// array cannot grow (the arrays released).
template <class Values>
int32_t list_cells(BRICKS_PARAMETERS* r, int32_t width, Values values) {
  // Shares are made for kinds 1 and 2 by the kind's value alone, whether or not the kind filter is
  // switched on.
  const bool shares = r->filter.kind > 0;
  int32_t cap_centre = 0, cap_values = 0, cap_volume = 0, cap_share = 0;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    if (!cell_passes_filter(r->filter, b)) continue;
    const int32_t n = r->count + 1;
    // Each array has its own capacity, so a failure halfway leaves them of unequal size; the whole
    // request is then released.
    const bool ok = grow(&r->center, &cap_centre, n, 3, mem__get_bricks__gc_center) &&
                    (width == 0 || grow(&r->param_val, &cap_values, n, width, mem__get_bricks__gc_param_val)) &&
                    grow(&r->brick_volume, &cap_volume, n, 1, mem__get_bricks__gc_brick_volume) &&
                    (!shares || grow(&r->pc_volume, &cap_share, n, 1, mem__get_bricks__gc_pc_volume));
    if (!ok) {
      free_bricks_parameters(r);
      return 0;
    }
    const int32_t i = r->count;
    b->get_center(&r->center[3 * i]);
    const double volume = b->get_volume();
    r->brick_volume[i] = volume;
    if (shares) r->pc_volume[i] = (b->cv != nullptr && b->n_cv > 0 && volume > 0.0) ? b->cv[0].get_volume() / volume : 0.0;
    // Values are stored cell by cell: value j of cell i is at i * width + j, so with width 3 cell
    // 2 starts at 6.
    if (width > 0) values(b, &r->param_val[int64_t(i) * width]);
    r->count = n;
  }
  return 1;
}

}  // namespace

QV_EXPORT int32_t Get_bricks_parameters(BRICKS_PARAMETERS* r) {
  try {
    if (r == nullptr) return 0;
    free_bricks_parameters(r);
    std::vector<CVisualizationParameter*> params;
    // Without a parameter table the width is 0, and the call still lists centres and volumes.
    if (VisParams != nullptr) VisParams->LookupAll(identifier_texts(r->param_ids), &params, false);
    const int32_t P = static_cast<int32_t>(params.size());
    return list_cells(r, P, [&params, P](BRICK* b, double* out) {
      for (int32_t j = 0; j < P; ++j) out[j] = cell_value(params[size_t(j)], b);
    });
  } catch (...) {
    slv_printf("Error in Get_bricks_parameters() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t Get_bricks_gradient(BRICKS_PARAMETERS* r) {
  try {
    if (r == nullptr) return 0;
    free_bricks_parameters(r);
    std::vector<CVisualizationParameter*> params;
    if (VisParams != nullptr) VisParams->LookupAll(identifier_texts(r->param_ids), &params, false);
    if (params.empty()) return 0;
    // Only the first parameter found is differentiated; temperature always means the fluid form
    // here.
    CVisualizationParameter* p = params[0];
    if (p->m_id == kTemperatureId) p = fluid_temperature();
    CFieldGradients gradients;
    // The gradient object must be started once for the parameter before the listing asks it cell
    // by cell.
    if (p == nullptr || !gradients.Start(p)) return 0;
    return list_cells(r, 3, [&gradients](BRICK* b, double* out) {
      // The gradient at the cell's first fluid cv; none (NaN) without one
      // or where the fit has too few cells.
      double g[3] = {0.0, 0.0, 0.0};
      const bool made = b->cv != nullptr && b->n_fluid > 0 && gradients.At(&b->cv[0], g) == 1;
      for (int a = 0; a < 3; ++a) out[a] = made ? g[a] : std::numeric_limits<double>::quiet_NaN();
    });
  } catch (...) {
    slv_printf("Error in Get_bricks_gradient() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t get_CELL_by_key(CELL_INFO* r) {
  try {
    if (r == nullptr) return 0;
    // Outputs are cleared before the search, so a failed call leaves no pointers from an earlier
    // one in these fields. The search itself may then set extreme_value.
    r->extreme_value = 0.0;
    r->values = r->wall_values = r->condition = nullptr;
    r->value_count = r->wall_value_count = r->condition_count = 0;
    r->reserved[0] = r->reserved[1] = 0;
    BRICK* b = find_cell(r);
    // A record is filled only for a cell whose next is null; others count as not found.
    if (b == nullptr || b->next != nullptr) return 0;
    fill_record(r, b);
    return 1;
  } catch (...) {
    slv_printf("Error in get_CELL_by_key() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}
