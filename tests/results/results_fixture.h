// A synthetic refined mesh with faces, rays, values and the tables of the
// results file, for the write/read tests and the fuzz seed corpus.
//
// Base grid 2 x 1 x 1 at level 1; base brick 0 is cut into a fluid and a
// solid cv, base brick 1 is refined into eight whole fluid cvs.
#pragma once

#include <cstring>
#include <sstream>
#include <string>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/services/v_model_constants.h"
#include "common/runtime/m_alloc.h"

namespace resultstest {

// Fills the mesh, solver and results-file globals with a small hand-numbered case, and turns them
// into text so that two states can be compared as strings. build_results_mesh works in a fixed
// order: grid, geometry and rays, the refined brick, the face arrays, the cells that point into
// those arrays, and then lists and tables sized by the cells. The set_ helpers fill one cell each
// and need the arrays they point into to exist. snapshot walks the same globals and prints mainly
// the entries that the builder sets.
template <class T>
T* alloc(int n, int32_t tag = mem__Unknown) {
  // The count is cast to unsigned, so n must not be negative. Callers set just the nonzero fields
  // and rely on the zero fill for the rest.
  return static_cast<T*>(m_calloc(static_cast<uint32_t>(n), sizeof(T), tag));
}

// A cut cell's structure that reads back: one w-face with one reference
// (face 3, weight 0.75), one a-face (area 0.5), one edge part on the first
// rib.
inline CBrickStruct* small_structure() {
  CBrickStruct* s = brickstruct_alloc(mem__Unknown);
  s->n_cv = 1;
  s->mcv_geom_ind = alloc<int32_t>(1);
  s->n_w = 1;
  s->mface_w = alloc<MFACE_W>(1);
  // The reference storage is set up before the id and weight are written into it.
  s->mface_w[0].init_refs(1);
  s->mface_w[0].ref_ids[0] = 3;
  s->mface_w[0].ref_weights[0] = 0.75;
  s->n_a = 1;
  s->mface_a = alloc<MFACE_A>(1);
  s->mface_a[0].init();
  s->mface_a[0].cv = 0;
  s->mface_a[0].area = 0.5;
  // The one initialiser fills the first rib; the other eleven counts are zero.
  const uint8_t counts[12] = {1};
  s->alloc_ribs(counts, mem__Unknown);
  return s;
}

// Number and id get the same value. The builder passes partial 0 for the two cells of the cut
// brick and -1 for the whole cells of the refined one.
inline void set_cv(CV* cv, BRICK* b, int32_t number, int32_t partial, bool solid) {
  cv->number = number;
  cv->id = number;
  cv->partial = partial;
  cv->flags = solid ? CV_SOLID : 0;
  cv->brick = b;
}

// The pairs must come in rising side order: pointers are stored in the order given, while
// side_start is computed from the counts alone. An unsorted list would put faces under the wrong
// side.
inline void set_fa(CV* cv, std::initializer_list<std::pair<int, int>> side_and_face, FACE_A* faces) {
  cv->fa = alloc<FACE_A*>(static_cast<int>(side_and_face.size()));
  int k = 0;
  int counts[6] = {};
  for (auto [side, face] : side_and_face) {
    cv->fa[k++] = &faces[face];
    ++counts[side];
  }
  // Running sums: side s owns the entries from side_start[s] up to side_start[s + 1]. For {{0, 0},
  // {1, 4}} the counts are 1, 1, 0, 0, 0, 0 and side_start becomes 0, 1, 2, 2, 2, 2, 2. The last
  // entry is the total and must fit in a byte.
  cv->side_start[0] = 0;
  for (int s = 0; s < 6; ++s) cv->side_start[s + 1] = static_cast<uint8_t>(cv->side_start[s] + counts[s]);
}

// Stores pointers into Fw_total, so that array must already be allocated and must not move
// afterwards.
inline void set_fw(CV* cv, std::initializer_list<int> fids) {
  cv->fw = alloc<FACE_W*>(static_cast<int>(fids.size()));
  cv->n_fw = static_cast<uint8_t>(fids.size());
  int k = 0;
  for (int f : fids) cv->fw[k++] = &Fw_total[f];
}

// Builds the mesh into the global state (which must be empty).
inline void build_results_mesh() {
  nBase[0] = 2;
  nBase[1] = nBase[2] = 1;
  MaxLevel = 1;
  alloc_base_mesh();
  // The spacing grows with the axis: planes at 0, 0.5, 1 on the first, 0, 1 on the second and 0,
  // 1.5 on the third, so swapped axes show up in a comparison.
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i <= nBase[a]; ++i) BasePlanes[a][i] = 0.5 * i * (a + 1);
  alloc_geometries(1, mem__sparse_x_stack__Geometries_pGeom);
  Geometries.pGeom[0].type = 0;
  for (int i = 0; i < 16; ++i) Geometries.pGeom[0].id[i] = static_cast<uint8_t>(i + 1);
  Geometries.pGeom[0].fluid = 8;
  Geometries.pGeom[0].partial = 1;
  Geometries.last_type = 1;
  Geometries.last_id[3] = 9;
  xsl.level = xsl.initial_level = 1;
  xsl.BuildLines();
  xsl_activate_geometry(0);
  xs_format = 2;
  xs* ray = alloc<xs>(1, mem__sparse_x_stack__x_stacks);
  ray->n = 2;
  ray->x = alloc<double>(2);
  ray->tind = alloc<int32_t>(2);
  // Two uv values belong to each crossing, hence four for two crossings. uv[3] is the second value
  // of crossing 1, which snapshot prints as uv[2 * c + 1].
  ray->uv = alloc<double>(4);
  ray->x[0] = 0.3;
  ray->x[1] = 0.7;
  ray->tind[1] = 4;
  ray->uv[3] = 0.25;
  const int32_t at[3] = {1, 1, 0};
  xsl_add_line(at, 2, ray);
  // A line added without a ray, to cover entries whose ray pointer is null.
  const int32_t mark[3] = {0, 2, 1};
  xsl_add_line(mark, 0, nullptr);

