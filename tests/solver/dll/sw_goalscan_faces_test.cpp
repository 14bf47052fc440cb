// The surface-feature scan: features found on the wall faces through the
// faces database and the faces' reference lists, the winner among several,
// and the rules by which a face takes a feature.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include <map>
#include <vector>

#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_ref_faces.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVFeatureObject.h"
#include "platform/com/safearray.h"
#include "services/fake_host.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/core/face_conditions_fixture.h"
#include "solver/core/loop/b_io2.h"
#include "solver/dll/s_global.h"
#include "solver/dll/sw_goalscan.h"

namespace coretest {
namespace {

// A model face known by its id alone.
class IdFace : public qv::ComObject<IModelFace> {
 public:
  explicit IdFace(int32_t id) : id_(id) {}
  HRESULT GetClosestPoint(const double*, SFaceClosestPoint*) override { return E_NOTIMPL; }
  HRESULT GetReversed(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetBox(SFaceBox*) override { return E_NOTIMPL; }
  HRESULT GetSurface(IQVSurface**) override { return E_NOTIMPL; }
  HRESULT GetUVRange(SFaceUVRange*) override { return E_NOTIMPL; }
  HRESULT GetId(int32_t* id) override { return *id = id_, S_OK; }

 private:
  int32_t id_;
};

// Knows each feature's model-face ids by feature id and, when given, the
// model faces' normals (one triangle each, about the origin).
class FeatureDB : public coretest::GeometryDbStub {
 public:
  explicit FeatureDB(std::map<int32_t, std::vector<int32_t>> faces,
                     std::map<int32_t, std::array<double, 3>> normals = {})
      : faces_(std::move(faces)), normals_(std::move(normals)) {}
  HRESULT GetFaceList(std::vector<IModelFace*>* faces) override {
    if (normals_.empty()) return E_NOTIMPL;
    for (const auto& [id, normal] : normals_) faces->push_back(new IdFace(id));
    return S_OK;
  }
  HRESULT GetReferenceFaceId(IModelFace* face, int32_t* id, int16_t* valid) override {
    *valid = SUCCEEDED(face->GetId(id)) ? 1 : 0;
    return S_OK;
  }
  // A triangle whose corners a, b, c give (b - a) x (c - a) along the normal.
  HRESULT GetFaceTriangles(IModelFace* face, SFaceTriangles* triangles) override {
    int32_t id = 0;
    face->GetId(&id);
    const std::array<double, 3> n = normals_.at(id);
    // Two directions across the normal: t = n x e (e the axis least along
    // n), u = n x t; then t x u = n.
    const int axis = std::fabs(n[0]) <= std::fabs(n[1]) && std::fabs(n[0]) <= std::fabs(n[2]) ? 0
                     : std::fabs(n[1]) <= std::fabs(n[2])                                  ? 1
                                                                                           : 2;
    double e[3] = {0, 0, 0};
    e[axis] = 1.0;
    const double t[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
    const double u[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
    triangles->triangles = {0.0f, 0.0f, 0.0f, float(t[0]), float(t[1]), float(t[2]), float(u[0]), float(u[1]),
                            float(u[2])};
    triangles->count = 1;
    return S_OK;
  }
  HRESULT GetGeometryCount(int32_t* count) override { return *count = 1, S_OK; }
  HRESULT GetFeatureFaces(int32_t id, VARIANT* faces, int16_t* found) override {
    VariantInit(faces);
    const auto f = faces_.find(id);
    *found = f != faces_.end() ? 1 : 0;
    if (f == faces_.end()) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(f->second.size()));
    for (LONG i = 0; i < static_cast<LONG>(f->second.size()); ++i)
      SafeArrayPutElement(array, &i, &f->second[static_cast<size_t>(i)]);
    V_VT(faces) = VT_ARRAY | VT_I4;
    V_ARRAY(faces) = array;
    return S_OK;
  }
  // Model face 8 belongs to volume 2, every other face to volume 1.
  HRESULT GetFaceVolumeId(int32_t face, int32_t* volume) override { return *volume = face == 8 ? 2 : 1, S_OK; }
  HRESULT GetFaceVolumeIds(const VARIANT* faces, VARIANT* volumes) override {
    std::vector<int32_t> ids = variant_ints(faces);
    for (int32_t& id : ids) GetFaceVolumeId(id, &id);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size()));
    for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) SafeArrayPutElement(array, &i, &ids[size_t(i)]);
    V_VT(volumes) = VT_ARRAY | VT_I4;
    V_ARRAY(volumes) = array;
    return S_OK;
  }

