// Control volumes and faces: their measures and classes, the kind lists of
// w-faces with their fid maps, and the numbering of control volumes.
#include "common/mesh/3d_brick.h"

#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"

namespace {
const char kModule[] = "3d_brick";
}

// ---- module state ----
FACE_W* Fw_total = nullptr;
int32_t nFw_total = 0;
int32_t Fw_table[FW_TABLE_SIZE] = {};
int8_t* fw_WType = nullptr;
double* Sedg_fw = nullptr;
uint8_t* SmallVolumeCV_arr = nullptr;
int8_t* Ntyp_fw = nullptr;

SFaceList Face_fs, Face_fw, Face_sw, Face_ss, Face_fo, Face_frw, Face_srw;
// The faces of a set are stored axis by axis, with start[1] and start[2] opening the ranges of
// axes 1 and 2. FACE_A reads its axis and area from its place in this array, so faces cannot be
// moved or reordered on their own.
SFaceASet Fa_fluid, Fa_solid;
uint64_t MeshEpoch = 1;
// Work areas indexed like Fa_fluid.faces, with the array below indexed like Fa_solid.faces. The
// sums ending in _work and scale_cv_side_areas use them; when an array is absent the sums fall
// back to FACE_A::get_area.
double* Fa_S_tmp = nullptr;
double* Fa_s_S_tmp = nullptr;

CV** CV_arr = nullptr;
// Indexed by CV::number, which runs over fluid and solid volumes together, so valid numbers are 0
// to nCV_fluid + nCV_solid - 1.
int32_t* CV_geom = nullptr;
int32_t nCV_fluid = 0;
int32_t nCV_solid = 0;
// The counts of volumes that are solved: make_CV_arr sets nCV to 0 in a solids-only task and nCV_s
// to 0 without solid conduction, while nCV_fluid and nCV_solid keep the full counts.
int32_t nCV = 0;
int32_t nCV_s = 0;
// Four doubles per partial volume: its volume, then the three coordinates of its centre.
double* PartCvFluid = nullptr;
double* PartCvSolid = nullptr;
int32_t NF_pid = 0;
int32_t NS_pid = 0;
CV** CellTable = nullptr;
int32_t nCellTable = 0;

// ---- CV ----
namespace {

const SGeomEntry* cv_geometry(const CV* cv) {
  // Null for a volume without a valid number or before the table exists. The callers then use the
  // defaults in Geometries, or a zero key.
  if (CV_geom == nullptr || cv->number < 0 || cv->number >= nCV_fluid + nCV_solid) return nullptr;
  return geometry_entry(CV_geom[cv->number]);
}

const double* partial_record(const CV* cv) {
  // Fluid and solid volumes have separate record arrays, so the same partial index means different
  // records in each. Null means that the volume is measured as its whole brick.
  const double* part = cv->is_solid() ? PartCvSolid : PartCvFluid;
  const int32_t count = cv->is_solid() ? NS_pid : NF_pid;
  if (cv->partial < 0 || part == nullptr || cv->partial >= count) return nullptr;
  // The offset is formed in 64 bits because four times a large index could overflow 32. Record 3
  // starts at double 12.
  return part + 4 * static_cast<int64_t>(cv->partial);
}

}  // namespace

int32_t CV::get_subdom_type() const {
  const SGeomEntry* g = cv_geometry(this);
  return g != nullptr ? g->type : Geometries.default_type;
}

void CV::get_subdom_key(int32_t out[4]) const {
  const SGeomEntry* g = cv_geometry(this);
  if (g != nullptr) {
    g->get_key(out);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = 0;
  }
}

int32_t CV::get_subdom_value93() const {
  const SGeomEntry* g = cv_geometry(this);
  return g != nullptr ? g->value93 : Geometries.default_value93;
}

double CV::get_volume() const {
  const double* rec = partial_record(this);
  return rec != nullptr ? rec[0] : brick->get_volume();
}

void CV::get_center(double out[3]) const {
  const double* rec = partial_record(this);
  if (rec == nullptr) {
    brick->get_center(out);
    return;
  }
  for (int a = 0; a < 3; ++a) out[a] = rec[1 + a];
}

