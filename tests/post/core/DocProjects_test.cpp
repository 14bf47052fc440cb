// The record of a host document: the host interface per thread, one post
// document per configuration with the active one, the views, and the
// references it holds.
#include "post/core/DocProjects.h"

#include <gtest/gtest.h>

#include <thread>

#include "post/core/sink_fixture.h"

namespace {

using namespace sinkfakes;

class DocProjectsTest : public SinkFixture {
 protected:
  // The host opens the part; the main add-in makes the post document of
  // the active configuration.
  CDocProjects* OpenWithDefaultDoc() {
    ConnectAppSink();
    OpenActiveDoc();
    defaultDoc = MakePostDoc(part, defaultConfig);
    return Record(part);
  }

  // The host switches its active configuration (both change events).
  void SwitchTo(FakeConfig& configuration) {
    part.Fire(kPartActiveConfigChangeNotify);
    part.activeConfiguration = &configuration;
    part.Fire(kPartActiveConfigChangePostNotify);
  }

  void TearDown() override {
    if (defaultDoc) defaultDoc->Release();
    SinkFixture::TearDown();
  }

  IPostDoc* defaultDoc = nullptr;
};

TEST_F(DocProjectsTest, TheHostDocumentIsKnownOnlyOnTheThreadsThatRegisteredIt) {
  auto* record = new CDocProjects(&part, 1);
  EXPECT_EQ(record->GetModelDoc(), static_cast<IHostModelDoc*>(&part));
  EXPECT_EQ(part.refs, 2u);  // the record's own reference

  FakeDoc marshalled(L"C:\\Models\\Pipe.SLDPRT", kHostDocPart);
  IHostModelDoc* seenBefore = reinterpret_cast<IHostModelDoc*>(0x1);
  IHostModelDoc* seenAfter = reinterpret_cast<IHostModelDoc*>(0x1);
  std::thread worker([&] {
    seenBefore = record->GetModelDoc();
    record->SetModelDoc(&marshalled);
    seenAfter = record->GetModelDoc();
  });
  worker.join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, static_cast<IHostModelDoc*>(&marshalled));
  EXPECT_EQ(marshalled.refs, 2u);
  EXPECT_EQ(record->GetModelDoc(), static_cast<IHostModelDoc*>(&part));

  record->SetModelDoc(nullptr);
  EXPECT_EQ(record->GetModelDoc(), nullptr);
  EXPECT_EQ(part.refs, 1u);
  record->SetModelDoc(&part);

  CDocMap::DeleteRecord(record);
  // Every interface the record registered was released once.
  EXPECT_EQ(part.refs, 1u);
  EXPECT_EQ(marshalled.refs, 1u);
  EXPECT_EQ(part.events.point.SinkCount(), 0u);
}

TEST_F(DocProjectsTest, ConfigurationNamesThatCannotBeHadAreReported) {
  part.failNames = true;
  auto* record = new CDocProjects(&part, 1);
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].text.find(L"DocProjects.cpp("), std::wstring::npos);
  EXPECT_NE(log[0].text.find(L") cannot get config names"), std::wstring::npos);
  EXPECT_EQ(record->GetActiveDoc(), nullptr);
  CDocMap::DeleteRecord(record);
}

TEST_F(DocProjectsTest, TheFirstDocumentBecomesActiveWithAModelViewPerHostView) {
  CDocProjects* record = OpenWithDefaultDoc();
  ASSERT_NE(defaultDoc, nullptr);
  CDoc* doc = record->GetActiveDoc();
  ASSERT_EQ(static_cast<IPostDoc*>(doc), defaultDoc);
  EXPECT_EQ(theApp.GetActiveDoc(), doc);
  EXPECT_EQ(record->IsDocOfConfiguration(doc, &defaultConfig), 1);
  EXPECT_TRUE(record->GetTemplateDocs().empty());
  EXPECT_EQ(doc->GetViewCount(), 2u);
  ASSERT_NE(doc->GetModelView(), nullptr);
  EXPECT_EQ(doc->GetModelView()->GetHostView(), static_cast<IHostModelView*>(&view1));

  // Syncing the same views again adds no view record and no model view.
  record->SyncViews();
  record->SyncViews();
  EXPECT_EQ(record->GetViewCount(), 2u);
  EXPECT_EQ(doc->GetViewCount(), 2u);
}

TEST_F(DocProjectsTest, ASecondConfigurationsDocumentIsMadeOnItsFirstActivation) {
  CDocProjects* record = OpenWithDefaultDoc();
  CDoc* first = record->GetActiveDoc();
  ASSERT_NE(first, nullptr);

  // Switching to a configuration without a post document leaves none active.
  SwitchTo(cooledConfig);
  EXPECT_EQ(record->GetActiveDoc(), nullptr);
  EXPECT_EQ(theApp.GetActiveDoc(), nullptr);

  // The main add-in then makes the configuration's document.
  IPostDoc* cooled = MakePostDoc(part, cooledConfig);
  ASSERT_NE(cooled, nullptr);
  CDoc* second = record->GetActiveDoc();
  EXPECT_EQ(static_cast<IPostDoc*>(second), cooled);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetViewCount(), 2u);
  std::vector<CDoc*> docs;
  record->CollectDocs(docs);
  EXPECT_EQ(docs.size(), 2u);

  // Back and forth: the documents are found again, none is made.
  const long count = CDoc::GetObjectCount();
  SwitchTo(defaultConfig);
  EXPECT_EQ(record->GetActiveDoc(), first);
  SwitchTo(cooledConfig);
  EXPECT_EQ(record->GetActiveDoc(), second);
  EXPECT_EQ(CDoc::GetObjectCount(), count);
  cooled->Release();
}

