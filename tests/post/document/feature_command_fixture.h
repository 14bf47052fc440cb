// What the tests of the feature commands share: a main add-in link whose
// feature tree, save flag and blocking state the test reads and sets, new
// feature keys numbered "{new 1}", "{new 2}", ..., and a current view that
// answers CanShowPlot from a set of identifiers and counts its results
// refreshes. Features put straight into a map belong to the map.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/document/doc_fixture.h"
#include "post/plots/post_automation.h"
#include "post/plots/test_feature.h"
#include "post/render/ModelView.h"

namespace qvtest {

struct STreeItem {
  int32_t kind;
  std::wstring uid;
  std::wstring name;
  bool operator==(const STreeItem&) const = default;
};

// The add-in's side, written by the helper functions below.
struct SAddInRecord {
  std::vector<STreeItem> tree;
  std::vector<std::wstring> deleted;  // keys of DeleteTreeMember, in call order
  int saveFlags = 0;
  int32_t blocking = 0;
};
inline SAddInRecord g_addIn;

inline void RecordAdd(int32_t kind, const wchar_t* const* uid, const wchar_t* name, int32_t) {
  g_addIn.tree.push_back({kind, *uid, name});
}
inline void RecordDelete(const wchar_t* const* key) {
  const std::wstring uid = *key;
  g_addIn.deleted.push_back(uid);
  std::erase_if(g_addIn.tree, [&](const STreeItem& item) { return item.uid == uid; });
}
inline void RecordSaveFlag() { ++g_addIn.saveFlags; }
inline int32_t ReportBlocking() { return g_addIn.blocking; }

// The identifiers in `showable` can be shown; counts UpdateResultsState.
class CommandView : public CModelView {
 public:
  CommandView(CDoc* doc, IHostModelView* host) : CModelView(doc, host) {}
  int CanShowPlot(BSTR name, int) override { return showable.count(qv::bstr_to_wstring(name)) != 0 ? 1 : 0; }
  void UpdateResultsState() override { ++refreshes; }

  std::set<std::wstring> showable;
  int refreshes = 0;
};

class FeatureCommandTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    g_addIn = SAddInRecord{};
    link_.pfnAddTreeMember = RecordAdd;
    link_.pfnDeleteTreeMember = RecordDelete;
    link_.pfnSetSaveFlag = RecordSaveFlag;
    link_.pfnGetBlockingState = ReportBlocking;
    savedLink_ = std::exchange(theApp.addInLink_, &link_);
    savedMakeKey_ = std::exchange(CDoc::s_makeFeatureKey, &NextKey);
    s_keys = 0;
    objects_ = PostObjectCount();
    doc_ = MakeDoc();
    view_ = AddView(1);
  }
  void TearDown() override {
    doc_->Release();
    doc_ = nullptr;
    EXPECT_EQ(PostObjectCount(), objects_) << "every feature made is released";
    theApp.addInLink_ = savedLink_;
    CDoc::s_makeFeatureKey = savedMakeKey_;
    DocTest::TearDown();
  }

  // A view of the document under host key `n`; the first one added is
  // the current view.
  CommandView* AddView(uintptr_t n) {
    auto* host = reinterpret_cast<IHostModelView*>(n * 0x1000);
    auto* view = new CommandView(doc_, host);
    doc_->AddView(host, view);
    if (n == 1) doc_->SelectView(host);
    return view;
  }
  // A test feature in the kind's map under `uid` (the map's reference).
  TestFeature* Stored(int kind, const std::wstring& uid, int32_t order) {
    TestFeature* f = NewTestFeature(uid, order, nullptr, kind);
    f->name = L"Name of " + uid;
    doc_->MapOfKind(kind)->SetAt(uid, f);
    return f;
  }
  CQVPostPlot* Find(int kind, const std::wstring& uid) {
    CQVPostPlot* f = nullptr;
    doc_->MapOfKind(kind)->Lookup(uid, &f);
    return f;
  }
  void LoadResults(bool limited = false) {
    doc_->m_resultsLoaded = 1;
    doc_->m_resultsKind = limited ? 1 : 2;
  }
  static BSTR Key(const std::wstring& uid) { return qv::bstr_from_wstring(uid); }

  static std::wstring NextKey() { return L"{new " + std::to_wstring(++s_keys) + L"}"; }
  static inline int s_keys = 0;

  CommandView* view_ = nullptr;
  CAddInLink link_;
  CAddInLink* savedLink_ = nullptr;
  std::wstring (*savedMakeKey_)() = nullptr;
  long objects_ = 0;
};

}  // namespace qvtest
