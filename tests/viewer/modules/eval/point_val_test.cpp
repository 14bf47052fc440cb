// Point values and what lies at a point, on the fixture cube: the values of
// a parameter list by the point's flags, requests the library must refuse,
// progress, the current parameter kept through an exception, the medium
// bits, the domain wrap and the model faces around a point.
#include "viewer/eval/point_val.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/results/b_io_2005.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/results/c_bl_data.h"
#include "loaded_cube_in_process.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/eval/ref_faces_around.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/load/visualizationparameters.h"
#include "wall_store.h"

namespace {

const char16_t kTemperature[] = u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9";
const char16_t kPressure[] = u"88A4B00C-3C32-4822-94C2-4682145D4F95";
const char16_t kVx[] = u"12E844D2-B70E-441c-AB35-32B7B56810BD";
const char16_t kUnknown[] = u"00000000-1111-2222-3333-444444444444";

class PointValues : public evaltest::CubeInProcess {
 protected:
  // A request over `points` with the same flags everywhere.
  POINT_VALUE Request(const std::vector<double>& points, int32_t flags) {
    flags_.assign(points.size() / 3, flags);
    points_ = points;
    POINT_VALUE pv{};
    pv.points = points_.data();
    pv.point_flags = flags_.data();
    pv.n_points = int32_t(flags_.size());
    pv.param_ids.items = ids_;
    pv.param_ids.count = 4;
    return pv;
  }
  const char16_t* ids_[4] = {kTemperature, kPressure, kVx, kUnknown};
  std::vector<double> points_;
  std::vector<int32_t> flags_;
};

TEST_F(PointValues, FluidValuesInRequestOrderWithoutUnknownIds) {
  POINT_VALUE pv = Request({0.4, 0.6, 0.45}, POINT_FLAG_FLUID);
  ASSERT_EQ(get_Point_Value(&pv), 1);
  ASSERT_NE(pv.result_val, nullptr);
  EXPECT_NEAR(pv.result_val[0], 329.5, 1e-9);
  EXPECT_NEAR(pv.result_val[1], 101325.0, 1e-9);
  EXPECT_NEAR(pv.result_val[2], -1.8, 1e-9);
  FREE_Point_Value(&pv);
  EXPECT_EQ(pv.result_val, nullptr);
  FREE_Point_Value(&pv);  // harmless twice
}

TEST_F(PointValues, RowsThatNoBranchFillsStayZero) {
  struct Case {
    const char* id;
    std::vector<double> point;
    int32_t flags;
  };
  const Case cases[] = {
      {"solid flag in the fluid", {0.4, 0.6, 0.45}, POINT_FLAG_SOLID},
      {"no flags", {0.4, 0.6, 0.45}, 0},
      {"outside the mesh", {2, 2, 2}, POINT_FLAG_FLUID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    POINT_VALUE pv = Request(c.point, c.flags);
    ASSERT_EQ(get_Point_Value(&pv), 1);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(pv.result_val[j], 0.0);
    FREE_Point_Value(&pv);
  }
}

TEST_F(PointValues, BadCountsAndPointersAreRefusedWithoutAllocating) {
  for (int32_t n : {0, -5}) {
    POINT_VALUE pv = Request({0.4, 0.6, 0.45}, POINT_FLAG_FLUID);
    pv.n_points = n;
    EXPECT_EQ(get_Point_Value(&pv), 0);
    EXPECT_EQ(pv.result_val, nullptr);
  }
  POINT_VALUE pv = Request({0.4, 0.6, 0.45}, POINT_FLAG_FLUID);
  pv.points = nullptr;
  EXPECT_EQ(get_Point_Value(&pv), 0);
  pv = Request({0.4, 0.6, 0.45}, POINT_FLAG_FLUID);
  pv.param_ids.items = nullptr;
  EXPECT_EQ(get_Point_Value(&pv), 0);
  EXPECT_EQ(pv.result_val, nullptr);
  EXPECT_EQ(get_Point_Value(nullptr), 0);
}

TEST_F(PointValues, AFaceListWithoutItemsMeansNoFace) {
  POINT_VALUE pv = Request({0.4, 0.6, 0.45}, POINT_FLAG_FLUID | POINT_FLAG_SURFACE);
  const POINT_REF_FACES empty{3, nullptr, 3};
  pv.ref_faces = &empty;
  ASSERT_EQ(get_Point_Value(&pv), 1);
  EXPECT_NEAR(pv.result_val[0], 329.5, 1e-9);
  FREE_Point_Value(&pv);
}

std::vector<double> Reports;
void record(intptr_t user, double value, int32_t*) {
  EXPECT_EQ(user, intptr_t(&Reports));
  Reports.push_back(value);
}

TEST_F(PointValues, ProgressOfAThousandPointsIsAtMostFiftyTwoCalls) {
  std::vector<double> points;
  for (int i = 0; i < 1000; ++i) points.insert(points.end(), {0.1 + 0.0008 * i, 0.5, 0.5});
  POINT_VALUE pv = Request(points, POINT_FLAG_FLUID);
  Reports.clear();
  FieldProgress.SetCallback(record, intptr_t(&Reports));
  ASSERT_EQ(get_Point_Value(&pv), 1);
  FieldProgress.SetCallback(nullptr, 0);
  EXPECT_LE(Reports.size(), 52u);
  ASSERT_FALSE(Reports.empty());
  EXPECT_DOUBLE_EQ(Reports.back(), 1.0);
  FREE_Point_Value(&pv);
}

TEST_F(PointValues, AnExceptionLeavesTheCurrentParameterAsItWas) {
  ASSERT_NE(VisParams, nullptr);
  CVisualizationParameter* before = CurrentParameter;
  PointValueFaultHook = [] {
    // The evaluation selects another current parameter, then fails.
    CVisualizationParameter* other = VisParams->Special(SP_PRESSURE);
    other->AddRef();
    if (CurrentParameter != nullptr) CurrentParameter->Release();
    CurrentParameter = other;
    throw std::runtime_error("injected");
  };
  POINT_VALUE pv = Request({0.4, 0.6, 0.45}, POINT_FLAG_FLUID);
  EXPECT_EQ(get_Point_Value(&pv), 0);
  PointValueFaultHook = nullptr;
  EXPECT_EQ(CurrentParameter, before);
  FREE_Point_Value(&pv);
}

TEST_F(PointValues, MediumBitsInTheFluidAndOutside) {
  const double inside[3] = {0.4, 0.6, 0.45}, outside[3] = {2, 2, 2};
  EXPECT_EQ(get_brick_is_inflow4(inside, 1.0, 1), 1);
  EXPECT_EQ(get_brick_is_inflow4(inside, 1.0, 0), 1);
  EXPECT_EQ(get_brick_is_inflow4(outside, 1.0, 0), 0);
}

TEST_F(PointValues, MediumBitsFromTheModelsWallTriangles) {
  // A free wall in the plane z = 0.45 facing +z over the whole cube: below
  // it lies the body (no solid cells: no bits), on it the surface of the
  // fluid, above it the fluid; a condition face is no surface.
  const float a[9] = {-1, -1, 0.45f, 3, -1, 0.45f, -1, 3, 0.45f};
  for (uint8_t cls : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(cls));
    evaltest::STestTriangle t{};
    std::copy(a, a + 9, t.corners);
    t.cls = cls;
    evaltest::fill_wall_store({t});
    const struct {
      double z;
      int32_t bits;
    } cases[] = {{0.40, 0}, {0.4501, cls == 0 ? 129 : 1}, {0.449, cls == 0 ? 129 : 1}, {0.47, 1}};
    for (const auto& c : cases) {
      const double p[3] = {0.4, 0.6, c.z};
      EXPECT_EQ(get_brick_is_inflow4(p, 1.0, 0), c.bits) << c.z;
    }
    // The cell alone knows no wall: the simple answer is the fluid.
    const double below[3] = {0.4, 0.6, 0.40};
    EXPECT_EQ(get_brick_is_inflow4(below, 1.0, 1), 1);
  }
  BLData.Free();
}

TEST_F(PointValues, StructuralLoadsNeedAWallFace) {
  const double inside[3] = {0.4, 0.6, 0.45};
  double out[7] = {1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(EvaluateZenstrux(inside, out), 0);
  for (double v : out) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(EvaluateZenstruxSolidTemperature(inside, out), 0);
}

struct WrapCase {
  const char* id;
  int axis;
  double in;
  bool ok;
  double out;
};

TEST_F(PointValues, DomainWrapPeriodicMirroredClampedOrRefused) {
  Periodic[0] = 1;
  I_arr[95] = 1 << 3;  // the high y side is a symmetry plane
  const WrapCase cases[] = {
      {"one period out", 0, 1.25, true, 0.25},
      {"a million periods out", 0, 1e6 + 0.5, true, 0.5},
      {"too far to count periods", 0, 1e300, false, 0},
      {"not a number", 0, NAN, false, 0},
      {"infinite", 0, std::numeric_limits<double>::infinity(), false, 0},
      {"mirrored at the symmetry side", 1, 1.1, true, 0.9},
      {"a hair outside is clamped", 2, 1 + 1e-8, true, 1.0},
      {"further outside is refused", 2, 1.01, false, 0},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.id);
    double p[3] = {0.5, 0.5, 0.5};
    p[c.axis] = c.in;
    ASSERT_EQ(wrap_point_to_domain(p), c.ok);
    if (c.ok) {
      EXPECT_NEAR(p[c.axis], c.out, 1e-9);
    }
  }
  Periodic[0] = 0;
  I_arr[95] = 0;
}

SAFEARRAY* no_array(VARTYPE, LONG, ULONG) { return nullptr; }

TEST_F(PointValues, ModelFacesAroundAPoint) {
  const double p[3] = {0.4, 0.6, 0.45};
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(GetRefFacesIndexesAroundPoint(p, 1, &v), 1);  // the cube has no model faces
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(GetRefFacesIndexesAroundPoint(p, -1, &v), 0);
  const double far[3] = {5, 5, 5};  // clamped onto the corner of the domain
  EXPECT_EQ(GetRefFacesIndexesAroundPoint(far, 1, &v), 1);
  // A w-face of the cell that holds the point, standing for the model
  // faces 7, 3 and 7 again: listed once each, ascending.
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  ASSERT_NE(cv, nullptr);
  FACE_W face{};
  FACE_W* faces[1] = {&face};
  int32_t ind[3] = {7, 3, 7};
  double ds[3] = {1, 1, 1};
  SRefFacesData record{ind, ds, 3, 3, 0, 0};
  const SRefFacesSet kept = RefFacesData;
  FACE_W** keptFaces = cv->fw;
  const uint8_t keptCount = cv->n_fw;
  cv->fw = faces, cv->n_fw = 1;
  RefFacesData.items = &record, RefFacesData.count = 1;
  EXPECT_EQ(GetRefFacesIndexesAroundPoint(p, 1, &v), 1);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_I4);
  LONG hi = -1;
  SafeArrayGetUBound(v.parray, 1, &hi);
  ASSERT_EQ(hi, 1);
  int32_t first = 0, second = 0;
  LONG i0 = 0, i1 = 1;
  SafeArrayGetElement(v.parray, &i0, &first);
  SafeArrayGetElement(v.parray, &i1, &second);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 7);
  VariantClear(&v);
  // An array that cannot be made leaves the caller's VARIANT untouched.
  RefFacesArrayCreate = no_array;
  v.vt = VT_I4, v.lVal = 42;
  EXPECT_EQ(GetRefFacesIndexesAroundPoint(p, 1, &v), 0);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);
  RefFacesArrayCreate = SafeArrayCreateVector;
  RefFacesData = kept;
  cv->fw = keptFaces, cv->n_fw = keptCount;
}

}  // namespace
