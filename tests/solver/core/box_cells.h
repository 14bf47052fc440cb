// A box mesh with the solver's cell and face structure: one fluid cell per
// base brick, a-faces between neighbouring bricks (across periodic
// boundaries too), w-faces on the domain sides of non-periodic axes with a
// wall type per side, and optional walls inside cells. The cells are pFCV
// in base-brick order (i fastest) in one fluid subdomain (or two, split by
// a plane of fluid/fluid w-faces); the real-wall
// list Face_frw and the domain box of a_arr are set. Everything is built
// on the shared box mesh and through the mesh core's allocations, so
// releasing the box mesh releases it.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "support/box_mesh.h"
#include "solver/core/box_layout.h"

namespace coretest {

// A wall inside cell `cell` through its centre, facing +axis (sign 1) or
// -axis (sign -1) into the cell.
struct SInnerWall {
  int32_t cell;
  int axis;
  int sign;
  int8_t wall_type;
};

// A laminar fluid region of one substance over 11 values per cell: the
// heat variable in slot `heat`, the temperature in `t`, then Cp, viscosity
// and Prandtl number in 8 to 10, at reference density `rho`.
inline void set_laminar_water_slots(SUBDOMAIN& sd, int heat, int t, double rho) {
  sd.fluid_kind = 100.0;
  sd.NC = 1;
  sd.first_species = 6;
  sd.first_turb = 7;
  sd.slot_energy = heat;
  sd.n_active = 7;
  sd.slot_T = t;
  sd.slot_Cp = 8;
  sd.slot_visc = 9;
  sd.slot_Pr = 10;
  sd.n_total = 11;
  sd.turb_model = -1;
  sd.P_ref = 1e5;
  sd.rho_ref = rho;
}

struct SBoxCellsSetup {
  int32_t n[3] = {1, 1, 1};
  double size[3] = {1.0, 1.0, 1.0};  // cell size per axis
  int32_t periodic[3] = {0, 0, 0};
  int8_t side_type[6] = {-1, -1, -1, -1, -1, -1};  // wall type of the faces on each domain side
  std::vector<SInnerWall> inner;
  int values = 8;
  // When >= 0: the cells from x index ff_plane on form a second subdomain,
  // joined to the first by fluid/fluid w-faces instead of a-faces.
  int32_t ff_plane = -1;
};

class BoxCells {
 public:
  explicit BoxCells(const SBoxCellsSetup& setup) : setup_(setup) { Build(); }
  ~BoxCells() {
    // Structure B and its matrix are made for one mesh and kept while they
    // exist: a later mesh must not find this one's.
    free_MatB();
    free_kB_kDB();
    pFCV = nullptr;
    nFCV = 0;
    Subdom = nullptr;
    nSubdom = 0;
    testsupport::free_box_mesh();
  }
  BoxCells(const BoxCells&) = delete;
  BoxCells& operator=(const BoxCells&) = delete;

  CV* cell(int32_t i, int32_t j, int32_t k) { return &base_brick(i, j, k)->cv[0]; }
  SUBDOMAIN& record(int g = 0) { return records_[g]; }

 private:
  void Build() {
    ASSERT_TRUE(build_box_domain(setup_.n, setup_.size, setup_.periodic));
    I_arr[93] = 0;
    MakeCells();
    MakeAFaces();
    MakeWFaces();
    make_Face_fs_fw();
    make_Face_fo_frw();
  }

  template <class Fn>
  void for_each_brick(Fn fn) {
    for (int32_t k = 0; k < nBase[2]; ++k)
      for (int32_t j = 0; j < nBase[1]; ++j)
        for (int32_t i = 0; i < nBase[0]; ++i) fn(i, j, k, base_brick(i, j, k));
  }

  bool across_plane(int32_t i) const { return setup_.ff_plane >= 0 && i >= setup_.ff_plane; }

  void MakeCells() {
    records_.assign(setup_.ff_plane >= 0 ? 2 : 1, SUBDOMAIN{});
    for (size_t g = 0; g < records_.size(); ++g) records_[g].index = static_cast<int32_t>(g);
    records_[0].volume = a_arr[1] * a_arr[3] * a_arr[5];
    pointers_.clear();
    for_each_brick([&](int32_t i, int32_t, int32_t, BRICK* b) {
      b->state = BRICK_FLUID;
      b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
      b->n_cv = b->n_fluid = 1;
      CV& cv = b->cv[0];
      cv.number = cv.id = static_cast<int32_t>(pointers_.size());
      cv.partial = -1;
      cv.brick = b;
      cv.subdomain = &records_[across_plane(i) ? 1 : 0];
      cv.U = static_cast<double*>(m_calloc(setup_.values, sizeof(double), mem__3d_brick__brick_cv));
      cv.Us = static_cast<double*>(m_calloc(setup_.values, sizeof(double), mem__3d_brick__brick_cv));
      pointers_.push_back(&cv);
    });
    pFCV = pointers_.data();
    nFCV = static_cast<int32_t>(pointers_.size());
    Subdom = records_.data();
    nSubdom = static_cast<int32_t>(records_.size());
  }

