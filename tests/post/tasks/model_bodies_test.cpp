// The model bodies object: its title from the model file, one element per
// top-level component of the active configuration (names and selection
// names), the settings passed through to the host's toggles by number, the
// null-pointer answers, and the live-object count.
#include "post/tasks/CModelBodies.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "post/host_stubs.h"

namespace {

// Component and Configuration objects belong to a test or its fixture, on the stack or as members,
// so counting must not delete them. Release returns a constant 1 and frees nothing; whoever hands
// out such an object has to keep it alive longer than the pointers to it.
#define UNCOUNTED                       \
  ULONG AddRef() override { return 2; } \
  ULONG Release() override { return 1; }
#define NO_DISPATCH                                                                                \
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                   \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                      \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }     \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { \
    return E_NOTIMPL;                                                                              \
  }
#define NO_QUERY                                 \
  HRESULT QueryInterface(REFIID, void** out) override { \
    *out = nullptr;                              \
    return E_NOINTERFACE;                        \
  }

class Component : public IHostComponent {
 public:
  explicit Component(std::wstring n) : name(std::move(n)) {}
  std::wstring name;
  std::vector<Component*> children;
  UNCOUNTED NO_DISPATCH NO_QUERY
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT GetChildCount(LONG* count) override {
    *count = static_cast<LONG>(children.size());
    return S_OK;
  }
  // Fills the smaller of count and the list's size: with count 5 and two children only out[0] and
  // out[1] are written, and the result is still S_OK. The pointers are handed over without AddRef,
  // which holds because these components ignore counting.
  HRESULT GetChildren(LONG count, IHostComponent** out) override {
    for (LONG i = 0; i < count && i < static_cast<LONG>(children.size()); ++i) out[i] = children[i];
    return S_OK;
  }
};

class Configuration : public IHostConfiguration {
 public:
  Component* root = nullptr;
  UNCOUNTED NO_DISPATCH NO_QUERY
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(L"Default");
    return S_OK;
  }
  HRESULT GetRootComponent(IHostComponent** out) override {
    *out = root;
    // A missing root gives S_FALSE and a null pointer. S_FALSE counts as success for SUCCEEDED, so
    // the caller has to test the pointer itself.
    return root != nullptr ? S_OK : S_FALSE;
  }
};

class Model : public qvtest::StubModelDoc {
 public:
  // The folder holds a dot as well as the file name: cutting at the first dot would leave v1 as
  // the title, where the tests expect Valve.
  std::wstring path = L"C:\\models\\v1.2\\Valve.sldasm";
  Configuration configuration;
  HRESULT GetPathName(BSTR* out) override {
    *out = qv::bstr_from_wstring(path);
    return S_OK;
  }
  HRESULT GetType(LONG* out) override {
    *out = 2;  // an assembly
    return S_OK;
  }
  HRESULT GetActiveConfiguration(IHostConfiguration** out) override {
    *out = &configuration;
    return S_OK;
  }
  HRESULT GetFirstFeature(IUnknown**) override { return E_NOTIMPL; }
};