TEST_F(DocProjectsTest, AnUnregisteredConfigurationLeavesNoActiveDocument) {
  CDocProjects* record = OpenWithDefaultDoc();
  EXPECT_EQ(record->SetActiveConfiguration(&cooledConfig, 1), 0);
  EXPECT_EQ(record->GetActiveDoc(), nullptr);
  EXPECT_EQ(record->SetActiveConfiguration(&defaultConfig, 1), 1);
  EXPECT_NE(record->GetActiveDoc(), nullptr);
}

TEST_F(DocProjectsTest, OnlyActivatingAnotherDocumentEmptiesTheTemplateList) {
  CDocProjects* record = OpenWithDefaultDoc();
  IPostDoc* pending = nullptr;
  CreateTemplatePostDoc(&part, &cooledConfig, nullptr, 0, &pending);
  ASSERT_NE(pending, nullptr);
  ASSERT_EQ(record->GetTemplateDocs().size(), 1u);

  EXPECT_EQ(record->SetActiveConfiguration(&defaultConfig, 0), 1);
  EXPECT_EQ(record->GetTemplateDocs().size(), 1u);

  // A document registered for the other configuration (the host stays in
  // the first one, so the active document does not change).
  IPostDoc* other = MakePostDoc(part, cooledConfig);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(record->GetTemplateDocs().size(), 1u);
  EXPECT_EQ(record->SetActiveConfiguration(&cooledConfig, 0), 1);
  EXPECT_TRUE(record->GetTemplateDocs().empty());
  other->Release();
  pending->Release();
}

TEST_F(DocProjectsTest, ANameInAnotherCaseFindsTheRegisteredConfiguration) {
  CDocProjects* record = OpenWithDefaultDoc();
  FakeConfig renamed(L"dEFAULT");
  FakeConfig unknown(L"Hot");
  EXPECT_EQ(static_cast<IPostDoc*>(record->FindDocByConfiguration(&renamed)), defaultDoc);
  EXPECT_EQ(record->FindDocByConfiguration(&unknown), nullptr);
  EXPECT_EQ(record->FindDocByConfiguration(nullptr), nullptr);
}

TEST_F(DocProjectsTest, RegisteringAgainReleasesTheEarlierDocumentFirst) {
  CDocProjects* record = OpenWithDefaultDoc();
  CDoc* old = record->GetActiveDoc();
  ASSERT_NE(old, nullptr);
  old->AddRef();
  const ULONG held = old->Release();  // the record's and the test's references

  IPostDoc* replacement = MakePostDoc(part, defaultConfig);
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(static_cast<IPostDoc*>(record->GetActiveDoc()), replacement);
  old->AddRef();
  EXPECT_EQ(old->Release(), held - 1);
  replacement->Release();
}

TEST_F(DocProjectsTest, TheRecordReleasesTheHostObjectsItHeld) {
  OpenWithDefaultDoc();
  defaultDoc->Release();
  defaultDoc = nullptr;
  const long before = CDoc::GetObjectCount();
  part.Fire(kPartDestroyNotify);
  EXPECT_EQ(CDoc::GetObjectCount(), before - 1);
  EXPECT_EQ(part.refs, 1u);
  EXPECT_EQ(view1.refs, 1u);
  EXPECT_EQ(view2.refs, 1u);
  EXPECT_EQ(defaultConfig.refs, 1u);
  EXPECT_EQ(cooledConfig.refs, 1u);
  EXPECT_GE(part.redraws, 1);
  EXPECT_GE(dialogs.closeWindows, 1);
}

TEST_F(DocProjectsTest, ADocumentTheMainAddInStillHoldsOutlivesItsRecord) {
  OpenWithDefaultDoc();
  IPostDoc* pending = nullptr;
  CreateTemplatePostDoc(&part, &cooledConfig, nullptr, 0, &pending);
  ASSERT_NE(pending, nullptr);
  part.Fire(kPartDestroyNotify);
  EXPECT_EQ(theApp.GetCount(), 0u);
  // Both documents are detached from the record that went; they still work.
  EXPECT_EQ(static_cast<CDoc*>(defaultDoc)->GetRecord(), nullptr);
  EXPECT_EQ(static_cast<CDoc*>(pending)->GetRecord(), nullptr);
  EXPECT_EQ(defaultDoc->Redraw(), S_OK);
  pending->Release();
  EXPECT_EQ(part.refs, 1u);
}

TEST_F(DocProjectsTest, ADestroyedViewLeavesEveryDocumentAndTheFocusMoves) {
  CDocProjects* record = OpenWithDefaultDoc();
  CDoc* doc = record->GetActiveDoc();
  ASSERT_NE(doc, nullptr);
  view1.Fire(kViewDestroyNotify, {LongArg(kViewDestroyTypeClose)});
  EXPECT_EQ(record->GetViewCount(), 1u);
  EXPECT_EQ(doc->GetViewCount(), 1u);
  ASSERT_NE(doc->GetModelView(), nullptr);
  EXPECT_EQ(doc->GetModelView()->GetHostView(), static_cast<IHostModelView*>(&view2));
  EXPECT_EQ(view1.refs, 1u);
}

}  // namespace
