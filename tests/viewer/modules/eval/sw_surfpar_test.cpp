// The surface and volume parameters: the catalogue and its items, the
// face collection over reference-face records, and the volume items of a
// request over the fixture cube.
#include "viewer/eval/sw_surfpar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_calc_params.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/properties/v_solid_materials.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVHostModel.h"
#include "loaded_cube_in_process.h"
#include "platform/com/safearray.h"
#include "surfpar_fakes.h"
#include "viewer/eval/sw_scan_surfpar.h"
#include "viewer/load/substance.h"

namespace {

using surfpartest::FakeFace;
using surfpartest::FakeGeometry;
using surfpartest::FakeModel;
using surfpartest::FakePart;

// w-face records built by hand: each w-face a list of (reference face, area).
class FaceRecords {
 public:
  explicit FaceRecords(const std::vector<std::vector<std::pair<int32_t, double>>>& faces) {
    saved_ = RefFacesData;
    savedCount_ = nFw_total;
    items_.resize(faces.size());
    for (size_t w = 0; w < faces.size(); ++w) {
      RefFaceData& r = items_[w];
      std::memset(&r, 0, sizeof r);
      for (const auto& [ref, area] : faces[w]) EXPECT_EQ(r.Add(ref, area), 1);
    }
    RefFacesData.items = items_.data();
    RefFacesData.count = static_cast<int32_t>(items_.size());
    nFw_total = static_cast<int32_t>(items_.size());
  }
  ~FaceRecords() {
    for (RefFaceData& r : items_) {
      m_free(&r.ind);
      m_free(&r.ds);
    }
    RefFacesData = saved_;
    nFw_total = savedCount_;
  }

 private:
  std::vector<RefFaceData> items_;
  SRefFacesSet saved_;
  int32_t savedCount_;
};

struct ModelScope {
  explicit ModelScope(FakeModel* m) : model(m) { SurfparHostModel = m; }
  ~ModelScope() {
    free_collected_faces();
    SurfparHostModel = nullptr;
    model->Release();
  }
  FakeModel* model;
};

TEST(CollectFaces, FractionsOfTheSelectedFaces) {
  FakeModel* model = new FakeModel;
  model->body = {0, 0, 0, 1, 0};
  model->unknown = {4};
  ModelScope scope(model);
  // w0 half on face 1 and half on face 2 (same body); w1 whole on face 1;
  // w2 on face 3 of the other body only; w3 shared by faces 1 and 2 with
  // an entry of face 3 on another body, which is left out of the share.
  FaceRecords records({{{1, 0.5}, {2, 0.5}}, {{1, 2.0}}, {{3, 1.0}}, {{1, 0.25}, {2, 0.75}, {3, 4.0}}});
  FakeFace f1(1), f2(2), f4(4);
  IUnknown* one[] = {&f1};
  int32_t resolved = -1, groups = -1;
  ASSERT_EQ(CollectFaces(one, 1, &resolved, &groups), 1);
  EXPECT_EQ(resolved, 1);
  EXPECT_EQ(groups, 0);
  ASSERT_EQ(CollectedFaces.w_areas.size(), 4u);
  EXPECT_DOUBLE_EQ(CollectedFaces.w_areas[0], 0.5);
  EXPECT_DOUBLE_EQ(CollectedFaces.w_areas[1], 1.0);
  EXPECT_DOUBLE_EQ(CollectedFaces.w_areas[2], 0.0);
  EXPECT_DOUBLE_EQ(CollectedFaces.w_areas[3], 0.25);
  EXPECT_TRUE(CollectedFaces.w_areas_rad.empty());

  // Both faces of the shared w-faces add up; the unknown face is left out.
  IUnknown* three[] = {&f1, &f2, &f4};
  const int32_t before = model->keyCalls;
  ASSERT_EQ(CollectFaces(three, 3, &resolved, &groups), 1);
  EXPECT_EQ(resolved, 2);
  EXPECT_DOUBLE_EQ(CollectedFaces.w_areas[0], 1.0);
  EXPECT_DOUBLE_EQ(CollectedFaces.w_areas[3], 1.0);
  // One key request per distinct reference face within the call.
  EXPECT_LE(model->keyCalls - before, 3);
}

// A w-face whose one entry has no positive area gives no share; one with
// a positive area is wholly on the face.
TEST(CollectFaces, OneEntryRecordsWithoutArea) {
  FakeModel* model = new FakeModel;
  model->body = {0, 0};
  ModelScope scope(model);
  FaceRecords records({{{1, 0.0}}, {{1, -1.0}}, {{1, 3.0}}, {{0, 2.0}}});
  FakeFace f1(1);
  IUnknown* one[] = {&f1};
  int32_t resolved = -1, groups = -1;
  ASSERT_EQ(CollectFaces(one, 1, &resolved, &groups), 1);
  EXPECT_EQ(CollectedFaces.w_areas, (std::vector<double>{0.0, 0.0, 1.0, 0.0}));
}

// Reference-face numbers far apart (past any dense table) and a face
// selected twice: every selected face adds its share of each w-face it
// lies on, the body keys are asked once per reference face and the body
// count once per call, whatever the number of faces.
TEST(CollectFaces, FarApartReferenceFacesAndAFaceSelectedTwice) {
  constexpr int32_t kFar = 90000000;
  FakeModel* model = new FakeModel;
  model->body = {0, 0, 0, 0, 0, 0, 0, 1};  // reference face 7 on the other body
  model->farBody = {{kFar, 0}};
  ModelScope scope(model);
  FaceRecords records({{{2, 1.0}},                // w0: face 2 alone
                       {{kFar, 0.5}, {2, 0.5}},   // w1: shared by the two faces
                       {{kFar, 1.0}, {7, 1.0}},   // w2: the far face and face 7 of the other body
                       {{7, 1.0}}});              // w3: not on the selection
  FakeFace f2(2), again(2), far(kFar);
  FakePart* part = new FakePart(surfpartest::square_at_x(0.5f));
  model->parts = {{kFar, 0, {part}, {}}};  // the far face has a model area, the others not
  FakeGeometry* geometry = new FakeGeometry;
  SurfparGeometry = geometry;
  IUnknown* faces[] = {&f2, &far, &again};
  int32_t resolved = -1, groups = -1;
  ASSERT_EQ(CollectFaces(faces, 3, &resolved, &groups), 1);
  SurfparGeometry = nullptr;
  geometry->Release();
  EXPECT_EQ(resolved, 3);
  EXPECT_EQ(CollectedFaces.w_areas, (std::vector<double>{2.0, 1.5, 1.0, 0.0}));
  EXPECT_TRUE(CollectedFaces.model_area_used);
  EXPECT_NEAR(CollectedFaces.model_area, 1.0, 1e-6);
  // The faces without a model area keep their mesh area: face 2, twice.
  EXPECT_EQ(CollectedFaces.w_areas_mesh, (std::vector<double>{2.0, 1.0, 0.0, 0.0}));
  EXPECT_EQ(model->keyCalls, 3);
  EXPECT_EQ(model->bodyCountCalls, 1);
  EXPECT_EQ(model->resolved, (std::vector<int32_t>{2, kFar}));
}

// The model is asked once per face identifier, whatever object hands the
// face over and in whatever order: a repeat takes the first face's outcome
// (resolved, unknown or left out) and adds its shares and its model area
// once more.
TEST(CollectFaces, RepeatedFacesAreResolvedOnce) {
  FakeModel* model = new FakeModel;
  model->body = {0, 0, 0, 0, 0, 0};
  model->unknown = {9};
  model->empty = {5};
  model->parts = {{3, 0, {new FakePart(surfpartest::square_at_x(0.5f))}, {}}};
  ModelScope scope(model);
  FaceRecords records({{{2, 1.0}}, {{3, 1.0}}, {{2, 0.5}, {3, 0.5}}, {{4, 1.0}}});
  FakeFace f3(3), f2(2), again3(3), f9(9), again9(9), again2(2), f5(5), again5(5);
  IUnknown* faces[] = {&f3, &f2, &again3, &f9, &f5, &again9, &again2, &again5};
  FakeGeometry* geometry = new FakeGeometry;
  SurfparGeometry = geometry;
  int32_t resolved = -1, groups = -1;
  ASSERT_EQ(CollectFaces(faces, 8, &resolved, &groups), 1);
  SurfparGeometry = nullptr;
  geometry->Release();
  EXPECT_EQ(model->resolved, (std::vector<int32_t>{3, 2, 9, 5}));
  EXPECT_EQ(resolved, 4);
  EXPECT_EQ(CollectedFaces.w_areas, (std::vector<double>{2.0, 2.0, 2.0, 0.0}));
  EXPECT_TRUE(CollectedFaces.model_area_used);
  EXPECT_EQ(CollectedFaces.model_area, 2.0);
  // Face 2 and its repeat keep their mesh areas.
  EXPECT_EQ(CollectedFaces.w_areas_mesh, (std::vector<double>{2.0, 0.0, 1.0, 0.0}));
}

// A resolved face's model area comes from the parts of the first body that
// hands any: its first array when that holds an object, else its second;
// empty places of an array are passed over, and later bodies and the
// second array beside a first one are not read.
TEST(CollectFaces, ModelAreaFromTheFirstBodyThatHandsParts) {
  const std::vector<float> unit = surfpartest::square_at_x(0.5f);  // area 1
  std::vector<float> two = surfpartest::square_at_x(0.25f);         // area 2
  two.insert(two.end(), unit.begin(), unit.end());
  using SParts = FakeModel::SParts;
  struct SCase {
    const char* id;
    std::vector<SParts> parts;  // of face 1; the parts are made per case
    bool used;
    double area;
  };
  const auto part = [](const std::vector<float>& t) -> IUnknown* { return new FakePart(t); };
  const SCase cases[] = {
      {"first array", {{1, 0, {part(unit)}, {}}}, true, 1.0},
      {"second array alone", {{1, 0, {}, {part(two)}}}, true, 2.0},
      {"first array beside a second", {{1, 0, {part(unit)}, {part(two)}}}, true, 1.0},
      {"an empty place, then a part", {{1, 0, {nullptr, part(two)}, {part(unit)}}}, true, 2.0},
      {"only empty places in the first", {{1, 0, {nullptr}, {part(two)}}}, true, 2.0},
      {"two parts", {{1, 0, {part(unit), part(two)}, {}}}, true, 3.0},
      {"the second body", {{1, 1, {part(two)}, {}}}, true, 2.0},
      {"the first body before the second", {{1, 0, {part(unit)}, {}}, {1, 1, {part(two)}, {}}}, true, 1.0},
      {"no parts", {}, false, 0.0},
  };
  FakeGeometry* geometry = new FakeGeometry;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    FakeModel* model = new FakeModel;
    model->body = {0, 0};
    model->parts = c.parts;
    ModelScope scope(model);
    FaceRecords records({{{1, 1.0}}, {{0, 1.0}}});
    FakeFace f1(1);
    IUnknown* faces[] = {&f1};
    int32_t resolved = -1, groups = -1;
    SurfparGeometry = geometry;
    ASSERT_EQ(CollectFaces(faces, 1, &resolved, &groups), 1);
    SurfparGeometry = nullptr;
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(CollectedFaces.model_area_used, c.used);
    EXPECT_EQ(CollectedFaces.model_area, c.area);
    EXPECT_EQ(CollectedFaces.w_areas, (std::vector<double>{1.0, 0.0}));
  }
  geometry->Release();
}