// Records every toggle written and answers reads from its table.
class Host : public IHostApp {
 public:
  // Writes land here and do not touch toggles, so a read returns just what a test has put in the
  // table, or VARIANT_FALSE for a number it has not set.
  std::vector<std::pair<LONG, VARIANT_BOOL>> written;
  std::map<LONG, VARIANT_BOOL> toggles;
  // Starts at 1 for the fixture's own hold. Release only counts down and deletes nothing, since
  // the host is a fixture member.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  NO_DISPATCH
  HRESULT GetUserPreferenceToggle(LONG toggle, VARIANT_BOOL* on) override {
    *on = toggles.count(toggle) != 0 ? toggles[toggle] : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT SetUserPreferenceToggle(LONG toggle, VARIANT_BOOL on) override {
    written.emplace_back(toggle, on);
    return S_OK;
  }
  HRESULT GetFrame(IHostFrame**) override { return E_NOTIMPL; }
  HRESULT RevisionNumber(BSTR*) override { return E_NOTIMPL; }
  HRESULT DefineAttribute(BSTR, IHostAttributeDef**) override { return E_NOTIMPL; }
  HRESULT RemoveMenuPopupItem(LONG, LONG, BSTR, BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT RemoveMenu(LONG, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ShowToolbar(BSTR, LONG) override { return E_NOTIMPL; }
  HRESULT HideToolbar(BSTR, LONG) override { return E_NOTIMPL; }
  HRESULT GetToolbarState(BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT GetBusyState(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetMenuName(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT RemoveToolbar(LONG, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT AddToolbarButton(LONG, LONG, LONG, BSTR, BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetActiveDoc(IHostModelDoc**) override { return E_NOTIMPL; }
  HRESULT AddToolbar(LONG, BSTR, BSTR, BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
};

// Takes over the string: it is copied and then freed, so a BSTR may be passed here once and not
// used afterwards.
std::wstring Text(BSTR text) {
  std::wstring result = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return result;
}

class ModelBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.children = {&first_, &second_};
    model_.configuration.root = &root_;
  }
  Host host_;
  Model model_;
  Component root_{L"root"};
  Component first_{L"Body-1"};
  Component second_{L"Lid-2"};
};

TEST_F(ModelBodiesTest, TitleAndOneElementPerTopLevelComponent) {
  Component nested{L"Screw-1"};
  first_.children = {&nested};
  CModelBodies* bodies = CModelBodies::Create(&host_, &model_);
  BSTR title = nullptr;
  ASSERT_EQ(bodies->GetTitle(&title), S_OK);
  EXPECT_EQ(Text(title), L"Valve") << "the folder's dot is not an extension";
  LONG count = 0;
  ASSERT_EQ(bodies->GetCount(&count), S_OK);
  // An ASSERT, because GetBodies takes no size: a count above two would let it write past the two
  // slots of items.
  ASSERT_EQ(count, 2) << "children of a component are not elements";
  IUnknown* items[2] = {nullptr, nullptr};
  ASSERT_EQ(bodies->GetBodies(items), S_OK);
  // A selection name is the component's name, an @ and the model's title, so Body-1 in
  // Valve.sldasm becomes Body-1@Valve.
  const std::wstring names[2][2] = {{L"Body-1", L"Body-1@Valve"}, {L"Lid-2", L"Lid-2@Valve"}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(items[i], nullptr);
    IPostModelBody* item = nullptr;
    // QueryInterface adds a reference of its own to the one GetBodies gave, hence the two Release
    // calls at the end of the loop.
    ASSERT_EQ(items[i]->QueryInterface(IID_IPostModelBody, reinterpret_cast<void**>(&item)), S_OK);
    BSTR name = nullptr, selection = nullptr;
    item->GetName(&name);
    item->GetSelectionName(&selection);
    EXPECT_EQ(Text(name), names[i][0]);
    EXPECT_EQ(Text(selection), names[i][1]);
    LONG children = -1;
    item->GetChildCount(&children);
    EXPECT_EQ(children, 0);
    EXPECT_EQ(item->GetChildren(nullptr), S_OK) << "no children: nothing to fill";
    item->Release();
    items[i]->Release();
  }
  bodies->Release();
}

TEST_F(ModelBodiesTest, TitlesOfPaths) {
  // The title is what follows the last slash or backslash, less its last extension: two.dots.part
  // loses only .part, and the dot in x.y is ignored because a separator comes after it. Without an
  // extension the name stays whole, and an empty path gives an empty title.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\a\\Pump.SLDPRT", L"Pump"}, {L"/work/run/pipe.step", L"pipe"}, {L"bare", L"bare"},
      {L"C:\\x.y\\noext", L"noext"},    {L"two.dots.part", L"two.dots"}, {L"", L""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(CModelBodies::TitleFromPath(path), title) << path.c_str();
}

TEST_F(ModelBodiesTest, AModelWithoutComponentsGivesNoElements) {
  root_.children.clear();
  CModelBodies* bodies = CModelBodies::Create(&host_, &model_);
  LONG count = -1;
  bodies->GetCount(&count);
  EXPECT_EQ(count, 0);
  bodies->Release();
  model_.configuration.root = nullptr;
  bodies = CModelBodies::Create(&host_, &model_);
  bodies->GetCount(&count);
  EXPECT_EQ(count, 0);
  bodies->Release();
}

TEST_F(ModelBodiesTest, SettingsPassThroughTheHostTogglesByNumber) {
  CModelBodies* bodies = CModelBodies::Create(&host_, &model_);
  EXPECT_EQ(host_.refs, 2u) << "the host is kept with a reference";
  using Written = std::vector<std::pair<LONG, VARIANT_BOOL>>;
  // The first setting is written to toggle 99, a pair to 100 and then 101. The alias uses the same
  // two numbers in the same order, so the written list holds five entries.
  bodies->PutFirstSetting(VARIANT_TRUE);
  bodies->PutSettingPair(VARIANT_TRUE, VARIANT_FALSE);
  bodies->PutSettingPairAlias(VARIANT_FALSE, VARIANT_TRUE);
  EXPECT_EQ(host_.written, (Written{{99, VARIANT_TRUE}, {100, VARIANT_TRUE}, {101, VARIANT_FALSE},
                                    {100, VARIANT_FALSE}, {101, VARIANT_TRUE}}));
  // The first setting is read from 68, not from the 99 it is written to.
  host_.toggles[68] = VARIANT_TRUE;
  VARIANT_BOOL on = VARIANT_FALSE;
  bodies->GetFirstSetting(&on);
  EXPECT_EQ(on, VARIANT_TRUE);
  // The second setting: its own toggle while 217 is off, else the first's.
  host_.written.clear();
  // Toggle 217 picks the numbers at the time of the call. While it is unset the write goes to 132,
  // and the read gives false although 68 is on. Once it is on, the write goes to 99 and the read
  // returns 68's true.
  bodies->PutSecondSetting(VARIANT_TRUE);
  bodies->GetSecondSetting(&on);
  EXPECT_EQ(on, VARIANT_FALSE);
  host_.toggles[217] = VARIANT_TRUE;
  bodies->PutSecondSetting(VARIANT_FALSE);
  bodies->GetSecondSetting(&on);
  EXPECT_EQ(on, VARIANT_TRUE);
  EXPECT_EQ(host_.written, (Written{{132, VARIANT_TRUE}, {99, VARIANT_FALSE}}));
  bodies->Release();
  EXPECT_EQ(host_.refs, 1u);
}

TEST_F(ModelBodiesTest, NullResultPointersAndNoHost) {
  // Create accepts a missing host and model. The getters check their result pointer before they
  // need either, so they answer E_POINTER, while a put with no host has nowhere to write and
  // answers E_FAIL.
  CModelBodies* bodies = CModelBodies::Create(nullptr, nullptr);
  EXPECT_EQ(bodies->GetTitle(nullptr), E_POINTER);
  EXPECT_EQ(bodies->GetCount(nullptr), E_POINTER);
  EXPECT_EQ(bodies->GetBodies(nullptr), E_POINTER);
  EXPECT_EQ(bodies->GetFirstSetting(nullptr), E_POINTER);
  EXPECT_EQ(bodies->GetSecondSetting(nullptr), E_POINTER);
  EXPECT_EQ(bodies->PutFirstSetting(VARIANT_TRUE), E_FAIL);
  CModelBodyItem* item = CModelBodyItem::Create(L"a", L"a");
  EXPECT_EQ(item->GetName(nullptr), E_POINTER);
  EXPECT_EQ(item->GetSelectionName(nullptr), E_POINTER);
  EXPECT_EQ(item->GetChildCount(nullptr), E_POINTER);
  item->Release();
  bodies->Release();
}

TEST_F(ModelBodiesTest, BothClassesCountAmongTheLiveObjects) {
  // Other live objects may already be counted, so only the difference is checked. Releasing the
  // collection alone brings the count back, which shows that it holds the last references to its
  // elements.
  const long before = PostObjectCount();
  CModelBodies* bodies = CModelBodies::Create(&host_, &model_);
  EXPECT_EQ(PostObjectCount(), before + 3) << "the collection and its two elements";
  bodies->Release();
  EXPECT_EQ(PostObjectCount(), before);
}

}  // namespace
