// The radiant fluxes over the whole field: the fixture cube written as the
// results of a run with radiation, with every fifth w-face made radiating
// as block 125 would give it and fluxes that depend on the face's point.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/rad_classes.h"
#include "common/runtime/m_alloc.h"
#include "loaded_cube_in_process.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"

namespace {

constexpr int32_t kNetFlux = 54, kLeavingFlux = 55;

double net_flux(const double* at) { return -100.0 + 10.0 * at[0] + 20.0 * at[1] + 40.0 * at[2]; }
double leaving_flux(const double* at) { return 500.0 - 30.0 * at[0] + 5.0 * at[1] - 2.0 * at[2]; }

template <class T>
T* tracked(int32_t n) {
  return static_cast<T*>(m_calloc(static_cast<uint32_t>(n), sizeof(T), mem__Unknown));
}

class RadiantFluxValues : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    setup_.radiation = true;
    evaltest::CubeInProcess::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(RadData.valid);
    std::vector<FACE_W*> radiating;
    for (int32_t f = 0; f < nFw_total; f += 5) radiating.push_back(&Fw_total[f]);
    const auto n = static_cast<int32_t>(radiating.size());
    RadData.fid_rad = tracked<int32_t>(nFw_total);
    RadData.n_fid = nFw_total;
    RadData.Face_rad = tracked<FACE_W*>(n);
    RadData.out = tracked<double>(n);
    RadData.J = tracked<double>(n);
    for (int32_t f = 0; f < nFw_total; ++f) RadData.fid_rad[f] = -1;
    for (int32_t k = 0; k < n; ++k) {
      FACE_W* face = radiating[size_t(k)];
      RadData.fid_rad[face->fid] = k;
      RadData.Face_rad[k] = face;
      RadData.out[k] = net_flux(face->crd);
      RadData.J[k] = leaving_flux(face->crd);
    }
    RadData.nFace_rad = n;
    RadData.valid = true;
  }
};

TEST_F(RadiantFluxValues, WholeFieldValuesAreThePointValuesAndSpanTheRange) {
  // The file is one of a run with radiation: the wall evaluators give the fluxes.
  ASSERT_EQ(FlowSwitches.radiation, 1);
  const struct {
    int32_t id;
    double (*flux)(const double*);
  } cases[] = {{kNetFlux, net_flux}, {kLeavingFlux, leaving_flux}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    CVisualizationParameter* p = VisParams->FindCatalogueParameterByID(c.id);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_location, 6);
    double lo = 0.0, hi = 0.0;
    ASSERT_EQ(p->GetRange(&lo, &hi), 1);
    const int32_t minFace = p->m_places[VP_MIN_FACE], maxFace = p->m_places[VP_MAX_FACE];
    ASSERT_EQ(request_parameter_values(p), 1);
    ASSERT_EQ(p->m_counts[0], nFw_total);
    int32_t valued = 0;
    double seenLo = 0.0, seenHi = 0.0;
    for (int32_t f = 0; f < nFw_total; ++f) {
      FACE_W* face = &Fw_total[f];
      const double value = p->m_values[0][f];
      if (RadData.fid_rad[face->fid] < 0) {
        EXPECT_EQ(value, 0.0) << "face " << f << " does not radiate";
        continue;
      }
      EXPECT_DOUBLE_EQ(value, c.flux(face->crd)) << "face " << f;
      EXPECT_EQ(value, p->Evaluate(nullptr, nullptr, nullptr, nullptr, face)) << "face " << f;
      seenLo = valued == 0 ? value : std::min(seenLo, value);
      seenHi = valued == 0 ? value : std::max(seenHi, value);
      ++valued;
    }
    EXPECT_EQ(valued, RadData.nFace_rad);
    EXPECT_LT(seenLo, seenHi);
    EXPECT_EQ(lo, seenLo);
    EXPECT_EQ(hi, seenHi);
    // The values entered the range without moving it or its faces.
    EXPECT_EQ(p->GetRange(&lo, &hi), 1);
    EXPECT_EQ(lo, seenLo);
    EXPECT_EQ(hi, seenHi);
    EXPECT_EQ(p->m_values[0][minFace], seenLo);
    EXPECT_EQ(p->m_values[0][maxFace], seenHi);
    EXPECT_EQ(p->m_places[VP_MIN_FACE], minFace);
    EXPECT_EQ(p->m_places[VP_MAX_FACE], maxFace);
  }
}

// Without radiation data no face has a radiant flux, and the values still
// come out (all 0) rather than failing.
TEST_F(RadiantFluxValues, AFieldWithoutRadiationDataHasNoRadiatingFace) {
  RadData.Free();
  CVisualizationParameter* p = VisParams->FindCatalogueParameterByID(kNetFlux);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->ComputeValues(), 1);
  for (int32_t f = 0; f < nFw_total; ++f) EXPECT_EQ(p->m_values[0][f], 0.0) << f;
}

}  // namespace