// What the model is asked for a selection: one resolution per face, one
// key per reference face of the records the selection meets (its own and
// those beside them, whose keys decide the shares), none for reference
// faces of records it does not meet; one body count; face-part lists body
// after body until one hands parts, and one tessellation per part.
TEST(CollectFaces, HostCallsOfASelection) {
  FakeModel* model = new FakeModel;
  model->body = {1, 0, 0, 0, 0, 0};  // reference face 0 on body 1, the others on body 0
  const std::vector<float> unit = surfpartest::square_at_x(0.5f);  // area 1
  std::vector<float> two = surfpartest::square_at_x(0.25f);         // area 2
  two.insert(two.end(), unit.begin(), unit.end());
  model->parts = {{1, 0, {new FakePart(unit)}, {}}, {2, 1, {new FakePart(two)}, {}}};
  ModelScope scope(model);
  FaceRecords records({{{1, 2.0}},              // w0: face 1 alone
                       {{2, 1.0}, {3, 1.0}},    // w1: face 2 beside 3 on its body
                       {{4, 1.0}},              // w2: not met
                       {{4, 1.0}, {5, 1.0}},    // w3: not met
                       {{0, 1.0}, {1, 3.0}}});  // w4: face 1 beside 0 on the other body
  FakeGeometry* geometry = new FakeGeometry;
  SurfparGeometry = geometry;
  FakeFace f1(1), f2(2);
  IUnknown* faces[] = {&f1, &f2};
  int32_t resolved = -1, groups = -1;
  ASSERT_EQ(CollectFaces(faces, 2, &resolved, &groups), 1);
  SurfparGeometry = nullptr;
  const int32_t tessellations = geometry->tessellations;
  geometry->Release();
  EXPECT_EQ(resolved, 2);
  EXPECT_EQ(CollectedFaces.w_areas, (std::vector<double>{1.0, 0.5, 0.0, 0.0, 1.0}));
  EXPECT_TRUE(CollectedFaces.model_area_used);
  EXPECT_EQ(CollectedFaces.model_area, 3.0);
  EXPECT_EQ(model->resolved, (std::vector<int32_t>{1, 2}));
  std::vector<int32_t> keys = model->keysAsked;
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(model->bodyCountCalls, 1);
  EXPECT_EQ(model->partsCalls, 3);  // face 1: body 0; face 2: bodies 0 and 1
  EXPECT_EQ(tessellations, 2);
}

