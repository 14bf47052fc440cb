// The condition records read from scripted items: which parameters each
// kind and mode carries, the fan curves, the Peltier constants, the body
// lists, the container's parameter map and the formula node bytes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "common/formula/c_calc_parser.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IQVConditionItem.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/fakes/fake_items.h"

namespace {

using intaketest::Item;
using intaketest::Param;
using intaketest::Project;

// Collects only the ids, so comparing the sets fails on a surplus parameter as well as on a
// missing one.
std::set<int32_t> ids_of(const CFeatureParams& record) {
  std::set<int32_t> ids;
  for (const auto& [id, value] : record.params) ids.insert(id);
  return ids;
}

// A missing parameter is reported and yields -1, so the caller's comparison with an expected
// non-negative value fails too instead of reading through null.
double constant_of(const CFeatureParams& record, int32_t id) {
  CDependency* value = nullptr;
  EXPECT_EQ(record.GetParam(id, &value), 1) << id;
  return value != nullptr ? value->constant : -1.0;
}

// Item and project are reference counted and released after each test. Tests that loop over cases
// make a new item per case but share this project, so whatever a case sets on the project stays
// for the next one.
class ConditionRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    item_ = new Item();
    project_ = new Project();
  }
  void TearDown() override {
    item_->Release();
    project_->Release();
  }
  Item* item_ = nullptr;
  Project* project_ = nullptr;
};

TEST_F(ConditionRecords, ParameterMapFilesByTheReportedIdAndKeepsTheFirst) {
  CFeatureParams record(RK_SOURCE);
  CDependency* value = nullptr;
  EXPECT_EQ(record.GetParam(201, &value), 0);
  EXPECT_EQ(record.AddParam(nullptr), 0);
  // Asked for 5, the object reports 201: it is filed under 201.
  EXPECT_EQ(record.AddParam(new Param(201, 0, 7.0)), 1);
  EXPECT_EQ(record.GetParam(202, &value), 0);
  EXPECT_EQ(value, nullptr);
  // A second object with the same id is still answered with 1, but the first one stays in the map;
  // the value below remains 7, not 9.
  EXPECT_EQ(record.AddParam(new Param(201, 0, 9.0)), 1);
  EXPECT_DOUBLE_EQ(constant_of(record, 201), 7.0);
  EXPECT_EQ(record.params.size(), 1u);
  EXPECT_EQ(record.timeDependent, 0);
  record.AddParam(new Param(300, 6, 1.0));  // a table by time
  EXPECT_EQ(record.timeDependent, 1);
  record.AddParam(new Param(400, 0, 1.0));
  EXPECT_EQ(record.timeDependent, 1) << "a later constant does not clear the flag";
}

