// The loaded study's results in the rest of the library: wall quantities on
// wall faces, the registered parameters in and out of support mode, the
// surface-parameter entries and the particles crossing a surface.
#include <gtest/gtest.h>

#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/v_calc_params.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "viewer/eval/sw_scan_surfpar.h"
#include "viewer/eval/sw_surfpar.h"
#include "viewer/load/substance.h"
#include "viewer/modules/eval/surfpar_fakes.h"
#include "viewer/modules/paths/ps_study_fixture.h"
#include "viewer/paths/ps_params.h"
#include "viewer/surfpar_records.h"

namespace {

using namespace pstest;

// Replaces the field's wall faces by three faces of types 0 (a wall), 1
// (not a wall) and 4 (a wall) for the duration of a test.
class WallFaces {
 public:
  WallFaces() : saved_(Fw_total), saved_count_(nFw_total) {
    faces_[0].type = 0;
    faces_[1].type = 1;
    faces_[2].type = 4;
    Fw_total = faces_;
    nFw_total = 3;
  }
  ~WallFaces() {
    Fw_total = saved_;
    nFw_total = saved_count_;
  }
  FACE_W* face(int i) { return &faces_[i]; }

 private:
  FACE_W faces_[3]{};
  FACE_W* saved_;
  int32_t saved_count_;
};

double value_at(int32_t row, FACE_W* face, int32_t injection) {
  SFpInfo q;
  q.face = face;
  q.component = injection;
  return WallQuantityValue(row, &q);
}

TEST_F(StudyTest, WallQuantitiesOnWallFacesOnly) {
  WallFaces walls;
  // No active study: 0.
  EXPECT_EQ(value_at(PS_KEY_EROSION_MASS, walls.face(0), -1), 0.0);
  // Injection k's arrays hold k + 1 at every face (three faces).
  loaded_study(kStudyA, {sand(), sand(kInjection2, u"Dust")}, 3);
  struct Case {
    int32_t row;
    int face;
    int32_t injection;
    double expected;
  } cases[] = {
      {PS_KEY_EROSION_MASS, 0, -1, 3.0},  // the sum over both injections
      {PS_KEY_EROSION_MASS, 0, 0, 1.0},
      {PS_KEY_ACCUMULATION_HEIGHT, 2, 1, 2.0},
      {PS_KEY_PARTICLE_COUNT, 2, -1, 3.0},  // integers, read as doubles
      {PS_KEY_EROSION_DEPTH, 1, -1, 0.0},   // a face of another kind
      {PS_KEY_EROSION_MASS, 0, 2, 0.0},     // no such injection
  };
  for (const Case& c : cases)
    EXPECT_EQ(value_at(c.row, walls.face(c.face), c.injection), c.expected) << c.row << " " << c.face;
  EXPECT_EQ(value_at(PS_KEY_EROSION_MASS, nullptr, -1), 0.0);
  // The evaluators of the registered rows answer the same.
  SFpInfo q;
  q.face = walls.face(0);
  q.component = -1;
  EXPECT_EQ(StudyWallQuantityRows[PS_KEY_ACCUMULATION_MASS].eval(&q), 3.0);
  // After the active study is removed every wall quantity is 0.
  StudyManager->RemoveStudy(B(kStudyA));
  EXPECT_EQ(value_at(PS_KEY_EROSION_MASS, walls.face(0), -1), 0.0);
}

TEST_F(StudyTest, WallArraysShorterThanTheFieldReadZeroBeyondTheirEnd) {
  WallFaces walls;
  // Arrays of two values for a field of three wall faces.
  loaded_study(kStudyA, {sand()}, 3);
  for (auto& a : ActiveStudy()->results.erosion_mass) a.resize(2);
  EXPECT_EQ(value_at(PS_KEY_EROSION_MASS, walls.face(2), -1), 0.0);
  EXPECT_EQ(value_at(PS_KEY_EROSION_MASS, walls.face(0), -1), 1.0);
}

TEST_F(StudyTest, WallParametersAreRegisteredInSupportModeOnly) {
  WallFaces walls;
  const std::wstring erosion = StudyWallQuantityRows[PS_KEY_EROSION_MASS].guid;
  QvSupportFlag = 0;
  CParticleStudySolver* s = loaded_study(kStudyA, {sand(), sand(kInjection2, u"Dust")}, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(VisParams->Lookup(erosion, false), nullptr);
  s->ClearStudy();

  QvSupportFlag = 1;
  ASSERT_EQ(s->LoadResults(), S_OK);
  const CVisualizationParameter* total = VisParams->Lookup(erosion, false);
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->m_name, L"Erosion Mass Rate");
  EXPECT_EQ(total->m_index, -1);
  // The key's text, kept: clearing the study frees its results.
  const std::wstring dustKey = qv::uuid_to_text(s->results.injections[1].keys[PS_KEY_EROSION_MASS]);
  const CVisualizationParameter* own = VisParams->Lookup(dustKey, false);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->m_name, L"Erosion Mass Rate(Dust)");
  EXPECT_EQ(own->m_index, 1);
  EXPECT_NE(own->m_flags[VF_PARTICLE], 0);
  s->ClearStudy();
  EXPECT_EQ(VisParams->Lookup(erosion, false), nullptr);
  EXPECT_EQ(VisParams->Lookup(dustKey, false), nullptr);
}