double CV::get_center_crd(int axis) const {
  const double* rec = partial_record(this);
  if (rec != nullptr) return rec[1 + axis];
  // The same formula as BRICK::get_center, for the one axis asked.
  const double* h = xsl.H[axis];
  // A brick at position 8 with extent 4 lies between planes 8 and 12 of the axis, and its centre
  // is the mean of those two coordinates.
  const int32_t p = brick->position(axis);
  return 0.5 * (h[p] + h[p + brick->extent()]);
}

bool CV::has_fw_type_a() const {
  for (int f = 0; f < n_fw; ++f) {
    if (fw[f] != nullptr && fw[f]->is_type_a()) return true;
  }
  return false;
}

bool CV::has_marked_fw() const {
  // Without the map no face counts as marked. With it, the fid of each face must lie within the
  // map, since the lookup has no range check.
  if (Face_frw.fid_map == nullptr) return false;
  for (int f = 0; f < n_fw; ++f) {
    if (fw[f] != nullptr && Face_frw.fid_map[fw[f]->fid] != -1) return true;
  }
  return false;
}

// Tells whether the volume has more than one separate cut surface, estimated from links between
// its own faces. Two unlinked faces give 2 + 0 and true; two linked to each other give 0 + 2/2 = 1
// and false; three in a chain give 3/2 = 1, also false.
bool CV::count_shared_fw() const {
  auto counted = [this](const FACE_W* f) {
    return f != nullptr && !f->is_fluid_boundary_side() && !f->is_solid_boundary_side() &&
           !f->is_bb() && f->type != FW_D && f->type != FW_U_D;
  };
  auto owned = [this](const FACE_W* f) {
    for (int i = 0; i < n_fw; ++i) {
      if (fw[i] == f) return true;
    }
    return false;
  };
  int isolated = 0, linked = 0;
  for (int f = 0; f < n_fw; ++f) {
    const FACE_W* face = fw[f];
    if (!counted(face)) continue;
    bool has_link = false;
    for (int k = 0; k < face->n_nb && !has_link; ++k) {
      const FACE_W* nb = face->nb_fw[k];
      // A link counts when it leads to another face of this same volume that passes the same type
      // filter; links to faces of other volumes leave the face isolated.
      has_link = nb != face && counted(nb) && owned(nb);
    }
    has_link ? ++linked : ++isolated;
  }
  return isolated + linked / 2 > 1;
}

// The material that resolve_body_solids found for the cell's geometry, or
// for the last geometry's cells outside the table.
int32_t CV::get_solid_material() const {
  if (!is_solid()) return -1;
  const SGeomEntry* g = cv_geometry(this);
  return g != nullptr ? g->solid_material : Geometries.last_solid_material;
}

// ---- FACE_A ----
namespace {

// A face has both sides, except a solid face beside a solid cv that is not
// solved, which keeps only its solved side (the results reader of older
// files clears the other).
const CV* present_side(const FACE_A* f) { return f->cv0 != nullptr ? f->cv0 : f->cv1; }

const SFaceASet& face_set(const FACE_A* f) {
  // The set follows the side that is present, cv0 first, because the face itself stores neither
  // its set nor its index.
  const CV* side = present_side(f);
  return (side != nullptr && side->is_solid()) ? Fa_solid : Fa_fluid;
}

// The first a-face of a cv on a side, or null.
const FACE_A* first_fa_on_side(const CV* cv, int side) {
  if (cv == nullptr || cv->fa == nullptr) return nullptr;
  // side_start holds running offsets into fa, so equal neighbouring entries mean a side without
  // a-faces.
  if (cv->side_start[side] >= cv->side_start[side + 1]) return nullptr;
  return cv->fa[cv->side_start[side]];
}

}  // namespace

// Plain pointer arithmetic, so it holds for faces inside the set's array and not for copies of a
// FACE_A.
int32_t FACE_A::get_index() const { return static_cast<int32_t>(this - face_set(this).faces); }

int FACE_A::get_axis() const {
  const SFaceASet& set = face_set(this);
  const auto i = static_cast<int32_t>(this - set.faces);
  // Each axis start that the index has reached adds one. With start[1] = 100 and start[2] = 250,
  // index 40 gives axis 0, 180 gives 1 and 300 gives 2.
  return (i >= set.start[2] ? 1 : 0) + (i >= set.start[1] ? 1 : 0);
}

