// A body surface for the picture tests on the loaded fixture cube: the
// plane z = Z0 through every base cell of one z layer, one cut wall face
// per cell with its cut record (the part below the plane kept), standing
// in for the field's wall faces while the layer lives.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"

namespace picturetest {

class SurfaceLayer {
 public:
  SurfaceLayer(int32_t layer, double z0)
      : m_savedFaces(Fw_total), m_savedCount(nFw_total), m_savedTypes(Ntyp_fw), m_savedFractions(Sedg_fw),
        m_savedCut(RefFacesData.count) {
    const int32_t n = nBase[0] * nBase[1];
    m_faces.assign(size_t(n), FACE_W{});
    m_types.assign(size_t(12 * n), 0);
    m_fractions.assign(size_t(12 * n), 0.0);
    const double zlo = BasePlanes[2][layer], zhi = BasePlanes[2][layer + 1];
    const double f = (z0 - zlo) / (zhi - zlo);
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) {
        const int32_t id = j * nBase[0] + i;
        FACE_W& face = m_faces[size_t(id)];
        face.fid = id;
        face.r_cv = &base_brick(i, j, layer)->cv[0];
        face.type = FW_FS;
        face.normal[2] = 1.0;
        face.area = (BasePlanes[0][i + 1] - BasePlanes[0][i]) * (BasePlanes[1][j + 1] - BasePlanes[1][j]);
        face.crd[0] = 0.5 * (BasePlanes[0][i] + BasePlanes[0][i + 1]);
        face.crd[1] = 0.5 * (BasePlanes[1][j] + BasePlanes[1][j + 1]);
        face.crd[2] = z0;
        // Edges along z cut at f from their lower end; those along x and y
        // inside at z min, outside at z max.
        int8_t* t = &m_types[size_t(12 * id)];
        double* s = &m_fractions[size_t(12 * id)];
        for (int e = 0; e < 4; ++e) t[e] = 2, s[e] = 1.0 - f;
        for (int e : {4, 6, 8, 9}) t[e] = 4;
        for (int e : {5, 7, 10, 11}) t[e] = 1;
      }
    Fw_total = m_faces.data();
    nFw_total = n;
    Ntyp_fw = m_types.data();
    Sedg_fw = m_fractions.data();
    RefFacesData.count = n;
  }
  ~SurfaceLayer() {
    Fw_total = m_savedFaces;
    nFw_total = m_savedCount;
    Ntyp_fw = m_savedTypes;
    Sedg_fw = m_savedFractions;
    RefFacesData.count = m_savedCut;
  }
  SurfaceLayer(const SurfaceLayer&) = delete;
  SurfaceLayer& operator=(const SurfaceLayer&) = delete;

 private:
  FACE_W* m_savedFaces;
  int32_t m_savedCount;
  int8_t* m_savedTypes;
  double* m_savedFractions;
  int32_t m_savedCut;
  std::vector<FACE_W> m_faces;
  std::vector<int8_t> m_types;
  std::vector<double> m_fractions;
};

}  // namespace picturetest
