// The typed layer over the spreadsheet program's automation objects. Each
// wrapper holds one IDispatch pointer of one object (application, workbook
// collection, workbook, sheet collection, worksheet, range, names, name,
// charts, chart, series, axis, axis title, plot area, interior) and each of
// its operations is one IDispatch::Invoke by the object model's DISPID,
// with fixed argument and result types. Nothing is cached and nothing is
// decided here.
//
// An operation that yields an object returns a bare IDispatch pointer that
// carries one reference: wrap it at once (`CXlRange range(sheet.GetRange(...))`)
// or attach it to a kept wrapper. VARIANT results belong to the caller, who
// clears them. An optional argument left out is `vtMissing` (VT_ERROR with
// DISP_E_PARAMNOTFOUND), so that the object applies its own default.
//
// Every failure throws CDispatchException; nothing is caught here. The
// spreadsheet thread base catches them: no exception leaves the layer's
// users (tasks, exports, COM methods).
#pragma once

#include <exception>
#include <initializer_list>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// The exception of a failed dispatch call: the HRESULT (the object's own
// error code when it described the error) and the description it gave.
class CDispatchException : public std::exception {
 public:
  CDispatchException(HRESULT error, std::wstring description, std::wstring source = {});
  const char* what() const noexcept override { return m_what.c_str(); }
  // The description, or the HRESULT as "0x80020009" when there is none.
  std::wstring Describe() const;

  HRESULT m_scError;
  std::wstring m_strDescription;
  std::wstring m_strSource;

 private:
  std::string m_what;
};

// The argument that is left out.
constexpr VARIANT MakeMissingArgument() {
  VARIANT v{};
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}
inline constexpr VARIANT vtMissing = MakeMissingArgument();

// Owns one IDispatch reference (unless attached without auto-release) and
// releases it when destroyed or when another pointer is attached. Copies
// add a reference of their own.
class COleDispatchDriver {
 public:
  COleDispatchDriver() = default;
  explicit COleDispatchDriver(IDispatch* dispatch, BOOL autoRelease = TRUE);
  COleDispatchDriver(const COleDispatchDriver& other);
  COleDispatchDriver(COleDispatchDriver&& other) noexcept;
  COleDispatchDriver& operator=(const COleDispatchDriver& other);
  COleDispatchDriver& operator=(COleDispatchDriver&& other) noexcept;
  virtual ~COleDispatchDriver();

  void AttachDispatch(IDispatch* dispatch, BOOL autoRelease = TRUE);
  IDispatch* DetachDispatch();
  void ReleaseDispatch();
  bool IsAttached() const { return m_lpDispatch != nullptr; }

  // One Invoke of `kind` (DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT) with
  // the arguments in their natural order (a put's value last, passed as
  // the named argument DISPID_PROPERTYPUT). The result, owned by the
  // caller (VT_EMPTY for puts and when asked for none).
  VARIANT InvokeHelper(DISPID id, WORD kind, std::initializer_list<VARIANT> args, bool wantResult = true);

  IDispatch* m_lpDispatch = nullptr;
  BOOL m_bAutoRelease = TRUE;

 protected:
  // Typed forms of InvokeHelper: the result converted, or a
  // CDispatchException (DISP_E_TYPEMISMATCH) when it is not of that kind.
  LONG InvokeLong(DISPID id, WORD kind, std::initializer_list<VARIANT> args = {});
  BOOL InvokeBool(DISPID id, WORD kind, std::initializer_list<VARIANT> args = {});
  std::wstring InvokeString(DISPID id, WORD kind, std::initializer_list<VARIANT> args = {});
  IDispatch* InvokeObject(DISPID id, WORD kind, std::initializer_list<VARIANT> args = {});
  void InvokeVoid(DISPID id, WORD kind, std::initializer_list<VARIANT> args = {});
};

// Argument VARIANTs. Numbers and objects are passed by value (an object
// without a reference of its own); a text is a BSTR that the holder frees.
VARIANT LongArgument(LONG value);
VARIANT BoolArgument(BOOL value);
VARIANT ObjectArgument(IDispatch* object);
class CTextArgument {
 public:
  explicit CTextArgument(const std::wstring& text);
  CTextArgument(const CTextArgument&) = delete;
  CTextArgument& operator=(const CTextArgument&) = delete;
  ~CTextArgument();
  VARIANT get() const;

 private:
  BSTR m_text;
};

// Workbooks, Sheets and Range share the one `Count` operation.
class CXlCountable : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  LONG GetCount();
};

class CXlApplication : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  IDispatch* GetWorkbooks();
  BOOL GetVisible();
  void SetVisible(BOOL visible);
  void SetScreenUpdating(BOOL updating);
  void SetCutCopyMode(LONG mode);
  // The macro and exactly three of its arguments.
  VARIANT Run(const VARIANT& Macro, const VARIANT& Arg1, const VARIANT& Arg2, const VARIANT& Arg3);
  // The chart sheets of the active workbook.
  IDispatch* GetCharts();
};

