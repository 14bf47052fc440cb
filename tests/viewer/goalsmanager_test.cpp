// The goals manager's lists for the bound project's analysis settings and
// items, and the names of goal kinds.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/com/safearray.h"
#include "results_project.h"
#include "viewer/fieldviewer_com.h"

namespace {

using viewertest::ResultsProject;
using viewertest::Viewer;

// Sets analysis settings and item names on a fake project, binds it to the viewer library, and
// compares the goal lists that the manager returns. The enumerators are positions in the project's
// q array, so their order has to match the settings the project answers. A list call fills three
// VARIANTs, which the fixture's list() unpacks into one SList. Settings are read at each call, not
// at binding: tests change q on a bound project and expect the next list to differ.
enum Q { SPECIES, SOLIDS_ONLY, SOLIDS_PRESENT, GAS_FIRST, TURBULENCE, RADIATION, ROTATING, DIAGNOSTICS, GAS_SECOND };

// The three vectors run in parallel: entry i of each describes the same goal. For a goal on a
// project item, items holds the item's position in the project; built-in kinds carry 0. The result
// starts as a failure so that a call that never ran cannot pass for a success.
struct SList {
  HRESULT result = E_FAIL;
  std::vector<LONG> codes, items;
  std::vector<std::wstring> names;
};

// A VARIANT that is not an array of longs, such as one left empty by the call, gives an empty
// vector, so callers need no check of their own. Indexing assumes a lower bound of 0.
std::vector<LONG> longs_of(VARIANT* v) {
  std::vector<LONG> out;
  if (v->vt != (VT_ARRAY | VT_I4)) return out;
  for (LONG i = 0; i < static_cast<LONG>(v->parray->rgsabound[0].cElements); ++i) {
    LONG x = 0;
    SafeArrayGetElement(v->parray, &i, &x);
    out.push_back(x);
  }
  return out;
}

// The project is created but not bound in SetUp, which lets a test see the manager without one;
// the others call bind() themselves.
class GoalsManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(v_.loaded());
    ASSERT_EQ(v_.fn<PFN_InitUserDLL3>("InitUserDLL3")(), 1);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(v_.fn<PFN_IGetGoalsManager>("IGetGoalsManager")(&unknown), 1);
    manager_ = qv::ComPtr<IUnknown>::attach(unknown).as<IGoalsManager>();
    ASSERT_TRUE(manager_);
    project_ = new ResultsProject("/tmp");
  }
  void TearDown() override {
    // Unbinding comes before Release, so the library is not left holding a project that may be
    // gone.
    v_.fn<PFN_SetProjectData>("SetProjectData")(nullptr);
    project_->Release();
  }
  void bind() { ASSERT_EQ(v_.fn<PFN_SetProjectData>("SetProjectData")(static_cast<IQVProject*>(project_)), 1); }

  // 0 asks for the global list, 1 for the surface list, and other values for the volume list.
  SList list(int which) {
    qv::Variant codes, items, names;
    SList out;
    IGoalsManager* m = manager_.get();
    out.result = which == 0   ? m->GetGlobalGoalTypes(codes.get(), items.get(), names.get())
                 : which == 1 ? m->GetSurfaceGoalTypes(codes.get(), items.get(), names.get())
                              : m->GetVolumeGoalTypes(codes.get(), items.get(), names.get());
    out.codes = longs_of(codes.get());
    out.items = longs_of(items.get());
    if (names->vt == (VT_ARRAY | VT_BSTR))
      for (LONG i = 0; i < static_cast<LONG>(names->parray->rgsabound[0].cElements); ++i) {
        BSTR text = nullptr;
        // The element comes out as a copy owned by the caller, hence the SysFreeString after its
        // conversion.
        SafeArrayGetElement(names->parray, &i, &text);
        out.names.push_back(qv::bstr_to_wstring(text));
        SysFreeString(text);
      }
    return out;
  }

  Viewer v_;
  qv::ComPtr<IGoalsManager> manager_;
  ResultsProject* project_ = nullptr;
};