double FACE_A::get_full_area() const {
  const int a = get_axis();
  if (cv0 == nullptr || cv1 == nullptr) {
    // One side left: the face is that brick's side, or a quarter of it
    // when the bricks across are finer.
    const CV* kept = present_side(this);
    // cv0 lies below the face and cv1 above it, so the missing neighbour is across the high side
    // 2a+1 of cv0 or the low side 2a of cv1.
    const BRICK* across = kept->brick->get_neighbour_periodic(kept == cv0 ? 2 * a + 1 : 2 * a);
    const double side = kept->brick->get_side_area(a);
    return across != nullptr && !across->is_leaf() ? side / 4.0 : side;
  }
  const BRICK* b = cv0->brick;
  // Where levels differ the face covers just the finer brick's side, so the brick with the higher
  // level sets the area.
  if (cv1->brick->level > b->level) b = cv1->brick;
  return b->get_side_area(a);
}

double FACE_A::get_area() const {
  const SFaceASet& set = face_set(this);
  const int a = get_axis();
  // Within an axis the faces come in three runs: n_area with a stored area, then n_by_fluid
  // derived from the fluid beside them, then whole sides. With 10 and 5, place 3 is stored, place
  // 12 is derived and place 15 is whole.
  const int32_t in_axis = get_index() - set.start[a];
  if (in_axis < set.n_area[a] && set.area[a] != nullptr) return set.area[a][in_axis];
  const double full = get_full_area();
  if (&set == &Fa_fluid || in_axis >= set.n_area[a] + set.n_by_fluid[a]) return full;
  // Defined by fluid: the rest of the side beside the fluid a-face of the
  // finer cell (of either when they are alike). A face that kept only its
  // coarser side cannot tell which fine cell it met and counts whole.
  const CV* fluid = nullptr;
  const FACE_A* fluid_face = nullptr;
  if (cv0 == nullptr || cv1 == nullptr) {
    const CV* kept = present_side(this);
    const BRICK* across = kept->brick->get_neighbour_periodic(kept == cv0 ? 2 * a + 1 : 2 * a);
    if (across != nullptr && !across->is_leaf()) return full;
    // The solid's first w-face leads to the volume on its r_cv side, whose a-face on the same
    // brick side covers the other part of that side.
    if (kept->n_fw > 0 && kept->fw[0] != nullptr) fluid = kept->fw[0]->r_cv;
    fluid_face = first_fa_on_side(fluid, kept == cv0 ? 2 * a + 1 : 2 * a);
  } else if (cv1->brick->level < cv0->brick->level) {
    // cv1 is coarser here, so the search starts from cv0, and the face lies on the high side of
    // its brick.
    if (cv0->n_fw > 0 && cv0->fw[0] != nullptr) fluid = cv0->fw[0]->r_cv;
    fluid_face = first_fa_on_side(fluid, 2 * a + 1);
  } else {
    // cv1 is finer or of equal level, so the face lies on the low side of its brick.
    if (cv1->n_fw > 0 && cv1->fw[0] != nullptr) fluid = cv1->fw[0]->r_cv;
    fluid_face = first_fa_on_side(fluid, 2 * a);
  }
  // A side of 4.0 whose fluid face has 1.5 leaves 2.5 for the solid. Without a fluid face the
  // solid takes the whole side.
  return fluid_face != nullptr ? full - fluid_face->get_area() : full;
}

bool FACE_A::is_on_periodic_bound() const {
  const int a = get_axis();
  // cv1 is the upper neighbour, so finding it at position 0 means that the face joins the two ends
  // of the periodic axis. Both this and the distances below need the sides they read to be
  // present.
  return Periodic[a] != 0 && cv1->brick->position(a) == 0;
}

double FACE_A::get_cv_distance() const {
  const int a = get_axis();
  if (Periodic[a]) {
    double b0[6], b1[6];
    get_brick_box(cv0->brick, b0);
    get_brick_box(cv1->brick, b1);
    // Adding the two distances to the face stays right across the periodic joint. With a period
    // from 0 to 10 and centres at 9.5 and 0.5 this gives 0.5 + 0.5 = 1, where a plain difference
    // would give -9.
    return (b0[2 * a + 1] - cv0->get_center_crd(a)) + (cv1->get_center_crd(a) - b1[2 * a]);
  }
  return cv1->get_center_crd(a) - cv0->get_center_crd(a);
}