// Faces made of several reference faces. A face on one body takes, of each
// w-face, the areas of its entries over the areas of every entry on that
// body; a face on two bodies over the entries on either; a one-body face
// of a record with another body's entry over its own body's entries only.
TEST(CollectFaces, FacesOfSeveralReferenceFaces) {
  FakeModel* model = new FakeModel;
  // reference faces 1, 2, 4 on body 0, 3 on body 1
  model->body = {0, 0, 0, 1, 0};
  model->refFaces = {{10, {1, 2}}, {11, {1, 3}}, {12, {4}}};
  ModelScope scope(model);
  FaceRecords records({{{1, 0.1}, {2, 0.2}, {4, 0.7}},   // w0: all on body 0
                       {{1, 0.5}, {3, 0.25}, {2, 0.25}},  // w1: bodies 0 and 1
                       {{3, 1.0}, {4, 3.0}},              // w2: face 12's entry beside body 1's
                       {{2, 2.0}}});                      // w3: one entry
  FakeFace f10(10), f11(11), f12(12);
  const struct {
    const char* id;
    std::vector<IUnknown*> faces;
    std::vector<double> fluid;
  } cases[] = {
      {"one body, two entries", {&f10}, {0.3, 0.75 / 0.75, 0.0, 1.0}},
      {"two bodies", {&f11}, {0.1, 0.75, 1.0 / 4.0, 0.0}},
      {"beside another body's entry", {&f12}, {0.7, 0.0, 1.0, 0.0}},
      {"all three", {&f10, &f11, &f12}, {1.1, 1.75, 1.25, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t resolved = -1, groups = -1;
    ASSERT_EQ(CollectFaces(c.faces.data(), int32_t(c.faces.size()), &resolved, &groups), 1);
    EXPECT_EQ(resolved, int32_t(c.faces.size()));
    ASSERT_EQ(CollectedFaces.w_areas.size(), c.fluid.size());
    for (size_t w = 0; w < c.fluid.size(); ++w) EXPECT_NEAR(CollectedFaces.w_areas[w], c.fluid[w], 1e-15) << w;
  }
}

// Two solid bodies meshed as geometries of their own (the first word of
// each geometry's identifier the body key of its reference faces), and the
// last geometry of no body: the wall faces between fluid and solid cells
// (type b) whose solid cell lies in the entry's body keep their shares
// apart, as the solid side's; the others go to the fluid side's array.
class TwoBodies {
 public:
  TwoBodies() {
    savedTable_ = Geometries;
    savedGeom_ = CV_geom;
    savedFw_ = Fw_total;
    savedCounts_[0] = nCV_fluid;
    savedCounts_[1] = nCV_solid;
    entries_.resize(2);
    const int32_t kinds[2] = {1, 1};
    for (int32_t g = 0; g < 2; ++g) {
      std::memset(&entries_[size_t(g)], 0, sizeof(SGeomEntry));
      entries_[size_t(g)].type = kinds[g];
      // made from body g; the other words name-derived
      const int32_t id[4] = {g, 0x2545 + g, 0x7A31, -77};
      std::memcpy(entries_[size_t(g)].id, id, sizeof id);
    }
    Geometries.pGeom = entries_.data();
    Geometries.count = 2;
    // cv 0 in body 0's geometry, cv 1 in body 1's, cv 2 in the last one
    for (int32_t c = 0; c < 3; ++c) {
      std::memset(&cvs_[c], 0, sizeof(CV));
      cvs_[c].number = c;
      cvs_[c].flags = CV_SOLID;
      geom_[c] = c;
    }
    CV_geom = geom_;
    nCV_fluid = 0;
    nCV_solid = 3;
  }
  // Wall faces: per face its type and the cv of its second cell.
  void Faces(const std::vector<std::pair<int8_t, int32_t>>& faces) {
    faces_.assign(faces.size(), FACE_W{});
    for (size_t w = 0; w < faces.size(); ++w) {
      faces_[w].fid = int32_t(w);
      faces_[w].type = faces[w].first;
      faces_[w].r_cv = &cvs_[faces[w].second];
    }
    Fw_total = faces_.data();
  }
  ~TwoBodies() {
    Geometries = savedTable_;
    CV_geom = savedGeom_;
    Fw_total = savedFw_;
    nCV_fluid = savedCounts_[0];
    nCV_solid = savedCounts_[1];
  }

 private:
  SGeometryTable savedTable_;
  int32_t* savedGeom_;
  FACE_W* savedFw_;
  int32_t savedCounts_[2];
  std::vector<SGeomEntry> entries_;
  CV cvs_[3];
  int32_t geom_[3];
  std::vector<FACE_W> faces_;
};

TEST(CollectFaces, SolidSideSharesOfTheFaceBody) {
  FakeModel* model = new FakeModel;
  // reference faces 1, 2 on body 0, 3 on body 1, 4 on no body (key -1)
  model->body = {0, 0, 0, 1, -1};
  ModelScope scope(model);
  TwoBodies bodies;
  FaceRecords records({{{1, 1.0}},              // w0: type b, solid cell in body 0
                       {{1, 1.0}},              // w1: type b, solid cell in body 1
                       {{1, 0.5}, {2, 0.5}},    // w2: type a, body 0's cell
                       {{3, 1.0}},              // w3: type b, body 1's cell
                       {{3, 0.5}, {1, 0.5}},    // w4: type b, body 0's cell, shared
                       {{4, 1.0}}});            // w5: type b, cell of no body
  bodies.Faces({{1, 0}, {1, 1}, {0, 0}, {40, 1}, {5, 0}, {1, 2}});
  FakeFace f1(1), f3(3), f4(4);
  const struct {
    const char* id;
    IUnknown* face;
    std::vector<double> fluid, solid;  // solid empty: the array is never made
  } cases[] = {
      {"a face of body 0", &f1, {0, 1, 0.5, 0, 0, 0}, {1, 0, 0, 0, 1, 0}},
      {"a face of body 1", &f3, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0}},
      {"a face of no body", &f4, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    IUnknown* faces[] = {c.face};
    int32_t resolved = -1, groups = -1;
    ASSERT_EQ(CollectFaces(faces, 1, &resolved, &groups), 1);
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(CollectedFaces.w_areas, c.fluid);
    EXPECT_EQ(CollectedFaces.w_areas_ss, c.solid);
  }
  // The kinds of the bodies follow their geometries: both solid, a body
  // with no geometry of its own a wall of the fluid.
  EXPECT_EQ(SurfparBodyKind(0), 1);
  EXPECT_EQ(SurfparBodyKind(1), 1);
  EXPECT_EQ(SurfparBodyKind(2), 0);
}

// W-faces on the edge between two reference faces: each entry's share
// over the areas of the entries on the face's body, on the solid side for
// a type-b face whose solid cell lies in that body; an entry of another
// body, a face selected twice and a record without area each as their
// own kind.
TEST(CollectFaces, RecordsOfTwoEntries) {
  FakeModel* model = new FakeModel;
  model->body = {0, 0, 0, 1};  // reference faces 1 and 2 on body 0, 3 on body 1
  model->refFaces = {{10, {1, 2}}};
  ModelScope scope(model);
  TwoBodies bodies;
  FaceRecords records({{{1, 0.25}, {2, 0.75}},  // w0: type a
                       {{2, 0.5}, {1, 1.5}},    // w1: type b, solid cell in body 0
                       {{1, 0.0}, {2, 0.0}},    // w2: no area
                       {{1, 1.0}, {3, 3.0}},    // w3: beside an entry of body 1
                       {{1, 0.5}, {2, 0.5}}});  // w4: type b, solid cell in body 1
  bodies.Faces({{0, 0}, {1, 0}, {0, 0}, {0, 0}, {1, 1}});
  FakeFace f1(1), f2(2), f10(10), again(1);
  const struct {
    const char* id;
    std::vector<IUnknown*> faces;
    std::vector<double> fluid, solid;
  } cases[] = {
      {"one entry each", {&f1, &f2}, {1.0, 0, 0, 1.0, 1.0}, {0, 1.0, 0, 0, 0}},
      {"faces after their entries' order", {&f2, &f1}, {1.0, 0, 0, 1.0, 1.0}, {0, 1.0, 0, 0, 0}},
      {"one face of both reference faces", {&f10}, {1.0, 0, 0, 1.0, 1.0}, {0, 1.0, 0, 0, 0}},
      {"one of the entries", {&f1}, {0.25, 0, 0, 1.0, 0.5}, {0, 0.75, 0, 0, 0}},
      {"a face selected twice", {&f1, &again}, {0.5, 0, 0, 2.0, 1.0}, {0, 1.5, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t resolved = -1, groups = -1;
    ASSERT_EQ(CollectFaces(c.faces.data(), int32_t(c.faces.size()), &resolved, &groups), 1);
    EXPECT_EQ(resolved, int32_t(c.faces.size()));
    EXPECT_EQ(CollectedFaces.w_areas, c.fluid);
    EXPECT_EQ(CollectedFaces.w_areas_ss, c.solid);
  }
}

TEST(CollectFaces, EmptySelectionAndMissingModel) {
  int32_t resolved = -1, groups = -1;
  SurfparHostModel = nullptr;
  EXPECT_EQ(CollectFaces(nullptr, 0, &resolved, &groups), 0);
  EXPECT_EQ(resolved, -1);
  FakeModel* model = new FakeModel;
  model->body = {0, 0};
  model->empty = {1};
  ModelScope scope(model);
  FaceRecords records({{{1, 1.0}}});
  ASSERT_EQ(CollectFaces(nullptr, 0, &resolved, &groups), 1);
  EXPECT_EQ(resolved, 0);
  EXPECT_EQ(groups, 0);
  EXPECT_TRUE(CollectedFaces.w_areas.empty());
  // A face whose identifier resolves to no reference face is dropped.
  FakeFace f1(1);
  IUnknown* faces[] = {&f1};
  ASSERT_EQ(CollectFaces(faces, 1, &resolved, &groups), 1);
  EXPECT_EQ(resolved, 0);
  EXPECT_TRUE(CollectedFaces.w_areas.empty());
}

// Faces the model does not resolve come back as triangle groups from the
// tessellation of their face parts, ordered by kind 0, 2, 1 rather than by
// face; a part that cannot be tessellated gives an empty group, and a
// tessellation claiming more triangles than its array holds gives only
// those it holds.
TEST(CollectFaces, TriangleGroupsOfUnresolvedFaces) {
  FakeModel* model = new FakeModel;
  model->body = {0, 0};
  model->unknown = {4, 5};
  const std::vector<float> one = {0, 0, 0, 1, 0, 0, 0, 1, 0};             // area 0.5, normal +z
  const std::vector<float> two = surfpartest::square_at_x(0.0f);          // area 1, normal -x
  const std::vector<float> far = {0, 0, 0, 0, 0, 2, 2, 0, 0};             // area 2, normal +y
  auto part = [](std::vector<float> t, int32_t claimed = -1) { return new FakePart(std::move(t), claimed); };
  model->parts = {{4, 0, {part(one)}, {part(two)}},
                  {4, 1, {part(far, 5)}, {part(one)}},  // a kind-1 body's second array is not asked
                  {5, 0, {part({})}, {}}};
  ModelScope scope(model);
  FaceRecords records({{{1, 1.0}}});
  FakeGeometry* geometry = new FakeGeometry;
  FakeFace f1(1), f4(4), f5(5);
  IUnknown* faces[] = {&f4, &f1, &f5};
  const surfpar_body_kind_fn savedKind = SurfparBodyKind;
  const struct {
    const char* id;
    int32_t kind1;  // the kind of body 1
    std::vector<int32_t> kinds;
    std::vector<int32_t> counts;
    double area;
  } cases[] = {
      {"body 1 of kind 1", 1, {0, 0, 2, 1}, {1, 0, 2, 1}, 0.5 + 1.0 + 2.0},
      {"body 1 of kind 2 is left out", 2, {0, 0, 2}, {1, 0, 2}, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SurfparBodyKind = c.kind1 == 1 ? [](int32_t b) -> int32_t { return b == 1 ? 1 : 0; }
                                   : [](int32_t b) -> int32_t { return b == 1 ? 2 : 0; };
    SurfparGeometry = geometry;
    int32_t resolved = -1, groups = -1;
    ASSERT_EQ(CollectFaces(faces, 3, &resolved, &groups), 1);
    SurfparGeometry = nullptr;
    EXPECT_EQ(resolved, 1);
    ASSERT_EQ(groups, int32_t(c.kinds.size()));
    EXPECT_EQ(CollectedFaces.type_arr, c.kinds);
    EXPECT_EQ(CollectedFaces.triangle_counts, c.counts);
    EXPECT_EQ(CollectedFaces.w_areas.size(), 1u);
    EXPECT_NEAR(CollectedFaces.area_total, c.area, 1e-6);
    const double z = 0.5, x = -1.0, y = c.kind1 == 1 ? 2.0 : 0.0;
    EXPECT_NEAR(CollectedFaces.area_vector[0], x, 1e-6);
    EXPECT_NEAR(CollectedFaces.area_vector[1], y, 1e-6);
    EXPECT_NEAR(CollectedFaces.area_vector[2], z, 1e-6);
  }
  SurfparBodyKind = savedKind;
  // Without the project's geometry object there are no groups.
  int32_t resolved = -1, groups = -1;
  ASSERT_EQ(CollectFaces(faces, 3, &resolved, &groups), 1);
  EXPECT_EQ(groups, 0);
  EXPECT_TRUE(CollectedFaces.type_arr.empty());
  geometry->Release();
}

// Every fluid cell wholly inside the one body.
int32_t whole_mesh_body(IUnknown* const*, int32_t, CVolumeIdMap* set) {
  std::vector<VOLUME_ID*> table(size_t(nCV_fluid + nCV_solid) + 1, nullptr);
  for (int32_t v = 0; v < nCV_fluid + nCV_solid; ++v) {
    if (CV_arr[v] != nullptr) {
      EXPECT_TRUE(append_volume_entry(&table[size_t(v)], 0, CV_arr[v]->get_volume()));
    }
  }
  const bool built = set->Build(table.data(), nCV_fluid + nCV_solid, false);
  for (VOLUME_ID*& r : table)
    if (r != nullptr) {
      m_free(&r->body_id);
      m_free(&r->v);
      m_free(&r);
    }
  return built ? 1 : 0;
}

class SurfParams : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    CubeInProcess::SetUp();
    model_ = new FakeModel;
    SurfparHostModel = model_;
    savedBuilder_ = SurfparBuildBodySet;
    SurfparBuildBodySet = whole_mesh_body;
    savedMask_ = I_arr[95];
  }
  void TearDown() override {
    I_arr[95] = savedMask_;
    SurfparBuildBodySet = savedBuilder_;
    SurfparHostModel = nullptr;
    model_->Release();
    CubeInProcess::TearDown();
  }

  FPAR_LIST Request(bool symmetry = false) {
    FPAR_LIST list{};
    list.name = L"request";
    list.bodies = bodies_;
    list.n_bodies = 1;
    list.use_symmetry = symmetry ? 1 : 0;
    for (int a = 0; a < 3; ++a) list.axes[4 * a] = 1.0;
    return list;
  }
  // A request over the n model faces listed, without bodies.
  FPAR_LIST FaceRequest(IUnknown** faces, int32_t n, bool symmetry = false) {
    FPAR_LIST list = Request(symmetry);
    list.n_bodies = 0;
    list.faces = faces;
    list.n_faces = n;
    return list;
  }
  static const FPAR_ITEM* Find(const FPAR_LIST& list, int32_t id) {
    for (const FPAR_ITEM* it = list.results->begin; it != list.results->end; ++it)
      if (it->id == id && it->option == 0) return it;
    return nullptr;
  }

  FakeModel* model_ = nullptr;
  FakeFace body_{7};
  IUnknown* bodies_[1] = {&body_};
  int32_t savedMask_ = 0;
  surfpar_body_set_fn savedBuilder_ = nullptr;
};

TEST_F(SurfParams, CatalogueFollowsTheTable) {
  const std::vector<FPAR_DESC>& c = SurfParamCatalogue();
  const int32_t ids[] = {0, 1, 2, 3, 211, 4, 5, 9, 122, 10, 11, 12, 13, 14, 15, 244, 20, 129, 54, 55, 18, 170, 172,
                         171, 173, 200, 201, 203, 231, 207, 136, 232, 237, 238, 245, 220, 221, 241, 242, 174, 243,
                         233, 202, 239, 240};
  ASSERT_GE(c.size(), std::size(ids));
  for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(c[i].id, ids[i]) << i;
  // The per-fluid rows follow, grouped by id in the order 212, 213, 208, 209.
  int32_t last = 0;
  const int32_t order[] = {212, 213, 208, 209};
  for (size_t i = std::size(ids); i < c.size(); ++i) {
    const int32_t rank = int32_t(std::find(std::begin(order), std::end(order), c[i].id) - std::begin(order));
    ASSERT_LT(rank, 4) << c[i].id;
    EXPECT_GE(rank, last);
    last = rank;
  }
}

TEST_F(SurfParams, ItemsOfOneEntry) {
  FPAR_RESULTS r{};
  EXPECT_EQ(AddFparItem(&r, 0, 3, 0), 1);
  ASSERT_EQ(r.end - r.begin, 2);
  EXPECT_EQ(r.begin[0].side, 0);
  EXPECT_EQ(r.begin[1].side, 1);
  EXPECT_STREQ(r.begin[0].name, L"Pressure");
  EXPECT_NE(r.begin[0].name, r.begin[1].name);
  EXPECT_EQ(AddFparVectorItem(&r, 0, 3, 0), 1);  // already there: nothing added
  EXPECT_EQ(r.end - r.begin, 2);
  EXPECT_EQ(AddFparItem(&r, 999, 3, 0), 0);
  EXPECT_EQ(AddFparItem(&r, 5, 3, 7), 0);        // no such option
  EXPECT_EQ(AddFparItem(&r, 202, 1, 0), 1);      // no surface pair: no item
  EXPECT_EQ(r.end - r.begin, 2);
  EXPECT_EQ(AddFparVectorItem(&r, 5, 2, 0), 1);
  ASSERT_EQ(r.end - r.begin, 3);
  EXPECT_EQ(r.begin[2].is_vector, 1);
  EXPECT_EQ(r.begin[2].status, 1);
  EXPECT_EQ(r.begin[2].query_index, -2);
  fpar_results_clear(&r);
}

TEST_F(SurfParams, EmptyRequest) {
  FPAR_LIST list = Request();
  list.n_bodies = 0;
  EXPECT_EQ(sw_CollectSurfaceParameters(&list), 0);
  EXPECT_EQ(list.empty_request, 1);
  ASSERT_NE(list.results, nullptr);
  EXPECT_EQ(list.results->begin, list.results->end);
  FreeFparList(list.results);
  FreeFparList(nullptr);
}

TEST_F(SurfParams, VolumeItemsOverTheBody) {
  FPAR_LIST list = Request();
  ASSERT_EQ(sw_CollectSurfaceParameters(&list), 1);
  for (const FPAR_ITEM* it = list.results->begin; it != list.results->end; ++it) {
    EXPECT_EQ(it->side, 1) << it->id;
    EXPECT_NE(it->id, 245);
  }
  const FPAR_ITEM* volume = Find(list, 239);
  const FPAR_ITEM* mass = Find(list, 202);
  const FPAR_ITEM* t = Find(list, 3);
  const FPAR_ITEM* u = Find(list, 5);
  ASSERT_TRUE(volume && mass && t && u);
  EXPECT_NEAR(volume->value, 1.0, 1e-12);
  EXPECT_NEAR(mass->value, 1.2, 1e-12);
  EXPECT_NEAR(t->value, 330.0, 1e-9);
  EXPECT_NEAR(t->bulk, 330.0, 1e-9);
  EXPECT_NEAR(t->min, 307.5, 1e-9);
  EXPECT_NEAR(t->max, 352.5, 1e-9);
  const double avg[3] = {-1.5, 1.5, 0.0}, lo[3] = {-2.625, 0.375, 0.0}, hi[3] = {-0.375, 2.625, 0.0};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(u->avg_vec[a], avg[a], 1e-9) << a;
    EXPECT_NEAR(u->min_vec[a], lo[a], 1e-9) << a;
    EXPECT_NEAR(u->max_vec[a], hi[a], 1e-9) << a;
  }
  EXPECT_EQ(list.symmetry_factor, 1.0);
  FreeFparList(list.results);
}

TEST_F(SurfParams, SymmetryDoublesIntegralsOnly) {
  I_arr[95] = 0x1 | 0x30;  // x low side; both z sides do not count
  FPAR_LIST list = Request(true);
  ASSERT_EQ(sw_CollectSurfaceParameters(&list), 1);
  EXPECT_EQ(list.symmetric_axis[0], 1);
  EXPECT_EQ(list.symmetric_axis[1], 0);
  EXPECT_EQ(list.symmetric_axis[2], 0);
  EXPECT_EQ(list.symmetry_factor, 2.0);
  EXPECT_NEAR(Find(list, 239)->value, 2.0, 1e-12);
  EXPECT_NEAR(Find(list, 3)->value, 330.0, 1e-9);
  EXPECT_NEAR(Find(list, 3)->area, 2.0, 1e-12);
  FreeFparList(list.results);
}

TEST_F(SurfParams, FailedBodySetGivesZeroAndAnEmptyList) {
  SurfparBuildBodySet = [](IUnknown* const*, int32_t, CVolumeIdMap*) -> int32_t { return 0; };
  FPAR_LIST list = Request();
  EXPECT_EQ(sw_CollectSurfaceParameters(&list), 0);
  ASSERT_NE(list.results, nullptr);
  EXPECT_EQ(list.results->begin, list.results->end);
  FreeFparList(list.results);
}

// A plate at x = 0.5 spanning y in [-0.5, 0.5] and z in [0, 1] with the
// force F on each half: about the origin the torque is (0, F, 0) and the
// force (2F, 0, 0). The half model above the symmetry plane y = 0 must
// give the same: its torque sums its mirror image and is not scaled again.
TEST_F(SurfParams, TorqueOfAHalfModelEqualsTheFullModel) {
  const double F = 3.0;
  I_arr[95] = 0x4;  // symmetry plane on the low y side
  FPAR_LIST list = Request(true);
  list.symmetric_axis[1] = 1;
  list.symmetry_factor = 2.0;
  FPAR_RESULTS results{};
  list.results = &results;
  ASSERT_EQ(AddFparVectorItem(&results, 231, 1, 0), 1);
  ASSERT_EQ(AddFparVectorItem(&results, 232, 1, 0), 1);
  CFparQueryList& query = SurfparQueryList();
  query.Clear();
  const int32_t force = query.AddParam(231, 0);
  const int32_t torque = query.AddParam(232, 0);
  ASSERT_GE(force, 0);
  ASSERT_GE(torque, 0);
  query.BuildIndex();
  query.entries[size_t(force)].active = 1;
  query.entries[size_t(force)].value = F;
  query.entries[size_t(force)].vector[0] = F;
  query.entries[size_t(torque)].active = 1;
  query.entries[size_t(torque)].value = 1.0;
  FACE_W face{};
  face.crd[0] = 0.5;
  face.crd[1] = 0.25;
  face.crd[2] = 0.5;
  face.area = 0.5;
  SFpInfo p;
  p.face = &face;
  p.area = face.area;
  SSurfparElement e;
  e.p = &p;
  e.weight = 1.0;
  surfpar_set_request(&list);
  for (FPAR_ITEM* it = results.begin; it != results.end; ++it) {
    for (int a = 0; a < 3; ++a) e.vec[a] = query.entries[size_t(it->id == 231 ? force : torque)].vector[a];
    it->accumulate(it, &e, it->id == 231 ? F : 1.0);
  }
  for (FPAR_ITEM* it = results.begin; it != results.end; ++it) it->finish(it);
  surfpar_complete_symmetry(&list);
  surfpar_set_request(nullptr);
  query.Reset();
  const FPAR_ITEM& f = results.begin[0];
  const FPAR_ITEM& t = results.begin[1];
  const double wantF[3] = {2 * F, 0.0, 0.0}, wantT[3] = {0.0, F, 0.0};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(f.avg_vec[a], wantF[a], 1e-12) << a;
    EXPECT_NEAR(t.avg_vec[a], wantT[a], 1e-12) << a;
  }
  EXPECT_NEAR(f.value, 2 * F, 1e-12);
  EXPECT_NEAR(t.value, F, 1e-12);
  fpar_results_clear(&results);
}

// A cell whose element volume is 0 adds nothing (no division by zero); the
// next cell still starts the item.
TEST_F(SurfParams, ZeroVolumeElementsAreSkipped) {
  FPAR_RESULTS results{};
  ASSERT_EQ(AddFparItem(&results, 239, 2, 0), 1);
  ASSERT_EQ(AddFparItem(&results, 240, 2, 0), 1);
  ASSERT_EQ(results.end - results.begin, 2);
  SFpInfo p;
  SSurfparElement e;
  e.p = &p;
  e.weight = 0.5;
  for (FPAR_ITEM* it = results.begin; it != results.end; ++it) it->accumulate(it, &e, 2.0);
  for (FPAR_ITEM* it = results.begin; it != results.end; ++it) {
    EXPECT_EQ(it->area, 0.0) << it->id;
    EXPECT_EQ(it->value, 0.0) << it->id;
  }
  p.fluidVolume = p.cvVolume = 2.0;
  for (FPAR_ITEM* it = results.begin; it != results.end; ++it) it->accumulate(it, &e, 2.0);
  for (FPAR_ITEM* it = results.begin; it != results.end; ++it) {
    EXPECT_DOUBLE_EQ(it->area, 0.5) << it->id;
    EXPECT_DOUBLE_EQ(it->value, 0.5) << it->id;
  }
  fpar_results_clear(&results);
}

// An exception inside a request is caught: result 0, the list still to be
// released, and the next request runs as if nothing had happened.
TEST_F(SurfParams, ExceptionInsideARequest) {
  SurfparBuildBodySet = [](IUnknown* const*, int32_t, CVolumeIdMap*) -> int32_t { throw std::bad_alloc(); };
  FPAR_LIST failed = Request();
  EXPECT_EQ(sw_CollectSurfaceParameters(&failed), 0);
  ASSERT_NE(failed.results, nullptr);
  FreeFparList(failed.results);
  SurfparBuildBodySet = whole_mesh_body;
  FPAR_LIST list = Request();
  ASSERT_EQ(sw_CollectSurfaceParameters(&list), 1);
  EXPECT_NEAR(Find(list, 239)->value, 1.0, 1e-12);
  FreeFparList(list.results);
}

// The cube with a wall on its low x side, its cells fluid cells for the
// walk over the faces (the fixture writes no geometry table).
class SurfParamsWall : public SurfParams {
 protected:
  SurfParamsWall() { setup_.side_wall_marker[0] = -1; }
  void SetUp() override {
    SurfParams::SetUp();
    savedType_ = Geometries.default_type;
    Geometries.default_type = 0;
  }
  void TearDown() override {
    Geometries.default_type = savedType_;
    SurfParams::TearDown();
  }
  int32_t savedType_ = 1;
};

// The cube's low x side (a wall) taken once through its w-faces (face 1,
// the reference face of those w-faces) and once as the two triangles of a
// face the model does not resolve: the area and the averages agree.
TEST_F(SurfParamsWall, TrianglePathMatchesTheFacePath) {
  std::vector<std::vector<std::pair<int32_t, double>>> refs(static_cast<size_t>(nFw_total));
  int32_t side = 0;
  for (int32_t w = 0; w < nFw_total; ++w) {
    const bool low = std::fabs(Fw_total[w].crd[0]) < 1e-12;
    refs[size_t(w)] = {{low ? 1 : 2, Fw_total[w].area}};
    side += low ? 1 : 0;
  }
  ASSERT_GT(side, 0);
  FaceRecords records(refs);
  model_->body = {0, 0, 0};
  model_->unknown = {4};
  model_->parts = {{4, 0, {new FakePart(surfpartest::square_at_x(0.0f))}, {}}};
  FakeGeometry* geometry = new FakeGeometry;
  FakeFace byFaces(1), byTriangles(4);
  IUnknown* one[] = {&byFaces};
  IUnknown* other[] = {&byTriangles};
  FPAR_LIST faces = FaceRequest(one, 1);
  FPAR_LIST triangles = faces;
  triangles.faces = other;
  ASSERT_EQ(sw_CollectSurfaceParameters(&faces), 1);
  SurfparGeometry = geometry;
  ASSERT_EQ(sw_CollectSurfaceParameters(&triangles), 1);
  SurfparGeometry = nullptr;
  const FPAR_ITEM* area = Find(triangles, 233);
  ASSERT_NE(area, nullptr);
  EXPECT_NEAR(area->value, 1.0, 1e-6);
  EXPECT_NEAR(area->area, 1.0, 1e-6);
  EXPECT_EQ(area->status, 1);
  EXPECT_NEAR(Find(faces, 233)->value, 1.0, 1e-9);
  for (int32_t id : {0, 3, 4, 5}) {
    SCOPED_TRACE(id);
    const FPAR_ITEM* f = Find(faces, id);
    const FPAR_ITEM* t = Find(triangles, id);
    ASSERT_TRUE(f != nullptr && t != nullptr);
    EXPECT_EQ(t->side, 0);
    EXPECT_NEAR(t->area, f->area, 1e-9);
    EXPECT_NEAR(t->value, f->value, 1e-9 * std::max(1.0, std::fabs(f->value)));
    EXPECT_NEAR(t->min, f->min, 1e-9 * std::max(1.0, std::fabs(f->min)));
    EXPECT_NEAR(t->max, f->max, 1e-9 * std::max(1.0, std::fabs(f->max)));
  }
  FreeFparList(faces.results);
  FreeFparList(triangles.results);
  geometry->Release();
}

// What the reference walk below needs at each place.
struct SReferenceWalk {
  FPAR_RESULTS* items;
  CFparQueryList* query;
};

// Hands each low x wall place (weight 1, no opening) to every item in list
// order through the item's own accumulation function.
int32_t accumulate_in_list_order(SFpInfo* p, int32_t, void* user) {
  const auto* walk = static_cast<SReferenceWalk*>(user);
  if (p->face == nullptr || std::fabs(p->face->crd[0]) > 1e-12) return 0;
  SSurfparElement e;
  e.p = p;
  e.weight = e.areaWeight = 1.0;
  for (FPAR_ITEM* it = walk->items->begin; it != walk->items->end; ++it) {
    SFparKey key{it->id, it->option, -2};
    const SFparEntry& entry = walk->query->entries[size_t(walk->query->FindParam(&key))];
    if (!entry.active) continue;
    for (int a = 0; a < 3; ++a) e.vec[a] = it->is_vector ? entry.vector[a] : 0.0;
    it->accumulate(it, &e, entry.value);
  }
  return 0;
}

// The request's walk hands the places to its items kind by kind with the
// weights worked out once per place; every item must come out with the
// bits of its own accumulation function taking the same places in list
// order (locals, vectors, resultants and torques, about an origin in a
// turned frame).
TEST_F(SurfParamsWall, WalkSumsAsEachItemsOwnAccumulation) {
  std::vector<std::vector<std::pair<int32_t, double>>> refs(static_cast<size_t>(nFw_total));
  for (int32_t w = 0; w < nFw_total; ++w)
    refs[size_t(w)] = {{std::fabs(Fw_total[w].crd[0]) < 1e-12 ? 1 : 2, Fw_total[w].area}};
  FaceRecords records(refs);
  model_->body = {0, 0, 0};
  FakeFace face(1);
  IUnknown* faces[] = {&face};
  FPAR_LIST list = FaceRequest(faces, 1);
  const double turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  std::copy(std::begin(turned), std::end(turned), list.axes);
  list.origin[0] = 0.25;
  list.origin[1] = -0.5;
  list.origin[2] = 2.0;
  ASSERT_EQ(sw_CollectSurfaceParameters(&list), 1);

  FPAR_RESULTS ref{};
  CFparQueryList& query = SurfparQueryList();
  query.Clear(results_fpar_slots());
  for (const FPAR_ITEM* it = list.results->begin; it != list.results->end; ++it) {
    // The uniformity has a pass of its own; the Surface Area's finish adds
    // the collected model area.
    if (it->id == 245 || it->id == 233) continue;
    ASSERT_EQ((it->is_vector ? AddFparVectorItem : AddFparItem)(&ref, it->id, 1, it->option), 1);
    query.AddParam(it->id, it->option);
  }
  query.BuildIndex();
  for (const FPAR_ITEM* it = ref.begin; it != ref.end; ++it) {
    SFparKey key{it->id, it->option, -2};
    const int32_t i = query.FindParam(&key);
    ASSERT_GE(i, 0);
    // Radiation entries take other weights; the fixture has none.
    ASSERT_EQ(query.entries[size_t(i)].mask & 0x80, 0u) << it->id;
  }
  SReferenceWalk walk{&ref, &query};
  surfpar_set_request(&list);
  ASSERT_EQ(ScanField(&query, accumulate_in_list_order, SCAN_FACES, nullptr, &walk), 1);
  for (FPAR_ITEM* it = ref.begin; it != ref.end; ++it) it->finish(it);
  surfpar_set_request(nullptr);
  query.Reset();

  // An item of each kind the fixture's walls evaluate took the places (the
  // flows and forces are not evaluated there).
  for (int32_t id : {0, 5, 136, 232}) {
    const FPAR_ITEM* it = std::find_if(ref.begin, ref.end, [id](const FPAR_ITEM& i) { return i.id == id; });
    ASSERT_NE(it, ref.end) << id;
    EXPECT_GT(it->area, 0.0) << id;
  }
  for (const FPAR_ITEM* want = ref.begin; want != ref.end; ++want) {
    SCOPED_TRACE(want->id);
    const FPAR_ITEM* got = Find(list, want->id);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->area, want->area);
    EXPECT_EQ(got->value, want->value);
    EXPECT_EQ(got->min, want->min);
    EXPECT_EQ(got->max, want->max);
    EXPECT_EQ(got->bulk, want->bulk);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(got->avg_vec[a], want->avg_vec[a]) << a;
      EXPECT_EQ(got->bulk_vec[a], want->bulk_vec[a]) << a;
      EXPECT_EQ(got->min_vec[a], want->min_vec[a]) << a;
      EXPECT_EQ(got->max_vec[a], want->max_vec[a]) << a;
    }
  }
  fpar_results_clear(&ref);
  FreeFparList(list.results);
}

