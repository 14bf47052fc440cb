// The feature tree's context menus: which entries the folder and feature
// menus offer for the states the document's methods answer, their
// separators, the entries for a single selection, the gate, and what is
// handed out (or not) on every path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostapi/IPostItemCollection.h"
#include "platform/com/comobj.h"
#include "platform/framework/resources.h"
#include "platform/win/wtext.h"
#include "post/core/PostResScope.h"
#include "post/document/scripted_doc.h"
#include "postapi/IQVVariantArray.h"

namespace {

using qvtest::ScriptedDoc;

// In the expected lists a separator takes a place of its own, as it does in the menu's id array
// and, with an empty text, in its texts. The two therefore keep equal lengths.
constexpr int32_t S = -1;  // a separator

// Sets the answers under the plain method names, for whatever kind is asked. A case that wants one
// of them off must change it after this call, since AllOn would set it to 1 again.
void AllOn(ScriptedDoc& d) {
  for (const char* name : {"GetInsertFeatureState", "On_EditFeature", "On_ClearFeature", "On_CopyFeature",
                           "On_DeleteFeature", "On_HideFeature", "On_ShowFeature", "On_ShowAllFeatures",
                           "On_HideAllFeatures", "On_DeleteAllFeatures", "On_ClearAllFeatures", "On_RunFeature",
                           "On_ActivateFeature", "On_AnimateFeature", "GetExportFeatureState"})
    d.states[name] = 1;
}

// The host's selection as project slot 216 hands it out.
class Selection final : public qv::ComObject<IPostItemCollection> {
 public:
  explicit Selection(int32_t count) : count_(count) {}
  HRESULT GetCount(int32_t* count) override {
    *count = count_;
    return S_OK;
  }

 private:
  int32_t count_;
};

class MenuProject final : public qvtest::FakeProject {
 public:
  int32_t selected = 0;  // 0: the project hands out no selection
  HRESULT GetSelectedItems(IUnknown** selection) override {
    *selection = nullptr;
    // A failing call with a null selection counts as a single selection for the menus: the cases
    // that leave `selected` at 0 still expect the entries that two selected items remove.
    if (selected == 0) return E_NOTIMPL;
    *selection = static_cast<IUnknown*>(new Selection(selected));
    return S_OK;
  }
};

struct SMenu {
  HRESULT hr = E_FAIL;
  VARTYPE idsType = VT_EMPTY;
  std::vector<int32_t> ids;
  std::vector<std::wstring> texts;
  bool textsNull = true;
};

// Copies a menu into plain vectors and takes over what the method handed out: the variant is
// cleared and the texts are released here, so callers must not use either afterwards.
SMenu ReadMenu(HRESULT hr, VARIANT* ids, IQVVariantArray* texts) {
  SMenu menu;
  menu.hr = hr;
  menu.idsType = V_VT(ids);
  if (V_VT(ids) == (VT_ARRAY | VT_I4)) {
    // The bounds start as an empty range, so if the calls fail the loop below runs zero times.
    LONG lower = 1, upper = 0;
    SafeArrayGetLBound(V_ARRAY(ids), 1, &lower);
    SafeArrayGetUBound(V_ARRAY(ids), 1, &upper);
    EXPECT_EQ(lower, 0);
    for (LONG i = lower; i <= upper; ++i) {
      int32_t id = 0;
      SafeArrayGetElement(V_ARRAY(ids), &i, &id);
      menu.ids.push_back(id);
    }
  }
  VariantClear(ids);
  menu.textsNull = texts == nullptr;
  if (texts != nullptr) {
    LONG count = 0;
    texts->get_Count(&count);
    // The texts count from 1 while the id array counts from 0, so item 1 belongs to ids[0]. Both
    // end up at the same index in SMenu.
    for (LONG i = 1; i <= count; ++i) {
      VARIANT index;
      index.vt = VT_I4;
      index.lVal = i;
      BSTR text = nullptr;
      texts->get_Item(index, &text);
      menu.texts.push_back(qv::bstr_to_wstring(text));
      // Each text handed out by get_Item belongs to the caller and is freed once it has been
      // copied.
      SysFreeString(text);
    }
    texts->Release();
  }
  return menu;
}

class FeatureMenu : public qvtest::ScriptedDocTest {
 protected:
  void SetUp() override {
    ScriptedDocTest::SetUp();
    // The fixture's project gives way to one that hands out a selection.
    menuProject = new MenuProject;
    // This reference is the test's own and is matched by the Release in TearDown. It keeps
    // menuProject usable for the cases, which change its fields while the document works with it.
    menuProject->AddRef();
    menuProject->flag283 = 0;  // trajectories available
    doc->SetProject(menuProject);
  }
  void TearDown() override {
    menuProject->Release();
    ScriptedDocTest::TearDown();
  }
  SMenu Folder(LONG kind) {
    VARIANT ids;
    VariantInit(&ids);
    // The pointer starts as a value that is neither null nor an object. A path that returned
    // without setting it would make ReadMenu call through address 8, so every path these helpers
    // take has to write it.
    IQVVariantArray* texts = reinterpret_cast<IQVVariantArray*>(8);
    const HRESULT hr = doc->GetFeatureFolderMenu(kind, &ids, &texts);
    return ReadMenu(hr, &ids, texts);
  }
  SMenu Feature(LONG kind, const char16_t* key = u"{cut-1}") {
    VARIANT ids;
    VariantInit(&ids);
    IQVVariantArray* texts = reinterpret_cast<IQVVariantArray*>(8);
    BSTR identifier = SysAllocString(key);
    const HRESULT hr = doc->GetFeatureMenu(kind, identifier, &ids, &texts);
    SysFreeString(identifier);  // the menu reads it and leaves it to its caller
    return ReadMenu(hr, &ids, texts);
  }
  void AllStates(VARIANT_BOOL) { AllOn(*doc); }

