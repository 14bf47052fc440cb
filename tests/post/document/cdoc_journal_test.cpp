// The faces database cached after the first request, and the clipboard
// text.
#include "platform/ui/clipboard.h"
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;
using qvtest::FakeProject;
using qvtest::NullGeometryDB;

// {DFC8CFA3-4D8C-4ABC-A863-56AAD56E7E80}
constexpr IID IID_FacesDB = {0xDFC8CFA3, 0x4D8C, 0x4ABC, {0xA8, 0x63, 0x56, 0xAA, 0xD5, 0x6E, 0x7E, 0x80}};

// Hands itself out for one more interface id and counts the calls that prepare it.
// `prepare_result` lets a test make the preparing fail.
class FacesDB : public NullGeometryDB {
 public:
  int prepared = 0;
  HRESULT prepare_result = S_OK;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_FacesDB && out != nullptr) {
      *out = static_cast<IGeometryDB*>(this);
      AddRef();
      return S_OK;
    }
    return NullGeometryDB::QueryInterface(iid, out);
  }
  HRESULT Initialize(IMonitor* monitor, int16_t runMode) override {
    EXPECT_EQ(monitor, nullptr);
    EXPECT_EQ(runMode, 0);
    ++prepared;
    return prepare_result;
  }
};

// Counts how often the document asks for the database. With no database set, the request fails.
class FacesProject : public FakeProject {
 public:
  FacesDB* faces = nullptr;  // handed out when set
  // With 0 here the document has to call Initialize on the database before using it.
  int32_t ready = 1;
  int asked = 0;
  HRESULT GetGeometryDatabase(IGeometryDB** out, int32_t* flag) override {
    ++asked;
    *out = faces;
    *flag = ready;
    // The caller gets its own reference. The one from `new` stays with the test, which releases it
    // at the end.
    if (faces) faces->AddRef();
    return faces ? S_OK : E_FAIL;
  }
};

TEST_F(DocTest, TheFacesDatabaseIsAskedOnceAndHandedOutByInterface) {
  CDoc* doc = MakeDoc();
  auto* project = new FacesProject;
  project->faces = new FacesDB;
  doc->SetProject(project);
  void* out = reinterpret_cast<void*>(1);
  ASSERT_EQ(doc->GetFacesDB(&out), S_OK);
  ASSERT_EQ(out, static_cast<IGeometryDB*>(project->faces));
  // Each successful GetFacesDB adds a reference for the caller, also when the database comes from
  // the cache.
  static_cast<IUnknown*>(out)->Release();
  ASSERT_EQ(doc->GetFacesDB(&out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(project->asked, 1);
  EXPECT_EQ(project->faces->prepared, 0);  // it was ready
  EXPECT_EQ(doc->GetFacesDB(nullptr), E_POINTER);
  project->faces->Release();
  doc->Release();
}

TEST_F(DocTest, ADatabaseThatFailsToPrepareStaysCached) {
  // Sends the journal into the test's folder, where the trace of the call is read back below.
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  CDoc* doc = MakeDoc();
  auto* project = new FacesProject;
  project->faces = new FacesDB;
  project->faces->prepare_result = E_FAIL;
  project->ready = 0;
  doc->SetProject(project);
  // The failed preparing gives null this once, but the database was cached before that. The second
  // call returns it without asking the project or preparing again.
  EXPECT_EQ(doc->GetFacesDatabase(), nullptr);
  EXPECT_EQ(project->faces->prepared, 1);
  EXPECT_EQ(doc->GetFacesDatabase(), project->faces);  // the next call hands it out
  EXPECT_EQ(project->asked, 1);
  EXPECT_NE(Read("global_qvpost.txt").find("GetFacesDB "), std::string::npos);
  project->faces->Release();
  doc->Release();
}

TEST_F(DocTest, NoDatabaseMeansAskingAgainNextTime) {
  CDoc* doc = MakeDoc();
  auto* project = new FacesProject;
  doc->SetProject(project);
  void* out = nullptr;
  EXPECT_EQ(doc->GetFacesDB(&out), S_FALSE);
  EXPECT_EQ(doc->GetFacesDB(&out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  // A failed request is not cached, so two calls ask twice. The project's E_FAIL reaches the
  // caller as S_FALSE.
  EXPECT_EQ(project->asked, 2);
  doc->Release();
}

TEST_F(DocTest, TheClipboardTextOrAnEmptyText) {
  CDoc* doc = MakeDoc();
  qv::ui::clear_clipboard();
  // Starts as a non-null value, so the call has to write the pointer even when there is no text.
  // The caller frees the string in both cases.
  BSTR text = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(doc->GetClipboardText(&text), S_OK);
  EXPECT_EQ(SysStringLen(text), 0u);
  SysFreeString(text);
  qv::ui::set_clipboard_text(L"12.5");
  ASSERT_EQ(doc->GetClipboardText(&text), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(text), L"12.5");
  SysFreeString(text);
  qv::ui::clear_clipboard();
  EXPECT_EQ(doc->GetClipboardText(nullptr), E_POINTER);
  doc->Release();
}

}  // namespace
