// The IDispatch side of the spreadsheet's objects: each object kind lists
// its members (DISPID, invoke kind, arguments) and a handler for each; the
// base unpacks the call, holds the application's lock and turns failures
// into the answers office.h describes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/office/office_model.h"

namespace qv::office {

// The scode of the spreadsheet's own failures.
inline constexpr HRESULT kSpreadsheetError = static_cast<HRESULT>(0x800A03ECu);

// The arguments of one call, in the caller's order (0 = first).
class CArgs {
 public:
  CArgs(DISPPARAMS* params, UINT* badArgument) : m_params(params), m_bad(badArgument) {}
  UINT Count() const { return m_params != nullptr ? m_params->cArgs : 0; }
  // The argument (VT_BYREF | VT_VARIANT followed), or null when it was
  // left out.
  const VARIANT* Optional(UINT index) const;
  // As Optional; a missing one fails with DISP_E_PARAMNOTFOUND.
  const VARIANT& Required(UINT index) const;

  int32_t Long(UINT index) const;
  int32_t LongOr(UINT index, int32_t fallback) const;
  bool Bool(UINT index) const;
  std::wstring Text(UINT index) const;
  // The object argument (borrowed; null for a null object).
  IDispatch* Object(UINT index) const;

  // Fails the call with `hr` for argument `index`.
  [[noreturn]] void Fail(UINT index, HRESULT hr) const;

 private:
  DISPPARAMS* m_params;
  UINT* m_bad;
};

// Thrown for an argument the member cannot take.
struct SArgumentError {
  HRESULT hr;
};

class CDispatchObject;

struct SMember {
  DISPID id;
  WORD kind;              // DISPATCH_PROPERTYGET, _PROPERTYPUT or _METHOD
  const char16_t* name;   // for GetIDsOfNames
  UINT maxArgs;
  void (*call)(CDispatchObject& self, const CArgs& args, VARIANT* result);
};

// {0C6F3E2A-7B14-4E95-A8D1-52F09B3C6E71}: asked of an object passed back
// in (a range given to SetSourceData) to find this module's object.
inline constexpr IID IID_IOfficeObject = {0x0C6F3E2A, 0x7B14, 0x4E95,
                                          {0xA8, 0xD1, 0x52, 0xF0, 0x9B, 0x3C, 0x6E, 0x71}};

class CDispatchObject : public ComObject<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT* badArgument) override;

  // What a Range or a sheet object stands for, when it is one.
  virtual bool AsRange(SRangeRef*) const { return false; }
  virtual CSheet* AsSheet() const { return nullptr; }

 protected:
  virtual std::span<const SMember> Members() const = 0;
  void* find_extra_interface(REFIID iid) override { return iid == IID_IOfficeObject ? this : nullptr; }
};

// This module's object behind an interface passed in, or null.
CDispatchObject* OfficeObjectOf(IUnknown* object);

// The one application of the process's server (office_application.cpp).
CSpreadsheetApp& App();

// Results.
void ResultLong(VARIANT* result, int32_t value);
void ResultBool(VARIANT* result, bool value);
void ResultText(VARIANT* result, const std::wstring& text);
// Takes over the object's reference.
void ResultObject(VARIANT* result, IDispatch* object);

// New automation objects over the model (each with one reference).
IDispatch* NewWorkbooksObject();
IDispatch* NewWorkbookObject(std::shared_ptr<CWorkbook> book);
IDispatch* NewSheetsObject(std::shared_ptr<CWorkbook> book);
IDispatch* NewChartsObject(std::shared_ptr<CWorkbook> book);
// A worksheet or a chart, by the sheet's kind.
IDispatch* NewSheetObject(std::shared_ptr<CWorkbook> book, CSheet& sheet);
// `rows`: the Rows of a range (Count counts rows, not cells).
IDispatch* NewRangeObject(std::shared_ptr<CWorkbook> book, CWorksheet& sheet, const SRect& rect, bool rows = false);
IDispatch* NewNamesObject(std::shared_ptr<CWorkbook> book);
IDispatch* NewNameObject(std::shared_ptr<CWorkbook> book, const SDefinedName& name);

// The range behind a Range object passed in; fails (DISP_E_TYPEMISMATCH
// for argument `index`) for anything else.
SRangeRef RangeOfArgument(const CArgs& args, UINT index);

// Fails unless the workbook is still open.
void RequireOpen(const CWorkbook& book);

// An object of one workbook (the workbook itself, its sheets, charts and
// names): the workbook is handed out only while it is still open.
class CBookObject : public CDispatchObject {
 public:
  explicit CBookObject(std::shared_ptr<CWorkbook> book) : m_book(std::move(book)) {}
  const std::shared_ptr<CWorkbook>& Book() const {
    RequireOpen(*m_book);
    return m_book;
  }

 private:
  std::shared_ptr<CWorkbook> m_book;
};

}  // namespace qv::office
