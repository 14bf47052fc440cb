// The document through IDispatch: names to DISPIDs, each entry's parameter
// kinds derived from its signature, and a call with an out value.
#include "post/document/doc_fixture.h"

namespace {

using qv::DispParamKind;
using qvtest::DocTest;

// Looks up one name and turns a failed lookup into DISPID_UNKNOWN. The name is copied first
// because LPOLESTR points to writable characters.
DISPID id_of(IDispatch* d, const char16_t* name) {
  std::u16string text(name);
  LPOLESTR names[1] = {text.data()};
  DISPID id = 0;
  return SUCCEEDED(d->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id)) ? id : DISPID_UNKNOWN;
}

TEST_F(DocTest, EachEntryTellsItsParameterKindsInOrder) {
  CDoc* doc = MakeDoc();
  IDispatch* d = doc;
  qv::IDispatchSignatures* signatures = nullptr;
  ASSERT_EQ(doc->QueryInterface(qv::IID_IDispatchSignatures, reinterpret_cast<void**>(&signatures)), S_OK);
  struct Case {
    const char16_t* name;
    std::vector<DispParamKind> kinds;
  } cases[] = {
      {u"GetProblemType", {DispParamKind::OutLong}},
      {u"FormatLength", {DispParamKind::Double, DispParamKind::Bool, DispParamKind::Bool, DispParamKind::OutBstr}},
      {u"ParseValueByValue", {DispParamKind::Bstr, DispParamKind::Long, DispParamKind::OutDouble}},
      {u"GetFacesDB", {DispParamKind::OutInterface}},
      {u"SelectResults", {DispParamKind::Bstr, DispParamKind::OutBstr, DispParamKind::OutBool}},
      {u"ReleaseProject", {}},
      {u"getclipboardtext", {DispParamKind::OutBstr}},  // names match regardless of case
  };
  for (const Case& c : cases) {
    // Narrows the name one character at a time for the trace, which works because the names are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    const DISPID id = id_of(d, c.name);
    ASSERT_NE(id, DISPID_UNKNOWN);
    const DispParamKind* kinds = nullptr;
    // Starts at 99 so that the 0 expected for ReleaseProject must have been written by the call.
    UINT count = 99;
    ASSERT_EQ(signatures->GetSignature(id, &kinds, &count), S_OK);
    // For an entry without parameters the count is 0, so the range is empty and kinds is not read.
    EXPECT_EQ(std::vector<DispParamKind>(kinds, kinds + count), c.kinds);
  }
  const DispParamKind* kinds = nullptr;
  UINT count = 0;
  // An id outside the table and a null out pointer give different errors, so a caller can tell
  // them apart.
  EXPECT_EQ(signatures->GetSignature(10000, &kinds, &count), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(signatures->GetSignature(1, nullptr, &count), E_POINTER);
  EXPECT_EQ(id_of(d, u"NoSuchMethod"), DISPID_UNKNOWN);
  signatures->Release();
  doc->Release();
}

TEST_F(DocTest, InvokeCallsTheMethodWithItsOutValue) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  IDispatch* d = doc;
  // The start value differs from the expected 1, so a call that succeeds without writing the
  // result is caught.
  LONG type = -5;
  VARIANT arg;
  VariantInit(&arg);
  // An out value travels as a by-reference variant: plVal points at the local, and Invoke writes
  // through it.
  arg.vt = VT_I4 | VT_BYREF;
  arg.plVal = &type;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(id_of(d, u"GetProblemType"), IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                      nullptr),
            S_OK);
  EXPECT_EQ(type, 1);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The out value counts as a parameter, so a call with no arguments is rejected and not run with
  // its result dropped.
  EXPECT_EQ(d->Invoke(id_of(d, u"GetProblemType"), IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                      nullptr),
            DISP_E_BADPARAMCOUNT);
  doc->Release();
}

}  // namespace
