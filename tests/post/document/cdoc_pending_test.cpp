// Methods whose operations come later: pointers and indexes are checked
// first, then E_NOTIMPL with a line in the module journal; feature methods
// free their key texts (a leak shows under the sanitizers).
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;

// The call is a plain function pointer, so the lambdas below cannot capture and receive the
// document as their argument.
struct Case {
  const char* what;
  HRESULT (*call)(CDoc*);
  HRESULT expected;
};



// Most out variables are left unset on purpose, as just the returned code is compared. A row that
// read its value would first have to initialise it.
const Case kCases[] = {
    {"null out", [](CDoc* d) { return d->GetPlotSelectionState(0, nullptr); }, E_POINTER},
    {"later slot", [](CDoc* d) { LONG v; return d->GetPlotSelectionState(0, &v); }, E_NOTIMPL},
    {"entity list of a null object", [](CDoc* d) { IUnknown* l; return d->MakeEntityListFromEntity(nullptr, &l); },
     E_INVALIDARG},
    {"entity list without out", [](CDoc* d) { return d->MakeEntityListFromObject(nullptr, nullptr); }, E_POINTER},
    {"entity array of count 0",
     [](CDoc* d) { VARIANT v; VariantInit(&v); IUnknown* l; return d->MakeEntityListFromArray(&v, 0, &l); },
     E_INVALIDARG},
    {"entity list of no entities", [](CDoc* d) { IUnknown* l; return d->MakeEntityList(nullptr, 1, &l); }, S_FALSE},
    {"tessellate a null body", [](CDoc* d) { IUnknown* t; return d->TessellateBody(nullptr, 10, &t); }, E_INVALIDARG},
    {"reserved", [](CDoc* d) { return d->Reserved15(); }, S_OK},
    {"select a plane without a name", [](CDoc* d) { return d->SelectPlane(nullptr); }, S_FALSE},
    {"set configuration without one", [](CDoc* d) { return d->SetConfiguration(nullptr); }, E_POINTER},
};

// One document serves the whole table in order, so a new row should not leave a state behind that
// changes the answers of later rows.
TEST_F(DocTest, PointersAndIndexesAreCheckedFirstThenLaterSlotsAnswerNotImplemented) {
  CDoc* doc = MakeDoc();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(doc), c.expected);
  }
  doc->Release();
}

TEST_F(DocTest, AnInterfaceOutIsClearedByALaterSlot) {
  CDoc* doc = MakeDoc();
  // A non-null marker that is never dereferenced. It shows that the call writes null even though
  // it fails, so a caller may test the pointer afterwards.
  IUnknown* names = reinterpret_cast<IUnknown*>(8);
  EXPECT_EQ(doc->CreateBoundaryObject(&names), E_NOTIMPL);
  EXPECT_EQ(names, nullptr);
  doc->Release();
}

TEST_F(DocTest, ALaterSlotSaysSoInTheModuleJournal) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  CDoc* doc = MakeDoc();
  LONG state = 0;
  EXPECT_EQ(doc->GetPlotSelectionState(0, &state), E_NOTIMPL);
  EXPECT_EQ(doc->GetPlotSelectionState(0, nullptr), E_POINTER);  // refused before the journal
  // The document has to be gone before the journal is read, since the line of its destructor is
  // among those checked.
  doc->Release();
  const std::string journal = Read("global_qvpost.txt");
  EXPECT_NE(journal.find("IPostDoc::GetPlotSelectionState: not available in this build\n"), std::string::npos);
  // The first and the last match are at the same place, so the text occurs once. The call with the
  // null pointer added no line.
  EXPECT_EQ(journal.find("not available"), journal.rfind("not available"));
  EXPECT_NE(journal.find(">>POST::CDoc("), std::string::npos);
  EXPECT_NE(journal.find("<<POST::~CDoc("), std::string::npos);
}

}  // namespace
