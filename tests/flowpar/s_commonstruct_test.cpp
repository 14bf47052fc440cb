// Value dependencies: tables, formulas in the user's units, goal links, the
// reading from the add-in's data objects, project items and the lookups.
#include "common/flowpar/s_commonstruct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blockfile/test_support.h"
#include "common/formula/c_calc_stck_slv.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/UnitBase.h"
#include "common/services/slv_run_state.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProjectItem.h"
#include "platform/com/safearray.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The items are copied as raw bytes, so the VARIANT element type has to match T in size and
// layout: VT_R8 with double, VT_I4 with int32_t. An empty vector skips the copy because its data
// pointer may be null.
template <class T>
void PutArray(VARIANT* v, VARTYPE type, const std::vector<T>& items) {
  SAFEARRAY* a = SafeArrayCreateVector(type, 0, static_cast<ULONG>(items.size()));
  if (!items.empty()) std::memcpy(a->pvData, items.data(), items.size() * sizeof(T));
  V_VT(v) = VT_ARRAY | type;
  V_ARRAY(v) = a;
}

// The add-in's data object of one dependency, answering from its fields.
class FakeDependency : public qv::ComObject<IQVDependency> {
 public:
  // These one-line getters use the comma operator: the assignment runs first and the expression
  // then yields S_OK.
  HRESULT GetUnitKind(int32_t* k) override { return *k = unitKind, S_OK; }
  HRESULT GetTable(VARIANT* a, VARIANT* v) override {
    PutArray(a, VT_R8, arguments);
    PutArray(v, VT_R8, values);
    return S_OK;
  }
  HRESULT GetFormula(BSTR* text) override { return *text = qv::bstr_from_wstring(formula), S_OK; }
  HRESULT GetReferenceText(BSTR* text) override { return *text = qv::bstr_from_wstring(L"ref"), S_OK; }
  HRESULT GetConstant(double* value) override { return *value = constant, S_OK; }
  HRESULT GetKind(int32_t* k) override { return *k = kind, S_OK; }
  HRESULT GetIdentifier(int32_t* id) override { return *id = identifier, S_OK; }
  HRESULT GetName(BSTR* text) override { return *text = qv::bstr_from_wstring(name), S_OK; }

  int32_t kind = 0, identifier = -1, unitKind = 0;
  double constant = 0.0;
  std::wstring name, formula;
  std::vector<double> arguments, values;
};

// The unit settings, run state, goal records and parser are globals shared by the tests, so SetUp
// installs what a dependency needs and TearDown puts it back.
class SCommonStructTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    // Every unit kind is SI except lengths, which the user gives in mm.
    units_ = new CUnitSettings();
    for (int32_t k = 0; k < UNIT_SLOTS; ++k) {
      units_->code[k] = UNIT_USER_DEFINED;
      units_->siToUnitText[k] = L"{SI}";
      units_->unitToSiText[k] = L"{Unit}";
    }
    // Slot 10 is the length kind used by the formula tests: 0.25 m becomes 250 for the user, and a
    // formula result of 250 goes back to 0.25.
    units_->siToUnitText[10] = L"{SI}*1000";
    units_->unitToSiText[10] = L"{Unit}/1000";
    SolverUnitSettings = units_;
    RegisterDependencyVariables();
  }
  void TearDown() override {
    // The global pointer is cleared before the delete, so that it never points at freed settings.
    SolverUnitSettings = nullptr;
    delete units_;
    s_commonstruct_reset();
    slv_run_state_reset();
    c_calc_stck_slv_reset();
    c_calc_parser_reset();
    LogTest::TearDown();
  }

  // Reads a dependency through a fake data object.
  static void Read(CDependency* d, FakeDependency* data, uint8_t* timeFlag = nullptr) {
    // A failed ASSERT leaves only this helper, not the calling test, which then continues with a
    // dependency that was not read.
    ASSERT_EQ(d->ReadFromHost(data, timeFlag), 1);
  }
  static qv::ComPtr<FakeDependency> Table(int32_t kind, std::vector<double> a, std::vector<double> v) {
    auto data = qv::ComPtr<FakeDependency>::attach(new FakeDependency);
    data->kind = kind;
    data->arguments = std::move(a);
    data->values = std::move(v);
    return data;
  }
  static qv::ComPtr<FakeDependency> Formula(const wchar_t* text, int32_t unitKind) {
    auto data = qv::ComPtr<FakeDependency>::attach(new FakeDependency);
    data->kind = DEP_FORMULA;
    data->formula = text;
    data->unitKind = unitKind;
    return data;
  }

  CUnitSettings* units_ = nullptr;
};

