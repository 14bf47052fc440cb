// Vectors on the simple grid of a plane over the fixture cube (u = -3y,
// v = 3x, T = 300 + 10x + 20y + 30z), the requests that give none, and the
// release of the lists.
#include "viewer/eval/w_sec4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "loaded_cube_in_process.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/eval/w_sec_lst.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"

namespace {

class VectorGrid : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    probe_settings_reset();
    SProbeSettings& s = ProbeSettings;
    s.kind = 1;
    s.grid_step = 0.1;
    s.origin[2] = 0.45;
    s.normal[2] = 2.0;  // not unit: the grid stays square
    s.direction[0] = 1.0;
    // Held by its text, as set_mode_and_params holds it: the scalar of the same id.
    s.vector = VisParams->FindByID(5, false);
    ASSERT_NE(s.vector, nullptr);
    s.vector->AddRef();
    s.colour = VisParams->Lookup(L"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9", false);
    ASSERT_NE(s.colour, nullptr);
    s.colour->AddRef();
  }
  void TearDown() override {
    probe_settings_reset();
    evaltest::CubeInProcess::TearDown();
  }
  // The two triangles of the plane z = 0.45 over the domain, in turn.
  std::vector<const VECT_U*> Run(int32_t flags, std::vector<LINE_LIST*>* lists) {
    const float tri[2][9] = {{0, 0, 0.45f, 1, 0, 0.45f, 1, 1, 0.45f}, {0, 0, 0.45f, 1, 1, 0.45f, 0, 1, 0.45f}};
    std::vector<const VECT_U*> out;
    for (const auto& t : tri) {
      LINE_LIST* l = get_from_triangle(t, 0, 0, box_, flags, nullptr);
      if (l == nullptr) continue;
      lists->push_back(l);
      for (const VECT_U* v = l->first; v != nullptr; v = v->next) out.push_back(v);
    }
    return out;
  }
  double box_[6] = {0.25, 0.75, 0.25, 0.75, 0, 1};
};

TEST_F(VectorGrid, VectorsAtTheGridPointsInTheBox) {
  v_int_arr[113] = 0;
  std::vector<LINE_LIST*> lists;
  const auto vectors = Run(PROBE_VECTORS | PROBE_BOX, &lists);
  EXPECT_EQ(v_int_arr[113], 0);  // restored
  // Points 0.3 .. 0.7 along x and y; those on the diagonal lie in both triangles.
  std::vector<int> seen(25, 0);
  for (const VECT_U* v : vectors) {
    const double x = v->point[0], y = v->point[1];
    EXPECT_NEAR(v->point[2], 0.45, 1e-6);
    EXPECT_NEAR(v->vector[0], -3 * y, 1e-6);
    EXPECT_NEAR(v->vector[1], 3 * x, 1e-6);
    EXPECT_NEAR(v->vector[2], 0.0, 1e-9);
    EXPECT_NEAR(v->length, std::hypot(v->vector[0], v->vector[1]), 1e-12);
    EXPECT_NEAR(v->value, 300 + 10 * x + 20 * y + 30 * 0.45, 1e-5);
    const int i = int(std::lround(x * 10)) - 3, j = int(std::lround(y * 10)) - 3;
    ASSERT_TRUE(i >= 0 && i < 5 && j >= 0 && j < 5) << x << " " << y;
    ++seen[size_t(5 * j + i)];
  }
  for (int k = 0; k < 25; ++k) EXPECT_GE(seen[size_t(k)], 1) << k;
  for (LINE_LIST* l : lists) Free_List(l, 4);
}

// The cube in uniform flow along x: every adaptive grid point keeps level 0.
class UniformVectorGrid : public VectorGrid {
 protected:
  UniformVectorGrid() {
    for (auto& slot : setup_.slots) {
      if (slot.slot == testsupport::FIELD_SLOT_MOMENTUM) slot.value = [](const double* c) { return testsupport::field_rho(c) * 2.0; };
      if (slot.slot == testsupport::FIELD_SLOT_MOMENTUM + 1) slot.value = [](const double*) { return 0.0; };
    }
  }
};

