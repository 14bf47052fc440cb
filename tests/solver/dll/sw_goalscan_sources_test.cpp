// Surface sources whose faces the faces database does not list: their
// faces, handed out per geometry, are walked through the mesh, and the
// cells of that geometry take the area of the face inside them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVFeatureObject.h"
#include "platform/com/safearray.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/rad_plates.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/sw_goalscan.h"

namespace coretest {
namespace {

class PlainFace : public qv::ComObject<IModelFace> {
 public:
  HRESULT GetClosestPoint(const double*, SFaceClosestPoint*) override { return E_NOTIMPL; }
  HRESULT GetReversed(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetBox(SFaceBox*) override { return E_NOTIMPL; }
  HRESULT GetSurface(IQVSurface**) override { return E_NOTIMPL; }
  HRESULT GetUVRange(SFaceUVRange*) override { return E_NOTIMPL; }
  HRESULT GetId(int32_t*) override { return E_NOTIMPL; }
};

class Feature : public qv::ComObject<IQVFeatureObject> {
 public:
  explicit Feature(int32_t id) : id_(id) {}
  HRESULT GetNormalMode(double*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSurface(IQVFeatureSurface**) override { return E_NOTIMPL; }
  HRESULT GetFeatureId(int32_t* id) override { return id_ > 0 ? (*id = id_, S_OK) : E_FAIL; }

 private:
  int32_t id_;
};

constexpr int32_t kUnlisted = 7, kListed = 8;

// Two geometries, fluid (0) and solid (1). Feature kUnlisted has no model
// faces in the database and, in every geometry, one face: the square
// x, y in [0.2, 1.8] at height z with normal (0, 0, nz). kListed lists a
// model face and hands out nothing.
class SquareDB : public GeometryDbStub {
 public:
  SquareDB(double z, double nz) : z_(z), nz_(nz) {}
  HRESULT GetGeometryCount(int32_t* count) override { return *count = 2, S_OK; }
  HRESULT GetGeometryStatus(int32_t index, int32_t* status) override { return *status = index, S_OK; }
  HRESULT GetFeatureFaces(int32_t id, VARIANT* faces, int16_t* found) override {
    const std::vector<int32_t> ids = id == kListed ? std::vector<int32_t>{3} : std::vector<int32_t>{};
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size()));
    for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) SafeArrayPutElement(array, &i, &ids[size_t(i)]);
    V_VT(faces) = VT_ARRAY | VT_I4;
    V_ARRAY(faces) = array;
    *found = 1;
    return S_OK;
  }
  HRESULT GetFeatureGeometryFaces(IUnknown* feature, IUnknown*, int32_t, VARIANT* faces, VARIANT* second) override {
    VariantInit(faces);
    VariantInit(second);
    IQVFeatureObject* object = nullptr;
    if (FAILED(feature->QueryInterface(IID_IQVFeatureObject, reinterpret_cast<void**>(&object)))) return E_FAIL;
    int32_t id = 0;
    object->GetFeatureId(&id);
    object->Release();
    if (id != kUnlisted) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    IModelFace* face = new PlainFace();
    const LONG first = 0;
    SafeArrayPutElement(array, &first, static_cast<IUnknown*>(face));
    face->Release();
    V_VT(faces) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(faces) = array;
    return S_OK;
  }
  // Two triangles whose corners turn about (0, 0, nz).
  HRESULT GetFaceTriangles(IModelFace*, SFaceTriangles* triangles) override {
    const float z = static_cast<float>(z_), lo = 0.2f, hi = 1.8f;
    if (nz_ > 0)
      triangles->triangles = {lo, lo, z, hi, lo, z, hi, hi, z, lo, lo, z, hi, hi, z, lo, hi, z};
    else
      triangles->triangles = {lo, lo, z, hi, hi, z, hi, lo, z, lo, lo, z, lo, hi, z, hi, hi, z};
    triangles->count = 2;
    return S_OK;
  }