double FACE_A::get_brick_distance() const {
  const int a = get_axis();
  // Uses brick sizes whatever the shape of the volumes, and needs no periodic case: bricks of size
  // 2 and 1 are 1.5 apart.
  return 0.5 * (cv0->brick->get_size(a) + cv1->brick->get_size(a));
}

double FACE_A::get_dist_cv0() const {
  const int a = get_axis();
  // A whole volume has its centre in the middle of the brick. For a partial one the distance is
  // measured from its own centre to the high side, where the face lies.
  if (cv0->partial == -1) return 0.5 * cv0->brick->get_size(a);
  double b[6];
  get_brick_box(cv0->brick, b);
  return b[2 * a + 1] - cv0->get_center_crd(a);
}

double FACE_A::get_dist_cv1() const {
  const int a = get_axis();
  if (cv1->partial == -1) return 0.5 * cv1->brick->get_size(a);
  double b[6];
  get_brick_box(cv1->brick, b);
  // The face is on the low side of cv1, hence the opposite sign to get_dist_cv0.
  return cv1->get_center_crd(a) - b[2 * a];
}

// ---- FACE_W ----
bool FACE_W::is_type_a() const { return type == 0 || type == 4 || (type >= 30 && type <= 32); }
// The four type families follow one pattern: family k, from 0 to 3, owns the codes k, k + 4 and
// the three codes from 30 + 10k. Here k is 1, giving 1, 5 and 40 to 42.
bool FACE_W::is_type_b() const { return type == 1 || type == 5 || (type >= 40 && type <= 42); }
bool FACE_W::is_ff() const { return type == 2 || type == 6 || (type >= 50 && type <= 52); }
bool FACE_W::is_type_d() const { return type == 3 || type == 7 || (type >= 60 && type <= 62); }

int FACE_W::get_brick_side() const {
  // The side number is what remains after the base of 10 or 20. Sides run as 2 * axis for low and
  // 2 * axis + 1 for high, so a fluid boundary side of type 13 is the high side of axis 1.
  if (is_fluid_boundary_side()) return type - 10;
  if (is_solid_boundary_side()) return type - 20;
  return -1;
}

int FACE_W::get_side_of_cv(const CV* cv) const {
  if (!is_bb() || cv == nullptr) return -1;
  // The last digit of the type is the axis, so 41 means axis 1. cv must be one of the face's two
  // volumes, as a foreign one would be compared with l_cv.
  const int a = type % 10;
  const CV* other = (cv == l_cv) ? r_cv : l_cv;
  if (other == nullptr) return -1;
  // Brick centres are compared, not volume centres, so the shape of a cut volume cannot change the
  // answer. The upper brick touches the face with its low side.
  const bool above = get_brick_center_crd(cv->brick, a) > get_brick_center_crd(other->brick, a);
  return above ? 2 * a : 2 * a + 1;
}

BRICK* FACE_W::get_brick() const {
  if (l_cv != nullptr) return l_cv->brick;
  return r_cv != nullptr ? r_cv->brick : nullptr;
}

bool FACE_W::is_fluid_to_solid() const {
  return cv_valid(r_cv) && !r_cv->is_solid() && (!cv_valid(l_cv) || l_cv->is_solid());
}

bool FACE_W::is_solid_bound() const {
  return cv_valid(l_cv) && l_cv->is_solid() && (!cv_valid(r_cv) || !r_cv->is_solid());
}

bool FACE_W::is_marked() const {
  return Face_frw.fid_map != nullptr && Face_frw.fid_map[fid] != -1;
}

bool FACE_W::is_brick_side_with_cv() const {
  return (is_fluid_boundary_side() || is_solid_boundary_side()) && (cv_valid(l_cv) || cv_valid(r_cv));
}

bool FACE_W::is_type_b_two_cv() const { return is_type_b() && cv_valid(l_cv) && cv_valid(r_cv); }

bool FACE_W::is_subdom_interface() const {
  if (!is_type_b() || l_cv == nullptr || r_cv == nullptr) return false;
  const int32_t t0 = l_cv->get_subdom_type();
  const int32_t t1 = r_cv->get_subdom_type();
  // As the types differ, this is true when exactly one of the two sides has type 2.
  return t0 != t1 && (t0 == 2 || t1 == 2);
}