 private:
  std::map<int32_t, std::vector<int32_t>> faces_;
  std::map<int32_t, std::array<double, 3>> normals_;
};

// Answers every point with one normal.
class FlatSurface : public qv::ComObject<IQVFeatureSurface> {
 public:
  explicit FlatSurface(double nx) : nx_(nx) {}
  HRESULT GetPointNormals(const VARIANT* points, VARIANT* records) override {
    const std::vector<double> p = variant_doubles(points);
    std::vector<double> out;
    for (size_t k = 0; k + 3 <= p.size(); k += 3) out.insert(out.end(), {p[k], p[k + 1], p[k + 2], nx_, 0.0, 0.0});
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(out.size()));
    for (LONG i = 0; i < static_cast<LONG>(out.size()); ++i) SafeArrayPutElement(array, &i, &out[size_t(i)]);
    V_VT(records) = VT_ARRAY | VT_R8;
    V_ARRAY(records) = array;
    return S_OK;
  }

 private:
  double nx_;
};

// A feature object: its id, and either the wall faces' own normals or a
// surface with normal (nx, 0, 0).
class Feature : public qv::ComObject<IQVFeatureObject> {
 public:
  Feature(int32_t id, double surfaceNx = 0.0, bool named = true) : id_(id), nx_(surfaceNx), named_(named) {}
  HRESULT GetNormalMode(double* value, int16_t* reversed) override {
    *value = nx_ == 0.0 ? 1.0 : 0.0;
    *reversed = 0;
    return S_OK;
  }
  HRESULT GetSurface(IQVFeatureSurface** surface) override {
    *surface = nx_ == 0.0 ? nullptr : new FlatSurface(nx_);
    return S_OK;
  }
  HRESULT GetFeatureId(int32_t* id) override { return named_ ? (*id = id_, S_OK) : E_FAIL; }

 private:
  int32_t id_;
  double nx_;
  bool named_;
};

constexpr int32_t kInletFace = 7, kOtherFace = 8;

class SurfaceScan : public FaceConditions {
 protected:
  void SetUp() override {
    FaceConditions::SetUp();
    RefFacesData.items = static_cast<RefFaceData*>(
        m_calloc(static_cast<uint32_t>(nFw_total), sizeof(RefFaceData), mem__3d_msh_rfd__ds));
    RefFacesData.count = nFw_total;
    ResetReferenceLists();
  }
  // Every wall face lies on the other model face and the inlet face, in that order.
  static void ResetReferenceLists() {
    for (int32_t f = 0; f < nFw_total; ++f) {
      RefFaceData& r = RefFacesData.items[f];
      mr_item_init(&r, 2);
      r.ind[0] = kOtherFace, r.ds[0] = 0.25 * Fw_total[f].area;
      r.ind[1] = kInletFace, r.ds[1] = 0.75 * Fw_total[f].area;
    }
  }
  void TearDown() override {
    free_ref_faces_set(&RefFacesData);
    FaceConditions::TearDown();
  }
  // Surface items of mode 0: item k names record k and has feature id k + 1.
  static void Items(std::vector<IQVFeatureObject*> objects) {
    BoundaryConditionSurfaces.Create(static_cast<int32_t>(objects.size()));
    for (int32_t k = 0; k < BoundaryConditionSurfaces.count; ++k) {
      BoundaryConditionSurfaces[k].identifier = k;
      BoundaryConditionSurfaces[k].subInterface = objects[size_t(k)];
    }
  }
  static int Scan(std::map<int32_t, std::vector<int32_t>> faces, int32_t mode = kScanBodyConditions,
                  std::map<int32_t, std::array<double, 3>> normals = {}) {
    FeatureDB* db = new FeatureDB(std::move(faces), std::move(normals));
    const int result = ScanFaceFeatures(db, mode);
    db->Release();
    return result;
  }
  static const SFaceConditionList* List(int32_t fid) { return g_pProjectData->faceConditions.Find(fid); }
};