  MenuProject* menuProject = nullptr;
};

// Each case starts with every state answering 0; no `given` means every
// state answers 1.
struct SCase {
  const char* what;
  std::function<void(ScriptedDoc&, MenuProject&)> given;
  // Chooses between GetFeatureFolderMenu and GetFeatureMenu; the same kind can give different
  // menus in the two, as kind 7 does.
  bool folder;
  LONG kind;
  HRESULT hr;
  // An empty list also means that no texts are handed out and that the variant stays VT_EMPTY.
  std::vector<int32_t> ids;
};

const std::vector<SCase>& Cases() {
  static const std::vector<SCase> cases = {
      {"folder: insert only", [](ScriptedDoc& d, MenuProject&) { d.states["GetInsertFeatureState"] = 1; }, true, 0,
       S_OK, {1100}},
      {"folder: hide-all and delete-all",
       [](ScriptedDoc& d, MenuProject&) {
         // Delete-all gets a separator of its own only after the hide, show and clear group. With
         // hide-all the menu is 1100, S, 1108, S, 1106; in the next case, without that group, it
         // is just 1100, 1106.
         d.states["GetInsertFeatureState"] = d.states["On_HideAllFeatures"] = d.states["On_DeleteAllFeatures"] = 1;
       },
       true, 0, S_OK, {1100, S, 1108, S, 1106}},
      {"folder: delete-all only",
       [](ScriptedDoc& d, MenuProject&) { d.states["GetInsertFeatureState"] = d.states["On_DeleteAllFeatures"] = 1; },
       true, 0, S_OK, {1100, 1106}},
      {"folder: the whole group of show-all and clear-all",
       [](ScriptedDoc& d, MenuProject&) { d.states["On_ShowAllFeatures"] = d.states["On_ClearAllFeatures"] = 1; },
       true, 9, S_OK, {S, 1107, 1109}},
      {"folder: nothing possible", [](ScriptedDoc&, MenuProject&) {}, true, 0, S_FALSE, {}},
      {"folder of kind 11", nullptr, true, 11, S_FALSE, {}},
      {"folder of kind 13", nullptr, true, 13, S_FALSE, {}},
      {"folder of kind 16", nullptr, true, 16, S_FALSE, {}},
      {"folder of kind -1", nullptr, true, -1, S_FALSE, {}},
      {"folder of flow trajectories", [](ScriptedDoc& d, MenuProject&) { d.states["GetInsertFeatureState"] = 1; },
       true, 4, S_OK, {1100}},
      {"folder of flow trajectories without flow",
       [](ScriptedDoc& d, MenuProject& p) {
         d.states["GetInsertFeatureState"] = 1;
         // The flag outweighs the states: insert answers 1 as in the case before, yet there is no
         // menu and the result is S_FALSE.
         p.flag283 = 1;
       },
       true, 4, S_FALSE, {}},
      {"folder of isosurfaces without results: no export", nullptr, true, 7, S_OK, {1101, 1103, 1102, 1104, 1167}},
      {"feature: every state answers 1", nullptr, false, 0, S_OK,
       {1101, 1103, 1102, 1104, 1167, 1105, 1055, 1098, S, 1024, 1111}},
      {"feature: two items selected",
       [](ScriptedDoc& d, MenuProject& p) {
         // A `given` function replaces the default, so it has to switch the states on itself. With
         // two items selected, 1101, 1167 and 1098 drop out of the full list, and the entries
         // around them keep their order.
         AllOn(d);
         p.selected = 2;
       },
       false, 0, S_OK,
       {1103, 1102, 1104, 1105, 1055, S, 1024, 1111}},
      {"feature: one item selected",
       [](ScriptedDoc& d, MenuProject& p) {
         AllOn(d);
         p.selected = 1;
       },
       false, 1, S_OK,
       {1101, 1103, 1102, 1104, 1167, 1105, 1055, 1098, S, 1024, 1111}},
      {"feature: nothing possible still has the tree's own entries",
       [](ScriptedDoc&, MenuProject&) {}, false, 0, S_OK, {1024, 1111}},
      {"feature: an injection has no 1111", nullptr, false, 13, S_OK,
       {1101, 1103, 1102, 1104, 1167, 1105, 1055, 1098, S, 1024}},
      {"feature: flow trajectories begin with run", nullptr, false, 4, S_OK,
       {1099, S, 1101, 1103, 1102, 1104, 1167, 1105, 1055, 1098, S, 1024, 1111}},
      {"feature: run needs a single selection",
       [](ScriptedDoc& d, MenuProject& p) {
         // Besides 1101, 1167 and 1098, the leading 1099 and the separator after it are gone too,
         // so the menu starts at 1103 as it does for kind 0 with two items.
         AllOn(d);
         p.selected = 3;
       },
       false, 15, S_OK, {1103, 1102, 1104, 1105, 1055, S, 1024, 1111}},
      {"feature: flow trajectories without flow", [](ScriptedDoc& d, MenuProject& p) {
         AllOn(d);
         p.flag283 = 1;
       }, false, 4,
       S_FALSE, {}},
      {"feature: particle study without flow", [](ScriptedDoc& d, MenuProject& p) {
         AllOn(d);
         p.flag283 = 1;
       }, false, 8,
       S_FALSE, {}},
      {"feature: a study that is not the active one",
       [](ScriptedDoc& d, MenuProject&) {
         // Activate answering 1 stands for a study that is not active. The menu opens with 1110
         // and a separator, and copy and delete follow as 1105 and 1055 without the injection
         // commands.
         d.states["On_ActivateFeature"] = d.states["On_CopyFeature"] = d.states["On_DeleteFeature"] = 1;
         d.states["On_HideAllFeatures"] = 1;  // not asked once activate is offered
       },
       false, 8, S_OK, {1110, S, 1105, 1055, S, 1024, 1111}},
      {"feature: the active study with its injections",
       [](ScriptedDoc& d, MenuProject&) {
         AllOn(d);
         // Activate answering 0 makes this the active study, so the injection commands 1100 to
         // 1109 appear between its own entries and the tree's. This must follow AllOn, which has
         // just set it to 1.
         d.states["On_ActivateFeature"] = 0;
         d.states["On_CopyFeature"] = d.states["On_DeleteFeature"] = 0;
       },
       false, 8, S_OK, {1101, 1099, 1167, S, 1100, 1108, 1107, 1109, 1106, S, 1024, 1111}},
      {"feature: insert and delete-all of the injections do not open a separator",
       [](ScriptedDoc& d, MenuProject&) {
         // A name ending in /13 sets the answer for kind 13 alone, so the study's own delete stays
         // off and 1055 is missing. Insert and delete-all are on for the injections and give 1100
         // and 1106 with no separator before them.
         d.states["GetInsertFeatureState/13"] = d.states["On_DeleteAllFeatures/13"] = d.states["On_CopyFeature"] = 1;
       },
       false, 8, S_OK, {1100, 1106, 1105, S, 1024, 1111}},
      {"feature of kinds without a menu: 7", nullptr, false, 7, S_FALSE, {}},
      {"feature of kinds without a menu: 10", nullptr, false, 10, S_FALSE, {}},
      {"feature of kinds without a menu: 11", nullptr, false, 11, S_FALSE, {}},
      {"feature of kinds without a menu: 14", nullptr, false, 14, S_FALSE, {}},
      {"mesh display editor open: the feature menu ends at export",
       [](ScriptedDoc& d, MenuProject&) {
         AllOn(d);
         // Compared with the case in which every state answers 1, the last separator, 1024 and
         // 1111 are missing.
         d.BeginFeatureEdit(10);
       },
       false, 0, S_OK,
       {1101, 1103, 1102, 1104, 1167, 1105, 1055, 1098}},
  };
  return cases;
}

TEST_F(FeatureMenu, EntriesFollowTheStatesTheSeparatorRulesAndTheSelection) {
  for (const SCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    doc->states.clear();
    // The document and project are shared by all cases, so whatever a case may have changed is put
    // back before the next one. Otherwise a selection or a flag283 of 1 would carry over into
    // cases that do not set it.
    doc->EndFeatureEdit(10);
    menuProject->selected = 0;
    menuProject->flag283 = 0;
    if (c.given) c.given(*doc, *menuProject);
    else AllOn(*doc);
    const SMenu menu = c.folder ? Folder(c.kind) : Feature(c.kind);
    EXPECT_EQ(menu.hr, c.hr);
    EXPECT_EQ(menu.ids, c.ids);
    // The ids and the texts come together or not at all, and for each id, separators included,
    // there is one text.
    EXPECT_EQ(menu.textsNull, c.ids.empty());
    EXPECT_EQ(menu.texts.size(), c.ids.size());
    EXPECT_EQ(menu.idsType, c.ids.empty() ? VT_EMPTY : (VT_ARRAY | VT_I4));
  }
}

TEST_F(FeatureMenu, StatesAreAskedWithAFreshCopyOfTheIdentifierAndTheFoldersOfIsosurfacesWithNone) {
  AllStates(1);
  Feature(0, u"{cut-7}");
  EXPECT_NE(std::find(doc->calls.begin(), doc->calls.end(), "On_HideFeature 0 {cut-7}"), doc->calls.end());
  // The log is emptied between the calls so that the next search cannot match an entry left by the
  // feature menu before it.
  doc->calls.clear();
  Folder(7);
  // The folder of kind 7 asks the command for a single feature, not the one for all features, and
  // passes no identifier, which the log shows as (null).
  EXPECT_NE(std::find(doc->calls.begin(), doc->calls.end(), "On_HideFeature 7 (null)"), doc->calls.end());
  // The study's injection commands are asked for kind 13.
  doc->calls.clear();
  doc->states["On_ActivateFeature"] = 0;
  Feature(8, u"{study}");
  EXPECT_NE(std::find(doc->calls.begin(), doc->calls.end(), "On_HideAllFeatures 13"), doc->calls.end());
}

TEST_F(FeatureMenu, TheGateRefusesWithSOkAndNoMenu) {
  struct SGate {
    const char* what;
    std::function<void(ScriptedDoc&)> given;
    bool refused;
  };
  const SGate gates[] = {
      {"busy", [](ScriptedDoc& d) { d.m_busy = 1; }, true},
      {"cut-plot editor open", [](ScriptedDoc& d) { d.BeginFeatureEdit(0); }, true},
      {"editor 5 open", [](ScriptedDoc& d) { d.BeginFeatureEdit(5); }, true},
      {"report editor open", [](ScriptedDoc& d) { d.BeginFeatureEdit(14); }, true},
      {"XY-plot editor open (code 7) does not refuse", [](ScriptedDoc& d) { d.BeginFeatureEdit(7); }, false},
      {"host blocking", [](ScriptedDoc&) { s_blocking = 1; }, true},
      {"host blocking with the mesh display editor open",
       [](ScriptedDoc& d) {
         // Blocking alone is refused in the case above. With the mesh display editor open as well,
         // the same blocking state no longer refuses the menu.
         s_blocking = 1;
         d.BeginFeatureEdit(10);
       },
       false},
  };
  for (const SGate& g : gates) {
    SCOPED_TRACE(g.what);
    AllStates(1);
    g.given(*doc);
    for (const bool folder : {true, false}) {
      const SMenu menu = folder ? Folder(0) : Feature(0);
      // A refusal returns S_OK, unlike the S_FALSE for a kind without a menu, so a caller must
      // look at the texts or the variant's type to know whether there is a menu.
      EXPECT_EQ(menu.hr, S_OK);
      EXPECT_EQ(menu.textsNull, g.refused);
      EXPECT_EQ(menu.idsType, g.refused ? VT_EMPTY : (VT_ARRAY | VT_I4));
    }
    doc->m_busy = 0;
    s_blocking = 0;
    // Ends every editor code the gates use, whichever one was opened, so that the next gate is
    // tested on its own.
    for (LONG code : {0, 5, 7, 10, 14}) doc->EndFeatureEdit(code);
  }
}

TEST_F(FeatureMenu, NullOutPointersAreRefusedBeforeAnything) {
  AllStates(1);
  VARIANT ids;
  VariantInit(&ids);
  IQVVariantArray* texts = reinterpret_cast<IQVVariantArray*>(8);
  EXPECT_EQ(doc->GetFeatureFolderMenu(0, nullptr, &texts), E_POINTER);
  EXPECT_EQ(texts, reinterpret_cast<IQVVariantArray*>(8)) << "texts is not touched when ids is null";
  EXPECT_EQ(doc->GetFeatureMenu(0, nullptr, nullptr, &texts), E_POINTER);
  EXPECT_EQ(doc->GetFeatureFolderMenu(0, &ids, nullptr), E_POINTER);
  EXPECT_EQ(doc->GetFeatureMenu(0, nullptr, &ids, nullptr), E_POINTER);
  EXPECT_EQ(V_VT(&ids), VT_EMPTY);
  // No state was asked, so the pointers are checked before the document does any work for a menu.
  EXPECT_TRUE(doc->calls.empty());
}

TEST_F(FeatureMenu, TextsAreTheResourceTextsInMenuOrder) {
  HINSTANCE library = qv::LoadResourceLibrary(qv::from_utf8(std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str"));
  ASSERT_NE(library, nullptr);
  HINSTANCE saved = GetPostResourceLibrary();
  SetPostResourceLibrary(library);
  AllStates(1);
  const SMenu folder = Folder(0);
  doc->states["On_ActivateFeature"] = 0;
  const SMenu study = Feature(8);
  // The earlier library is put back before this one is freed; otherwise the global setting would
  // still name a library that is gone. The texts read above are copies and outlive it.
  SetPostResourceLibrary(saved);
  qv::FreeResourceLibrary(library);
  ASSERT_EQ(folder.texts.size(), 7u);
  EXPECT_EQ(folder.texts[0], L"Insert...");
  EXPECT_EQ(folder.texts[1], L"") << "a separator has an empty text";
  EXPECT_EQ(folder.texts[2], L"Hide All");
  EXPECT_EQ(folder.texts[6], L"Delete All");
  // The injections' folder commands on the study carry their name.
  const auto at = std::find(study.ids.begin(), study.ids.end(), 1108) - study.ids.begin();
  // If 1108 is not in the menu, the index equals the number of ids. The assertion stops the test
  // there, before texts is read past its end.
  ASSERT_LT(static_cast<size_t>(at), study.texts.size());
  EXPECT_EQ(study.texts[static_cast<size_t>(at)], L"Hide All Injections");
}

TEST_F(FeatureMenu, AnAllocationFailureOfAnyTextHandsOutNothing) {
  AllStates(1);
  const SMenu whole = Feature(0);
  ASSERT_EQ(whole.hr, S_OK);
  // The counter is static because the replacement allocator is a plain function pointer, so its
  // lambda cannot capture a local variable.
  static size_t s_left = 0;
  auto* saved = CDoc::s_allocMenuText;
  CDoc::s_allocMenuText = [](const std::wstring& text) -> BSTR {
    if (s_left == 0) return nullptr;
    --s_left;
    return qv::bstr_from_wstring(text);
  };
  // With k allowed allocations, the text after the first k fails. The full menu of kind 0 has 11
  // entries, so k = 0 to 10 must fail and k = 11 must succeed. The separator's empty text counts
  // as an allocation too.
  for (size_t k = 0; k <= whole.ids.size(); ++k) {
    SCOPED_TRACE(k);
    s_left = k;
    const SMenu menu = Feature(0);
    if (k < whole.ids.size()) {
      EXPECT_EQ(menu.hr, E_OUTOFMEMORY);
      EXPECT_EQ(menu.idsType, VT_EMPTY) << "ids untouched";
      EXPECT_TRUE(menu.textsNull);
    } else {
      EXPECT_EQ(menu.hr, S_OK);
      EXPECT_EQ(menu.ids, whole.ids);
    }
  }
  // The allocator belongs to the class, not to one document, so leaving the counting one in place
  // would make later tests fail once the counter is used up.
  CDoc::s_allocMenuText = saved;
}

}  // namespace