 private:
  double z_, nz_;
};

class UnlistedSources : public ::testing::Test {
 protected:
  void SetUp() override {
    SRadPlatesSetup setup;
    setup.n[0] = setup.n[1] = 2;
    plates_ = std::make_unique<RadPlates>(setup);
    g_pProjectData->surfaceSources.Create(1);
    CSource& source = g_pProjectData->surfaceSources[0];
    source.sourceKind = 5;
    source.AddZeroParam(505);
    CDependency* density = nullptr;
    ASSERT_TRUE(source.GetParam(505, &density));
    density->constant = kFlux;
  }
  void TearDown() override {
    SurfaceSourceSurfaces.Create(0);
    plates_.reset();
  }
  // One item per feature id, each naming source record 0.
  static void Items(const std::vector<int32_t>& ids) {
    SurfaceSourceSurfaces.Create(static_cast<int32_t>(ids.size()));
    for (size_t k = 0; k < ids.size(); ++k) {
      SurfaceSourceSurfaces[int32_t(k)].identifier = 0;
      SurfaceSourceSurfaces[int32_t(k)].subInterface = new Feature(ids[k]);
    }
  }
  static int Collect(double z, double nz) {
    SquareDB* db = new SquareDB(z, nz);
    const int result = CollectUnlistedSurfaceSources(db);
    db->Release();
    return result;
  }
  // The area that the map gives each cell of the layer k, by cell (i, j).
  std::vector<double> LayerAreas(int32_t k) {
    std::vector<double> areas;
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t i = 0; i < 2; ++i) {
        const int32_t* ids = nullptr;
        const double* values = nullptr;
        const int32_t n = g_pProjectData->surfaceSourceMap.GetCellRange(plates_->cell(i, j, k)->number, &ids,
                                                                          &values, nullptr, false);
        double area = 0.0;
        for (int32_t e = 0; e < n; ++e) {
          EXPECT_EQ(ids[e], 0);
          area += values[e];
        }
        areas.push_back(area);
      }
    return areas;
  }

  // The corners come as floats.
  static constexpr double kFlux = 2000.0, kPieceArea = 0.8 * 0.8, kTolerance = 1e-6;
  std::unique_ptr<RadPlates> plates_;
};

// The square crosses the four bricks of one layer; each cell there takes
// its quarter, and only when it belongs to the geometry that handed the
// face out: inside the solid plate, the solid's cells; on the plane
// between plate and fluid, the cells on the side the face looks to. The
// source's area follows what the cells took, its count the pieces.
TEST_F(UnlistedSources, CellsOfTheHandingGeometryTakeTheFacesArea) {
  const struct {
    double z, nz;
    int32_t layer;  // the layer that takes it: 0 the plate, 1 the fluid above
  } cases[] = {{0.5, 1.0, 0}, {1.0, -1.0, 0}, {1.0, 1.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << " nz " << c.nz);
    Items({kUnlisted, kListed});
    g_pProjectData->surfaceSources[0].volume = 0.0;
    g_pProjectData->surfaceSources[0].count = 0;
    ASSERT_EQ(Collect(c.z, c.nz), 1);
    const std::vector<double> taken = LayerAreas(c.layer), other = LayerAreas(1 - c.layer);
    for (size_t q = 0; q < 4; ++q) {
      EXPECT_NEAR(taken[q], kPieceArea, kTolerance);
      EXPECT_EQ(other[q], 0.0);
    }
    EXPECT_NEAR(g_pProjectData->surfaceSources[0].volume, 4 * kPieceArea, 4 * kTolerance);
    // One per piece: each triangle of the square crosses three bricks.
    EXPECT_EQ(g_pProjectData->surfaceSources[0].count, 6);
  }
}

// A fluid cell that a source's face crosses takes the source's heat
// density times the face's area in it, per unit of its volume (1 m^3).
TEST_F(UnlistedSources, AFluidCellTakesTheHeatOfTheFaceInIt) {
  Items({kUnlisted});
  ASSERT_EQ(Collect(1.0, 1.0), 1);
  g_pProjectData->surfaceSources[0].volume = 4 * kPieceArea;
  double source[26] = {};
  double centre[3];
  const CV* cv = plates_->cell(1, 1, 1);
  cv->get_center(centre);
  calc_volume_sources(cv, centre, source);
  EXPECT_NEAR(source[5], kFlux * kPieceArea, kFlux * kTolerance);
}

// A source whose feature gives no id fails the collection.
TEST_F(UnlistedSources, ASourceWithoutFeatureIdFailsTheCollection) {
  Items({0});
  EXPECT_EQ(Collect(0.5, 1.0), 0);
}

}  // namespace
}  // namespace coretest
