// Calls on the spreadsheet server's objects as an automation client makes
// them: arguments in the caller's order (packed last first), a put's value
// named DISPID_PROPERTYPUT, the answer, the result and the description of
// a failure.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/com/typelib.h"
#include "platform/office/office.h"
#include "platform/office/office_dispatch.h"
#include "platform/win/wtext.h"

namespace officetest {

// One argument value; the helpers below make them. Owned by the caller's
// list and cleared by Call.
inline VARIANT Long(int32_t v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
inline VARIANT Bool(bool v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}
inline VARIANT Real(double v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_R8;
  x.dblVal = v;
  return x;
}
inline VARIANT Text(const std::wstring& v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = qv::bstr_from_wstring(v);
  return x;
}
inline VARIANT Missing() {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_ERROR;
  x.scode = DISP_E_PARAMNOTFOUND;
  return x;
}
// Borrowed: the caller keeps its reference.
inline VARIANT Object(IDispatch* object) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_DISPATCH;
  x.pdispVal = object;
  object->AddRef();
  return x;
}

// A call's result VARIANT, cleared with the answer.
class COwnedVariant {
 public:
  COwnedVariant() { VariantInit(&v_); }
  COwnedVariant(COwnedVariant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  COwnedVariant(const COwnedVariant&) = delete;
  COwnedVariant& operator=(const COwnedVariant&) = delete;
  ~COwnedVariant() { VariantClear(&v_); }
  VARIANT* get() { return &v_; }
  VARIANT* operator->() { return &v_; }

 private:
  VARIANT v_;
};

struct SAnswer {
  HRESULT hr = E_FAIL;
  COwnedVariant result;
  std::wstring description;
  UINT badArgument = 0;
  // The result's object with one reference for the caller (null if none).
  IDispatch* TakeObject() {
    if (result->vt != VT_DISPATCH) return nullptr;
    IDispatch* object = result->pdispVal;
    result->vt = VT_EMPTY;
    return object;
  }
};

inline SAnswer Call(IDispatch* object, DISPID id, WORD kind, std::vector<VARIANT> args = {}) {
  SAnswer answer;
  std::vector<VARIANT> packed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{packed.data(), kind == DISPATCH_PROPERTYPUT ? &named : nullptr, static_cast<UINT>(packed.size()),
                    kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
  EXCEPINFO exception{};
  answer.hr = object->Invoke(id, GUID_NULL, 0, kind, &params, answer.result.get(), &exception, &answer.badArgument);
  answer.description = qv::bstr_to_wstring(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  for (VARIANT& v : packed) VariantClear(&v);
  return answer;
}

inline SAnswer Get(IDispatch* o, DISPID id, std::vector<VARIANT> args = {}) {
  return Call(o, id, DISPATCH_PROPERTYGET, std::move(args));
}
inline SAnswer Put(IDispatch* o, DISPID id, VARIANT value) { return Call(o, id, DISPATCH_PROPERTYPUT, {value}); }
inline SAnswer Method(IDispatch* o, DISPID id, std::vector<VARIANT> args = {}) {
  return Call(o, id, DISPATCH_METHOD, std::move(args));
}

// An object-valued call that must succeed: its object (owned by the
// returned pointer).
inline qv::ComPtr<IDispatch> Obj(SAnswer answer) {
  EXPECT_EQ(answer.hr, S_OK) << qv::to_utf8(answer.description);
  return qv::ComPtr<IDispatch>::attach(answer.TakeObject());
}

// The DISPIDs of the members used.
namespace id {
inline constexpr DISPID Workbooks = 0x23C, Visible = 0x22E, ScreenUpdating = 0x17E, CutCopyMode = 0x14A, Run = 0x103,
                        Charts = 0x79, Count = 0x76, Item = 0xAA, Add = 0xB5, Name = 0x6E, Sheets = 0x1E5,
                        ActiveSheet = 0x133, Names = 0x1BA, Close = 0x115, SaveAs = 0x11C, Activate = 0x130,
                        Range = 0xC5, UsedRange = 0x19C, CurrentRegion = 0xF3, Rows = 0x102, Row = 0x101, Value = 0x06,
                        Text = 0x8A, RefersToR1C1 = 0x3AC, ChartType = 0x578, SetSourceData = 0x585,
                        SeriesCollection = 0x44, Axes = 0x17, PlotArea = 0x55, XValues = 0x457, HasTitle = 0x36,
                        AxisTitle = 0x52, Caption = 0x8B, Interior = 0x81, ColorIndex = 0x61;
}  // namespace id

// The server's application, found as a client finds it, and a scratch
// folder; every workbook still open is closed after each test.
class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvoffice-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    qv::office::RegisterSpreadsheetServer();
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Excel.Application", &clsid), S_OK);
    IUnknown* running = nullptr;
    ASSERT_EQ(GetActiveObject(clsid, nullptr, &running), S_OK);
    ASSERT_EQ(running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(app.out())), S_OK);
    running->Release();
  }
  void TearDown() override {
    qv::office::CSpreadsheetApp& model = qv::office::App();
    while (model.WorkbookCount() > 0) model.CloseWorkbook(*model.WorkbookAt(0));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A file of the scratch folder with that text (a template file).
  std::wstring TemplateFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return qv::from_utf8(Path(name));
  }

  qv::ComPtr<IDispatch> Workbooks() { return Obj(Get(app.get(), id::Workbooks)); }
  // A new workbook of one worksheet, or from the template file.
  qv::ComPtr<IDispatch> NewBook(const std::wstring& templatePath = L"") {
    return Obj(Method(Workbooks().get(), id::Add, {templatePath.empty() ? Long(-4167) : Text(templatePath)}));
  }
  qv::ComPtr<IDispatch> ActiveSheet(IDispatch* book) { return Obj(Get(book, id::ActiveSheet)); }
  qv::ComPtr<IDispatch> Range(IDispatch* sheet, const std::wstring& cells) {
    return Obj(Get(sheet, id::Range, {Text(cells), Missing()}));
  }
  // Range.Value put of a scalar or an array variant (taken over).
  HRESULT PutValue(IDispatch* sheet, const std::wstring& cells, VARIANT value) {
    return Put(Range(sheet, cells).get(), id::Value, value).hr;
  }

  qv::ComPtr<IDispatch> app;
  std::filesystem::path dir_;
};

// A rows x columns array of doubles (rows fastest), in a VARIANT.
inline VARIANT Matrix(int rows, int columns, std::initializer_list<double> columnMajor) {
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(columns), 0}};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_R8;
  v.parray = SafeArrayCreate(VT_R8, 2, bounds);
  auto* data = static_cast<double*>(v.parray->pvData);
  for (double d : columnMajor) *data++ = d;
  return v;
}

}  // namespace officetest
