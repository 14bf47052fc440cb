/*
 * Turns each operation on a spreadsheet object into one late-bound IDispatch call and converts
 * what comes back. The methods of the CXl classes pick a DISPID, a call kind and the argument
 * VARIANTs, then go through the typed Invoke forms, or straight to InvokeHelper where the caller
 * gets the raw VARIANT. InvokeHelper builds the parameter block, makes the call and throws
 * CDispatchException when it fails. A wrapper must hold an object before its operations are
 * called; its auto-release flag decides whether it gives the reference back. Argument VARIANTs are
 * borrowed for the call and stay the caller's.
 */
#include "post/export/ExcelAutomation.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/win/wtext.h"

// ---- the exception ----

CDispatchException::CDispatchException(HRESULT error, std::wstring description, std::wstring source)
    : m_scError(error),
      m_strDescription(std::move(description)),
      m_strSource(std::move(source)),
      m_what(qv::to_utf8(Describe())) {}

// The constructor calls this while initialising m_what, so m_what must stay declared after
// m_scError and m_strDescription, which are read here.
std::wstring CDispatchException::Describe() const {
  if (!m_strDescription.empty()) return m_strDescription;
  wchar_t code[16];
  std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(m_scError));
  return code;
}

namespace {

// The exception of a failed Invoke, from what the object filled in.
CDispatchException ExceptionOf(HRESULT hr, EXCEPINFO& info) {
  // An object may postpone filling in the details; they have to be fetched before any field of
  // info is read.
  if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  // The object's own code is preferred to the generic one: DISP_E_EXCEPTION with scode 0x800A03EC
  // reports 0x800A03EC, while with scode 0 it stays 0x80020009.
  const HRESULT code = hr == DISP_E_EXCEPTION && info.scode != 0 ? info.scode : hr;
  CDispatchException e(code, qv::bstr_to_wstring(info.bstrDescription), qv::bstr_to_wstring(info.bstrSource));
  // The strings in EXCEPINFO belong to the caller of Invoke. They are freed after their text was
  // converted; those left null by the zeroed struct are accepted by SysFreeString.
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  return e;
}

// Owns an Invoke's result until it is converted.
class CResult {
 public:
  explicit CResult(VARIANT v) : m_v(v) {}
  // A copy would clear the same VARIANT a second time.
  CResult(const CResult&) = delete;
  CResult& operator=(const CResult&) = delete;
  ~CResult() { VariantClear(&m_v); }
  VARIANT& v() { return m_v; }

 private:
  VARIANT m_v;
};

// Being noreturn, it lets the typed forms end in a call to it without a return value. The empty
// description makes Describe give 0x80020005.
[[noreturn]] void Mismatch() { throw CDispatchException(DISP_E_TYPEMISMATCH, L""); }

}  // namespace

// ---- arguments ----

VARIANT LongArgument(LONG value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT BoolArgument(BOOL value) {
  VARIANT v{};
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, so a BOOL of 1 or 2 has to be mapped, not copied.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VARIANT ObjectArgument(IDispatch* object) {
  VARIANT v{};
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return v;
}

CTextArgument::CTextArgument(const std::wstring& text) : m_text(qv::bstr_from_wstring(text)) {
  // A null BSTR stands for an empty string in automation, so null counts as an allocation failure
  // just for a text that has characters.
  if (!m_text && !text.empty()) throw CDispatchException(E_OUTOFMEMORY, L"");
}

CTextArgument::~CTextArgument() { SysFreeString(m_text); }

// The VARIANT borrows m_text: it must not be cleared, nor used once this holder is gone.
VARIANT CTextArgument::get() const {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = m_text;
  return v;
}

// ---- the driver ----

COleDispatchDriver::COleDispatchDriver(IDispatch* dispatch, BOOL autoRelease)
    : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease) {}

// m_bAutoRelease keeps its default TRUE even when the source does not release, because the
// reference added here has to be given back by this copy.
COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& other) : m_lpDispatch(other.m_lpDispatch) {
  if (m_lpDispatch) m_lpDispatch->AddRef();
}

COleDispatchDriver::COleDispatchDriver(COleDispatchDriver&& other) noexcept
    : m_lpDispatch(std::exchange(other.m_lpDispatch, nullptr)), m_bAutoRelease(other.m_bAutoRelease) {}

COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& other) {
  if (this != &other) {
    // The reference is added before AttachDispatch releases the held one. If both wrappers share
    // one object, the reverse order could destroy it in between.
    if (other.m_lpDispatch) other.m_lpDispatch->AddRef();
    AttachDispatch(other.m_lpDispatch, TRUE);
  }
  return *this;
}

