// The COM identity of the post document: one pointer for IUnknown, IPostDoc
// and IDispatch, the teardown run exactly once (also when it releases
// references to the document), and the window-printing entry.
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;

TEST_F(DocTest, TheThreeInterfacesGiveOnePointerAndOthersNone) {
  CDoc* doc = MakeDoc();
  void* unknown = nullptr;
  void* post = nullptr;
  void* dispatch = nullptr;
  ASSERT_EQ(doc->QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(doc->QueryInterface(IID_IPostDoc, &post), S_OK);
  ASSERT_EQ(doc->QueryInterface(IID_IDispatch, &dispatch), S_OK);
  EXPECT_EQ(unknown, post);
  EXPECT_EQ(dispatch, post);
  EXPECT_EQ(post, static_cast<void*>(static_cast<IPostDoc*>(doc)));

  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(doc->QueryInterface(IID_IHostConfiguration, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(doc->QueryInterface(IID_IPostDoc, nullptr), E_POINTER);

  // The signatures part shares the document's identity and count.
  void* signatures = nullptr;
  ASSERT_EQ(doc->QueryInterface(qv::IID_IDispatchSignatures, &signatures), S_OK);
  void* back = nullptr;
  ASSERT_EQ(static_cast<qv::IDispatchSignatures*>(signatures)->QueryInterface(IID_IUnknown, &back), S_OK);
  EXPECT_EQ(back, unknown);
  for (void* p : {unknown, post, dispatch, signatures, back}) static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(doc->AddRef(), 2u);
  EXPECT_EQ(doc->Release(), 1u);
  EXPECT_EQ(doc->Release(), 0u);
}

TEST_F(DocTest, TheLastReleaseTearsDownOnceEvenWhenTheTeardownReleasesTheDocument) {
  const long before = CDoc::GetObjectCount();
  CDoc* doc = MakeDoc();
  EXPECT_EQ(CDoc::GetObjectCount(), before + 1);
  EXPECT_EQ(config_.refs, 2u);  // the document holds the configuration
  // The teardown releases the configuration, whose holder takes and drops
  // a reference to the document on the way.
  int teardowns = 0;
  config_.on_release = [doc, &teardowns] {
    ++teardowns;
    doc->AddRef();
    EXPECT_EQ(doc->Release(), 1u);  // the count stays at 1 while the teardown runs
  };
  EXPECT_EQ(doc->Release(), 0u);
  config_.on_release = nullptr;
  EXPECT_EQ(teardowns, 1);
  EXPECT_EQ(config_.refs, 1u);
  EXPECT_EQ(CDoc::GetObjectCount(), before);
}

TEST_F(DocTest, CloseLetsGoOfTheConfigurationOnce) {
  CDoc* doc = MakeDoc();
  ASSERT_EQ(config_.refs, 2u);
  doc->Close();
  EXPECT_EQ(config_.refs, 1u);
  doc->Close();
  EXPECT_EQ(config_.refs, 1u);
  EXPECT_EQ(doc->Release(), 0u);
  EXPECT_EQ(config_.refs, 1u);
}

TEST_F(DocTest, DispatchInformation) {
  CDoc* doc = MakeDoc();
  UINT count = 0;
  EXPECT_EQ(doc->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(doc->GetTypeInfoCount(nullptr), E_POINTER);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(doc->GetTypeInfo(0, 0, &info), E_NOTIMPL);  // no type library is registered
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(doc->GetTypeInfo(0, 0, nullptr), E_POINTER);
  doc->Release();
}

TEST(PrintWindowImage, AnswersTwentyWithoutAWindow) {
  EXPECT_EQ(PrintWindowImage(nullptr, 1, 0, 1.0, 1.0), 20);
}

TEST(ProgressCallback, ANullContextDoesNothingAndADocumentGetsTheFraction) {
  int32_t cancel = 0;
  CDoc::ProgressCallback(0, 0.5, &cancel);
  CDoc* doc = CDoc::CreateObject();
  doc->AddRef();
  CDoc::ProgressCallback(reinterpret_cast<intptr_t>(doc), 0.25, &cancel);
  EXPECT_DOUBLE_EQ(doc->m_progressFraction, 0.25);
  EXPECT_EQ(cancel, 0);
  doc->Release();
}

}  // namespace