// The Surface Area of a face that the model tessellates is the area of its
// triangles inside the domain (the unit cube), whatever share of the wall
// faces it covers: across an edge, where one planar wall face stands for
// two faces, and partly outside the domain. A face without triangles keeps
// its mesh area beside it, and symmetry doubles the area as it does the
// other integrals. The low x side's wall faces lie 0.6 on face 1 and 0.4
// on face 2.
TEST_F(SurfParamsWall, SurfaceAreaIsTheModelFacesInsideTheDomain) {
  std::vector<std::vector<std::pair<int32_t, double>>> refs(static_cast<size_t>(nFw_total));
  for (int32_t w = 0; w < nFw_total; ++w) {
    const double a = Fw_total[w].area;
    if (std::fabs(Fw_total[w].crd[0]) < 1e-12) refs[size_t(w)] = {{1, 0.6 * a}, {2, 0.4 * a}};
    else refs[size_t(w)] = {{3, a}};
  }
  FaceRecords records(refs);
  model_->body = {0, 0, 0, 0};
  // The low x side folded over the edge onto the low y side (area 2).
  std::vector<float> folded = surfpartest::square_at_x(0.0f);
  const std::vector<float> lowY = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  folded.insert(folded.end(), lowY.begin(), lowY.end());
  // A square at x = 0.5 over y in [-0.5, 0.5]: half of it lies outside.
  const std::vector<float> halfOut = {0.5f, -0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 1,
                                      0.5f, -0.5f, 0, 0.5f, 0.5f, 1, 0.5f, -0.5f, 1};
  // A triangle of area 1 whose corner beyond z = 1 is cut off (0.75 inside).
  const std::vector<float> corner = {0.5f, 0, 0, 0.5f, 1, 0, 0.5f, 0, 2};
  FakeGeometry* geometry = new FakeGeometry;
  FakeFace f1(1), f2(2);
  const struct {
    const char* id;
    std::vector<float> triangles;  // face 1's; none: the model gives no part
    bool withFace2;
    bool symmetry;
    double area;
  } cases[] = {
      {"folded across an edge", folded, false, false, 2.0},
      {"half outside the domain", halfOut, false, false, 0.5},
      {"a corner outside the domain", corner, false, false, 0.75},
      {"beside a face without triangles", folded, true, false, 2.0 + 0.4},
      {"no triangles at all: the mesh areas", {}, true, false, 1.0},
      {"symmetry", halfOut, false, true, 1.0},
  };
  I_arr[95] = 0x1 | 0x30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (auto& p : model_->parts) p.first.front()->Release();
    model_->parts.clear();
    if (!c.triangles.empty()) model_->parts = {{1, 0, {new FakePart(c.triangles)}, {}}};
    IUnknown* faces[] = {&f1, &f2};
    FPAR_LIST list = FaceRequest(faces, c.withFace2 ? 2 : 1, c.symmetry);
    SurfparGeometry = geometry;
    const int32_t done = sw_CollectSurfaceParameters(&list);
    SurfparGeometry = nullptr;
    ASSERT_EQ(done, 1);
    const FPAR_ITEM* area = Find(list, 233);
    ASSERT_NE(area, nullptr);
    EXPECT_NEAR(area->value, c.area, 1e-6);
    EXPECT_NEAR(area->area, c.area, 1e-6);
    // The other items stay on the mesh faces: the wall share of the low x side.
    EXPECT_NEAR(Find(list, 0)->area, (c.withFace2 ? 1.0 : 0.6) * (c.symmetry ? 2.0 : 1.0), 1e-9);
    FreeFparList(list.results);
  }
  geometry->Release();
}

