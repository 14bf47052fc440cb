/*
 * Loads the built libQV03.so at run time and checks its exports: the item tree they keep, the
 * blocking and save flags, the call counts and the reference held on the attached project. The
 * fixture opens the library, looks the functions up by name and attaches a counting project before
 * a test body runs. Tests change the tree through the helper exports and read it back through the
 * qv03_ functions as whole snapshots. The tree follows the attached project, so attaching comes
 * before any other call, and detaching comes before the library is unloaded.
 */
#include "host/addin/qv03/qv03_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostapi/qv03_exports.h"
#include "platform/com/unknwn.h"
#include "platform/win/dynlib.h"

namespace {

// A project stand-in that counts its references.
struct CountedProject : IUnknown {
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Starts at one for the test's own hold. Release never deletes, because the object is a fixture
  // member or a local, so a count of 2 means one reference held by the library.
  ULONG refs = 1;
};

struct STreeItem {
  int32_t kind, id, order, hidden;
  std::string name;
  bool operator==(const STreeItem&) const = default;
};

// libQV03.so of the bin folder, through its exports, as the host and the
// post-processor reach it.
class QV03 : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = qv::load_library_path(std::string(QV_TEST_BIN_DIR) + "/libQV03.so");
    // A failed assertion here skips the test body but still runs TearDown, which is why TearDown
    // checks both pointers for null.
    ASSERT_NE(module_, nullptr) << qv::last_load_error();
    attach = Get<decltype(&qv03_attach_project)>("qv03_attach_project");
    count = Get<decltype(&qv03_tree_count)>("qv03_tree_count");
    member = Get<decltype(&qv03_tree_member)>("qv03_tree_member");
    saveFlag = Get<decltype(&qv03_save_flag)>("qv03_save_flag");
    calls = Get<decltype(&qv03_call_count)>("qv03_call_count");
    add = Get<PFN_QV03_AddTreeMember>("AddTreeMember");
    remove = Get<PFN_QV03_DeleteTreeMember>("DeleteTreeMember");
    showItems = Get<PFN_QV03_ShowHidePostItems>("ShowHidePostItems");
    showResults = Get<PFN_QV03_ShowHidePostItem>("ShowHidePostItem");
    ASSERT_EQ(attach(&project), 1);
  }
  void TearDown() override {
    // The detach function lives in the library, so it must be called before FreeLibrary; it also
    // makes the library drop its reference while project still exists.
    if (attach != nullptr) attach(nullptr);
    if (module_ != nullptr) FreeLibrary(module_);
  }
  template <class Fn>
  Fn Get(const char* name) {
    auto fn = reinterpret_cast<Fn>(GetProcAddress(module_, name));
    // An EXPECT, since a fatal assertion cannot be used in a function that returns a value. The
    // name is printed to tell which export is missing.
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  std::vector<STreeItem> Tree() {
    std::vector<STreeItem> items;
    for (int32_t i = 0; i < count(); ++i) {
      SQV03TreeMember m{};
      EXPECT_EQ(member(i, &m), 1);
      items.push_back({m.kind, m.id, m.order, m.hidden, m.name});
    }
    return items;
  }
  // AddTreeMember takes the address of the key pointer, while DeleteTreeMember takes the key
  // itself.
  void Add(int32_t kind, const wchar_t* uid, const wchar_t* name) { add(kind, &uid, name, 0); }

  CountedProject project;
  HMODULE module_ = nullptr;
  decltype(&qv03_attach_project) attach = nullptr;
  decltype(&qv03_tree_count) count = nullptr;
  decltype(&qv03_tree_member) member = nullptr;
  decltype(&qv03_save_flag) saveFlag = nullptr;
  decltype(&qv03_call_count) calls = nullptr;
  PFN_QV03_AddTreeMember add = nullptr;
  PFN_QV03_DeleteTreeMember remove = nullptr;
  PFN_QV03_ShowHidePostItems showItems = nullptr;
  PFN_QV03_ShowHidePostItem showResults = nullptr;
};