namespace {

double fw_dist(const FACE_W* f, const CV* cv) {
  if (cv == nullptr) return 0.0;
  // Half the brick along the axis of the face's brick side. A face that is no brick side uses the
  // size along axis 0.
  if (cv->partial == -1) {
    const int side = f->get_brick_side();
    return 0.5 * cv->brick->get_size(side >= 0 ? side / 2 : 0);
  }
  if (cv->brick->state < 2) {
    double c[3];
    cv->get_center(c);
    double d = 0;
    // Projects the vector from the face point to the volume centre onto the normal. The result is
    // a distance as long as the normal has unit length; the sign is dropped, so both sides can use
    // it.
    for (int a = 0; a < 3; ++a) d += f->normal[a] * (c[a] - f->crd[a]);
    return d < 0 ? -d : d;
  }
  double s[3];
  cv->brick->get_sizes(s);
  // For the remaining brick states, half the shortest brick edge serves as the distance.
  return 0.5 * min3(s[0], s[1], s[2]);
}

}  // namespace

double FACE_W::get_dist_cv0() const { return fw_dist(this, l_cv); }
double FACE_W::get_dist_cv1() const { return fw_dist(this, r_cv); }

// ---- kind lists ----
double max3(double a, double b, double c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
double min3(double a, double b, double c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

namespace {

void free_list(SFaceList* list, int32_t* unused = nullptr) {
  (void)unused;
  m_free(&list->faces);
  m_free(&list->fid_map);
  list->count = 0;
}

// Allocates a list of `count` entries and a fid map of nFw_total entries
// set to -1; 0 on failure (the list is then empty).
int alloc_list(SFaceList* list, int32_t count, int32_t list_tag, int32_t map_tag) {
  // The old list goes first, so the builders below can be run again without leaking it.
  free_list(list);
  // A count of 0 is a success: the list stays without entries but still gets its map full of -1,
  // so lookups by fid work and find nothing.
  if (count > 0 && !m_alloc_array_8(static_cast<uint32_t>(count), &list->faces, list_tag)) return 0;
  if (nFw_total > 0) {
    if (!m_alloc_array_4a(static_cast<uint32_t>(nFw_total), &list->fid_map, map_tag)) {
      m_free(&list->faces);
      return 0;
    }
    for (int32_t i = 0; i < nFw_total; ++i) list->fid_map[i] = -1;
  }
  list->count = count;
  return 1;
}

void append(SFaceList* list, int32_t* filled, FACE_W* face) {
  // Entries beyond the capacity are not stored, but filled still grows, so the builders can
  // compare it with the expected count and report a mismatch.
  if (*filled < list->count) {
    list->faces[*filled] = face;
    if (list->fid_map != nullptr && face->fid >= 0 && face->fid < nFw_total) {
      list->fid_map[face->fid] = *filled;
    }
  }
  ++*filled;
}

// Calls `visit` for every face of kind `kind`.
template <class F>
void for_kind(int kind, F visit) {
  const int32_t start = fw_kind_start(kind);
  const int32_t count = fw_kind_count(kind);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t f = start + i;
    // The range from the kind table is checked face by face against nFw_total, so a bad table
    // entry skips faces instead of reading past the array.
    if (f >= 0 && f < nFw_total) visit(&Fw_total[f]);
  }
}

}  // namespace

void make_Face_fs_fw() {
  if (solids_only_flag) return;
  const int32_t n_fs = fw_kind_count(FW_KIND_FS);
  if (alloc_list(&Face_fs, n_fs, mem__3d_brick__Face_fs, mem__3d_brick__fid_fs)) {
    int32_t filled = 0;
    for_kind(FW_KIND_FS, [&](FACE_W* f) { append(&Face_fs, &filled, f); });
  }
  // The FS faces are appended first and in the same order as above, so a face of Face_fs has the
  // same index in Face_fw.
  const int32_t n_fw = n_fs + fw_kind_count(FW_KIND_FF) + fw_kind_count(FW_KIND_FE);
  if (alloc_list(&Face_fw, n_fw, mem__3d_brick__Face_fw, mem__3d_brick__fid_fw)) {
    int32_t filled = 0;
    for (int kind : {FW_KIND_FS, FW_KIND_FF, FW_KIND_FE}) {
      for_kind(kind, [&](FACE_W* f) { append(&Face_fw, &filled, f); });
    }
    if (filled != n_fw) mesh_printf("Error in %s(%d)\n", kModule, __LINE__);
  }
}

void make_Face_sw_ss() {
  // Counts first and fills later. The tests in both passes must stay identical, or the lists come
  // out short or the mismatch message appears.
  int32_t n_sw = 0, n_ss = 0;
  for_kind(FW_KIND_FS, [&](FACE_W* f) { n_sw += cv_valid(f->l_cv); });
  for_kind(FW_KIND_SE, [&](FACE_W* f) { n_sw += cv_valid(f->l_cv); });
  for_kind(FW_KIND_SS, [&](FACE_W* f) {
    const bool l = cv_valid(f->l_cv), r = cv_valid(f->r_cv);
    // An SS face with one valid volume is a wall of that volume; with two it is a contact between
    // solids and goes to Face_ss. With none it is in neither list.
    n_sw += l != r;
    n_ss += l && r;
  });
  if (alloc_list(&Face_sw, n_sw, mem__3d_brick__Face_sw, mem__3d_brick__fid_sw)) {
    int32_t filled = 0;
    for_kind(FW_KIND_FS, [&](FACE_W* f) { if (cv_valid(f->l_cv)) append(&Face_sw, &filled, f); });
    for_kind(FW_KIND_SE, [&](FACE_W* f) { if (cv_valid(f->l_cv)) append(&Face_sw, &filled, f); });
    for_kind(FW_KIND_SS, [&](FACE_W* f) {
      if (cv_valid(f->l_cv) != cv_valid(f->r_cv)) append(&Face_sw, &filled, f);
    });
    if (filled != n_sw) mesh_printf("Error in data in %s(%d)\n", kModule, __LINE__);
  }
  if (alloc_list(&Face_ss, n_ss, mem__3d_brick__Face_ss, mem__3d_brick__fid_ss)) {
    int32_t filled = 0;
    for_kind(FW_KIND_SS, [&](FACE_W* f) {
      if (cv_valid(f->l_cv) && cv_valid(f->r_cv)) append(&Face_ss, &filled, f);
    });
    if (filled != n_ss) mesh_printf("Error in %s(%d)\n", kModule, __LINE__);
  }
  // A solid face seen only from its r_cv side is turned around so that the
  // solid lies on l_cv, as the solid-wall code expects.
  for_kind(FW_KIND_SS, [](FACE_W* f) {
    if (cv_valid(f->r_cv) && !cv_valid(f->l_cv)) {
      // The normal is negated together with the swap so that it keeps its direction relative to
      // l_cv and r_cv. The lists filled above stay correct because their SS tests treat both sides
      // alike, and a second run finds nothing left to turn.
      for (double& c : f->normal) c = -c;
      CV* t = f->l_cv;
      f->l_cv = f->r_cv;
      f->r_cv = t;
    }
  });
}

void make_Face_fo_frw() {
  // Without markers the three lists are left as they are. Face_fw and Face_sw must be built before
  // this call, since the new lists are picked from them.
  if (fw_WType == nullptr) return;
  auto marker = [](const FACE_W* f) { return fw_WType[f->fid]; };
  auto build = [&](SFaceList* out, const SFaceList& from, int32_t list_tag, int32_t map_tag,
                   auto take) {
    int32_t n = 0;
    for (int32_t i = 0; i < from.count; ++i) n += take(marker(from.faces[i]));
    if (!alloc_list(out, n, list_tag, map_tag)) return;
    int32_t filled = 0;
    for (int32_t i = 0; i < from.count; ++i) {
      if (take(marker(from.faces[i]))) append(out, &filled, from.faces[i]);
    }
    if (filled != n) mesh_printf("Error in %s(%d)\n", kModule, __LINE__);
  };
  // Positive markers other than 127 go here. Markers of 0 and 127 enter none of the three lists.
  build(&Face_fo, Face_fw, mem__3d_brick__Face_fo, mem__3d_brick__fid_fo,
        [](int8_t m) { return m > 0 && m != 127; });
  // The map of this list is what is_marked and has_marked_fw consult.
  build(&Face_frw, Face_fw, mem__3d_brick__Face_frw, mem__3d_brick__fid_frw,
        [](int8_t m) { return m < 0; });
  // The solid list leaves out two negative markers that Face_frw takes: a face marked -10 that is
  // in both source lists ends up in Face_frw but not here.
  build(&Face_srw, Face_sw, mem__3d_brick__Face_srw, mem__3d_brick__fid_srw,
        [](int8_t m) { return m < 0 && m != -10 && m != -20; });
}

void free_face_lists() {
  // Releases the lists and maps; the faces they point to belong to Fw_total and stay.
  for (SFaceList* l : {&Face_fs, &Face_fw, &Face_sw, &Face_ss, &Face_fo, &Face_frw, &Face_srw}) {
    free_list(l);
  }
}

// ---- control-volume numbering ----
namespace {

int enter_cv_numbers(BRICK* brick, void* arg) {
  const int32_t total = nCV_fluid + nCV_solid;
  for (int i = 0; i < brick->n_cv; ++i) {
    CV* cv = &brick->cv[i];
    // Volumes with a number outside the table are skipped rather than written past its end.
    if (cv->number >= 0 && cv->number < total) CV_arr[cv->number] = cv;
  }
  return 1;
}

int clear_unsolved_ids(BRICK* brick, void* arg) {
  for (int i = 0; i < brick->n_cv; ++i) {
    CV* cv = &brick->cv[i];
    // An id of -1 takes the volume out of the solution, while its number and its place in CV_arr
    // remain.
    if ((cv->is_solid() && !solid_conduction_flag) || (!cv->is_solid() && solids_only_flag)) {
      cv->id = -1;
    }
  }
  return 1;
}

}  // namespace

CV** alloc_CV_arr() {
  if (CV_arr != nullptr) return CV_arr;
  const int64_t total = static_cast<int64_t>(nCV_fluid) + nCV_solid;
  // The sum is taken in 64 bits so it cannot wrap, and the limit keeps the size of the table, at 8
  // bytes a pointer, within a signed 32-bit range.
  if (total <= 0 || total > INT32_MAX / 8) return nullptr;
  if (!m_alloc_array_8(static_cast<uint32_t>(total), &CV_arr, mem__3d_brick__CV_arr)) return nullptr;
  // The table stores pointers into the bricks' own cv arrays, so it must be rebuilt if those
  // arrays move or are replaced.
  scan_mesh(enter_cv_numbers, nullptr, SCAN_LEAVES);
  return CV_arr;
}

int make_CV_arr() {
  // A mesh without volumes has no table and still succeeds; a null table is a failure only when
  // there were volumes to enter.
  if (CV_arr == nullptr && alloc_CV_arr() == nullptr && nCV_fluid + nCV_solid > 0) return 0;
  nCV = solids_only_flag ? 0 : nCV_fluid;
  nCV_s = solid_conduction_flag ? nCV_solid : 0;
  // Ids are cleared here but never restored, so turning a solver flag on afterwards and calling
  // again does not bring the old ids back.
  scan_mesh(clear_unsolved_ids, nullptr, SCAN_LEAVES);
  note_mesh_change();
  return 1;
}

void free_CV_arr() {
  m_free(&CV_arr);
  note_mesh_change();
}

// ---- side areas ----
namespace {

// The conversion's area slot of an a-face, or null when its array is absent.
double* fa_work_slot(const FACE_A* f) {
  const bool solid = f->cv0 != nullptr && f->cv0->is_solid();
  double* tmp = solid ? Fa_s_S_tmp : Fa_S_tmp;
  const int32_t index = f->get_index();
  const int32_t count = solid ? Fa_solid.count : Fa_fluid.count;
  if (tmp == nullptr || index < 0 || index >= count) return nullptr;
  return &tmp[index];
}

double fa_area_work(const FACE_A* f) {
  const double* slot = fa_work_slot(f);
  return slot != nullptr ? *slot : f->get_area();
}

bool fw_on_side(const FACE_W* f, const CV* cv, int side) {
  // get_brick_side covers faces lying on a brick side and get_side_of_cv those between two bricks.
  // Both give -1 when they do not apply, which matches no side.
  return f->get_brick_side() == side || f->get_side_of_cv(cv) == side;
}

void side_sum(const CV* cv, int side, double* sum, bool work) {
  // Adds to the caller's sum without clearing it. The work flag changes the source of the a-face
  // areas; w-face areas come from the face itself in both cases.
  for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
    *sum += work ? fa_area_work(cv->fa[k]) : cv->fa[k]->get_area();
  }
  for (int f = 0; f < cv->n_fw; ++f) {
    if (cv->fw[f] != nullptr && fw_on_side(cv->fw[f], cv, side)) *sum += cv->fw[f]->area;
  }
}

// Visits the cvs joined by cut faces once each; the walk never comes back
// through the face it came by, and a ring of cut faces ends because each cv
// is entered once.
void connected_sums(const CV* cv, const FACE_W* from, double sums[6], bool work,
                    std::vector<const CV*>* seen) {
  for (const CV* s : *seen) {
    if (s == cv) return;
  }
  // Entered before going on to the neighbours, so a ring that returns here meets the check above
  // and stops.
  seen->push_back(cv);
  for (int side = 0; side < 6; ++side) side_sum(cv, side, &sums[side], work);
  for (int f = 0; f < cv->n_fw; ++f) {
    const FACE_W* face = cv->fw[f];
    // The walk passes through faces of types 0 to 7; brick sides and the types from 30 up do not
    // lead on to another volume.
    if (face == nullptr || face == from || face->type < 0 || face->type > 7) continue;
    const CV* across = face->l_cv == cv ? face->r_cv : face->l_cv;
    if (across != nullptr) connected_sums(across, face, sums, work, seen);
  }
}

}  // namespace