// Which ids a boundary condition carries, by kind, direction mode and
// turbulence choice; every parameter is offered by the item.
TEST_F(ConditionRecords, BoundaryConditionParametersByKindAndMode) {
  // Direction 1 asks for components, 0 for the normal value alone, and 2 adds 116 and 117 to the
  // normal value. Turbulence choice 200 brings 201 and 202, choice 201 brings 203 and 204, and
  // choice 5 brings neither. The outlets carry only their flow values, without 1, 6 or a
  // turbulence pair.
  const struct {
    const char* label;
    int32_t kind, direction, turbulence;
    int16_t slot408;
    std::set<int32_t> ids;
  } cases[] = {
      {"velocity given", 2, 1, 200, 0, {100, 101, 102, 1, 6, 201, 202}},
      {"velocity normal", 2, 0, 200, 0, {106, 1, 6, 201, 202}},
      {"velocity swirl", 2, 2, 201, 0, {106, 116, 117, 1, 6, 203, 204}},
      {"mass flow given", 0, 1, 200, 0, {108, 110, 111, 112, 1, 6, 201, 202}},
      {"volume flow normal", 1, 0, 200, 1, {109, 1, 6, 201, 202, 1108, 1106, 1107}},
      {"mach normal", 3, 0, 200, 0, {107, 1, 6, 201, 202}},
      {"outlet mass flow", 100, 1, 200, 1, {108, 110, 111, 112}},
      {"outlet mach given", 103, 1, 200, 0, {103, 104, 105}},
      {"environment pressure", 201, 0, 201, 0, {1, 3, 203, 204}},
      {"static pressure", 202, 0, 200, 0, {1, 7, 201, 202}},
      {"total pressure", 200, 0, 5, 0, {1, 4}},
      {"real wall", 303, 0, 200, 0, {}},
      {"ideal wall", 302, 0, 200, 0, {700, 403, 401}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Item* item = new Item();
    item->ints = {{74, c.kind}, {42, c.direction}};
    item->choices[200] = c.turbulence;
    // Written for every case because the project is shared: the 1 of the volume flow case would
    // otherwise carry over into the Mach case. It adds 1106 to 1108 to that inflow but nothing to
    // the outlet.
    project_->slot408 = c.slot408;
    CBoundaryCondition bc;
    EXPECT_EQ(bc.Read(item, project_), 1);
    EXPECT_EQ(ids_of(bc), c.ids);
    item->Release();
  }
}

// Slot 65 switches an inflow (kinds 0-3) to the fully developed profile;
// its sizes come as a width with a height, else a diameter, else none (the
// faces' area decides). Outlets and pressure openings keep it off.
TEST_F(ConditionRecords, DevelopedProfileOfInflowsAndItsSizes) {
  const std::set<int32_t> sizes = {kPidProfileDiameter, kPidProfileWidth, kPidProfileHeight};
  // A width without a height does not count as a size, and neither does a zero diameter; both
  // leave the lengths at zero with the profile still switched on.
  const struct {
    const char* label;
    int32_t kind, slot65;
    std::map<int32_t, double> offered;
    int32_t developed, rectangular;
    double lengths[2];
  } cases[] = {
      {"velocity, diameter", 2, 1, {{kPidProfileDiameter, 0.02}}, 1, 0, {0.02, 0.0}},
      {"mass flow, sides", 0, 1, {{kPidProfileWidth, 0.3}, {kPidProfileHeight, 0.1}}, 1, 1, {0.3, 0.1}},
      {"mach, no sizes", 3, 1, {}, 1, 0, {0.0, 0.0}},
      {"volume flow, width only", 1, 1, {{kPidProfileWidth, 0.3}}, 1, 0, {0.0, 0.0}},
      {"volume flow, zero diameter", 1, 1, {{kPidProfileDiameter, 0.0}}, 1, 0, {0.0, 0.0}},
      {"switch off", 1, 0, {{kPidProfileDiameter, 0.02}}, 0, 0, {0.0, 0.0}},
      {"outlet", 102, 1, {{kPidProfileDiameter, 0.02}}, 0, 0, {0.0, 0.0}},
      {"pressure opening", 202, 1, {{kPidProfileDiameter, 0.02}}, 0, 0, {0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Item* item = new Item();
    item->ints = {{74, c.kind}, {42, 0}, {65, c.slot65}};
    item->choices[200] = 200;
    // The item offers every parameter by default, so all three sizes are first marked missing and
    // then only the offered ones are put back with their values.
    item->missing = sizes;
    for (const auto& [id, value] : c.offered) {
      item->missing.erase(id);
      item->values[id] = value;
    }
    CBoundaryCondition bc;
    EXPECT_EQ(bc.Read(item, project_), 1);
    EXPECT_EQ(bc.developedProfile, c.developed);
    EXPECT_EQ(bc.profileRectangular, c.rectangular);
    EXPECT_EQ(bc.profileLengths[0], c.lengths[0]);
    EXPECT_EQ(bc.profileLengths[1], c.lengths[1]);
    item->Release();
  }
}

// The axis of the profile runs through the faces' area-weighted centroid
// along their mean normal; without sizes the duct is round with the faces'
// area.
TEST(DevelopedProfileAxis, CentroidMeanNormalAndDiameter) {
  CBoundaryCondition bc;
  const double up[3] = {0.0, 0.0, 1.0}, tilted[3] = {0.0, 0.6, 0.8};
  // Weights 3 and 1 give the centroid x as (3 * 1 + 1 * 5) / 4 = 2, and the normals add up to 3 *
  // (0, 0, 1) + (0, 0.6, 0.8).
  bc.AddProfileFace(std::array<double, 3>{1.0, 2.0, 5.0}.data(), up, 3.0, 3.0);
  bc.AddProfileFace(std::array<double, 3>{5.0, 2.0, 5.0}.data(), tilted, 1.0, 1.0);
  // Centroid (2, 2, 5); mean normal (0, 0.6, 3.8).
  const double n = std::hypot(0.6, 3.8);
  const double point[3] = {2.0, 3.0, 5.0};  // 1 off the centroid along y
  // The offset of 1 along y has the part 0.6 / n along the axis; removing it leaves a radius of
  // about 0.988. The next point is the centroid plus the summed normal, so it lies on the axis.
  EXPECT_NEAR(bc.ProfileRadius(point), std::sqrt(1.0 - (0.6 / n) * (0.6 / n)), 1e-12);
  const double onAxis[3] = {2.0, 2.0 + 0.6, 5.0 + 3.8};
  EXPECT_NEAR(bc.ProfileRadius(onAxis), 0.0, 1e-12);
  // Both outputs start with values the call must overwrite. The total area 4 gives a round duct of
  // diameter 2 * sqrt(4 / pi), about 2.257.
  double lengths[2] = {-1.0, -1.0};
  bool rectangular = true;
  bc.ProfileSize(lengths, &rectangular);
  EXPECT_NEAR(lengths[0], 2.0 * std::sqrt(4.0 / std::numbers::pi), 1e-12);
  EXPECT_FALSE(rectangular);
  // Sizes stored in the record take precedence over the faces' area, which is still 4 here.
  bc.profileLengths[0] = 0.4;
  bc.profileLengths[1] = 0.2;
  bc.profileRectangular = 1;
  bc.ProfileSize(lengths, &rectangular);
  EXPECT_EQ(lengths[0], 0.4);
  EXPECT_EQ(lengths[1], 0.2);
  EXPECT_TRUE(rectangular);
  bc.ClearProfileFaces();
  // Without faces there is neither a centroid nor a direction, so the radius is the plain distance
  // of the point from the origin, sqrt(38).
  EXPECT_NEAR(bc.ProfileRadius(point), std::hypot(2.0, 3.0, 5.0), 1e-12) << "no faces: from the origin";
}

TEST_F(ConditionRecords, BoundaryConditionConcentrationsAndItsOwnValues) {
  item_->ints = {{74, 201}, {16, 4}, {30, 2}, {32, 9}, {69, 3}, {25, 1}};
  item_->texts = {{7, L"Outlet"}, {12, L"Local"}};
  project_->fluidCount = 2;
  project_->substances = {L"Air", L"Water"};
  std::vector<double> block(16);
  // The sixteen values all differ, and the check of the last one, 15.5, shows that the block was
  // taken over to its end.
  for (int i = 0; i < 16; ++i) block[i] = i + 0.5;
  project_->systems[L"Local"] = block;
  CBoundaryCondition bc;
  bc.Read(item_, project_);
  EXPECT_EQ(bc.index, 4);
  EXPECT_EQ(bc.name, L"Outlet");
  EXPECT_EQ(bc.cylinderAxis, 2);
  EXPECT_EQ(bc.slot32Value, 9);
  EXPECT_EQ(bc.slot69Value, 3);
  EXPECT_EQ(bc.slot25Flag, 1);
  EXPECT_EQ(bc.slot22Flag, 1);
  EXPECT_DOUBLE_EQ(bc.coordinates[15], 15.5);
  EXPECT_EQ(bc.concentrationCount, 2);
  // Each concentration is asked for with the substance's name as qualifier, in the project's
  // order, so index 1 belongs to Water.
  EXPECT_EQ(item_->qualifiers, (std::vector<std::wstring>{L"Air", L"Water"}));
  EXPECT_DOUBLE_EQ(bc.concentrations[1].constant, 300.0);
}

TEST_F(ConditionRecords, ShortCoordinateSystemsAndSubstanceListsAreCut) {
  item_->ints = {{74, 2}};
  item_->texts = {{12, L"Short"}};
  // A coordinate system with fewer than 16 values is dropped as a whole: the record keeps zeros
  // rather than the first three numbers. The substance count is instead cut to the names there
  // are, 1 of 3.
  project_->systems[L"Short"] = {1, 2, 3};
  project_->fluidCount = 3;
  project_->substances = {L"Air"};
  // The log capture has to exist before Read, which writes both messages.
  intaketest::RunLog runLog;
  CBoundaryCondition bc;
  bc.Read(item_, project_);
  const std::string log = runLog.Text();
  for (double v : bc.coordinates) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(bc.concentrationCount, 1);
  EXPECT_NE(log.find("has 3 values, not 16"), std::string::npos) << log;
  EXPECT_NE(log.find("3 fluid substances expected, 1 named"), std::string::npos) << log;
}

TEST_F(ConditionRecords, ParameterWithTypeCodeZeroIsNotCarried) {
  // Code 0 means that the item has no usable value for the parameter, so the record leaves it out;
  // with code 7 the same parameter is filed.
  for (int32_t code : {0, 7}) {
    SCOPED_TRACE(code);
    Item* item = new Item();
    item->ints = {{74, 0}};
    item->kinds[1036] = code;
    CBoundaryCondition bc;
    bc.Read(item, project_);
    CDependency* value = nullptr;
    EXPECT_EQ(bc.GetParam(1036, &value), code != 0 ? 1 : 0);
    item->Release();
  }
}

// A moving wall's axis: from the axis number alone, from a coordinate
// system, or from an edge; a bad axis number or an edge without length
// leaves the axis zero.
TEST_F(ConditionRecords, MovingWallAxis) {
  // The first nine numbers are three rows and the next three the origin. Axis n is the column at
  // n, n + 3 and n + 6: column 0 gives (0, 1, 0), while reading a row would give (0, 0, 1).
  std::vector<double> rotated = {0, 0, 1, 1, 0, 0, 0, 1, 0, 7, 8, 9, 0, 0, 0, 0};
  project_->systems[L"Frame"] = rotated;
  const struct {
    const char* label;
    int32_t source, number;
    std::vector<std::wstring> names;
    double origin[3], direction[3];
  } cases[] = {
      {"axis number 2", 0, 2, {}, {0, 0, 0}, {0, 0, 1}},
      {"axis number 5", 0, 5, {}, {0, 0, 0}, {0, 0, 0}},
      {"frame column 0", 0, 0, {L"Frame"}, {7, 8, 9}, {0, 1, 0}},
      {"frame column 2", 0, 2, {L"Frame"}, {7, 8, 9}, {1, 0, 0}},
      {"frame bad number", 0, -1, {L"Frame"}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Item* item = new Item();
    // Slot 59 tells a frame (0) from an edge (1), and slot 61 is the axis number. Without a name
    // the number picks a coordinate axis through the origin; with a name it picks a column of that
    // frame.
    item->ints = {{74, 301}, {55, 1}, {59, c.source}, {61, c.number}};
    item->axisNames = c.names;
    CBoundaryCondition bc;
    bc.Read(item, project_);
    // The parameters are the same for a valid and an invalid axis; a bad number leaves only the
    // geometry at zero, for a named frame including its origin.
    EXPECT_EQ(ids_of(bc), (std::set<int32_t>{1093, 116}));
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(bc.axisOrigin[i], c.origin[i]);
      EXPECT_DOUBLE_EQ(bc.axisDirection[i], c.direction[i]);
    }
    item->Release();
  }
}

// An edge that hands out its two end points as six numbers, x, y, z of the first and then of the
// second.
class Edge : public qv::ComObject<IQVEdgeItem> {
 public:
  explicit Edge(std::vector<double> p) : p_(std::move(p)) {}
  // The comma expression fills the variant first and then returns S_OK.
  HRESULT GetPoints(VARIANT* points) override { return intaketest::put_doubles(points, p_), S_OK; }

 private:
  std::vector<double> p_;
};

TEST_F(ConditionRecords, MovingWallAxisFromAnEdge) {
  const struct {
    std::vector<double> points;
    double direction[3];
  } cases[] = {{{1, 1, 1, 1, 1, 4}, {0, 0, 1}}, {{2, 2, 2, 2, 2, 2}, {0, 0, 0}}};
  // The direction is the difference of the end points scaled to length 1: (0, 0, 3) becomes (0, 0,
  // 1). Equal end points have no direction, and the result must be zero rather than a division by
  // zero.
  for (const auto& c : cases) {
    Edge* edge = new Edge(c.points);
    project_->named[L"Edge"] = edge;
    Item* item = new Item();
    item->ints = {{74, 301}, {55, 1}, {59, 1}};
    item->axisNames = {L"Edge"};
    CBoundaryCondition bc;
    bc.Read(item, project_);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(bc.axisDirection[i], c.direction[i]);
    item->Release();
    edge->Release();
  }
}

TEST_F(ConditionRecords, WallFlagsSelectTheirParameters) {
  item_->ints = {{74, 301}, {50, 1}, {51, 1}, {52, 1}, {53, 0}};
  CBoundaryCondition bc;
  bc.Read(item_, project_);
  // With slots 50 to 52 on and 53 off, exactly these four ids are carried.
  EXPECT_EQ(ids_of(bc), (std::set<int32_t>{600, 700, 601, 401}));
}

TEST_F(ConditionRecords, FanSidesAndFixedValues) {
  // Type 0 reads the inlet's mode, type 1 the outlet's and type 2 both. Mode 1 stands for three
  // values and mode 2 for two, so the last case takes 122 to 124 for its inlet and 120 and 121 for
  // its outlet.
  const struct {
    const char* label;
    int32_t type, inlet, outlet, turbulence, fixedT, fixedTurb;
    std::set<int32_t> ids;
    int32_t twoSided;
  } cases[] = {
      {"inlet side, two values", 0, 2, 1, 200, 0, 0, {118, 119, 1, 201, 202, 5}, 0},
      {"outlet side, three values", 1, 2, 1, 200, 0, 0, {125, 126, 127, 5}, 0},
      {"two sides, fixed", 2, 1, 2, 200, 1, 1, {122, 123, 124, 1, 203, 204, 120, 121, 5}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Item* item = new Item();
    item->ints = {{42, c.type}, {44, c.inlet}, {46, c.outlet}, {51, c.fixedT}, {53, c.fixedTurb}, {32, 6}};
    item->choices[200] = c.turbulence;
    project_->fluidCount = 1;
    project_->substances = {L"Air"};
    CFan fan;
    int32_t twoSided = 0;
    EXPECT_EQ(fan.Read(item, project_, &twoSided), 1);
    EXPECT_EQ(ids_of(fan), c.ids);
    EXPECT_EQ(twoSided, c.twoSided);
    // No curve is assigned by Read; -1 marks the index as not set.
    EXPECT_EQ(fan.curveIndex, -1);
    if (c.twoSided != 0) {
      // The item offers choice 200 and slot 32 as 6, but a two-sided fan replaces them with 201
      // and 0. Its temperature, turbulence and pressure entries stay in the map as constants of
      // zero, so the ids alone would not show the replacement.
      EXPECT_EQ(fan.turbulenceChoice, 201);
      EXPECT_EQ(fan.slot32Value, 0);
      for (int32_t id : {1, 203, 204, 5}) EXPECT_DOUBLE_EQ(constant_of(fan, id), 0.0) << id;
      EXPECT_EQ(fan.concentrations[0].kind, DEP_CONSTANT);
      EXPECT_DOUBLE_EQ(fan.concentrations[0].constant, 0.0) << "a two-sided fan keeps no concentration";
    } else {
      EXPECT_EQ(fan.slot32Value, 6);
    }
    item->Release();
  }
}

// Unlike the engineering database's table texts, the last separator may be missing here and blanks
// around the numbers are accepted. An odd count still gives -1 with both lists empty.
TEST(FanCurve, TableTexts) {
  const struct {
    const wchar_t* text;
    int32_t count;
    std::vector<double> arguments, values;
  } cases[] = {
      {L"1\\2\\3\\4\\", 2, {1, 3}, {2, 4}},
      {L"1\\2\\3\\4", 2, {1, 3}, {2, 4}},
      {L" 1,5\\2\\ ", 1, {1.5}, {2}},
      {L"1\\2\\3\\", -1, {}, {}},
      {L"", 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    CFanCurve curve;
    curve.ReadTable(c.text);
    EXPECT_EQ(curve.pointCount, c.count);
    EXPECT_EQ(curve.arguments, c.arguments);
    EXPECT_EQ(curve.values, c.values);
  }
}

TEST(Peltier, ConstantsFromTheTables) {
  // The tables come as arguments followed by values: Qmax 50, dTmax 70 and Imax 6, each at 300 K.
  SPeltierTables t{{300}, {50}, {300}, {70}, {300}, {6}};
  SPeltierConstants k;
  ASSERT_EQ(peltier_constants(t, &k), 1);
  // Z is 2 dTmax / (Th - dTmax)^2. The Seebeck value is 2 * 50 / (6 * 370) = 0.045045, the
  // resistance 0.045045 * 230 / 6 = 1.7267, and the conductance the squared Seebeck value over
  // resistance times Z.
  const double Z = 140.0 / (230.0 * 230.0);
  EXPECT_NEAR(Z, 2.6465e-3, 1e-7);
  EXPECT_NEAR(k.resistance, 1.72673, 1e-5);
  EXPECT_NEAR(k.seebeck, 0.0450450, 1e-7);
  EXPECT_NEAR(k.conductance, 0.444015, 1e-6);
  EXPECT_DOUBLE_EQ(k.lastTableValue, 50);
}

TEST(Peltier, InterpolatesAtTheHotSideAndRejectsDevicesThatPumpNothing) {
  // Qmax and Imax between their arguments: 50 W and 6 A at 300 K again.
  SPeltierTables between{{250, 350}, {40, 60}, {300}, {70}, {200, 400}, {4, 8}};
  SPeltierConstants k;
  ASSERT_EQ(peltier_constants(between, &k), 1);
  EXPECT_NEAR(k.resistance, 1.72673, 1e-5);
  // This is the last entry of the Qmax table, not the 50 interpolated at the hot side.
  EXPECT_DOUBLE_EQ(k.lastTableValue, 60);
  // The hot side temperature is the argument of the dTmax table. In the first case it equals
  // dTmax, so Th - dTmax would be a zero divisor; the last case has no Imax table at all.
  const struct {
    const char* label;
    SPeltierTables t;
  } bad[] = {
      {"Th equal to dTmax", {{300}, {50}, {70}, {70}, {300}, {6}}},
      {"no current", {{300}, {50}, {300}, {70}, {300}, {0}}},
      {"no heat", {{300}, {-1}, {300}, {70}, {300}, {6}}},
      {"constant C", {{300}, {50}, {300}, {70}, {}, {}}},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.label);
    // A rejected device must leave the caller's constants at their initial zeros, so nothing half
    // computed can be picked up.
    SPeltierConstants untouched;
    EXPECT_EQ(peltier_constants(c.t, &untouched), 0);
    EXPECT_EQ(untouched.resistance, 0.0);
    EXPECT_EQ(untouched.seebeck, 0.0);
  }
}

TEST_F(ConditionRecords, SourceKindsCarryTheirOneParameter) {
  // Only kind 2 looks at slot 9, where 9 selects 501 and 3 selects 503; kind 3 carries no
  // parameter at all.
  const struct {
    int32_t kind, slot9;
    std::set<int32_t> ids;
  } cases[] = {{0, 0, {1}}, {1, 0, {500}}, {2, 9, {501}}, {2, 3, {503}}, {3, 0, {}}, {4, 0, {504}}, {5, 0, {505}}};
  for (const auto& c : cases) {
    // Packs both numbers into one trace value: kind 2 with slot 9 at 3 shows as 23.
    SCOPED_TRACE(c.kind * 10 + c.slot9);
    Item* item = new Item();
    item->ints = {{32, c.kind}, {9, c.slot9}};
    CSource source;
    source.Read(item, project_);
    EXPECT_EQ(ids_of(source), c.ids);
    EXPECT_EQ(source.sourceKind, c.kind);
    item->Release();
  }
}

// A number node named "x" with 2.5: type, length byte 2, "x\0", the double.
TEST(FormulaNodeBytes, NumberNodeTakesFifteenBytes) {
  CFormulaNode node;
  node.kind = FK_DOUBLE;
  node.text = "x";
  node.value = 2.5;
  int32_t counted = 0;
  // With a null buffer Serialize only counts, so a caller can size the buffer first; the second
  // pass must then write the same 15 bytes: 4 for the type, 1 for the length, 2 for the text with
  // its terminator and 8 for the double.
  ASSERT_TRUE(node.Serialize(nullptr, &counted));
  EXPECT_EQ(counted, 15);
  uint8_t bytes[15] = {};
  int32_t written = 0;
  ASSERT_TRUE(node.Serialize(bytes, &written));
  EXPECT_EQ(written, counted);
  const uint8_t head[] = {3, 0, 0, 0, 2, 'x', 0};
  EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
  double value = 0;
  // The double starts at 4 + 1 + 2 = 7, which is not aligned for a double, so it is copied out
  // rather than read through a cast pointer.
  std::memcpy(&value, bytes + 7, 8);
  EXPECT_EQ(value, 2.5);
}

}  // namespace
