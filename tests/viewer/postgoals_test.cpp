// The goals of the loaded results as automation objects: the collection
// over a file's goal history and its goals, which keep their data after
// the field is released.
#include <unistd.h>

#include <filesystem>

#include "platform/com/safearray.h"
#include "results/goals_block.h"
#include "support/field_fixture.h"
#include "viewer/fieldviewer_com.h"
#include "viewer_fixture.h"

namespace {

using viewertest::file_bytes;
using viewertest::ScratchFile;
using viewertest::Viewer;
namespace fs = std::filesystem;

// Only a VARIANT holding exactly an array of doubles is read; any other type gives an empty
// vector. The length comes from the first bound alone, so the array has to be one-dimensional. The
// values are copied while the array is locked, so the result does not depend on the VARIANT
// afterwards.
std::vector<double> doubles_of(VARIANT* v) {
  std::vector<double> out;
  if (v->vt != (VT_ARRAY | VT_R8)) return out;
  double* data = nullptr;
  SafeArrayAccessData(v->parray, reinterpret_cast<void**>(&data));
  out.assign(data, data + v->parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(v->parray);
  return out;
}

// Takes the getter as a member pointer, so one helper serves both the collection and a single
// goal. A failed call, or a flag other than 1 (not the usual VARIANT_TRUE, which is -1), gives an
// empty vector, which then fails the comparison with the expected values.
template <class I>
std::vector<double> array_of(I* object, HRESULT (I::*get)(VARIANT*, VARIANT_BOOL*)) {
  qv::Variant v;
  VARIANT_BOOL done = 0;
  if ((object->*get)(v.get(), &done) != S_OK || done != 1) return {};
  return doubles_of(v.get());
}

class PostGoals : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/qv_postgoals_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    field_ = testsupport::write_field_file((dir_ / "cube.fld").string());
    ASSERT_FALSE(field_.empty());
    ASSERT_TRUE(v_.loaded());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The fixture with a goals block of `setup`, loaded.
  void load_with(const resultstest::SGoalsContent& setup) {
    // The block goes after the last byte of the cube file, whose own bytes stay as they were. The
    // loop tests call this repeatedly on one viewer, each load following the last without
    // free_memory between them.
    std::vector<char> bytes = file_bytes(field_);
    const auto block = resultstest::block_bytes(11, resultstest::goals_payload(setup));
    bytes.insert(bytes.end(), block.begin(), block.end());
    file_ = std::make_unique<ScratchFile>(bytes);
    ASSERT_EQ(v_.load(file_->path), 1);
  }
  qv::ComPtr<IPostGoals> goals(int32_t* result = nullptr) {
    // Starts as a non-null value so that a refusal has to write null itself; a pointer left
    // untouched would not pass for an empty result.
    IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
    const int32_t r = v_.fn<PFN_IGetPostGoals>("IGetPostGoals")(&unknown);
    if (result != nullptr) *result = r;
    return qv::ComPtr<IUnknown>::attach(unknown).as<IPostGoals>();
  }

  fs::path dir_;
  std::string field_;
  std::unique_ptr<ScratchFile> file_;
  // Declared last and so destroyed first: the viewer goes before the scratch file it loaded.
  Viewer v_;
};

TEST_F(PostGoals, TwoGoalsOverThreeRows) {
  load_with(resultstest::two_goals(12));
  auto g = goals();
  ASSERT_TRUE(g);
  LONG n = 0;
  ASSERT_EQ(g->GetCount(&n), S_OK);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(g->GetIterationCount(&n), S_OK);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(g->GetKindOneCount(&n), S_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(array_of(g.get(), &IPostGoals::GetIterations), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(array_of(g.get(), &IPostGoals::GetCPUTimes), (std::vector<double>{4, 8, 12}));
  EXPECT_EQ(array_of(g.get(), &IPostGoals::GetVolumes), (std::vector<double>{0.0, 0.2, 0.8}));
  // Items count from 1, so with two goals 0 and 3 are the nearest numbers outside the range. The
  // preset pointer shows that a miss also clears the output.
  for (LONG number : {0, 3}) {
    IPostGoal* none = reinterpret_cast<IPostGoal*>(1);
    EXPECT_EQ(g->Item(number, &none), S_FALSE) << number;
    EXPECT_EQ(none, nullptr);
  }
  qv::ComPtr<IPostGoal> first, service;
  ASSERT_EQ(g->Item(1, first.out()), S_OK);
  EXPECT_EQ(array_of(first.get(), &IPostGoal::GetValues), (std::vector<double>{1.0, 3.0, 2.0}));
  // Each entry is the largest value so far: 1, then 3, and still 3 when the value falls to 2.
  EXPECT_EQ(array_of(first.get(), &IPostGoal::GetMaxima), (std::vector<double>{1.0, 3.0, 3.0}));
  double value = 0;
  ASSERT_EQ(first->GetLastValue(&value), S_OK);
  EXPECT_EQ(value, 2.0);
  ASSERT_EQ(first->GetLastAverage(&value), S_OK);
  // Also the mean of the three values, (1 + 3 + 2) / 3.
  EXPECT_EQ(value, 2.0);
  LONG category = 0;
  ASSERT_EQ(first->GetGoalCategory(&category), S_OK);
  EXPECT_EQ(category, 3);  // a surface goal
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(first->GetFlaggedValue(&flag, &value), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(value, 0.5);
  ASSERT_EQ(first->GetExtraValue(&value), S_OK);
  EXPECT_EQ(value, 0.25);
  ASSERT_EQ(first->IsWord9Full(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(first->GetWord9Tenth(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 100.0);
  qv::Bstr name(L"Service");
  ASSERT_EQ(g->ItemByName(name.get(), service.out()), S_OK);
  ASSERT_EQ(service->IsWord3One(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  qv::Bstr id(L"0A1B2C3D-0000-4000-8000-000000000001"), other(L"service");
  qv::ComPtr<IPostGoal> by_id, missing;
  ASSERT_EQ(g->ItemByIdentifier(id.get(), by_id.out()), S_OK);
  qv::Bstr text;
  by_id->GetName(text.out());
  EXPECT_EQ(text.str(), L"Mean pressure");
  EXPECT_EQ(g->ItemByName(other.get(), missing.out()), S_FALSE);  // case matters
  // A null name is a caller's error and answers E_POINTER, unlike a name that is not found, which
  // answers S_FALSE.
  EXPECT_EQ(g->ItemByName(nullptr, missing.out()), E_POINTER);
  EXPECT_EQ(first->GetLastValue(nullptr), E_POINTER);
}

TEST_F(PostGoals, GoalsKeepTheirDataAfterTheFieldIsReleased) {
  load_with(resultstest::two_goals(12));
  auto g = goals();
  ASSERT_TRUE(g);
  qv::ComPtr<IPostGoal> first;
  ASSERT_EQ(g->Item(1, first.out()), S_OK);
  // Both objects are fetched before this call and read after it, so they must hold their arrays
  // and counts themselves rather than point into the field.
  v_.free_memory();
  EXPECT_EQ(array_of(first.get(), &IPostGoal::GetValues), (std::vector<double>{1.0, 3.0, 2.0}));
  LONG n = 0;
  g->GetCount(&n);
  EXPECT_EQ(n, 2);
}

TEST_F(PostGoals, NoCollectionWithoutUserGoalsOrRows) {
  struct Case {
    const char* what;
    bool all_service;
    bool no_rows;
  } cases[] = {{"only service goals", true, false}, {"no rows", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto setup = resultstest::two_goals(12);
    // Changing the first goal is enough, since the second is a service goal already.
    if (c.all_service) setup.goals[0].ints[4] = 1;
    // Every per-row array is emptied together, so that the history and the goals agree on zero
    // rows.
    if (c.no_rows) {
      setup.iterations.clear();
      setup.cpu_times.clear();
      setup.phys_times.clear();
      setup.travels.clear();
      for (auto& goal : setup.goals) goal.values = goal.averages = goal.minima = goal.maxima = {};
    }
    load_with(setup);
    int32_t result = 0;
    EXPECT_FALSE(goals(&result));
    // The request itself succeeds with 1 and a null collection; 0 is the answer to a null output
    // pointer, checked after the loop.
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(v_.fn<PFN_IGetPostGoals>("IGetPostGoals")(nullptr), 0);
}

TEST_F(PostGoals, CategoriesOfTheGoalClasses) {
  const struct {
    int32_t goal_class;
    HRESULT result;
    LONG category;
  } cases[] = {{0, S_OK, 2}, {1, S_OK, 3}, {2, S_OK, 4}, {3, S_OK, 13}, {5, S_FALSE, -7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.goal_class);
    auto setup = resultstest::two_goals(12);
    setup.goals[0].ints[3] = c.goal_class;
    load_with(setup);
    auto g = goals();
    ASSERT_TRUE(g);
    qv::ComPtr<IPostGoal> first;
    ASSERT_EQ(g->Item(1, first.out()), S_OK);
    LONG category = -7;
    EXPECT_EQ(first->GetGoalCategory(&category), c.result);
    EXPECT_EQ(category, c.category);
  }
}

}  // namespace