  BRICK* cut = base_brick(0, 0, 0);
  BRICK* refined = base_brick(1, 0, 0);
  // The split comes first because the loop below writes to the children in next.
  split_brick(refined);
  cut->state = BRICK_PARTIAL;
  cut->mb.set_index(0);
  for (int c = 0; c < 8; ++c) {
    refined->next[c].state = BRICK_FLUID;
    // Gives the children levels 0, 1, 2, 0, 1, 2, 0, 1, so that a mixed-up child order is visible.
    refined->next[c].ref_level = static_cast<int8_t>(c % 3);
    refined->next[c].mb.set_index(0);
  }
  renumber_bricks();
  make_cell_array();

  // Fluid cells take numbers 0 to 8 (F, then the eight children) and the solid cell S takes 9; the
  // set_cv calls below must agree with these counts.
  nCV_fluid = 9;
  nCV_solid = 1;
  // Faces: fs (S|F), fe of F on side 0, se of S on side 2.
  nFw_total = 3;
  Fw_total = alloc<FACE_W>(3);
  const int32_t table[12] = {0, 1, 1, 1, 2, 1, 0, 0, 1, 1, 0, 0};
  std::memcpy(Fw_table, table, sizeof table);
  Fa_fluid.count = 5;
  Fa_fluid.faces = alloc<FACE_A>(5);
  // start[0] stays 0, so all five faces lie in the first range and the next one is empty.
  Fa_fluid.start[1] = Fa_fluid.start[2] = 5;
  Fa_fluid.n_area[0] = 1;
  Fa_fluid.area[0] = alloc<double>(1);
  Fa_fluid.area[0][0] = 0.2;

