// A uniform box mesh of whole fluid cvs with a-faces and values, for the
// interpolator tests: n^3 base bricks of size h, the stack at level 1 so
// that one brick may be refined, values from a field function.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/mem_owners.h"
#include "common/services/slv_run_state.h"

namespace interptest {

using Field = std::function<double(const double p[3])>;

class UniformMesh {
 public:
  static constexpr int kValues = 5;  // f, three velocities, density

  UniformMesh(int n, double h, const std::vector<std::array<int, 3>>& refine = {}) {
    mesh_reset();
    slv_run_state_reset();
    nBase[0] = nBase[1] = nBase[2] = n;
    MaxLevel = 1;
    EXPECT_EQ(alloc_base_mesh(), 1);
    for (int a = 0; a < 3; ++a)
      for (int i = 0; i <= n; ++i) BasePlanes[a][i] = i * h;
    EXPECT_EQ(alloc_geometries(1, mem__3d_sw_mgeo__Geometries_pGeom), 1);
    xsl.level = MaxLevel;
    EXPECT_EQ(xsl.BuildLines(), 1);
    xsl_activate_geometry(0);
    for (const auto& r : refine) EXPECT_EQ(split_brick(base_brick(r[0], r[1], r[2])), 1);
    calc_brick_positions();
    nCells = renumber_bricks();
    EXPECT_EQ(make_cell_array(), 1);
    for (int a = 0; a < 3; ++a) {
      domain_box[2 * a] = 0.0;
      domain_box[2 * a + 1] = n * h;
    }
    m_cvs.resize(size_t(nCells));
    m_values.resize(size_t(nCells) * kValues);
    m_fluid.resize(size_t(nCells));
    for (int32_t c = 0; c < nCells; ++c) {
      BRICK* b = Cells[c];
      CV& cv = m_cvs[size_t(c)];
      cv = CV{};
      cv.number = cv.id = c;
      cv.partial = -1;
      cv.brick = b;
      cv.U = &m_values[size_t(c) * kValues];
      b->cv = &cv;
      b->n_cv = b->n_fluid = 1;
      m_fluid[size_t(c)] = &cv;
    }
    MakeFaces();
    SolverCells.fluid = m_fluid.data();
    SolverCells.fluidCount = nCells;
    SolverCells.valueCount = kValues;
  }
  ~UniformMesh() {
    for (int32_t c = 0; c < nCells; ++c) {
      Cells[c]->cv = nullptr;
      Cells[c]->n_cv = Cells[c]->n_fluid = 0;
    }
    mesh_reset();
    slv_run_state_reset();
  }
  UniformMesh(const UniformMesh&) = delete;
  UniformMesh& operator=(const UniformMesh&) = delete;

  // f at every cv centre; velocities f/2, f/3, f/4; density 1.
  void Fill(const Field& f) {
    for (CV& cv : m_cvs) {
      double c[3];
      cv.get_center(c);
      const double v = f(c);
      const double values[kValues] = {v, v / 2, v / 3, v / 4, 1.0};
      std::copy(values, values + kValues, cv.U);
    }
  }
  CV* At(const double p[3]) const { return find_cv_by_point(p, nullptr, nullptr); }

 private:
  // One a-face between the leaves on both sides of every brick side; both
  // leaves are found at the point just across the side's centre.
  void MakeFaces() {
    m_faceLists.resize(m_cvs.size());
    std::vector<std::vector<FACE_A*>> bySide(m_cvs.size() * 6);
    for (CV& cv : m_cvs) {
      double box[6];
      cv.brick->get_bounds(box);
      for (int side = 1; side < 6; side += 2) {
        const int a = side / 2;
        // The points just across the high side: up to four finer leaves.
        for (int q = 0; q < 4; ++q) {
          double p[3];
          for (int k = 0; k < 3; ++k) p[k] = 0.5 * (box[2 * k] + box[2 * k + 1]);
          const int u = (a + 1) % 3, w = (a + 2) % 3;
          p[u] = box[2 * u] + (box[2 * u + 1] - box[2 * u]) * (q & 1 ? 0.75 : 0.25);
          p[w] = box[2 * w] + (box[2 * w + 1] - box[2 * w]) * (q & 2 ? 0.75 : 0.25);
          p[a] = box[2 * a + 1] + 1e-9;
          CV* other = find_cv_by_point(p, nullptr, nullptr);
          if (other == nullptr) continue;
          // Seen from the finer side only once per pair.
          bool known = false;
          for (FACE_A* f : bySide[size_t(cv.number) * 6 + side]) known = known || f->cv1 == other;
          if (known) continue;
          m_faces.push_back(std::make_unique<FACE_A>(FACE_A{&cv, other}));
          bySide[size_t(cv.number) * 6 + side].push_back(m_faces.back().get());
          bySide[size_t(other->number) * 6 + side - 1].push_back(m_faces.back().get());
        }
      }
    }
    for (CV& cv : m_cvs) {
      std::vector<FACE_A*>& list = m_faceLists[size_t(cv.number)];
      cv.side_start[0] = 0;
      for (int s = 0; s < 6; ++s) {
        for (FACE_A* f : bySide[size_t(cv.number) * 6 + s]) list.push_back(f);
        cv.side_start[s + 1] = static_cast<uint8_t>(list.size());
      }
      cv.fa = list.data();
    }
  }

  std::vector<CV> m_cvs;
  std::vector<double> m_values;
  std::vector<CV*> m_fluid;
  std::vector<std::unique_ptr<FACE_A>> m_faces;
  std::vector<std::vector<FACE_A*>> m_faceLists;
};

}  // namespace interptest