// Faces of marker 11 stay out of the surface items, whatever share of
// them the selection covers.
TEST_F(SurfParamsWall, MarkerElevenFacesStayOut) {
  std::vector<std::vector<std::pair<int32_t, double>>> refs(static_cast<size_t>(nFw_total));
  for (int32_t w = 0; w < nFw_total; ++w) refs[size_t(w)] = {{1, Fw_total[w].area}};
  FaceRecords records(refs);
  model_->body = {0, 0};
  ASSERT_NE(fw_WType, nullptr);
  std::vector<int8_t> saved(fw_WType, fw_WType + nFw_total);
  for (int32_t w = 0; w < nFw_total; ++w)
    if (std::fabs(Fw_total[w].crd[0]) < 1e-12) fw_WType[Fw_total[w].fid] = 11;
  FakeFace face(1);
  IUnknown* faces[] = {&face};
  FPAR_LIST list = FaceRequest(faces, 1);
  const int32_t done = sw_CollectSurfaceParameters(&list);
  std::copy(saved.begin(), saved.end(), fw_WType);
  ASSERT_EQ(done, 1);
  // The other five sides remain: 5 of the 6 unit faces.
  EXPECT_NEAR(Find(list, 233)->value, 5.0, 1e-9);
  FreeFparList(list.results);
}