COleDispatchDriver& COleDispatchDriver::operator=(COleDispatchDriver&& other) noexcept {
  // Without this test a self-move would release the reference and leave the wrapper empty.
  if (this != &other) {
    ReleaseDispatch();
    m_bAutoRelease = other.m_bAutoRelease;
    m_lpDispatch = std::exchange(other.m_lpDispatch, nullptr);
  }
  return *this;
}

COleDispatchDriver::~COleDispatchDriver() { ReleaseDispatch(); }

void COleDispatchDriver::AttachDispatch(IDispatch* dispatch, BOOL autoRelease) {
  ReleaseDispatch();
  m_lpDispatch = dispatch;
  m_bAutoRelease = autoRelease;
}

// The reference passes to the caller without a Release; the wrapper is left empty and its
// destructor then does nothing.
IDispatch* COleDispatchDriver::DetachDispatch() { return std::exchange(m_lpDispatch, nullptr); }

void COleDispatchDriver::ReleaseDispatch() {
  // The member is nulled before Release runs, so a repeated call finds nothing to release.
  IDispatch* held = std::exchange(m_lpDispatch, nullptr);
  if (held && m_bAutoRelease) held->Release();
}

VARIANT COleDispatchDriver::InvokeHelper(DISPID id, WORD kind, std::initializer_list<VARIANT> args,
                                         bool wantResult) {
  if (!m_lpDispatch) throw CDispatchException(E_POINTER, L"");
  // The callee reads its arguments last first.
  std::vector<VARIANT> reversed(args.begin(), args.end());
  // {A, B, C} becomes C, B, A. A put's value, given last, thereby lands at index 0, where the one
  // named argument DISPID_PROPERTYPUT is matched to it. The copies are shallow and are not cleared
  // here.
  std::reverse(reversed.begin(), reversed.end());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  const bool put = (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  VARIANT result{};
  VariantInit(&result);
  EXCEPINFO info{};
  UINT badArgument = 0;
  // For puts and calls that want no result the object gets a null result pointer, and the VT_EMPTY
  // set above is returned.
  const HRESULT hr = m_lpDispatch->Invoke(id, GUID_NULL, 0, kind, &params, put || !wantResult ? nullptr : &result,
                                          &info, &badArgument);
  if (FAILED(hr)) {
    VariantClear(&result);
    throw ExceptionOf(hr, info);
  }
  return result;
}

LONG COleDispatchDriver::InvokeLong(DISPID id, WORD kind, std::initializer_list<VARIANT> args) {
  // CResult clears the VARIANT on every way out, including the throw of Mismatch.
  CResult r(InvokeHelper(id, kind, args));
  switch (r.v().vt) {
    case VT_I4: return r.v().lVal;
    case VT_I2: return r.v().iVal;
    // TRUE comes back as -1, the automation value, not 1.
    case VT_BOOL: return r.v().boolVal ? -1 : 0;
    // The fraction is cut off, not rounded: 2.9 gives 2 and -2.9 gives -2.
    case VT_R8: return static_cast<LONG>(r.v().dblVal);
    default: Mismatch();
  }
}

BOOL COleDispatchDriver::InvokeBool(DISPID id, WORD kind, std::initializer_list<VARIANT> args) {
  CResult r(InvokeHelper(id, kind, args));
  switch (r.v().vt) {
    // The comparison yields 1 or 0, unlike InvokeLong's -1. A VT_R8 result is rejected here though
    // InvokeLong takes it.
    case VT_BOOL: return r.v().boolVal != VARIANT_FALSE;
    case VT_I4: return r.v().lVal != 0;
    case VT_I2: return r.v().iVal != 0;
    default: Mismatch();
  }
}

std::wstring COleDispatchDriver::InvokeString(DISPID id, WORD kind, std::initializer_list<VARIANT> args) {
  CResult r(InvokeHelper(id, kind, args));
  if (r.v().vt != VT_BSTR) Mismatch();
  // The text is copied out before r frees the BSTR.
  return qv::bstr_to_wstring(r.v().bstrVal);
}

IDispatch* COleDispatchDriver::InvokeObject(DISPID id, WORD kind, std::initializer_list<VARIANT> args) {
  CResult r(InvokeHelper(id, kind, args));
  VARIANT& v = r.v();
  // Nulling the pointer moves the reference to the caller; otherwise r would release it on return.
  // A null object passes through as null, without an exception.
  if (v.vt == VT_DISPATCH) return std::exchange(v.pdispVal, nullptr);
  if (v.vt == VT_UNKNOWN && v.punkVal) {
    IDispatch* object = nullptr;
    // QueryInterface adds the reference the caller receives, while r releases the one held as
    // IUnknown. If it fails, the result counts as a mismatch.
    if (SUCCEEDED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object)))) return object;
  }
  Mismatch();
}

