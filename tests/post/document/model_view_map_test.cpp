// The document's model views: the current one, selection that updates a
// newly current view only, and removal that clears the current view.
#include "post/document/doc_fixture.h"
#include "post/render/ModelView.h"

namespace {

using qvtest::DocTest;

// Takes a document's view map through adding, selecting, replacing and removing views.
// CountingView overrides UpdateResultsState to add to a counter that the test owns and its views
// share, so the total tells how many selections caused an update. The host views are made-up
// addresses that serve only as keys.
class CountingView : public CModelView {
 public:
  CountingView(CDoc* doc, IHostModelView* host, int* updates) : CModelView(doc, host), updates_(updates) {}
  void UpdateResultsState() override { ++*updates_; }
  void OpenPalSheet() { m_palSheetOpen = true; }

 private:
  // Borrowed from the test, so the counter has to outlive every view that points to it.
  int* updates_;
};

// Gives a distinct non-null key for each n from 1 up, such as 0x2000 for 2. Nothing may
// dereference it.
IHostModelView* host_view(int n) { return reinterpret_cast<IHostModelView*>(static_cast<uintptr_t>(0x1000 * n)); }

TEST_F(DocTest, SelectingAViewMakesItCurrentAndUpdatesItOnlyWhenItChanges) {
  CDoc* doc = MakeDoc();
  int updates = 0;
  auto* first = new CountingView(doc, host_view(1), &updates);
  auto* second = new CountingView(doc, host_view(2), &updates);
  doc->AddView(host_view(1), first);
  doc->AddView(host_view(2), second);
  EXPECT_EQ(doc->GetModelView(), nullptr);
  EXPECT_FALSE(doc->SelectView(host_view(3)));
  EXPECT_TRUE(doc->SelectView(host_view(1)));
  EXPECT_EQ(doc->GetModelView(), first);
  EXPECT_TRUE(doc->SelectView(host_view(1)));  // already current: no update
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(doc->SelectView(host_view(2)));
  EXPECT_EQ(updates, 2);

  EXPECT_FALSE(doc->IsAnyViewBusy());
  first->OpenPalSheet();
  EXPECT_TRUE(doc->IsAnyViewBusy());
  doc->ClosePalSheets();
  EXPECT_FALSE(doc->IsAnyViewBusy());

  EXPECT_TRUE(doc->RemoveView(host_view(2)));
  // The first view is still stored, yet it does not take over: after its current view is removed,
  // the document has none until the next selection.
  EXPECT_EQ(doc->GetModelView(), nullptr);
  EXPECT_FALSE(doc->RemoveView(host_view(2)));
  EXPECT_EQ(doc->GetViewCount(), 1u);
  doc->Release();  // the remaining view goes with the document
}

TEST_F(DocTest, ReplacingTheViewOfAHostViewDeletesTheOldOne) {
  CDoc* doc = MakeDoc();
  int updates = 0;
  doc->AddView(host_view(1), new CountingView(doc, host_view(1), &updates));
  auto* replacement = new CountingView(doc, host_view(1), &updates);
  doc->AddView(host_view(1), replacement);
  EXPECT_EQ(doc->GetViewCount(), 1u);
  EXPECT_EQ(doc->FindView(host_view(1)), replacement);
  EXPECT_TRUE(doc->ResetViews());
  doc->RemoveAllViews();
  EXPECT_EQ(doc->GetViewCount(), 0u);
  doc->Release();
}

}  // namespace
