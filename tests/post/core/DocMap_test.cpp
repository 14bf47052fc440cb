// The document map: lookups by host document with the fall-back by file
// name, the active record, removal, and the two exports.
#include "post/core/DocMap.h"

#include <gtest/gtest.h>

#include "post/core/sink_fixture.h"

namespace {

using namespace sinkfakes;

class DocMapTest : public SinkFixture {
 protected:
  // A record for the document, entered in the module's map.
  CDocProjects* Track(FakeDoc& doc) {
    // Once inserted, the record belongs to the map, which deletes it on removal; tests only look
    // at the returned pointer.
    auto* record = new CDocProjects(&doc, doc.type == kHostDocPart ? 1 : 0);
    EXPECT_TRUE(theApp.Insert(record, &doc));
    return record;
  }
};

TEST_F(DocMapTest, ALookupFallsBackToTheFileNameWhateverItsCase) {
  CDocProjects* record = Track(part);
  // A different object whose path differs only in case. Contains goes by the pointer and says no,
  // while FindRecord goes on to compare file names and finds the record.
  FakeDoc samePart(L"c:\\models\\PIPE.sldprt", kHostDocPart);
  FakeDoc otherPart(L"C:\\Models\\Pipe2.SLDPRT", kHostDocPart);
  EXPECT_FALSE(theApp.Contains(&samePart));
  EXPECT_EQ(theApp.FindRecord(&samePart), record);
  EXPECT_EQ(theApp.FindRecord(&otherPart), nullptr);
  EXPECT_EQ(theApp.FindRecord(nullptr), nullptr);
  // A lookup must not leave a reference on the document it was asked about.
  EXPECT_EQ(samePart.refs, 1u);
}

TEST_F(DocMapTest, DocumentsWithoutANameAreNotTakenForEachOther) {
  FakeDoc unsaved(L"", kHostDocPart);
  FakeDoc alsoUnsaved(L"", kHostDocPart);
  CDocProjects* record = Track(unsaved);
  EXPECT_EQ(theApp.FindRecord(&unsaved), record);
  // Two missing names would compare equal, so the fall-back by name must not apply to them;
  // otherwise this document would be given the other one's record.
  EXPECT_EQ(theApp.FindRecord(&alsoUnsaved), nullptr);
  // The record refers to a document local to this test, so it is removed while that document still
  // exists.
  theApp.RemoveAll();
}

TEST_F(DocMapTest, InsertAndSetActiveRefuseWithoutChangingAnything) {
  CDocProjects* record = Track(part);
  auto* second = new CDocProjects(&part, 1);
  EXPECT_FALSE(theApp.Insert(second, &part));
  // A refused Insert does not take the record over, so the caller still has to delete it.
  CDocMap::DeleteRecord(second);
  EXPECT_EQ(theApp.GetCount(), 1u);

  // Being tracked does not make a document active; that takes SetActive.
  EXPECT_EQ(theApp.GetActiveDoc(), nullptr);
  ASSERT_TRUE(theApp.SetActive(&part));
  EXPECT_EQ(theApp.GetActiveRecord(), record);
  FakeDoc unknown(L"C:\\Models\\Unknown.SLDPRT", kHostDocPart);
  EXPECT_FALSE(theApp.SetActive(&unknown));
  EXPECT_EQ(theApp.GetActiveRecord(), record);
  theApp.ClearActive();
  EXPECT_EQ(theApp.GetActiveRecord(), nullptr);
}

TEST_F(DocMapTest, RemovingTheLastRecordFreesTheTableAndTheMapGoesOn) {
  Track(part);
  ASSERT_TRUE(theApp.SetActive(&part));
  EXPECT_TRUE(theApp.HasTable());

  // The document is both the active one and the last one, so a single removal has to clear the
  // active record and free the table too.
  EXPECT_TRUE(theApp.RemoveDoc(&part));
  EXPECT_EQ(theApp.GetActiveRecord(), nullptr);
  EXPECT_EQ(theApp.GetActiveDoc(), nullptr);
  EXPECT_EQ(theApp.GetCount(), 0u);
  EXPECT_FALSE(theApp.HasTable());
  EXPECT_FALSE(theApp.RemoveDoc(&part));
  EXPECT_EQ(part.refs, 1u);
  // The document sink forgot its record; it ends with the host's notice.
  EXPECT_EQ(part.events.point.SinkCount(), 1u);
  part.Fire(kPartDestroyNotify);
  EXPECT_EQ(part.events.point.SinkCount(), 0u);
  EXPECT_TRUE(theApp.sinks.empty());

  // The same document can be tracked again after its removal, and the map makes do without the
  // table it freed.
  CDocProjects* again = Track(part);
  EXPECT_EQ(theApp.FindRecord(&part), again);
}

TEST_F(DocMapTest, RemoveAllDeletesEveryRecordWithItsSinks) {
  FakeDoc assembly(L"C:\\Models\\Box.SLDASM", kHostDocAssembly);
  Track(part);
  Track(assembly);
  std::vector<CDocProjects*> records;
  theApp.GetAllRecords(records);
  EXPECT_EQ(records.size(), 2u);

  // RemoveDoc leaves the document sink connected until the host's destroy notice. RemoveAll
  // disconnects it at once, so the counts below are zero without any event being fired.
  theApp.RemoveAll();
  EXPECT_EQ(theApp.GetCount(), 0u);
  EXPECT_FALSE(theApp.HasTable());
  EXPECT_EQ(part.events.point.SinkCount(), 0u);
  EXPECT_EQ(assembly.events.point.SinkCount(), 0u);
  EXPECT_EQ(part.refs, 1u);
  EXPECT_EQ(assembly.refs, 1u);
  EXPECT_TRUE(theApp.sinks.empty());
}

TEST_F(DocMapTest, TheTemplateExportNeedsATrackedDocument) {
  FakeDoc unknown(L"C:\\Models\\Unknown.SLDPRT", kHostDocPart);
  // A marker that is never dereferenced: finding it unchanged afterwards shows that a failed call
  // does not write the out parameter.
  IPostDoc* out = reinterpret_cast<IPostDoc*>(0x1);
  const long before = CDoc::GetObjectCount();
  EXPECT_EQ(CreateTemplatePostDoc(&unknown, &defaultConfig, nullptr, 1, &out), 0);
  EXPECT_EQ(out, reinterpret_cast<IPostDoc*>(0x1));
  EXPECT_EQ(CDoc::GetObjectCount(), before);
}

TEST_F(DocMapTest, IGetPostDocFindsTheDocumentOfAConfigurationByPointerOrName) {
  ConnectAppSink();
  OpenActiveDoc();
  IPostDoc* made = MakePostDoc(part, defaultConfig);
  ASSERT_NE(made, nullptr);

  IPostDoc* found = nullptr;
  EXPECT_EQ(IGetPostDoc(&part, &defaultConfig, &found), 1);
  EXPECT_EQ(found, made);
  // A successful lookup gives the caller a reference of its own, released here apart from the one
  // held in made.
  found->Release();

  // Neither this configuration nor the document below is the registered object, so both have to be
  // matched by name, whatever the case.
  FakeConfig sameName(L"DEFAULT");
  FakeDoc samePart(L"c:\\models\\pipe.sldprt", kHostDocPart);
  found = nullptr;
  EXPECT_EQ(IGetPostDoc(&samePart, &sameName, &found), 1);
  EXPECT_EQ(found, made);
  found->Release();

  IPostDoc* untouched = reinterpret_cast<IPostDoc*>(0x1);
  // The document is tracked, but nothing was made for this configuration, so the call answers 0
  // and leaves the pointer alone.
  EXPECT_EQ(IGetPostDoc(&part, &cooledConfig, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<IPostDoc*>(0x1));
  made->Release();
}

TEST_F(DocMapTest, ANewDocumentCopiesTheModelMeasuresOfItsConfigurationsDocument) {
  ConnectAppSink();
  OpenActiveDoc();
  IPostDoc* first = MakePostDoc(part, defaultConfig);
  ASSERT_NE(first, nullptr);
  CDoc* sibling = theApp.GetActiveDoc();
  ASSERT_NE(sibling, nullptr);
  sibling->m_modelSize = 2.5;
  sibling->m_boxDiagonal = 4.0f;
  // The values differ by index and the two boxes by sign, so the samples checked below cannot be
  // confused: index 5 of one is 5 + 1 = 6, index 0 of the other is -(0 + 1) = -1.
  for (int i = 0; i < 6; ++i) {
    sibling->m_domainBox[i] = i + 1.0;
    sibling->m_siblingBox[i] = -(i + 1.0);
  }

  IPostDoc* second = nullptr;
  // The result is 0 here just as for the untracked document in the test above, so it is the out
  // pointer that tells whether a document was made.
  EXPECT_EQ(CreateTemplatePostDoc(&part, &defaultConfig, nullptr, 0, &second), 0);
  ASSERT_NE(second, nullptr);
  auto* copy = static_cast<CDoc*>(second);
  EXPECT_NE(copy, sibling);
  EXPECT_EQ(copy->m_modelSize, 2.5);
  EXPECT_EQ(copy->m_boxDiagonal, 4.0f);
  EXPECT_EQ(copy->m_domainBox[5], 6.0);
  EXPECT_EQ(copy->m_siblingBox[0], -1.0);
  // Not yet registered for a configuration: the record lists it as a template.
  EXPECT_EQ(Record(part)->GetTemplateDocs().size(), 1u);
  // This releases the last reference, and the document leaves the template list with it; the list
  // therefore does not keep a document alive.
  second->Release();
  EXPECT_TRUE(Record(part)->GetTemplateDocs().empty());
  first->Release();
}

}  // namespace