bool contains(const std::vector<LONG>& codes, LONG code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_F(GoalsManager, NoProjectAnswersOneAndNullOutPointersArePointerErrors) {
  qv::Variant a, b, c;
  // With nothing bound, the answer is S_FALSE and the outputs stay untouched, which differs from a
  // bound project with an empty list.
  EXPECT_EQ(manager_->GetGlobalGoalTypes(a.get(), b.get(), c.get()), S_FALSE);
  EXPECT_EQ(a->vt, VT_EMPTY);
  EXPECT_EQ(manager_->GetSurfaceGoalTypes(a.get(), nullptr, c.get()), E_POINTER);
  BSTR name = nullptr;
  EXPECT_EQ(manager_->GetGoalTypeName(24, &name), S_OK);  // a kind without a name
  EXPECT_EQ(SysStringLen(name), 0u);
  SysFreeString(name);
  EXPECT_EQ(manager_->GetGoalTypeName(0, nullptr), E_POINTER);
}

TEST_F(GoalsManager, SolidsOnlyProjectsOfferTheSolidKinds) {
  project_->q[SOLIDS_ONLY] = 1;
  project_->q[RADIATION] = 1;
  project_->q[SOLIDS_PRESENT] = 1;
  // The item is there to show that it adds nothing: the lists expected below hold none of the item
  // codes 12 to 15.
  project_->items = {L"Lid"};
  bind();
  const SList global = list(0);
  EXPECT_EQ(global.result, S_OK);
  // The comparison covers the order as well as the content, so moving a kind within the list fails
  // here.
  EXPECT_EQ(global.codes, (std::vector<LONG>{5, 58, 59, 60, 6, 61, 62, 63, 33, 34, 35, 36, 11}));
  EXPECT_EQ(global.items, std::vector<LONG>(13, 0));
  EXPECT_EQ(global.names.size(), 13u);
  EXPECT_EQ(list(2).codes, (std::vector<LONG>{11}));
  // Without solids the volume list is empty and the VARIANTs stay as given.
  project_->q[SOLIDS_PRESENT] = 0;
  const SList volume = list(2);
  EXPECT_EQ(volume.result, S_OK);
  EXPECT_TRUE(volume.codes.empty());
}

TEST_F(GoalsManager, FluidListsFollowTheSettings) {
  struct Case {
    const char* what;
    int q_index;
    int32_t value;
    std::vector<LONG> present, absent;  // in the global list
  } cases[] = {
      {"laminar", TURBULENCE, -1, {0, 17, 3, 20, 7}, {52, 53, 57, 48, 47}},
      {"turbulent", TURBULENCE, 0, {52, 53, 54, 55, 56, 57}, {}},
      {"rotating", ROTATING, 1, {48, 49, 50, 51}, {}},
      {"diagnostics", DIAGNOSTICS, 1, {47}, {}},
      {"compressible", GAS_FIRST, 1, {28}, {}},
      {"incompressible", GAS_SECOND, 1, {}, {28}},
  };
  bind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes one setting and puts it back afterwards, so every row starts from the same
    // base and its effect can be told apart.
    const int32_t saved = project_->q[c.q_index];
    project_->q[c.q_index] = c.value;
    const SList global = list(0);
    for (LONG code : c.present) EXPECT_TRUE(contains(global.codes, code)) << code;
    for (LONG code : c.absent) EXPECT_FALSE(contains(global.codes, code)) << code;
    project_->q[c.q_index] = saved;
  }
  const SList surface = list(1), volume = list(2);
  EXPECT_TRUE(contains(surface.codes, 16));
  EXPECT_TRUE(contains(volume.codes, 4));
  EXPECT_FALSE(contains(volume.codes, 3));
  EXPECT_FALSE(contains(volume.codes, 5));
}

TEST_F(GoalsManager, ProjectItemsEndTheListsInTheirPasses) {
  project_->items = {L"Inlet", L"Outlet"};
  bind();
  const SList surface = list(1);
  // Stops the test before end() - 8 could step in front of the first element.
  ASSERT_GE(surface.codes.size(), 8u);
  const std::vector<LONG> tail(surface.codes.end() - 8, surface.codes.end());
  // Each code takes a full pass over the items before the next code starts: two items and four
  // codes give eight entries, with item positions 0, 1 repeating.
  EXPECT_EQ(tail, (std::vector<LONG>{12, 12, 14, 14, 13, 13, 15, 15}));
  const std::vector<LONG> items(surface.items.end() - 8, surface.items.end());
  EXPECT_EQ(items, (std::vector<LONG>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(surface.names[surface.names.size() - 1], L"Outlet");  // the empty lead text, then the name
  for (int which : {0, 2}) {
    const SList l = list(which);
    const std::vector<LONG> end(l.codes.end() - 4, l.codes.end());
    // The global and volume lists make only the passes for 12 and 14, so two items add four
    // entries.
    EXPECT_EQ(end, (std::vector<LONG>{12, 12, 14, 14})) << which;
  }
  // A project without an item collection gives the built-in kinds only.
  project_->has_items = false;
  EXPECT_FALSE(contains(list(0).codes, 12));
}

}  // namespace