TEST_F(QV03, TheTreeFollowsTheHelpers) {
  // Attaching alone creates the results item, which starts hidden.
  EXPECT_EQ(Tree(), (std::vector<STreeItem>{{-1, 0, 0, 1, "Results"}}));
  Add(0, L"{A}", L"Cut Plot 1");
  Add(1, L"{B}", L"Surface Plot 1");
  Add(0, L"{C}", L"Cut Plot 2");
  remove(L"{A}");
  showItems(nullptr, L"Cut Plot 2", 0);
  showResults(nullptr, 1, -1);
  // Ids are not reused or renumbered, but orders close up: with id 1 removed, ids 2 and 3 move to
  // orders 1 and 2. The plot is hidden by its name, the results item by a flag of its own.
  EXPECT_EQ(Tree(), (std::vector<STreeItem>{
                        {-1, 0, 0, 0, "Results"}, {1, 2, 1, 0, "Surface Plot 1"}, {0, 3, 2, 1, "Cut Plot 2"}}));
  showItems(nullptr, L"Cut Plot 2", -1);
  showResults(nullptr, 0, -1);
  remove(L"");  // the results item is no feature's: no key removes it
  remove(L"{unknown}");
  remove(nullptr);
  EXPECT_EQ(Tree(), (std::vector<STreeItem>{
                        {-1, 0, 0, 1, "Results"}, {1, 2, 1, 0, "Surface Plot 1"}, {0, 3, 2, 0, "Cut Plot 2"}}));
  EXPECT_EQ(calls("AddTreeMember"), 3);
  // Calls that removed nothing count too: {A}, the empty key, the unknown key and null make four.
  EXPECT_EQ(calls("DeleteTreeMember"), 4);
  EXPECT_EQ(calls("NoSuchHelper"), -1);
  SQV03TreeMember m{};
  // Three items remain, at indexes 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(member(3, &m), 0);
  EXPECT_EQ(member(-1, &m), 0);
  EXPECT_EQ(member(0, nullptr), 0);
}

TEST_F(QV03, BlockingStateSaveFlagAndCommand) {
  auto get = Get<PFN_QV03_GetBlockingState>("GetBlockingState");
  auto set = Get<PFN_QV03_SetBlockingstate>("SetBlockingstate");
  auto reset = Get<PFN_QV03_ResetBlockingstate>("ResetBlockingstate");
  EXPECT_EQ(get(), 0);
  set(0);
  // The state becomes nonzero even though the argument was 0.
  EXPECT_NE(get(), 0);
  reset();
  EXPECT_EQ(get(), 0);
  EXPECT_EQ(saveFlag(), 0);
  Get<PFN_QV03_SetSaveFlag>("SetSaveFlag")();
  EXPECT_EQ(saveFlag(), 1);
  Get<PFN_QV03_HideAllBC>("HideAllBC")();
  EXPECT_EQ(calls("HideAllBC"), 1);
  EXPECT_EQ(Get<PFN_QV03_Menu_WallTref_CB>("Menu_WallTref_CB")(), 1);
}

TEST_F(QV03, AttachingHoldsOneReferenceAndANewProjectStartsANewTree) {
  EXPECT_EQ(project.refs, 2u);
  Add(0, L"{A}", L"Cut Plot 1");
  attach(&project);  // the same project: nothing changes
  EXPECT_EQ(project.refs, 2u);
  EXPECT_EQ(count(), 2);
  CountedProject other;
  attach(&other);
  EXPECT_EQ(project.refs, 1u);
  EXPECT_EQ(other.refs, 2u);
  EXPECT_EQ(Tree(), (std::vector<STreeItem>{{-1, 0, 0, 1, "Results"}}));
  attach(nullptr);
  EXPECT_EQ(other.refs, 1u);
  // Without a project even the results item is gone.
  EXPECT_EQ(count(), 0);
}

TEST_F(QV03, ALongNameIsCutAtACharacterBoundary) {
  std::wstring name(300, L'\u00e9');  // two bytes each in UTF-8
  Add(2, L"{A}", name.c_str());
  SQV03TreeMember m{};
  ASSERT_EQ(member(1, &m), 1);
  // The 300 characters would take 600 bytes. The cut keeps 127 whole characters, 254 bytes; a
  // 255th byte would be half of the next character.
  EXPECT_EQ(std::string(m.name).size(), 254u);
  EXPECT_EQ(std::string(m.name).substr(0, 2), "\xc3\xa9");
}

}  // namespace