// The inlet's condition reaches every wall face on its model face, with the
// faces' normal as direction, their projected area summed, and the
// condition's model face put first in each face's reference list.
TEST_F(SurfaceScan, AConditionReachesTheWallFacesOnItsModelFaces) {
  cells_->record(0).slot_extra = -1;  // no extra value: three doubles an entry
  bc(0).bcKind = 2;
  Items({new Feature(1)});
  ASSERT_EQ(Scan({{1, {kInletFace}}}), 1);
  ASSERT_GE(nFw_total, kInletFaces);
  for (int32_t f = 0; f < kInletFaces; ++f) {
    const SFaceConditionList* list = List(f);
    ASSERT_NE(list, nullptr) << f;
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].feature, &bc(0));
    EXPECT_EQ(list->entries[0].valueCount, 3);
    EXPECT_DOUBLE_EQ(list->Values(0)[0], 1.0);
    EXPECT_EQ(RefFacesData.items[f].ind[0], kInletFace);
    EXPECT_DOUBLE_EQ(RefFacesData.items[f].ds[0], 0.75 * Fw_total[f].area);
  }
  EXPECT_EQ(bc(0).count, kInletFaces);
  EXPECT_NEAR(bc(0).scanValues[0], kPipeArea, 1e-15);
}

// Of several conditions on one face the highest number wins; a feature
// numbered above 600 whose normal disagrees loses its model face from the
// face's list instead; an item whose object gives no id is skipped.
TEST_F(SurfaceScan, TheWinnerAmongConditionsOnOneFace) {
  struct Case {
    const char* what;
    int32_t numbers[2];
    double nx[2];
    bool named[2];
    int32_t winner;  // -1: none
    int32_t listed;  // reference entries left
  };
  const Case cases[] = {
      {"higher number wins", {5, 9}, {0.0, 0.0}, {true, true}, 1, 2},
      {"first on equal numbers", {9, 9}, {0.0, 0.0}, {true, true}, 0, 2},
      {"directed and agreeing", {5, 700}, {0.0, 1.0}, {true, true}, 1, 2},
      {"directed and opposed", {5, 700}, {0.0, -1.0}, {true, true}, 0, 1},
      {"unnamed item skipped", {5, 9}, {0.0, 0.0}, {true, false}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_pProjectData->ClearFaceConditions();
    ResetReferenceLists();
    for (int32_t k = 0; k < 2; ++k) bc(k).index = c.numbers[k], bc(k).count = 0, bc(k).bcKind = 2;
    free_intake_lists();
    Items({new Feature(1, c.nx[0], c.named[0]), new Feature(2, c.nx[1], c.named[1])});
    // The second condition lies on the other model face too, so that the
    // opposed one loses exactly that entry.
    ASSERT_EQ(Scan({{1, {kInletFace}}, {2, {kOtherFace}}}), 1);
    const SFaceConditionList* list = List(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->entries[0].feature, &bc(c.winner));
    EXPECT_EQ(RefFacesData.items[0].n, c.listed);
    EXPECT_EQ(RefFacesData.items[0].ind[0], c.winner == 0 ? kInletFace : kOtherFace);
  }
}

// A face takes a feature by its class and what it already holds.
TEST_F(SurfaceScan, AFaceTakesAFeatureByItsRules) {
  const double data[6] = {0, 0, 0, -1.0, 0, 0};
  FACE_W* a = face(0);
  bc(0).bcKind = 302;  // an interface wall: class-b faces only
  EXPECT_EQ(AssignFaceCondition(a, kScanBodyConditions, 0, false, data, &bc(0)), 0);
  EXPECT_EQ(List(0), nullptr);

  bc(1).bcKind = 2;
  cells_->record(0).slot_extra = 6;  // the fluid keeps an extra value: a fourth double
  EXPECT_EQ(AssignFaceCondition(a, kScanBodyConditions, 1, false, data, &bc(1)), 1);
  EXPECT_EQ(List(0)->entries[0].valueCount, 4);
  EXPECT_DOUBLE_EQ(List(0)->Values(0)[0], -1.0) << "the given normal when the face's is not asked for";
  EXPECT_NEAR(bc(1).scanValues[0], -a->area, 1e-18);

  g_pProjectData->fans.Create(1);
  ASSERT_EQ(AssignFaceCondition(a, kScanFansSecond, 0, true, data, &g_pProjectData->fans[0]), 1);
  ASSERT_EQ(List(0)->entries[1].valueCount, 4);
  EXPECT_DOUBLE_EQ(List(0)->Values(1)[0], 1.0);
  EXPECT_DOUBLE_EQ(List(0)->Values(1)[3], 2.0) << "the fan list number";
  EXPECT_NEAR(g_pProjectData->fans[0].faceArea, a->area, 1e-15)
      << "the face's area along the fan's direction (its own normal)";

  g_pProjectData->surfaceSources.Create(1);
  CSource* source = &g_pProjectData->surfaceSources[0];
  EXPECT_EQ(AssignFaceCondition(a, kScanSurfaceSources, 0, true, data, source), 1);
  EXPECT_DOUBLE_EQ(List(0)->Values(2)[0], a->area);
  EXPECT_EQ(AssignFaceCondition(a, kScanSurfaceSources, 0, true, data, source), 0) << "a source only once";
  EXPECT_EQ(source->count, 1);

  // A contact resistance keeps the area of the face it covers.
  CThermalResistance resistance;
  DetachOnExit detach;
  EXPECT_EQ(AssignFaceCondition(a, kScanThermalResistances, 0, true, data, &resistance, 0.5), 1);
  ASSERT_EQ(List(0)->entries[3].valueCount, 1);
  EXPECT_DOUBLE_EQ(List(0)->Values(3)[0], 0.5 * a->area);
}

// A continued run's flow condition takes the state its face kept (the two
// 32-bit values of the results file) as its fourth value; subtypes 3 and
// 103 keep none, and a face without a kept state starts from 0.
TEST_F(SurfaceScan, AFlowConditionTakesTheStateItsFaceKept) {
  const double data[6] = {0, 0, 0, -1.0, 0, 0};
  FACE_W* a = face(0);
  cells_->record(0).slot_extra = 6;
  const int32_t kept[2] = {77, -5};
  struct Case {
    int32_t kind;
    bool stored;
    bool taken;
  };
  const Case cases[] = {{2, true, true}, {101, true, true}, {3, true, false}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_pProjectData->ClearFaceConditions();
    b_io2_reset();
    if (c.stored) FaceConditionState[a->fid] = {kept[0], kept[1]};
    bc(1).bcKind = c.kind;
    ASSERT_EQ(AssignFaceCondition(a, kScanBodyConditions, 1, false, data, &bc(1)), 1);
    ASSERT_EQ(List(0)->entries[0].valueCount, 4);
    int32_t value[2];
    std::memcpy(value, &List(0)->Values(0)[3], sizeof value);
    EXPECT_EQ(value[0], c.taken ? kept[0] : 0);
    EXPECT_EQ(value[1], c.taken ? kept[1] : 0);
  }
  b_io2_reset();
}

// A face with a condition refuses a second one of the same modes, so the
// scan leaves it with the first; a thermal resistance still joins it.
TEST_F(SurfaceScan, AConditionedFaceTakesNoSecondCondition) {
  bc(0).bcKind = bc(1).bcKind = 2;
  bc(1).index = 50;
  Attach(0, bc(0), 3);
  Items({nullptr, new Feature(2)});
  ASSERT_EQ(Scan({{2, {kInletFace}}}), 1);
  EXPECT_EQ(List(0)->count, 1);
  EXPECT_EQ(List(0)->entries[0].feature, &bc(0));
  EXPECT_EQ(List(1)->entries[0].feature, &bc(1));
  EXPECT_FALSE(FaceAcceptsFeature(face(0), kScanBodyConditions));
  EXPECT_TRUE(FaceAcceptsFeature(face(0), kScanThermalResistances));
}

// A surface source covers the part of each wall face that lies on its
// model faces, within the volumes of those faces: face 0 is cut across the
// edge between a side face (a quarter of it) and the inlet face (three
// quarters) and touches a face of another volume too; the other faces lie
// on the inlet face and that other volume's face. Where the model faces'
// normals are known, face 0 stands for model faces tilted from it, which
// it covers by their projections: tilted 45 degrees, they are larger by
// sqrt 2; perpendicular to it (a thin edge), at most twice. Face 1 lies on
// one model face of the source's volume, so it is no cut across an edge
// and keeps its share. The source's area is the sum of what its faces
// cover.
TEST_F(SurfaceScan, ASurfaceSourceCoversThePartOfEachFaceOnItsModelFaces) {
  constexpr int32_t kSideFace = 9, kOtherVolumeFace = kOtherFace;
  ASSERT_DOUBLE_EQ(std::fabs(Fw_total[0].normal[0]), 1.0);
  const double h = std::sqrt(0.5);
  const std::map<int32_t, std::array<double, 3>> tilted = {
      {kInletFace, {h, h, 0.0}}, {kSideFace, {h, -h, 0.0}}, {kOtherVolumeFace, {1.0, 0.0, 0.0}}};
  const std::map<int32_t, std::array<double, 3>> across = {
      {kInletFace, {0.0, 1.0, 0.0}}, {kSideFace, {0.0, -1.0, 0.0}}, {kOtherVolumeFace, {1.0, 0.0, 0.0}}};
  struct Case {
    const char* what;
    std::vector<int32_t> sourceFaces;
    std::map<int32_t, std::array<double, 3>> normals;
    double covered0, covered1;  // shares of faces 0 and 1; 0: not taken
  };
  const Case cases[] = {
      {"on the inlet face", {kInletFace}, {}, 0.75, 1.0},
      {"on the side face", {kSideFace}, {}, 0.25, 0.0},
      {"on both faces of the edge", {kSideFace, kInletFace}, {}, 1.0, 1.0},
      {"on the other volume's face", {kOtherVolumeFace}, {}, 1.0, 1.0},
      {"on the inlet face, tilted", {kInletFace}, tilted, 0.75 * std::sqrt(2.0), 1.0},
      {"on both faces, tilted", {kSideFace, kInletFace}, tilted, std::sqrt(2.0), 1.0},
      {"on the other volume's face, tilted", {kOtherVolumeFace}, tilted, 1.0, 1.0},
      {"on the inlet face, across", {kInletFace}, across, 1.5, 1.0},
  };
  g_pProjectData->surfaceSources.Create(1);
  CSource& source = g_pProjectData->surfaceSources[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_pProjectData->ClearFaceConditions();
    ResetReferenceLists();
    RefFaceData& cut = RefFacesData.items[0];
    cut.ind[0] = kSideFace;
    ASSERT_EQ(cut.Add(kOtherVolumeFace, 0.5 * Fw_total[0].area), 1);
    free_intake_lists();
    source.volume = 0.0;
    SurfaceSourceSurfaces.Create(1);
    SurfaceSourceSurfaces[0].identifier = 0;
    SurfaceSourceSurfaces[0].subInterface = new Feature(1);
    ASSERT_EQ(Scan({{1, c.sourceFaces}}, kScanSurfaceSources, c.normals), 1);
    const double covered[2] = {c.covered0, c.covered1};
    for (int32_t f = 0; f < 2; ++f) {
      const SFaceConditionList* list = List(f);
      if (covered[f] == 0.0) {
        EXPECT_EQ(list, nullptr) << f;
        continue;
      }
      ASSERT_NE(list, nullptr) << f;
      ASSERT_EQ(list->entries[0].feature, &source);
      EXPECT_DOUBLE_EQ(list->Values(0)[0], covered[f] * Fw_total[f].area) << f;
    }
    double sum = 0.0;
    for (int32_t f = 0; f < nFw_total; ++f)
      if (const SFaceConditionList* list = List(f)) sum += list->Values(0)[0];
    EXPECT_GT(sum, 0.0);
    EXPECT_DOUBLE_EQ(source.volume, sum);
  }
}

// A real wall that exchanges heat through a coefficient keeps the part of
// each wall face it covers, as a surface source does, and so does one held
// at a temperature: face 0, cut across the edge between a side face (a
// quarter) and the wall's face, covers three quarters; the face only on
// the wall's face covers it whole. A real wall without either takes its
// faces whole and keeps no value.
TEST_F(SurfaceScan, ARealWallExchangingHeatCoversThePartOfEachFaceOnItsModelFaces) {
  constexpr int32_t kSideFace = 9;
  const struct {
    const char* what;
    int32_t coefficient, temperature;
  } walls[] = {{"coefficient", 1, 0}, {"temperature", 0, 1}, {"neither", 0, 0}};
  for (const auto& wall : walls) {
    SCOPED_TRACE(wall.what);
    g_pProjectData->ClearFaceConditions();
    ResetReferenceLists();
    RefFacesData.items[0].ind[0] = kSideFace;
    bc(0).bcKind = 301;
    bc(0).slot50Flag = wall.coefficient;
    bc(0).slot52Flag = wall.temperature;
    free_intake_lists();
    Items({new Feature(1)});
    ASSERT_EQ(Scan({{1, {kInletFace}}}), 1);
    const double covered[2] = {0.75, 1.0};
    const int16_t kept = wall.coefficient != 0 || wall.temperature != 0 ? 1 : 0;
    for (int32_t f = 0; f < 2; ++f) {
      const SFaceConditionList* list = List(f);
      ASSERT_NE(list, nullptr) << f;
      ASSERT_EQ(list->entries[0].feature, &bc(0));
      ASSERT_EQ(list->entries[0].valueCount, kept) << f;
      if (kept != 0) {
        EXPECT_DOUBLE_EQ(list->Values(0)[0], covered[f] * Fw_total[f].area) << f;
      }
    }
  }
  bc(0).slot50Flag = 0;
  bc(0).slot52Flag = 0;
}

// A goal on model faces: every wall face on them enters the goal face's
// list with its share among the faces of the goal's volumes (a goal on two
// model faces of one wall face takes both shares); the goal's counter gets
// the number of wall faces. The flow through a face is the goal's when the
// face's first model face (its condition's) is the goal's.
TEST_F(SurfaceScan, AGoalOnModelFacesCollectsItsWallFaces) {
  GoalLists[1].Create(1);
  SurfaceGoalSurfaces.Create(1);
  SurfaceGoalSurfaces[0].subInterface = new Feature(30);
  // Face 0 lies on the goal's face only; face 1 also on a face of the same
  // volume (9) that is not the goal's; face 2 on a face of another volume
  // (8), which does not count towards the share.
  RefFacesData.items[0].n = 1, RefFacesData.items[0].ind[0] = kInletFace;
  RefFacesData.items[1].ind[0] = 9;
  struct Case {
    std::vector<int32_t> goalFaces;
    double fraction0, fraction1, flow1;
  };
  // Every wall face of the box lies on the inlet face.
  const Case cases[] = {{{kInletFace}, 1.0, 0.75, 0.0}, {{kInletFace, 9}, 1.0, 1.0, 1.0}};
  for (const Case& c : cases) {
    const int32_t wallFaces = nFw_total;
    FeatureDB* db = new FeatureDB({{30, c.goalFaces}});
    ASSERT_EQ(CollectSurfaceGoals(db), 1);
    db->Release();
    ASSERT_EQ(WallGoalFaces.Count(), 1);
    const SGoalBrickInfo& info = WallGoalFaces[0].info[0];
    ASSERT_EQ(info.count, wallFaces);
    EXPECT_EQ(info.entries[0].face, 0);
    EXPECT_DOUBLE_EQ(info.entries[0].fraction, c.fraction0);
    EXPECT_DOUBLE_EQ(info.entries[1].fraction, c.fraction1);
    EXPECT_DOUBLE_EQ(info.entries[2].fraction, 1.0) << "a face of another volume takes no share";
    EXPECT_DOUBLE_EQ(info.entries[0].flow_fraction, 1.0);
    EXPECT_DOUBLE_EQ(info.entries[1].flow_fraction, c.flow1);
    EXPECT_DOUBLE_EQ(info.entries[2].flow_fraction, 0.0) << "the face's first model face is not the goal's";
    EXPECT_EQ(info.entries[wallFaces].face, -1);
    EXPECT_EQ(GoalLists[1][0].count, wallFaces);
  }
  EXPECT_NE(RunLog().find("Collect Surface Goals...\nReceived 1 wall face(s) and 0 virtual face(s)...\n OK\n"),
            std::string::npos) << RunLog();
  release_goal_scan();
  EXPECT_EQ(WallGoalFaces.Count(), 0);
}

// The heat through a wall face is what its conditions make it: a face
// cut across the edge between a side face (a quarter of it) and the inlet
// face (three quarters), and lying on a face of another volume too,
// shares its heat among the model faces of the goal's volume that carry
// its conditions, and by area among all of them when it carries none, when
// none of the carriers lies in the goal's volume, or when their faces are
// not known. The area share of other goals stays as it is.
TEST_F(SurfaceScan, AWallFaceSharesItsHeatAmongTheFacesOfItsConditions) {
  constexpr int32_t kSideFace = 9, kOtherVolumeFace = kOtherFace;
  struct Case {
    const char* what;
    std::vector<int32_t> conditionFaces;  // empty: no condition
    bool attachedUnknown;                 // a condition no item names
    std::vector<int32_t> goalFaces;
    double fraction, heat;
  };
  const Case cases[] = {
      {"no condition", {}, false, {kInletFace}, 0.75, 0.75},
      {"the goal's face holds the condition", {kInletFace}, false, {kInletFace}, 0.75, 1.0},
      {"the side face holds it", {kSideFace}, false, {kInletFace}, 0.75, 0.0},
      {"the goal on both faces", {kInletFace}, false, {kSideFace, kInletFace}, 1.0, 1.0},
      {"the condition on both faces", {kInletFace, kSideFace}, false, {kInletFace}, 0.75, 0.75},
      {"the condition in another volume", {kOtherVolumeFace}, false, {kInletFace}, 0.75, 0.75},
      {"a condition of unknown faces", {}, true, {kInletFace}, 0.75, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_pProjectData->ClearFaceConditions();
    ResetReferenceLists();
    RefFaceData& cut = RefFacesData.items[0];
    cut.ind[0] = kSideFace;
    ASSERT_EQ(cut.Add(kOtherVolumeFace, 0.5 * Fw_total[0].area), 1);
    free_intake_lists();
    bc(0).bcKind = 301;
    std::map<int32_t, std::vector<int32_t>> features = {{30, c.goalFaces}};
    if (!c.conditionFaces.empty()) {
      Items({new Feature(1)});
      features[1] = c.conditionFaces;
      ASSERT_EQ(Scan(features), 1);
      ASSERT_NE(List(0), nullptr);
    }
    if (c.attachedUnknown) Attach(0, bc(0), 0);
    GoalLists[1].Create(1);
    SurfaceGoalSurfaces.Create(1);
    SurfaceGoalSurfaces[0].subInterface = new Feature(30);
    FeatureDB* db = new FeatureDB(features);
    ASSERT_EQ(CollectSurfaceGoals(db), 1);
    db->Release();
    ASSERT_EQ(WallGoalFaces.Count(), 1);
    const SGoalBrickInfo& info = WallGoalFaces[0].info[0];
    ASSERT_GT(info.count, 0);
    ASSERT_EQ(info.entries[0].face, 0);
    EXPECT_DOUBLE_EQ(info.entries[0].fraction, c.fraction);
    EXPECT_DOUBLE_EQ(info.entries[0].heat_fraction, c.heat);
    release_goal_scan();
  }
}

// The share of a wall face on some model faces counts only the entries of
// its reference list in force: a face listing the inlet's face (half its
// area), a side face of the same volume (0.3) and a face of another volume
// (0.2), with its first one, two or three entries in force.
TEST(ModelFaceShare, CountsOnlyTheEntriesInForce) {
  constexpr int32_t kSideFace = 9;
  const FaceVolumeMap volumeOf = {{kInletFace, 1}, {kSideFace, 1}, {kOtherFace, 2}};
  struct Case {
    const char* what;
    int32_t inForce;
    std::vector<int32_t> faces, volumes;
    double share;
  };
  const Case cases[] = {
      {"all in force", 3, {kInletFace}, {1}, 0.5 / 0.8},
      {"the other volume's face aside", 2, {kInletFace}, {1}, 0.5 / 0.8},
      {"the inlet's face alone in force", 1, {kInletFace}, {1}, 1.0},
      {"a face set aside takes no share", 1, {kSideFace}, {1}, 0.0},
      {"the other volume, its face aside", 1, {kOtherFace}, {2}, 0.0},
      {"the other volume, its face in force", 3, {kOtherFace}, {2}, 1.0},
      {"nothing in force", 0, {kInletFace}, {1}, 0.0},
  };
  RefFaceData ref{};
  mr_item_init(&ref, 3);
  ASSERT_EQ(ref.n, 3);
  ref.ind[0] = kInletFace, ref.ds[0] = 0.5;
  ref.ind[1] = kSideFace, ref.ds[1] = 0.3;
  ref.ind[2] = kOtherFace, ref.ds[2] = 0.2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref.set_in_force(c.inForce);
    EXPECT_DOUBLE_EQ(ModelFaceShare(ref, volumeOf, c.faces, c.volumes), c.share);
  }
  mr_item_free(&ref);
}

// A goal on no model face is a virtual face: where the database gives no
// geometry to find it in, the collection says so and goes on; a goal
// whose object gives no id ends the collection.
TEST_F(SurfaceScan, GoalsTheCollectionCannotTake) {
  GoalLists[1].Create(1);
  SurfaceGoalSurfaces.Create(1);
  SurfaceGoalSurfaces[0].subInterface = new Feature(30);
  FeatureDB* db = new FeatureDB({});
  EXPECT_EQ(CollectSurfaceGoals(db), 1);
  EXPECT_NE(RunLog().find("0 wall face(s) and 1 virtual face(s)"), std::string::npos) << RunLog();
  EXPECT_NE(RunLog().find("ERROR: Virtual face 0 has no intersections with geometries\n"), std::string::npos)
      << RunLog();
  EXPECT_EQ(VirtualFaceCells.Count(), 0);
  EXPECT_EQ(GoalLists[1][0].count, 0);
  free_intake_lists();
  SurfaceGoalSurfaces.Create(1);
  SurfaceGoalSurfaces[0].subInterface = new Feature(30, 0.0, false);
  EXPECT_EQ(CollectSurfaceGoals(db), 0);
  db->Release();
  release_goal_scan();
}

// A project that names its fluid/fluid features: none (answers E_NOTIMPL),
// an empty list or the given ids.
class FluidFluidProject : public fake::Project {
 public:
  enum class Answer { kNone, kEmpty, kIds };
  FluidFluidProject(Answer answer, std::vector<int32_t> ids) : fake::Project(nullptr), answer_(answer), ids_(ids) {}
  HRESULT GetFluidFluidFeatureIds(VARIANT* ids) override {
    if (answer_ == Answer::kNone) return E_NOTIMPL;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids_.size()));
    for (LONG i = 0; i < static_cast<LONG>(ids_.size()); ++i) SafeArrayPutElement(array, &i, &ids_[size_t(i)]);
    V_VT(ids) = VT_ARRAY | VT_I4;
    V_ARRAY(ids) = array;
    return S_OK;
  }

 private:
  Answer answer_;
  std::vector<int32_t> ids_;
};

