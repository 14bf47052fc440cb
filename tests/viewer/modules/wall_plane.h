// A wall plane for the tests of wall-face targets on a UniformMesh: one
// type-a wall face through the centre of every cell of the layer i = `layer`
// (normal +x, the cell's cv on its fluid side), each face linked to the
// faces of the four cells beside it in y and z, and every face a real wall.
// The faces are the mesh's whole w-face array while the plane lives.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"

namespace walltest {

class WallPlane {
 public:
  WallPlane(int layer, int n) : m_n(n), m_faces(size_t(n * n)), m_own(m_faces.size()), m_nb(m_faces.size() * 4) {
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const int f = At(j, k);
        FACE_W& face = m_faces[size_t(f)];
        face = FACE_W{};
        CV* cv = &base_brick(layer, j, k)->cv[0];
        face.fid = f;
        face.r_cv = cv;
        face.type = FW_FS;
        face.normal[0] = 1.0;
        face.area = 1.0;
        cv->get_center(face.crd);
        m_own[size_t(f)] = &face;
        cv->fw = &m_own[size_t(f)];
        cv->n_fw = 1;
        face.nb_fw = &m_nb[size_t(4 * f)];
        const int beside[4][2] = {{j - 1, k}, {j + 1, k}, {j, k - 1}, {j, k + 1}};
        for (const auto& b : beside)
          if (b[0] >= 0 && b[0] < n && b[1] >= 0 && b[1] < n) face.nb_fw[face.n_nb++] = &m_faces[size_t(At(b[0], b[1]))];
      }
    m_markers.assign(m_faces.size(), -1);
    m_map.resize(m_faces.size());
    for (size_t f = 0; f < m_map.size(); ++f) m_map[f] = static_cast<int32_t>(f);
    Fw_total = m_faces.data();
    nFw_total = static_cast<int32_t>(m_faces.size());
    fw_WType = m_markers.data();
    Face_frw.fid_map = m_map.data();
    Face_frw.count = nFw_total;
  }
  ~WallPlane() {
    for (FACE_W& f : m_faces) f.r_cv->fw = nullptr, f.r_cv->n_fw = 0;
    ClearBoundaryStates();
    Fw_total = nullptr;
    nFw_total = 0;
    fw_WType = nullptr;
    Face_frw.fid_map = nullptr;
    Face_frw.count = 0;
  }
  WallPlane(const WallPlane&) = delete;
  WallPlane& operator=(const WallPlane&) = delete;

  int At(int j, int k) const { return j * m_n + k; }
  FACE_W* face(int j, int k) { return &m_faces[size_t(At(j, k))]; }
  int32_t count() const { return static_cast<int32_t>(m_faces.size()); }

  // Gives every face a boundary state of `values` doubles, slot `slot`
  // holding f at the face centre and the others 0.
  void SetBoundaryStates(const std::function<double(const double*)>& f, int values, int slot) {
    m_states.assign(m_faces.size() * size_t(values), 0.0);
    m_rows.resize(m_faces.size());
    for (size_t i = 0; i < m_faces.size(); ++i) {
      m_rows[i] = &m_states[i * size_t(values)];
      m_rows[i][slot] = f(m_faces[i].crd);
    }
    Ub = m_rows.data();
    nUb = count();
    Face_fs.fid_map = m_map.data();
  }
  void ClearBoundaryStates() {
    Ub = nullptr;
    nUb = 0;
    Face_fs.fid_map = nullptr;
  }

 private:
  int m_n;
  std::vector<FACE_W> m_faces;
  std::vector<FACE_W*> m_own;
  std::vector<FACE_W*> m_nb;
  std::vector<int8_t> m_markers;
  std::vector<int32_t> m_map;
  std::vector<double> m_states;
  std::vector<double*> m_rows;
};

}  // namespace walltest