  cut->cv = alloc<CV>(2);
  cut->n_cv = 2;
  // The fluid cell comes first in the array, with the solid one after it; n_fluid counts the fluid
  // part of n_cv.
  cut->n_fluid = 1;
  CV* F = &cut->cv[0];
  CV* S = &cut->cv[1];
  set_cv(F, cut, 0, 0, false);
  set_cv(S, cut, 9, 0, true);
  set_fa(F, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}, Fa_fluid.faces);
  set_fw(F, {0, 1});
  set_fw(S, {0, 2});
  // The even children touch the cut brick. Face k joins F on its side 1 to child facing[k] on its
  // side 0, so the set_fa calls below must use the same pairing: child 4, for example, gets face
  // 2.
  const int facing[4] = {0, 2, 4, 6};
  for (int c = 0; c < 8; ++c) {
    BRICK* ch = &refined->next[c];
    ch->cv = alloc<CV>(1);
    ch->n_cv = ch->n_fluid = 1;
    set_cv(ch->cv, ch, 1 + c, -1, false);
  }
  for (int k = 0; k < 4; ++k) {
    Fa_fluid.faces[k].cv0 = F;
    Fa_fluid.faces[k].cv1 = refined->next[facing[k]].cv;
  }
  // Face 4 is the one face inside the refined brick, between children 0 and 1, so it appears on
  // side 1 of the first and side 0 of the second.
  Fa_fluid.faces[4].cv0 = refined->next[0].cv;
  Fa_fluid.faces[4].cv1 = refined->next[1].cv;
  set_fa(refined->next[0].cv, {{0, 0}, {1, 4}}, Fa_fluid.faces);
  set_fa(refined->next[1].cv, {{0, 4}}, Fa_fluid.faces);
  set_fa(refined->next[2].cv, {{0, 1}}, Fa_fluid.faces);
  set_fa(refined->next[4].cv, {{0, 2}}, Fa_fluid.faces);
  set_fa(refined->next[6].cv, {{0, 3}}, Fa_fluid.faces);

  // A null neighbour marks an outer face: the fluid one has its cell on the right, the solid one
  // on the left. The number added to the type is the side, 0 or 2.
  const struct {
    CV* l;
    CV* r;
    int8_t type;
    double area;
  } faces[3] = {{S, F, FW_FS, 0.7}, {nullptr, F, FW_FE + 0, 0.3}, {S, nullptr, FW_SE + 2, 0.1}};
  for (int f = 0; f < 3; ++f) {
    FACE_W& w = Fw_total[f];
    w.fid = f;
    w.l_cv = faces[f].l;
    w.r_cv = faces[f].r;
    w.type = faces[f].type;
    w.area = faces[f].area;
    // Face f gets a unit normal along axis f, which works because there are exactly three faces.
    w.normal[f] = 1.0;
    w.crd[0] = 0.1 * f;
    w.crd[2] = 0.25;
  }
  // Only face 0 has neighbours. They are pointers into the same array, so a reader of the file has
  // to rebuild them.
  Fw_total[0].n_nb = 2;
  Fw_total[0].nb_fw = alloc<FACE_W*>(2);
  Fw_total[0].nb_fw[0] = &Fw_total[1];
  Fw_total[0].nb_fw[1] = &Fw_total[2];

  NF_pid = NS_pid = 1;
  PartCvFluid = alloc<double>(4);
  PartCvSolid = alloc<double>(4);
  // One record of four doubles for each phase; the first values, 0.6 and 0.4, add up to 1.
  const double pf[4] = {0.6, 0.2, 0.5, 0.75}, ps[4] = {0.4, 0.3, 0.5, 0.75};
  std::memcpy(PartCvFluid, pf, sizeof pf);
  std::memcpy(PartCvSolid, ps, sizeof ps);
  Sedg_fw = alloc<double>(12);
  Ntyp_fw = alloc<int8_t>(12);
  Sedg_fw[5] = 0.125;
  Ntyp_fw[5] = 2;
  // One entry per fluid and solid cell, 9 + 1; snapshot reads exactly that many.
  CV_geom = alloc<int32_t>(10);
  nRing = 1;
  Ring = alloc<SRing>(1);
  Ring[0].c[0] = 1.5;
  Ring[0].n = 2;
  Ring[0].flag = 1;
  Ring[0].a = alloc<double>(2);
  Ring[0].b = alloc<double>(2);
  Ring[0].b[1] = 3.5;
  RefFacesData.count = 1;
  RefFacesData.items = alloc<SRefFacesData>(1);
  RefFacesData.items[0].n = 2;
  RefFacesData.items[0].capacity = 2;
  RefFacesData.items[0].ind = alloc<int32_t>(2);
  RefFacesData.items[0].ds = alloc<double>(2);
  RefFacesData.items[0].ind[1] = 17;
  RefFacesData.items[0].ds[0] = 0.5;

  // The cell and face lists are made once all cells and faces are linked; the value loop below
  // already goes through CV_arr.
  make_CV_arr();
  make_Face_fs_fw();
  make_Face_sw_ss();

  alloc_subdomain_records(1, 1);
  // The sizes are in place before the loop below asks cv_value_count how many values each cell
  // holds.
  Subdomains.fluid_size[0] = 3;
  Subdomains.solid_size[0] = 1;
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    CV* cv = CV_arr[i];
    const int32_t n = cv_value_count(cv);
    if (n == 0) continue;
    cv->U = alloc<double>(n);
    cv->Us = alloc<double>(n);
    // Each value encodes its place: the second value of CV_arr[4] is 401. U and Us start out
    // equal. Cells with no values keep their arrays unallocated.
    for (int32_t v = 0; v < n; ++v) cv->U[v] = cv->Us[v] = 100.0 * i + v;
  }
  SubdomainSettings = alloc<SSubdomainSettings>(1);
  SubdomainSettings[0].d[1] = 4.5;
  SubdomainSettings[0].a[7] = 8.25;
  SubdomainSettings[0].I[99] = -3;
  SubdomainSettings[0].tail = 6;
  FaceParams.frw_length = 19;
  FaceParams.fo_length[0] = 4;
  FaceParams.fo_length[1] = 2;
  FaceParams.n_fo = 2;
  FaceParams.fo_size = alloc<int32_t>(2);
  FaceParams.p_fo = alloc<double*>(2);
  for (int i = 0; i < 2; ++i) {
    // Sizes 4 and 2, the same as fo_length above; the loop writes index 1, so neither may drop
    // below two.
    FaceParams.fo_size[i] = 4 - 2 * i;
    FaceParams.p_fo[i] = alloc<double>(4 - 2 * i);
    FaceParams.p_fo[i][1] = 10.0 + i;
  }
  FaceParams.n_frw = 1;
  FaceParams.frw_held = 19;
  // The length, the held count and this allocation are all 19, and the last element is the one set
  // and later printed.
  FaceParams.p_frw = alloc<double>(19);
  FaceParams.p_frw[18] = 0.75;
  RR_per_face = 2;
  RR_cpt = alloc<float>(2);
  RR_cpt[1] = 2.5f;
  // nCV is not assigned in this function, so the calls above must have set it by now.
  wall_dist = alloc<double>(nCV);
  for (int32_t i = 0; i < nCV; ++i) wall_dist[i] = 0.01 * i;
  refinement_rows = 2;
  refinement_table = alloc<SRefinementRow>(2);
  refinement_table[1].d1 = 2.5;
  refinement_table[1].ints[11] = 7;
  records141_count = 1;
  records141 = alloc<SRecord141>(1);
  records141[0].b[2] = 9.0;
  records141[0].id[15] = 0xAB;
  // The keys go in out of order, 5 before 2.
  byte_map_insert(5, 1);
  byte_map_insert(2, 2);
  for (int i = 0; i < 16; ++i) {
    solution_identity[i] = static_cast<uint8_t>(0xA0 + i);
    mesh_identity[i] = static_cast<uint8_t>(0x10 + i);
  }
  // The ramp is written first and selected entries are replaced after it; the other way round it
  // would wipe them out. Entries 0 to 5 become the grid bounds 0, 1, 0, 1, 0, 1.5.
  for (int i = 0; i < A_ARR_SIZE; ++i) a_arr[i] = 0.5 * i;
  a_arr[253] = RELEASE_ID;
  for (int a = 0; a < 3; ++a) {
    a_arr[2 * a] = BasePlanes[a][0];
    a_arr[2 * a + 1] = BasePlanes[a][nBase[a]];
  }
  // Runs after the array is complete because it takes its input from it.
  init_model_constants(a_arr);
  for (int i = 0; i < I_ARR_SIZE; ++i) I_arr[i] = i;
  I_arr[8] = 0;
  I_arr[88] = 0;  // post-processor data and per-face floats are kept
  RunState.iteration = 42;
  RunState.time = 1.25;
  RunState.time_step = 0.01;
  RunState.run_counter = 3;
  RunState.ints[3] = 9;  // the cells the run used
}