// The adaptive grid takes a grid point's vector and colour with its state,
// on the weights the state's evaluation left; they are the bits of the
// simple grid's own evaluations (a finer step puts several points in a
// cell, and the colour varies where the flow does not).
TEST_F(UniformVectorGrid, AdaptiveGridIsTheSimpleGrid) {
  for (double step : {0.1, 0.03}) {
    SCOPED_TRACE(step);
    ProbeSettings.grid_step = step;
    ProbeSettings.grid_variant = 0;
    std::vector<LINE_LIST*> simpleLists, adaptiveLists;
    const auto simple = Run(PROBE_VECTORS | PROBE_BOX, &simpleLists);
    ProbeSettings.grid_variant = 1;
    const auto adaptive = Run(PROBE_VECTORS | PROBE_BOX, &adaptiveLists);
    ASSERT_EQ(adaptive.size(), simple.size());
    for (size_t k = 0; k < simple.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(std::memcmp(adaptive[k]->point, simple[k]->point, sizeof simple[k]->point), 0);
      EXPECT_NEAR(adaptive[k]->vector[0], 2.0, 1e-9);
      EXPECT_NEAR(adaptive[k]->vector[1], 0.0, 1e-9);
      EXPECT_EQ(std::memcmp(adaptive[k]->vector, simple[k]->vector, sizeof simple[k]->vector), 0);
      EXPECT_EQ(std::memcmp(&adaptive[k]->value, &simple[k]->value, sizeof simple[k]->value), 0);
    }
    for (LINE_LIST* l : simpleLists) Free_List(l, 4);
    for (LINE_LIST* l : adaptiveLists) Free_List(l, 4);
  }
}

// A shear layer: u = 1 below x = 0.5 and -1 above (cell values), v = 0.
class ShearVectorGrid : public VectorGrid {
 protected:
  ShearVectorGrid() {
    for (auto& slot : setup_.slots) {
      if (slot.slot == testsupport::FIELD_SLOT_MOMENTUM)
        slot.value = [](const double* c) { return testsupport::field_rho(c) * (c[0] < 0.5 ? 1.0 : -1.0); };
      if (slot.slot == testsupport::FIELD_SLOT_MOMENTUM + 1) slot.value = [](const double*) { return 0.0; };
    }
  }
};

TEST_F(ShearVectorGrid, AdaptiveGridRefinesAcrossTheLayer) {
  std::vector<LINE_LIST*> simpleLists, adaptiveLists;
  const auto simple = Run(PROBE_VECTORS | PROBE_BOX, &simpleLists);
  ProbeSettings.grid_variant = 1;
  const auto adaptive = Run(PROBE_VECTORS | PROBE_BOX, &adaptiveLists);
  EXPECT_GT(adaptive.size(), simple.size());
  std::vector<std::pair<float, float>> points;
  bool quarter = false;  // a point a quarter step off the grid: level 2
  for (const VECT_U* v : adaptive) {
    const double x = v->point[0], y = v->point[1];
    EXPECT_NEAR(v->vector[1], 0.0, 1e-9);
    EXPECT_LE(std::fabs(v->vector[0]), 1.0 + 1e-9);
    EXPECT_NEAR(x * 40, std::round(x * 40), 1e-4);
    EXPECT_NEAR(y * 40, std::round(y * 40), 1e-4);
    EXPECT_TRUE(x >= 0.25 - 1e-6 && x <= 0.75 + 1e-6 && y >= 0.25 - 1e-6 && y <= 0.75 + 1e-6);
    quarter = quarter || std::fabs(x * 20 - std::round(x * 20)) > 0.25;
    points.emplace_back(v->point[0], v->point[1]);
  }
  EXPECT_TRUE(quarter);
  // Every point of the simple grid is among them.
  for (const VECT_U* v : simple)
    EXPECT_NE(std::find(points.begin(), points.end(), std::pair<float, float>(v->point[0], v->point[1])), points.end())
        << v->point[0] << " " << v->point[1];
  for (LINE_LIST* l : simpleLists) Free_List(l, 4);
  for (LINE_LIST* l : adaptiveLists) Free_List(l, 4);
}