void cv_side_area(const CV* cv, int side, double* sum) { side_sum(cv, side, sum, false); }

void cv_side_area_work(const CV* cv, int side, double* sum) { side_sum(cv, side, sum, true); }

// Adds to all six sums, so the caller clears them first. A null from starts the walk through every
// suitable face of cv.
void cv_side_areas_connected(const CV* cv, const FACE_W* from, double sums[6]) {
  std::vector<const CV*> seen;
  connected_sums(cv, from, sums, false, &seen);
}

void cv_side_areas_connected_work(const CV* cv, const FACE_W* from, double sums[6]) {
  std::vector<const CV*> seen;
  connected_sums(cv, from, sums, true, &seen);
}

void scale_cv_side_areas(const CV* cv, int side, double factor) {
  for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
    // The slot belongs to the face, so scaling it also changes the work area seen by the volume on
    // the other side. A-faces without a slot keep their area.
    double* slot = fa_work_slot(cv->fa[k]);
    if (slot != nullptr) *slot *= factor;
  }
  for (int f = 0; f < cv->n_fw; ++f) {
    // This changes the face's real area, which the plain sums see too. With factor 0.5, a side of
    // 3 in slots and 1 in w-faces drops from 4 to 2 in the work sum.
    if (cv->fw[f] != nullptr && fw_on_side(cv->fw[f], cv, side)) cv->fw[f]->area *= factor;
  }
}