class CXlWorkbooks : public CXlCountable {
 public:
  using CXlCountable::CXlCountable;
  IDispatch* GetItem(const VARIANT& Index);
  IDispatch* Add(const VARIANT& Template);
};

class CXlWorkbook : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  std::wstring GetName();
  IDispatch* GetSheets();
  IDispatch* GetActiveSheet();
  IDispatch* GetNames();
  void Close(const VARIANT& SaveChanges, const VARIANT& Filename, const VARIANT& RouteWorkbook);
  void SaveAs(const VARIANT& Filename, const VARIANT& FileFormat, const VARIANT& Password,
              const VARIANT& WriteResPassword, const VARIANT& ReadOnlyRecommended, const VARIANT& CreateBackup,
              LONG AccessMode, const VARIANT& ConflictResolution, const VARIANT& AddToMru,
              const VARIANT& TextCodepage, const VARIANT& TextVisualLayout);
};

class CXlSheets : public CXlCountable {
 public:
  using CXlCountable::CXlCountable;
  IDispatch* GetItem(const VARIANT& Index);
};

class CXlWorksheet : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  std::wstring GetName();
  void SetName(const std::wstring& name);
  void Activate();
  IDispatch* GetRange(const VARIANT& Cell1, const VARIANT& Cell2);
  IDispatch* GetUsedRange();
};

class CXlRange : public CXlCountable {
 public:
  using CXlCountable::CXlCountable;
  IDispatch* GetCurrentRegion();
  IDispatch* GetRows();
  LONG GetRow();
  VARIANT GetValue();
  void SetValue(const VARIANT& value);
  VARIANT GetText();
};

class CXlNames : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  IDispatch* Item(const VARIANT& Index, const VARIANT& IndexLocal, const VARIANT& RefersTo);
};

class CXlName : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  VARIANT GetRefersToR1C1();
};

class CXlCharts : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  IDispatch* Add(const VARIANT& Before, const VARIANT& After, const VARIANT& Count);
};

class CXlChart : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void SetName(const std::wstring& name);
  void SetChartType(LONG type);
  void SetSourceData(IDispatch* Source, const VARIANT& PlotBy);
  IDispatch* SeriesCollection(const VARIANT& Index);
  IDispatch* Axes(const VARIANT& Type, LONG AxisGroup);
  IDispatch* GetPlotArea();
};

class CXlSeries : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void SetXValues(const VARIANT& values);
};

class CXlAxis : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void SetHasTitle(BOOL hasTitle);
  IDispatch* GetAxisTitle();
};

class CXlAxisTitle : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void SetCaption(const std::wstring& caption);
};

class CXlPlotArea : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  IDispatch* GetInterior();
};

class CXlInterior : public COleDispatchDriver {
 public:
  using COleDispatchDriver::COleDispatchDriver;
  void SetColorIndex(const VARIANT& index);
};

// The DISPIDs of the object model the wrappers call (the objects of the
// office/ stand-in answer the same numbers).
namespace xl {
inline constexpr DISPID kWorkbooks = 0x23C;
inline constexpr DISPID kVisible = 0x22E;
inline constexpr DISPID kScreenUpdating = 0x17E;
inline constexpr DISPID kCutCopyMode = 0x14A;
inline constexpr DISPID kRun = 0x103;
inline constexpr DISPID kCharts = 0x79;
inline constexpr DISPID kCount = 0x76;
inline constexpr DISPID kItem = 0xAA;
inline constexpr DISPID kAdd = 0xB5;
inline constexpr DISPID kName = 0x6E;
inline constexpr DISPID kSheets = 0x1E5;
inline constexpr DISPID kActiveSheet = 0x133;
inline constexpr DISPID kNames = 0x1BA;
inline constexpr DISPID kClose = 0x115;
inline constexpr DISPID kSaveAs = 0x11C;
inline constexpr DISPID kActivate = 0x130;
inline constexpr DISPID kRange = 0xC5;
inline constexpr DISPID kUsedRange = 0x19C;
inline constexpr DISPID kCurrentRegion = 0xF3;
inline constexpr DISPID kRows = 0x102;
inline constexpr DISPID kRow = 0x101;
inline constexpr DISPID kValue = 0x06;
inline constexpr DISPID kText = 0x8A;
inline constexpr DISPID kRefersToR1C1 = 0x3AC;
inline constexpr DISPID kChartType = 0x578;
inline constexpr DISPID kSetSourceData = 0x585;
inline constexpr DISPID kSeriesCollection = 0x44;
inline constexpr DISPID kAxes = 0x17;
inline constexpr DISPID kPlotArea = 0x55;
inline constexpr DISPID kXValues = 0x457;
inline constexpr DISPID kHasTitle = 0x36;
inline constexpr DISPID kAxisTitle = 0x52;
inline constexpr DISPID kCaption = 0x8B;
inline constexpr DISPID kInterior = 0x81;
inline constexpr DISPID kColorIndex = 0x61;

// Numbers the callers pass.
inline constexpr LONG kWBATWorksheet = -4167;  // Workbooks.Add: a workbook of one worksheet
}  // namespace xl