// The surface features of a mesh in which faces 0 and 1 part two fluid
// regions along the inlet's model face (they also list the other model
// face, of another volume): the scan puts the inlet's face first and that
// alone in force on those faces, and a goal on the other model face then
// gets only the faces that are not fluid/fluid. A project that names no
// fluid/fluid feature ends the scan with an error.
TEST_F(SurfaceScan, FluidFluidFacesKeepTheirPartingSurfaceInForce) {
  using Answer = FluidFluidProject::Answer;
  struct Case {
    const char* what;
    Answer answer;
    std::vector<int32_t> ids;
    int32_t result;
  };
  const Case cases[] = {
      {"named", Answer::kIds, {40}, 1},
      {"named with an unknown feature too", Answer::kIds, {41, 40}, 1},
      {"no answer", Answer::kNone, {}, 0},
      {"an empty list", Answer::kEmpty, {}, 0},
  };
  constexpr int32_t kFluidFluidType = 2;
  ASSERT_GT(nFw_total, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetReferenceLists();
    release_goal_scan();
    free_intake_lists();
    Fw_total[0].type = Fw_total[1].type = kFluidFluidType;
    GoalLists[1].Create(1);
    SurfaceGoalSurfaces.Create(1);
    SurfaceGoalSurfaces[0].subInterface = new Feature(30);
    FeatureDB* db = new FeatureDB(std::map<int32_t, std::vector<int32_t>>{{30, {kOtherFace}}, {40, {kInletFace}}});
    FluidFluidProject* project = new FluidFluidProject(c.answer, c.ids);
    g_pGeometryDb = db;
    g_pProject = project;
    const int32_t result = CollectSurfaceFeatures();
    g_pProject = nullptr;
    g_pGeometryDb = nullptr;
    project->Release();
    db->Release();
    ASSERT_EQ(result, c.result) << RunLog();
    if (c.result == 0) {
      EXPECT_NE(RunLog().find("names no surface between the fluid regions"), std::string::npos) << RunLog();
      continue;
    }
    for (int32_t f : {0, 1}) {
      const RefFaceData& ref = RefFacesData.items[f];
      ASSERT_EQ(ref.n, 2);
      EXPECT_EQ(ref.ind[0], kInletFace);
      EXPECT_DOUBLE_EQ(ref.ds[0], 0.75 * Fw_total[f].area);
      EXPECT_EQ(ref.ind[1], kOtherFace);
      EXPECT_EQ(ref.in_force(), 1);
    }
    EXPECT_EQ(RefFacesData.items[2].ind[0], kOtherFace) << "a face between fluid and wall keeps its list";
    EXPECT_EQ(RefFacesData.items[2].in_force(), 2);
    ASSERT_EQ(WallGoalFaces.Count(), 1);
    const SGoalBrickInfo& info = WallGoalFaces[0].info[0];
    ASSERT_EQ(info.count, nFw_total - 2);
    EXPECT_EQ(info.entries[0].face, 2);
    EXPECT_EQ(GoalLists[1][0].count, nFw_total - 2);
  }
  EXPECT_NE(RunLog().find("Collect Fluid//Fluid faces...OK\n"), std::string::npos) << RunLog();
  release_goal_scan();
}

}  // namespace
}  // namespace coretest