// ---- release ----
namespace {
void free_fa_set(SFaceASet* set) {
  m_free(&set->faces);
  for (int a = 0; a < 3; ++a) m_free(&set->area[a]);
  *set = SFaceASet{};
}
}  // namespace

void free_faces() {
  // The lists and the CV table hold pointers into data owned elsewhere, so they are dropped before
  // the faces go.
  free_face_lists();
  free_CV_arr();
  // Each face owns its nb_fw array, which can be reached only through Fw_total and so must be
  // released before it.
  for (int32_t f = 0; f < nFw_total && Fw_total != nullptr; ++f) m_free(&Fw_total[f].nb_fw);
  m_free(&Fw_total);
  nFw_total = 0;
  for (int32_t& v : Fw_table) v = 0;
  m_free(&fw_WType);
  m_free(&Sedg_fw);
  m_free(&Ntyp_fw);
  free_fa_set(&Fa_fluid);
  free_fa_set(&Fa_solid);
  note_mesh_change();
  m_free(&Fa_S_tmp);
  m_free(&Fa_s_S_tmp);
  m_free(&CV_geom);
  m_free(&PartCvFluid);
  m_free(&PartCvSolid);
  // With these counts at 0, partial_record finds no record and any remaining volume is measured as
  // its whole brick.
  NF_pid = NS_pid = 0;
  nCV_fluid = nCV_solid = nCV = nCV_s = 0;
}