TEST_F(VectorGrid, PolygonProbeGivesOneVectorPerCrossedCell) {
  ProbeSettings.kind = 0;
  // The plane z = 0.45 over the domain, split off the cells' centres.
  const float tri[2][9] = {{0, -0.05f, 0.45f, 1, -0.05f, 0.45f, 1, 1.05f, 0.45f},
                           {0, -0.05f, 0.45f, 1, 1.05f, 0.45f, 0, 1.05f, 0.45f}};
  // Before any surface was recorded: an empty list.
  LINE_LIST* none = get_from_triangle(tri[0], 0, 0, nullptr, PROBE_VECTORS, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->first, nullptr);
  EXPECT_EQ(none->last, nullptr);
  Free_List(none, 4);
  for (const auto& t : tri) EXPECT_EQ(get_from_triangle(t, 0, 0, nullptr, PROBE_ACCUMULATE, nullptr), nullptr);
  std::vector<LINE_LIST*> lists;
  std::vector<const VECT_U*> vectors;
  for (const auto& t : tri) {
    LINE_LIST* l = get_from_triangle(t, 0, 0, nullptr, PROBE_VECTORS, nullptr);
    ASSERT_NE(l, nullptr);
    lists.push_back(l);
    for (const VECT_U* v = l->first; v != nullptr; v = v->next) vectors.push_back(v);
  }
  // The 16 cells of the layer 0.25 < z < 0.5, each at its section's centre.
  ASSERT_EQ(vectors.size(), 16u);
  std::vector<int> seen(16, 0);
  for (const VECT_U* v : vectors) {
    const double x = v->point[0], y = v->point[1];
    EXPECT_NEAR(v->point[2], 0.45, 1e-6);
    const int i = int(std::floor(x * 4)), j = int(std::floor(y * 4));
    EXPECT_NEAR(x, 0.25 * i + 0.125, 1e-6);
    EXPECT_NEAR(y, 0.25 * j + 0.125, 1e-6);
    ++seen[size_t(4 * j + i)];
    if (i >= 1 && i <= 2 && j >= 1 && j <= 2) {  // away from the domain's sides: exact
      EXPECT_NEAR(v->vector[0], -3 * y, 1e-6);
      EXPECT_NEAR(v->vector[1], 3 * x, 1e-6);
      EXPECT_NEAR(v->value, 300 + 10 * x + 20 * y + 30 * 0.45, 1e-5);
    }
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(seen[size_t(k)], 1) << k;
  for (LINE_LIST* l : lists) Free_List(l, 4);
  // The records go with flag 8: an empty list again.
  Free_List(nullptr, 8);
  LINE_LIST* after = get_from_triangle(tri[0], 0, 0, nullptr, PROBE_VECTORS, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->first, nullptr);
  Free_List(after, 4);
}

TEST_F(VectorGrid, RequestsWithoutVectors) {
  for (int32_t variant : {0, 1}) {
  SCOPED_TRACE(variant);
  ProbeSettings.grid_variant = variant;
  ProbeSettings.normal[0] = 0;
  ProbeSettings.normal[2] = 2;
  std::vector<LINE_LIST*> lists;
  EXPECT_TRUE(Run(PROBE_BOX, &lists).empty());  // no flag 4
  EXPECT_TRUE(lists.empty());
  ProbeSettings.grid_step = 0;
  EXPECT_TRUE(Run(PROBE_VECTORS, &lists).empty());
  EXPECT_TRUE(lists.empty());
  ProbeSettings.grid_step = 1e-30;  // far too many points: refused
  EXPECT_TRUE(Run(PROBE_VECTORS, &lists).empty());
  EXPECT_TRUE(lists.empty());
  {
    // A box of one point away from the origin narrows the grid to one index
    // whose successor is the same double: refused, not walked for ever.
    ProbeSettings.grid_step = 1e-17;
    const double point[6] = {0.5, 0.5, 0.5, 0.5, 0, 1};
    const float tri[9] = {0, 0, 0.45f, 1, 0, 0.45f, 1, 1, 0.45f};
    EXPECT_EQ(get_from_triangle(tri, 0, 0, point, PROBE_VECTORS | PROBE_BOX, nullptr), nullptr);
  }
  ProbeSettings.grid_step = 0.1;
  ProbeSettings.normal[0] = 1;  // the normal along the direction: a singular frame
  ProbeSettings.normal[2] = 0;
  EXPECT_TRUE(Run(PROBE_VECTORS, &lists).empty());
  EXPECT_TRUE(lists.empty());
  }
}

TEST_F(VectorGrid, NullTextClearsTheHeldParameter) {
  // The colour and the vector parameter, each set by its text and then
  // cleared by a null text; a text that names nothing clears it too.
  struct SCase {
    int32_t mode;
    CVisualizationParameter* SProbeSettings::*held;
    const char16_t* text;
  } cases[] = {{14, &SProbeSettings::colour, u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9"},
               {15, &SProbeSettings::vector, u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode);
    set_mode_and_params(c.mode, const_cast<char16_t*>(c.text));
    ASSERT_NE(ProbeSettings.*c.held, nullptr);
    set_mode_and_params(c.mode, nullptr);
    EXPECT_EQ(ProbeSettings.*c.held, nullptr);
    set_mode_and_params(c.mode, const_cast<char16_t*>(c.text));
    ASSERT_NE(ProbeSettings.*c.held, nullptr);
    set_mode_and_params(c.mode, const_cast<char16_t*>(u"00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(ProbeSettings.*c.held, nullptr);
  }
  std::vector<LINE_LIST*> lists;
  EXPECT_TRUE(Run(PROBE_VECTORS, &lists).empty());  // no vector parameter
  for (LINE_LIST* l : lists) Free_List(l, 4);
}

TEST(FreeList, RefusesTwoKindsAtOnceAndEmptiesMeshLines) {
  MESH_LINE_LIST lines{};
  const double d[6] = {0, 1, 0, 1, 0, 1}, p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
  ASSERT_EQ(mesh_line_add(&lines, p, q, -1, d), 1);
  Free_List(&lines, 6);
  EXPECT_NE(lines.first, nullptr);
  Free_List(&lines, 2);
  EXPECT_EQ(lines.first, nullptr);
  Free_List(nullptr, 4);
  Free_Line_List(nullptr);
}

}  // namespace