  // The neighbour across the upper side of axis a, with periodic wrap.
  BRICK* upper_neighbour(int32_t i, int32_t j, int32_t k, int a) {
    int32_t p[3] = {i, j, k};
    if (++p[a] == nBase[a]) {
      if (!Periodic[a] || nBase[a] < 2) return nullptr;
      p[a] = 0;
    }
    return base_brick(p[0], p[1], p[2]);
  }

  void MakeAFaces() {
    std::vector<std::pair<CV*, CV*>> pairs[3];
    for (int a = 0; a < 3; ++a)
      for_each_brick([&](int32_t i, int32_t j, int32_t k, BRICK* b) {
        BRICK* up = upper_neighbour(i, j, k, a);
        if (up != nullptr && !(a == 0 && i + 1 == setup_.ff_plane))
          pairs[a].push_back({&b->cv[0], &up->cv[0]});
      });
    make_aface_set(&Fa_fluid, pairs, pointers_);
  }

  struct FaceDraft {
    CV* cv;
    CV* l_cv;
    int8_t type;
    int8_t wall;
    double normal[3];
    double crd[3];
    double area;
  };

  void MakeWFaces() {
    std::vector<FaceDraft> inner, ff, sides;
    for (const SInnerWall& w : setup_.inner) {
      CV* cv = pointers_[w.cell];
      FaceDraft d{cv, nullptr, FW_FS, w.wall_type, {0, 0, 0}, {0, 0, 0}, cv->brick->get_side_area(w.axis)};
      d.normal[w.axis] = w.sign;
      cv->get_center(d.crd);
      inner.push_back(d);
    }
    for_each_brick([&](int32_t i, int32_t j, int32_t k, BRICK* b) {
      if (i + 1 != setup_.ff_plane) return;
      BRICK* up = base_brick(i + 1, j, k);
      FaceDraft d{&up->cv[0], &b->cv[0], FW_BB_FF, 0, {1, 0, 0}, {0, 0, 0}, b->get_side_area(0)};
      b->get_side_center(1, d.crd);
      ff.push_back(d);
    });
    for_each_brick([&](int32_t i, int32_t j, int32_t k, BRICK* b) {
      const int32_t p[3] = {i, j, k};
      for (int side = 0; side < 6; ++side) {
        const int a = side / 2;
        const bool at_edge = side % 2 == 0 ? p[a] == 0 : p[a] == nBase[a] - 1;
        if (!at_edge || Periodic[a]) continue;
        FaceDraft d{&b->cv[0], nullptr, static_cast<int8_t>(FW_FE + side), setup_.side_type[side], {0, 0, 0},
                    {0, 0, 0}, b->get_side_area(a)};
        d.normal[a] = side % 2 == 0 ? 1.0 : -1.0;  // into the fluid
        b->get_side_center(side, d.crd);
        sides.push_back(d);
      }
    });
    nFw_total = static_cast<int32_t>(inner.size() + ff.size() + sides.size());
    Fw_total = static_cast<FACE_W*>(m_calloc(static_cast<uint32_t>(nFw_total), sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
    fw_WType = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(nFw_total), 1, mem__3d_brick__FACE_W_Fw_total));
    for (int32_t& v : Fw_table) v = 0;
    Fw_table[5 + FW_KIND_FS] = static_cast<int32_t>(inner.size());
    Fw_table[FW_KIND_FF] = static_cast<int32_t>(inner.size());
    Fw_table[5 + FW_KIND_FF] = static_cast<int32_t>(ff.size());
    for (int kind = FW_KIND_SS; kind <= FW_KIND_SE; ++kind)
      Fw_table[kind] = static_cast<int32_t>(inner.size() + ff.size());
    Fw_table[5 + FW_KIND_FE] = static_cast<int32_t>(sides.size());
    Fw_table[FW_KIND_SE] = nFw_total;
    std::vector<std::vector<FACE_W*>> of_cell(pointers_.size());
    int32_t fid = 0;
    for (const std::vector<FaceDraft>* group : {&inner, &ff, &sides})
      for (const FaceDraft& d : *group) {
        FACE_W& w = Fw_total[fid];
        w.fid = fid;
        w.r_cv = d.cv;
        w.l_cv = d.l_cv;
        w.area = d.area;
        w.type = d.type;
        std::copy(d.normal, d.normal + 3, w.normal);
        std::copy(d.crd, d.crd + 3, w.crd);
        fw_WType[fid++] = d.wall;
        of_cell[d.cv->number].push_back(&w);
        if (d.l_cv != nullptr) of_cell[d.l_cv->number].push_back(&w);
      }
    attach_wface_lists(pointers_, of_cell);
  }

  SBoxCellsSetup setup_;
  std::vector<SUBDOMAIN> records_;
  std::vector<CV*> pointers_;
};

// Ff-face f as its cv0 side would list it: cells swapped, normal reversed.
inline void turn_ff_face(int32_t f) {
  FACE_W* face = &Fw_total[fw_kind_start(FW_KIND_FF) + f];
  std::swap(face->l_cv, face->r_cv);
  for (double& n : face->normal) n = -n;
}

}  // namespace coretest