void COleDispatchDriver::InvokeVoid(DISPID id, WORD kind, std::initializer_list<VARIANT> args) {
  InvokeHelper(id, kind, args, false);
}

// ---- the objects ----

LONG CXlCountable::GetCount() { return InvokeLong(xl::kCount, DISPATCH_PROPERTYGET); }

IDispatch* CXlApplication::GetWorkbooks() { return InvokeObject(xl::kWorkbooks, DISPATCH_PROPERTYGET); }
BOOL CXlApplication::GetVisible() { return InvokeBool(xl::kVisible, DISPATCH_PROPERTYGET); }
void CXlApplication::SetVisible(BOOL visible) {
  InvokeVoid(xl::kVisible, DISPATCH_PROPERTYPUT, {BoolArgument(visible)});
}
void CXlApplication::SetScreenUpdating(BOOL updating) {
  InvokeVoid(xl::kScreenUpdating, DISPATCH_PROPERTYPUT, {BoolArgument(updating)});
}
void CXlApplication::SetCutCopyMode(LONG mode) {
  InvokeVoid(xl::kCutCopyMode, DISPATCH_PROPERTYPUT, {LongArgument(mode)});
}
// The macro's result is handed over unconverted, so the caller has to clear it even when it has no
// use for it.
VARIANT CXlApplication::Run(const VARIANT& Macro, const VARIANT& Arg1, const VARIANT& Arg2, const VARIANT& Arg3) {
  return InvokeHelper(xl::kRun, DISPATCH_METHOD, {Macro, Arg1, Arg2, Arg3});
}
IDispatch* CXlApplication::GetCharts() { return InvokeObject(xl::kCharts, DISPATCH_PROPERTYGET); }

IDispatch* CXlWorkbooks::GetItem(const VARIANT& Index) { return InvokeObject(xl::kItem, DISPATCH_PROPERTYGET, {Index}); }
IDispatch* CXlWorkbooks::Add(const VARIANT& Template) { return InvokeObject(xl::kAdd, DISPATCH_METHOD, {Template}); }

std::wstring CXlWorkbook::GetName() { return InvokeString(xl::kName, DISPATCH_PROPERTYGET); }
IDispatch* CXlWorkbook::GetSheets() { return InvokeObject(xl::kSheets, DISPATCH_PROPERTYGET); }
IDispatch* CXlWorkbook::GetActiveSheet() { return InvokeObject(xl::kActiveSheet, DISPATCH_PROPERTYGET); }
IDispatch* CXlWorkbook::GetNames() { return InvokeObject(xl::kNames, DISPATCH_PROPERTYGET); }
void CXlWorkbook::Close(const VARIANT& SaveChanges, const VARIANT& Filename, const VARIANT& RouteWorkbook) {
  InvokeVoid(xl::kClose, DISPATCH_METHOD, {SaveChanges, Filename, RouteWorkbook});
}
void CXlWorkbook::SaveAs(const VARIANT& Filename, const VARIANT& FileFormat, const VARIANT& Password,
                         const VARIANT& WriteResPassword, const VARIANT& ReadOnlyRecommended,
                         const VARIANT& CreateBackup, LONG AccessMode, const VARIANT& ConflictResolution,
                         const VARIANT& AddToMru, const VARIANT& TextCodepage, const VARIANT& TextVisualLayout) {
  // Arguments are matched by position, so omitted ones still need vtMissing in their place.
  // AccessMode, the seventh of eleven, is a plain LONG and cannot be left out.
  InvokeVoid(xl::kSaveAs, DISPATCH_METHOD,
             {Filename, FileFormat, Password, WriteResPassword, ReadOnlyRecommended, CreateBackup,
              LongArgument(AccessMode), ConflictResolution, AddToMru, TextCodepage, TextVisualLayout});
}

IDispatch* CXlSheets::GetItem(const VARIANT& Index) { return InvokeObject(xl::kItem, DISPATCH_PROPERTYGET, {Index}); }