TEST_F(StudyTest, OneInjectionRegistersNoPerInjectionParameters) {
  WallFaces walls;
  QvSupportFlag = 1;
  const size_t before = VisParams->FieldScalars().size();
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()}, 3);
  ASSERT_NE(s, nullptr);
  // Four particle values and five totals.
  EXPECT_EQ(VisParams->FieldScalars().size(), before + 4 + 5);
}

// The surface items read the study per wall face through the library's
// registry: each item's option picks the total (-1) or an injection, the
// total mass rates and the particle mass flow take the face's area, and
// erosion is found on walls only while particles also end at openings.
TEST_F(StudyTest, SurfaceItemsReadTheWallQuantitiesPerFace) {
  WallFaces walls;
  walls.face(2)->area = 0.25;
  loaded_study(kStudyA, {sand(), sand(kInjection2, u"Dust")}, 3);
  CFparQueryList query;
  query.Clear(results_fpar_slots());
  const struct {
    int32_t id, option;
    double expected;  // at face 2: injection k holds k + 1
    bool openings;
  } cases[] = {{170, -1, 3.0, false}, {170, 1, 2.0, false}, {171, 0, 1.0, true},  {172, -1, 3.0, false},
               {173, 1, 2.0, true},   {174, -1, 3.0, true},  {241, -1, 0.75, false}, {242, 1, 0.5, true},
               {243, -1, 0.75, true}, {243, 0, 0.25, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " option " << c.option);
    const int32_t i = query.AddParam(c.id, c.option);
    ASSERT_GE(i, 0);
    const SFparEntry& entry = query.entries[size_t(i)];
    EXPECT_NE(entry.mask & SLOT_WALL, 0u);
    EXPECT_EQ((entry.mask & SLOT_OPENING) != 0, c.openings);
    SFpInfo q;
    q.face = walls.face(2);
    q.area = walls.face(2)->area;
    q.component = entry.component;
    EXPECT_DOUBLE_EQ(entry.eval(&q), c.expected);
  }
}

// ---- surface parameters ----

class Entries {
 public:
  ~Entries() { fpar_results_clear(&list); }
  FPAR_ITEM* find(int32_t id, int32_t injection) { return FindSurfaceEntry(&list, id, injection); }
  FPAR_RESULTS list{};
};

TEST_F(StudyTest, SurfaceEntriesWithAndWithoutSupportMode) {
  WallFaces walls;
  loaded_study(kStudyA, {sand(), sand(kInjection2, u"Dust")}, 3);
  QvSupportFlag = 0;
  {
    Entries e;
    AddStudySurfaceEntries(StudyManager, &e.list);
    for (int32_t id : {241, 242, 243, 174}) EXPECT_NE(e.find(id, -1), nullptr) << id;
    for (int32_t id : {170, 171, 172, 173}) EXPECT_EQ(e.find(id, -1), nullptr) << id;
    ASSERT_NE(e.find(243, 1), nullptr);
    EXPECT_STREQ(e.find(243, 1)->name, L"Particle Mass Flow Rate (Dust)");
    EXPECT_NE(e.find(174, 0), nullptr);
    EXPECT_EQ(e.find(170, 0), nullptr);
  }
  QvSupportFlag = 1;
  {
    Entries e;
    AddStudySurfaceEntries(StudyManager, &e.list);
    for (int32_t id : {170, 171, 172, 173}) {
      EXPECT_NE(e.find(id, -1), nullptr) << id;
      EXPECT_NE(e.find(id, 1), nullptr) << id;
    }
  }
  // Nothing without an active study.
  StudyManager->RemoveStudy(B(kStudyA));
  Entries e;
  AddStudySurfaceEntries(StudyManager, &e.list);
  EXPECT_EQ(e.list.begin, e.list.end);
}

// The unit square in the plane z = 0.5 of the cube, as two triangles.
constexpr float kSquare[18] = {0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f,
                               0, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};