// A field-by-field picture of the mesh and the tables, for comparisons.
inline std::string snapshot() {
  std::ostringstream o;
  // Seventeen significant digits tell any two different doubles apart, so a lost last bit changes
  // the text.
  o.precision(17);
  o << "grid " << nBase[0] << ' ' << nBase[1] << ' ' << nBase[2] << " L" << MaxLevel << " cells " << nCells << '\n';
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i <= nBase[a]; ++i) o << BasePlanes[a][i] << ' ';
  o << "\nxsl " << xsl.level << ' ' << xsl.initial_level << ' ' << xs_format;
  for (int a = 0; a < 3; ++a) o << ' ' << xsl.n[a] << ' ' << xsl.step[a];
  for (int a = 0; a < 3; ++a)
    for (int32_t j = 0; j < xsl.n[(a + 1) % 3]; ++j) {
      // Rows may be missing at any level, so both the axis table and the row pointer are checked
      // before use.
      const SXRow* row = xsl.sparse != nullptr && xsl.sparse[a] != nullptr ? xsl.sparse[a][j] : nullptr;
      if (row == nullptr) continue;
      for (int32_t i = 0; i < row->m; ++i) {
        const xs* r = row->values[i].ray();
        // An entry without a ray prints -1, which keeps it distinct from a ray with no crossings.
        o << "\nray " << a << ' ' << j << ' ' << row->numbers[i] << ' ' << (r ? r->n : -1);
        for (int32_t c = 0; r && c < r->n; ++c) {
          o << ' ' << r->x[c];
          if (r->tind != nullptr) o << ' ' << r->tind[c] << ' ' << r->uv[2 * c + 1];
        }
      }
    }
  for (int32_t g = 0; g < Geometries.count; ++g) {
    const SGeomEntry& e = Geometries.pGeom[g];
    o << "\ngeom " << e.type << ' ' << e.partial << ' ' << e.fluid << ' ' << int(e.id[15]);
  }
  for (int32_t c = 0; c < nCells; ++c) {
    const BRICK* b = Cells[c];
    o << "\ncell " << c << " L" << int(b->level) << " s" << int(b->state) << " at " << b->ix << ',' << b->iy << ','
      << b->iz << " mb" << b->mb.index() << " rl" << int(b->ref_level) << " cvs " << b->n_fluid << '/' << b->n_cv;
    for (int i = 0; i < b->n_cv; ++i) {
      const CV& cv = b->cv[i];
      o << "\n  cv " << cv.number << ' ' << cv.id << ' ' << cv.partial << ' ' << int(cv.flags) << " sides";
      for (uint8_t s : cv.side_start) o << ' ' << int(s);
      o << " fa";
      // Links are printed as indices and ids, not addresses, so a mesh rebuilt elsewhere in memory
      // gives the same text.
      for (int k = 0; k < cv.n_fa(); ++k) o << ' ' << cv.fa[k]->get_index();
      o << " fw";
      for (int k = 0; k < cv.n_fw; ++k) o << ' ' << cv.fw[k]->fid;
      o << " U";
      for (int k = 0; k < cv_value_count(&cv); ++k) o << ' ' << cv.U[k] << '/' << cv.Us[k];
      o << " vol " << cv.get_volume();
    }
  }
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& w = Fw_total[f];
    o << "\nfw " << w.fid << ' ' << (w.l_cv ? w.l_cv->number : -1) << ' ' << (w.r_cv ? w.r_cv->number : -1) << ' '
      << w.area << ' ' << w.normal[0] << w.normal[1] << w.normal[2] << ' ' << w.crd[0] << ' ' << w.crd[2] << ' '
      << int(w.type) << " nb";
    for (int k = 0; k < w.n_nb; ++k) o << ' ' << w.nb_fw[k]->fid;
  }
  o << "\ntable";
  for (int32_t v : Fw_table) o << ' ' << v;
  o << "\nfa " << Fa_fluid.count << ' ' << Fa_fluid.start[1] << ' ' << Fa_fluid.n_area[0] << ' ' << Fa_solid.count;
  for (int32_t i = 0; i < Fa_fluid.count; ++i) o << ' ' << Fa_fluid.faces[i].get_area();
  o << "\nsedg " << (Sedg_fw ? Sedg_fw[5] : -1) << ' ' << (Ntyp_fw ? int(Ntyp_fw[5]) : -1);
  o << "\nring " << nRing;
  // Reads b[1], so every ring needs at least two values; the reference faces below likewise need
  // two entries.
  for (int32_t i = 0; i < nRing; ++i) o << ' ' << Ring[i].c[0] << ' ' << Ring[i].n << ' ' << int(Ring[i].flag) << ' ' << Ring[i].b[1];
  o << "\nref " << RefFacesData.count;
  for (int32_t i = 0; i < RefFacesData.count; ++i) o << ' ' << RefFacesData.items[i].ind[1] << ' ' << RefFacesData.items[i].ds[0];
  o << "\ngeom_cv";
  for (int32_t i = 0; CV_geom && i < nCV_fluid + nCV_solid; ++i) o << ' ' << CV_geom[i];
  o << "\nlists " << Face_fs.count << ' ' << Face_fw.count << ' ' << Face_sw.count << " nCV " << nCV << ' ' << nCV_s;
  o << "\nwall";
  // A missing array prints nothing here, while the single-value tables print -1 in its place.
  for (int32_t i = 0; wall_dist && i < nCV; ++i) o << ' ' << wall_dist[i];
  o << "\nrefine " << refinement_rows;
  for (int32_t i = 0; i < refinement_rows; ++i) o << ' ' << refinement_table[i].d1 << ' ' << refinement_table[i].ints[11];
  o << "\nr141 " << records141_count;
  for (int32_t i = 0; i < records141_count; ++i) o << ' ' << records141[i].b[2] << ' ' << int(records141[i].id[15]);
  o << "\nids " << int(solution_identity[3]) << ' ' << int(mesh_identity[15]);
  o << "\nsub " << Subdomains.n_fluid << ' ' << Subdomains.n_solid;
  if (SubdomainSettings != nullptr) {
    o << ' ' << SubdomainSettings[0].d[1] << ' ' << SubdomainSettings[0].a[7] << ' ' << SubdomainSettings[0].I[99]
      << ' ' << SubdomainSettings[0].tail;
  }
  o << "\nparams " << FaceParams.n_fo << ' ' << FaceParams.n_frw;
  for (int32_t i = 0; i < FaceParams.n_fo; ++i) o << ' ' << FaceParams.fo_size[i] << ' ' << FaceParams.p_fo[i][1];
  // Index 18 needs the full 19 values whenever n_frw is positive.
  if (FaceParams.n_frw > 0) o << ' ' << FaceParams.p_frw[18];
  o << "\nrr " << (RR_cpt != nullptr ? RR_cpt[1] : -1.0f);
  return o.str();
}

}  // namespace resultstest