TEST_F(SCommonStructTest, TableIsClampedAndInterpolatedInBothEvaluators) {
  CDependency d;
  Read(&d, Table(DEP_TABLE_X, {1, 2, 4}, {10, 20, 40}).get());
  // Inside the table the value is linear between neighbouring rows: x = 1.5 gives 10 + 0.5 * 10 =
  // 15, and x = 3 lies halfway from 2 to 4, giving 30. Outside it the nearest end row holds. NaN
  // has no place in the order and must give the first row's value.
  const struct { double x, expected; } cases[] = {
      {0.5, 10}, {1, 10}, {1.5, 15}, {3, 30}, {4, 40}, {100, 40}, {kNaN, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const double point[6] = {c.x, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(d.Evaluate(point), c.expected);
    double out = -1;
    EvaluateDependency(&d, point, 0.0, &out);
    EXPECT_DOUBLE_EQ(out, c.expected);
  }
}

TEST_F(SCommonStructTest, OneRowAndEmptyTables) {
  const double point[6] = {7, 0, 0, 0, 0, 0};
  CDependency one;
  Read(&one, Table(DEP_TABLE_X, {3}, {5}).get());
  EXPECT_EQ(one.Evaluate(point), 5.0);
  CDependency empty;
  uint8_t timeFlag = 0;
  Read(&empty, Table(DEP_TABLE_TIME, {}, {}).get(), &timeFlag);
  EXPECT_EQ(empty.count, 0);
  // With rows, this kind would set the flag to 1, as the time flag test shows.
  EXPECT_EQ(timeFlag, 0);  // an empty table ends the read early
  EXPECT_EQ(empty.Evaluate(point), 0.0);
  // With no rows there is nothing to look up, so even a missing point is accepted.
  EXPECT_EQ(empty.Evaluate(nullptr), 0.0);
  // A table whose value array is shorter counts the shorter one.
  CDependency shorter;
  Read(&shorter, Table(DEP_TABLE_X, {1, 2, 3}, {10, 20}).get());
  EXPECT_EQ(shorter.count, 2);
}

TEST_F(SCommonStructTest, KindsDifferBetweenTheTwoEvaluators) {
  SolverRunState.physicalTime = 2.0;
  // Evaluate takes the time from the run state, and EvaluateDependency takes it from its argument.
  // With times 1, 2, 4 mapped to 10, 20, 40, time 2 gives 20 and time 4 gives 40. Kind 11 follows
  // time only in EvaluateDependency. For the last four kinds Evaluate returns 0 and
  // EvaluateDependency does not write its output, which the starting value -1 reveals.
  const struct {
    int32_t kind;
    double evaluate;   // CDependency::Evaluate at run time 2
    double dependency;  // EvaluateDependency at time argument 4, -1 = unchanged
  } cases[] = {{DEP_TABLE_TIME, 20, 40}, {DEP_TABLE_TIME_11, 0, 40}, {13, 20, 40}, {15, 20, 40},
               {DEP_NONE_10, 0, -1},     {DEP_NONE_12, 0, -1},       {DEP_NONE_16, 0, -1}, {18, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CDependency d;
    Read(&d, Table(c.kind, {1, 2, 4}, {10, 20, 40}).get());
    // The null point is deliberate: none of these kinds may read coordinates.
    EXPECT_EQ(d.Evaluate(nullptr), c.evaluate);
    double out = -1;
    EvaluateDependency(&d, nullptr, 4.0, &out);
    EXPECT_EQ(out, c.dependency);
  }
  EvaluateDependency(nullptr, nullptr, 0.0, nullptr);  // no output: nothing happens
}

TEST_F(SCommonStructTest, FormulaSeesUserUnitsAndGivesSi) {
  CDependency d;
  // Both the argument and the result are lengths here, so the conversions cancel: 0.25 m enters as
  // 250 mm and the result 250 is divided by 1000 again.
  Read(&d, Formula(L"x", 10).get());
  ASSERT_NE(d.stack, nullptr);
  const double point[6] = {0.25, 0, 0, 0, 0, 0};
  EXPECT_DOUBLE_EQ(d.Evaluate(point), 0.25);
  double out = 0;
  EvaluateDependency(&d, point, 0.0, &out);
  EXPECT_DOUBLE_EQ(out, 0.25);
  // In a pure-number unit kind the user's millimetres come out as they are.
  CDependency n;
  Read(&n, Formula(L"x*2+t", 0).get());
  SolverRunState.physicalTime = 3.0;
  // x arrives as 250, so 250 * 2 + 3 = 503 with the run time. The call below passes time 1 and
  // gets 501, although the run time is still 3.
  EXPECT_DOUBLE_EQ(n.Evaluate(point), 503.0);
  EvaluateDependency(&n, point, 1.0, &out);
  EXPECT_DOUBLE_EQ(out, 501.0);
}

TEST_F(SCommonStructTest, TimeFlagFollowsTheFormulaAndTheKind) {
  // A formula sets the flag when t occurs anywhere in it, even nested inside a function call.
  // Among the tables only DEP_TABLE_TIME sets it; kinds 11 and 13 leave it at 0 even though
  // EvaluateDependency looks both up by time.
  const struct { int32_t kind; const wchar_t* formula; uint8_t expected; } cases[] = {
      {DEP_FORMULA, L"t", 1}, {DEP_FORMULA, L"2*(x+sin(t))", 1}, {DEP_FORMULA, L"x*2", 0},
      {DEP_TABLE_TIME, L"", 1}, {DEP_TABLE_TIME_11, L"", 0}, {13, L"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    auto data = Table(c.kind, {0, 1}, {0, 1});
    data->formula = c.formula;
    CDependency d;
    uint8_t flag = 0;
    Read(&d, data.get(), &flag);
    EXPECT_EQ(flag, c.expected);
  }
}

TEST_F(SCommonStructTest, UnparsableFormulaLogsAtEveryCallAndGivesZero) {
  CDependency d;
  Read(&d, Formula(L"x*&", 10).get());
  EXPECT_EQ(d.stack, nullptr);
  EXPECT_EQ(d.Evaluate(nullptr), 0.0);
  EXPECT_EQ(d.Evaluate(nullptr), 0.0);
  const std::string log = log_text();
  const std::string line = "cannot build stack from formula";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  // Searching on from just past the first hit shows that the message was logged at least twice,
  // not once per dependency.
  EXPECT_NE(log.find(line, first + 1), std::string::npos);
  // Starts at 9 to show that a formula without a stack writes 0, unlike the kinds that leave the
  // output alone.
  double out = 9;
  EvaluateDependency(&d, nullptr, 0.0, &out);
  EXPECT_EQ(out, 0.0);
}

TEST_F(SCommonStructTest, GoalLinkIsFoundWithoutRegardToCaseAndKeptByIndex) {
  auto data = Table(DEP_TABLE_GOAL, {0, 10}, {0, 100});
  data->name = L"GG Max Temperature";
  CDependency d;
  Read(&d, data.get());
  // No goals exist yet, so the link fails with a log line and 0. The failure must not be
  // remembered, because the same dependency has to find its goal further down.
  EXPECT_EQ(d.Evaluate(nullptr), 0.0);
  EXPECT_NE(log_text().find("cannot find goal assosiated with parameter"), std::string::npos);
  std::vector<SGoalRecord> goals{{L"other", 1.0}, {L"gg max temperature", 2.5}};
  GoalRecords = goals.data();
  GoalCount = 2;
  // The goal's value is the table argument: 2.5 on the line from (0, 0) to (10, 100) gives 25.
  EXPECT_DOUBLE_EQ(d.Evaluate(nullptr), 25.0);
  EXPECT_EQ(d.goalIndex, 1);
  // The goal array may be rebuilt: an index, unlike an address, stays valid.
  std::vector<SGoalRecord> moved = goals;
  moved[1].value = 5.0;
  GoalRecords = moved.data();
  EXPECT_DOUBLE_EQ(d.Evaluate(nullptr), 50.0);
  double out = -1;
  EvaluateDependency(&d, nullptr, 0.0, &out);
  // EvaluateDependency does not handle goal tables and leaves the output as it was.
  EXPECT_EQ(out, -1);
}

TEST_F(SCommonStructTest, ConstantAndReferenceText) {
  auto data = qv::ComPtr<FakeDependency>::attach(new FakeDependency);
  data->kind = DEP_CONSTANT_1;
  data->constant = 4.5;
  // This identifier is the one for which the reference text is expected to be filled from the data
  // object.
  data->identifier = kDependencyWithReference;
  CDependency d;
  Read(&d, data.get());
  EXPECT_EQ(d.Evaluate(nullptr), 4.5);
  EXPECT_EQ(d.referenceText, "ref");
  EXPECT_EQ(d.ReadFromHost(nullptr), 0);
}

TEST_F(SCommonStructTest, PorousFormulaGuardsDensityAndViscosity) {
  SUBDOMAIN region{};
  // Tells the evaluator where the viscosity stands in the values array, here the last of its six
  // entries.
  region.slot_visc = 5;
  CV cell{};
  cell.subdomain = &region;
  CFormulaNode* tree = nullptr;
  int32_t position = 0;
  tree = ParseFormula(L"Re+AbsVelosity", &position);
  ASSERT_NE(tree, nullptr);
  STok* stack = BuildSTok(*tree);
  // The tree is deleted before the stack is first used, so the stack must not point into it. The
  // stack has its own release call at the end of the test.
  delete tree;
  ASSERT_NE(stack, nullptr);
  const double point[8] = {0, 0, 0, 0, 0, 0, 0.002, 0.5};  // pore size 2 mm, porosity 0.5
  const double values[6] = {0, 2, 0, 0, 1, 0.001};         // momentum 2, density 1, viscosity 1e-3
  double out = 0;
  EvaluatePorousFormula(&cell, stack, point, 0.0, values, &out);
  // speed 2 / 1 / 0.5 = 4; Re = 0.002 * 4 * 1 / 0.001 = 8
  EXPECT_DOUBLE_EQ(out, 12.0);
  const double still[6] = {0, 2, 0, 0, 0, 0};  // density and viscosity 0
  EvaluatePorousFormula(&cell, stack, point, 0.0, still, &out);
  // Zero density would divide the speed by zero, and zero viscosity the Reynolds number. Both
  // terms have to become 0, not inf or NaN, for the sum to be 0.
  EXPECT_EQ(out, 0.0);
  DeleteSTok(stack);
}

TEST_F(SCommonStructTest, LookupSortedKey) {
  // The layout is the count, then that many ascending keys, then their values in the same order:
  // key 5 is the second of 3 keys, so its value is the second of 20, 50, 90. Key 3 equals the
  // count but is no key, so it gives 0 like any missing one.
  const int32_t list[] = {3, 2, 5, 9, 20, 50, 90};
  const struct { int32_t key, value; } cases[] = {{2, 20}, {5, 50}, {9, 90}, {1, 0}, {3, 0}, {10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(LookupSortedKey(list, c.key), c.value);
  }
  const int32_t empty[] = {0};
  EXPECT_EQ(LookupSortedKey(empty, 2), 0);
  EXPECT_EQ(LookupSortedKey(nullptr, 2), 0);
}

// A project item answering with arrays that may not match their counts.
class FakeItem : public qv::ComObject<IQVProjectItem> {
 public:
  HRESULT GetSubInterface(IUnknown** object) override { return *object = nullptr, S_OK; }
  HRESULT GetIdentifier(int32_t* id) override { return *id = 7, S_OK; }
  HRESULT GetIndexList(VARIANT* entries, int32_t* count) override {
    PutArray(entries, VT_I4, index);
    return *count = indexCount, S_OK;
  }
  HRESULT GetTriangles(VARIANT* vertices, VARIANT* normals, int32_t* count) override {
    // Each triangle takes 9 entries, so two fill 18 and index 17 is the last. Vertices are filled
    // with 1 and normals with 2, so swapped arrays would show. The array size and the reported
    // count are separate fields, which lets a test make them disagree.
    PutArray(vertices, VT_I4, std::vector<int32_t>(9 * triangleWords, 1));
    PutArray(normals, VT_I4, std::vector<int32_t>(9 * triangleWords, 2));
    return *count = triangleCount, S_OK;
  }
  std::vector<int32_t> index{4, 5, 6};
  int32_t indexCount = 3, triangleWords = 2, triangleCount = 2;
};

TEST_F(SCommonStructTest, ProjectItemCountsMustMatchTheirArrays) {
  auto item = qv::ComPtr<FakeItem>::attach(new FakeItem);
  SPrjItem record;
  ASSERT_EQ(record.ReadFromHost(item.get()), 1);
  EXPECT_EQ(record.identifier, 7);
  EXPECT_EQ(record.indexCount, 3);
  EXPECT_EQ(record.index[2], 6);
  EXPECT_EQ(record.triangleCount, 2);
  EXPECT_EQ(record.trianglesNormals[17], 2);
  // Each row breaks one count: 4 indices against 3 stored, 3 triangles needing 27 entries against
  // 18, and a negative count.
  const struct { const char* id; int32_t indexCount, triangleCount; } bad[] = {
      {"index count beyond its array", 4, 2}, {"triangles beyond their arrays", 3, 3}, {"negative count", -1, 2}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.id);
    item->indexCount = c.indexCount;
    item->triangleCount = c.triangleCount;
    // The record still holds data from the successful read when the first bad one arrives. A
    // rejected read must clear everything, including the index list when only the triangle count
    // is wrong.
    EXPECT_EQ(record.ReadFromHost(item.get()), 0);
    EXPECT_EQ(record.index, nullptr);
    EXPECT_EQ(record.triangleCount, 0);
  }
}

}  // namespace