TEST(SupportReport, FileNamesStayInTheFolder) {
  const struct {
    const wchar_t* name;
    const char* file;
  } cases[] = {{L"Surface Parameters 1", "Surface Parameters 1"},
               {L"../../etc/x", ".._.._etc_x"},
               {L"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
               {L"..", "_.."},
               {L"", "_"},
               {L"tab\there", "tab_here"}};
  for (const auto& c : cases) EXPECT_EQ(surfpar_report_file_name(c.name), c.file);
}

// In support mode the report lands in the project folder under the
// request's name, whatever the name holds.
TEST_F(SurfParams, SupportReportInTheProjectFolder) {
  setenv("QVSUPPORT", "1", 1);
  FPAR_LIST list = Request();
  list.name = L"../Volume 1";
  const int32_t done = sw_CollectSurfaceParameters(&list);
  unsetenv("QVSUPPORT");
  ASSERT_EQ(done, 1);
  FreeFparList(list.results);
  std::ifstream in(dir_ / ".._Volume 1.txt");
  ASSERT_TRUE(in.good());
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text.rfind("../Volume 1\n", 0), 0u) << text;
  EXPECT_NE(text.find("Liquid Volume\n!VALUE:   S = 1.000,  [m^2]\t;integral\n!VALUE:   value = 1.000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("AverageValue\n!VALUE:   Value = "), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "Volume 1.txt"));
}

}  // namespace