TEST_F(StudyTest, ParticlesCrossingASurface) {
  WallFaces walls;
  SInjection through{kInjection1, u"Sand", {}};
  SPath down;
  for (int k = 0; k < 5; ++k) down.points.push_back({0.3, 0.6, 0.9 - 0.2 * k});  // 0.9 .. 0.1
  down.mass_flow = 2e-3;
  SPath in_plane;
  for (int k = 0; k < 5; ++k) in_plane.points.push_back({0.1 + 0.2 * k, 0.4, 0.5});
  SPath jump = down;  // crosses only across a periodic jump
  jump.flags = {1, 1, 1, 0, 1};
  jump.points = {{0.3, 0.6, 0.9}, {0.3, 0.6, 0.8}, {0.3, 0.6, 0.7}, {0.3, 0.6, 0.2}, {0.3, 0.6, 0.1}};
  through.paths = {down, in_plane, jump};
  SInjection other{kInjection2, u"Dust", {down}};
  loaded_study(kStudyA, {through, other}, 3);

  Entries e;
  AddStudySurfaceEntries(StudyManager, &e.list);
  const float* faces[2] = {kSquare, kSquare};
  const int32_t triangles[2] = {2, 2};
  const int32_t flags[2] = {0, 1};  // the second face is left out
  ASSERT_EQ(AddSurfaceCrossings(StudyManager, &e.list, flags, 2, faces, triangles), 1);
  EXPECT_DOUBLE_EQ(e.find(243, 0)->value, 2e-3);
  EXPECT_DOUBLE_EQ(e.find(174, 0)->value, 1.0);
  EXPECT_DOUBLE_EQ(e.find(174, 1)->value, 1.0);
  EXPECT_DOUBLE_EQ(e.find(243, -1)->value, 4e-3);
  EXPECT_DOUBLE_EQ(e.find(174, -1)->value, 2.0);
  // The surface's area goes with every contribution.
  EXPECT_DOUBLE_EQ(e.find(174, 0)->area, 1.0);
}

// Through the collector: a face the model does not resolve comes as the
// square's triangles once on the fluid side and once on the solid side;
// only the fluid side's group counts the crossing path, once.
TEST_F(StudyTest, TheCollectorHandsItsTrianglesToTheCrossings) {
  SInjection through{kInjection1, u"Sand", {}};
  SPath down;
  for (int k = 0; k < 5; ++k) down.points.push_back({0.3, 0.6, 0.9 - 0.2 * k});
  down.mass_flow = 2e-3;
  SPath in_plane;
  for (int k = 0; k < 5; ++k) in_plane.points.push_back({0.1 + 0.2 * k, 0.4, 0.5});
  through.paths = {down, in_plane};
  ASSERT_NE(loaded_study(kStudyA, {through}, nFw_total), nullptr);

  auto* model = new surfpartest::FakeModel;
  const std::vector<float> square(std::begin(kSquare), std::end(kSquare));
  model->unknown = {4};
  model->parts = {{4, 0, {new surfpartest::FakePart(square)}, {}}, {4, 1, {new surfpartest::FakePart(square)}, {}}};
  auto* geometry = new surfpartest::FakeGeometry;
  const surfpar_body_kind_fn savedKind = SurfparBodyKind;
  SurfparBodyKind = [](int32_t b) -> int32_t { return b == 1 ? 1 : 0; };
  SurfparHostModel = model;
  SurfparGeometry = geometry;
  surfpartest::FakeFace face(4);
  IUnknown* faces[] = {&face};
  FPAR_LIST list{};
  list.name = L"crossings";
  list.faces = faces;
  list.n_faces = 1;
  for (int a = 0; a < 3; ++a) list.axes[4 * a] = 1.0;
  const int32_t done = sw_CollectSurfaceParameters(&list);
  SurfparGeometry = nullptr;
  SurfparHostModel = nullptr;
  SurfparBodyKind = savedKind;
  ASSERT_EQ(done, 1);
  const FPAR_ITEM* mass = FindSurfaceEntry(list.results, 243, -1);
  const FPAR_ITEM* count = FindSurfaceEntry(list.results, 174, -1);
  ASSERT_TRUE(mass != nullptr && count != nullptr);
  EXPECT_DOUBLE_EQ(mass->value, 2e-3);
  EXPECT_DOUBLE_EQ(count->value, 1.0);
  EXPECT_EQ(count->status, 1);
  FreeFparList(list.results);
  model->Release();
  geometry->Release();
}

TEST_F(StudyTest, CrossingsNeedTheCoordinatesAndAnActiveStudy) {
  Entries e;
  const float* faces[1] = {kSquare};
  const int32_t triangles[1] = {2};
  EXPECT_EQ(AddSurfaceCrossings(StudyManager, &e.list, nullptr, 1, faces, triangles), 0);
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()}, 0);
  ASSERT_NE(s, nullptr);
  s->results.values.erase(s->results.values.begin() + 2);  // no Z
  EXPECT_EQ(AddSurfaceCrossings(StudyManager, &e.list, nullptr, 1, faces, triangles), 0);
}

}  // namespace