std::wstring CXlWorksheet::GetName() { return InvokeString(xl::kName, DISPATCH_PROPERTYGET); }
void CXlWorksheet::SetName(const std::wstring& name) {
  // The named holder keeps the BSTR alive through the call and frees it afterwards, also when the
  // call throws.
  CTextArgument text(name);
  InvokeVoid(xl::kName, DISPATCH_PROPERTYPUT, {text.get()});
}
void CXlWorksheet::Activate() { InvokeVoid(xl::kActivate, DISPATCH_METHOD); }
IDispatch* CXlWorksheet::GetRange(const VARIANT& Cell1, const VARIANT& Cell2) {
  return InvokeObject(xl::kRange, DISPATCH_PROPERTYGET, {Cell1, Cell2});
}
IDispatch* CXlWorksheet::GetUsedRange() { return InvokeObject(xl::kUsedRange, DISPATCH_PROPERTYGET); }

IDispatch* CXlRange::GetCurrentRegion() { return InvokeObject(xl::kCurrentRegion, DISPATCH_PROPERTYGET); }
IDispatch* CXlRange::GetRows() { return InvokeObject(xl::kRows, DISPATCH_PROPERTYGET); }
LONG CXlRange::GetRow() { return InvokeLong(xl::kRow, DISPATCH_PROPERTYGET); }
// Returned raw because the type depends on the range: a single cell gives one value, several cells
// give an array.
VARIANT CXlRange::GetValue() { return InvokeHelper(xl::kValue, DISPATCH_PROPERTYGET, {}); }
void CXlRange::SetValue(const VARIANT& value) { InvokeVoid(xl::kValue, DISPATCH_PROPERTYPUT, {value}); }
VARIANT CXlRange::GetText() { return InvokeHelper(xl::kText, DISPATCH_PROPERTYGET, {}); }

// Uses the same DISPID as the GetItem calls, but as a method instead of a property read.
IDispatch* CXlNames::Item(const VARIANT& Index, const VARIANT& IndexLocal, const VARIANT& RefersTo) {
  return InvokeObject(xl::kItem, DISPATCH_METHOD, {Index, IndexLocal, RefersTo});
}

VARIANT CXlName::GetRefersToR1C1() { return InvokeHelper(xl::kRefersToR1C1, DISPATCH_PROPERTYGET, {}); }

IDispatch* CXlCharts::Add(const VARIANT& Before, const VARIANT& After, const VARIANT& Count) {
  return InvokeObject(xl::kAdd, DISPATCH_METHOD, {Before, After, Count});
}

void CXlChart::SetName(const std::wstring& name) {
  CTextArgument text(name);
  InvokeVoid(xl::kName, DISPATCH_PROPERTYPUT, {text.get()});
}
void CXlChart::SetChartType(LONG type) { InvokeVoid(xl::kChartType, DISPATCH_PROPERTYPUT, {LongArgument(type)}); }
void CXlChart::SetSourceData(IDispatch* Source, const VARIANT& PlotBy) {
  // Source is lent for the call without an added reference, so the caller must keep it alive until
  // this returns and still releases it.
  InvokeVoid(xl::kSetSourceData, DISPATCH_METHOD, {ObjectArgument(Source), PlotBy});
}
IDispatch* CXlChart::SeriesCollection(const VARIANT& Index) {
  return InvokeObject(xl::kSeriesCollection, DISPATCH_METHOD, {Index});
}
IDispatch* CXlChart::Axes(const VARIANT& Type, LONG AxisGroup) {
  return InvokeObject(xl::kAxes, DISPATCH_METHOD, {Type, LongArgument(AxisGroup)});
}
IDispatch* CXlChart::GetPlotArea() { return InvokeObject(xl::kPlotArea, DISPATCH_PROPERTYGET); }

// The values stay the caller's to clear, whether or not the put succeeds.
void CXlSeries::SetXValues(const VARIANT& values) { InvokeVoid(xl::kXValues, DISPATCH_PROPERTYPUT, {values}); }

void CXlAxis::SetHasTitle(BOOL hasTitle) { InvokeVoid(xl::kHasTitle, DISPATCH_PROPERTYPUT, {BoolArgument(hasTitle)}); }
IDispatch* CXlAxis::GetAxisTitle() { return InvokeObject(xl::kAxisTitle, DISPATCH_PROPERTYGET); }

void CXlAxisTitle::SetCaption(const std::wstring& caption) {
  CTextArgument text(caption);
  InvokeVoid(xl::kCaption, DISPATCH_PROPERTYPUT, {text.get()});
}

IDispatch* CXlPlotArea::GetInterior() { return InvokeObject(xl::kInterior, DISPATCH_PROPERTYGET); }

void CXlInterior::SetColorIndex(const VARIANT& index) {
  InvokeVoid(xl::kColorIndex, DISPATCH_PROPERTYPUT, {index});
}
