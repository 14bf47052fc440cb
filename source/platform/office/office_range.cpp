// The Range object: values in and out, the regions around cells, counts.
#include <cwchar>
#include <cwctype>

#include "platform/com/safearray.h"
#include <algorithm>

#include "platform/office/office_dispatch.h"

namespace qv::office {
namespace {

// Serves a rectangle of worksheet cells as an automation object: callers read and write values,
// ask for the shown text, count cells or rows, and step to related rectangles. Calls arrive
// through the member table, whose lambdas cast the dispatch object back and pass it to free
// functions such as GetValue and PutValue. These fetch the sheet through Sheet(), which makes the
// open check on the workbook first, then work on the stored rectangle. No cell values are kept in
// the object, so a read shows the sheet as it is at that moment.
class CRangeObject final : public CDispatchObject {
 public:
  CRangeObject(std::shared_ptr<CWorkbook> book, CWorksheet& sheet, const SRect& rect, bool rows)
      : m_book(std::move(book)), m_sheet(sheet), m_rect(rect), m_rows(rows) {}
  CWorksheet& Sheet() const {
    RequireOpen(*m_book);
    return m_sheet;
  }
  const std::shared_ptr<CWorkbook>& Book() const { return m_book; }
  const SRect& Rect() const { return m_rect; }
  bool IsRows() const { return m_rows; }
  bool AsRange(SRangeRef* range) const override {
    *range = {&m_sheet, m_rect};
    return true;
  }

 protected:
  std::span<const SMember> Members() const override;

 private:
  std::shared_ptr<CWorkbook> m_book;
  CWorksheet& m_sheet;
  SRect m_rect;
  // Set on the object that Rows returns: the rectangle stays the same, but CountOf then counts
  // rows instead of cells.
  bool m_rows;
};

// The unchecked cast holds because the lambdas that use it stand in kRangeMembers, which
// CRangeObject::Members alone hands out.
CRangeObject& Range(CDispatchObject& self) { return static_cast<CRangeObject&>(self); }

// A text that reads wholly as a decimal number (blanks around it allowed)
// is a number to the spreadsheet.
bool ReadsAsNumber(const std::wstring& text, double* value) {
  bool digit = false;
  for (wchar_t c : text) {
    // Limits the characters before wcstod sees them, since wcstod would also accept "inf", "nan"
    // and hexadecimal such as "0x10"; those stay text.
    if (c >= L'0' && c <= L'9') digit = true;
    else if (!(c == L'.' || c == L'+' || c == L'-' || c == L'e' || c == L'E' || std::iswspace(c))) return false;
  }
  if (!digit) return false;
  wchar_t* end = nullptr;
  *value = std::wcstod(text.c_str(), &end);
  while (*end != 0 && std::iswspace(*end)) ++end;
  // Anything but blanks after the number makes the whole a text: " 12 " gives 12 and "1e3" gives
  // 1000, but "1 2" stops at the 2 and "5-3" at the minus sign.
  return *end == 0 && end != text.c_str();
}

// Stores one value; false for a kind a cell cannot hold.
bool StoreValue(CWorksheet& sheet, int32_t row, int32_t column, const VARIANT& given) {
  // Unwraps one level of reference, and only to a whole VARIANT; a by-reference VT_R8, for
  // instance, reaches the default case and is refused.
  const VARIANT& v = given.vt == (VT_VARIANT | VT_BYREF) && given.pvarVal != nullptr ? *given.pvarVal : given;
  double number = 0.0;
  switch (v.vt) {
    case VT_EMPTY: case VT_NULL: sheet.Clear(row, column); return true;
    case VT_R8: sheet.SetNumber(row, column, v.dblVal); return true;
    case VT_R4: sheet.SetNumber(row, column, v.fltVal); return true;
    case VT_I4: case VT_INT: sheet.SetNumber(row, column, v.lVal); return true;
    case VT_I2: sheet.SetNumber(row, column, v.iVal); return true;
    case VT_UI1: sheet.SetNumber(row, column, v.bVal); return true;
    case VT_BOOL: sheet.SetNumber(row, column, v.boolVal != VARIANT_FALSE ? 1.0 : 0.0); return true;
    case VT_BSTR: {
      const std::wstring text = bstr_to_wstring(v.bstrVal);
      // The text "12" is stored as the number 12, so a later read of Value returns VT_R8 and not
      // the string.
      if (ReadsAsNumber(text, &number)) sheet.SetNumber(row, column, number);
      else sheet.SetText(row, column, text);
      return true;
    }
    default: return false;
  }
}

// Element (j, i) of a one- or two-dimensional array into row j, column i
// of the range (a one-dimensional array is one row).
void PutArray(CWorksheet& sheet, const SRect& rect, SAFEARRAY* array, const CArgs& args) {
  const UINT dims = SafeArrayGetDim(array);
  VARTYPE vt = VT_EMPTY;
  if ((dims != 1 && dims != 2) || FAILED(SafeArrayGetVartype(array, &vt))) args.Fail(0, DISP_E_TYPEMISMATCH);
  LONG lo[2] = {0, 0}, hi[2] = {0, 0};
  for (UINT d = 0; d < dims; ++d) {
    // The SAFEARRAY calls number dimensions from 1, and a lower bound need not be 0, so sizes are
    // taken from both bounds: 1 to 3 gives 3 - 1 + 1 = 3.
    SafeArrayGetLBound(array, d + 1, &lo[d]);
    SafeArrayGetUBound(array, d + 1, &hi[d]);
  }
  const int64_t rows = dims == 2 ? int64_t{hi[0]} - lo[0] + 1 : 1;
  const int64_t columns = dims == 2 ? int64_t{hi[1]} - lo[1] + 1 : int64_t{hi[0]} - lo[0] + 1;
  // The smaller of array and range decides: surplus elements are ignored, and range cells beyond
  // the array keep their contents. A 2 by 2 array put into a 3 by 3 range touches four cells.
  const int32_t putRows = static_cast<int32_t>(std::min<int64_t>(rows, rect.Rows()));
  const int32_t putColumns = static_cast<int32_t>(std::min<int64_t>(columns, rect.Columns()));
  if (vt == VT_R8 && array->pvData != nullptr) {
    const auto* data = static_cast<const double*>(array->pvData);
    // SAFEARRAY data lies column by column, so row j starts at data + j and steps by the array's
    // full row count, even where putRows was cut. In a 3 by 2 array, j = 1 takes data[1] and
    // data[4].
    for (int32_t j = 0; j < putRows; ++j)
      sheet.SetRowNumbers(rect.row1 + j, rect.column1, data + j, static_cast<size_t>(putColumns),
                          static_cast<size_t>(rows));
    return;
  }
  for (int32_t j = 0; j < putRows; ++j)
    for (int32_t i = 0; i < putColumns; ++i) {
      LONG index[2];
      if (dims == 2) index[0] = lo[0] + j, index[1] = lo[1] + i;
      else index[0] = lo[0] + i;
      VARIANT element;
      VariantInit(&element);
      if (vt == VT_VARIANT) {
        SafeArrayGetElement(array, index, &element);
      } else if (vt == VT_BSTR) {
        element.vt = VT_BSTR;
        SafeArrayGetElement(array, index, &element.bstrVal);
      } else if (vt == VT_R8 || vt == VT_I4 || vt == VT_I2 || vt == VT_BOOL || vt == VT_R4 || vt == VT_UI1) {
        element.vt = vt;
        // dblVal only supplies the address: the value members of a VARIANT share one union, so the
        // element lands where its vt expects it.
        SafeArrayGetElement(array, index, &element.dblVal);
      } else {
        args.Fail(0, DISP_E_TYPEMISMATCH);
      }
      const bool stored = StoreValue(sheet, rect.row1 + j, rect.column1 + i, element);
      // The element is a copy owned here, so it is released before a refusal is raised.
      VariantClear(&element);
      if (!stored) args.Fail(0, DISP_E_TYPEMISMATCH);
    }
}

void PutValue(CRangeObject& self, const CArgs& args) {
  CWorksheet& sheet = self.Sheet();
  const SRect& rect = self.Rect();
  const VARIANT* value = args.Optional(0);
  VARIANT empty;
  VariantInit(&empty);
  // A missing value acts as VT_EMPTY, which clears the cells.
  if (value == nullptr) value = &empty;
  if ((value->vt & VT_ARRAY) != 0) {
    SAFEARRAY* array = (value->vt & VT_BYREF) != 0 ? *value->pparray : value->parray;
    if (array == nullptr) args.Fail(0, DISP_E_TYPEMISMATCH);
    PutArray(sheet, rect, array, args);
    return;
  }
  for (int32_t r = rect.row1; r <= rect.row2; ++r)
    for (int32_t c = rect.column1; c <= rect.column2; ++c)
      if (!StoreValue(sheet, r, c, *value)) args.Fail(0, DISP_E_TYPEMISMATCH);
}

void CellValue(const CWorksheet& sheet, int32_t row, int32_t column, VARIANT* out) {
  VariantInit(out);
  const SCell* cell = sheet.Find(row, column);
  if (cell == nullptr) return;
  if (cell->kind == CellKind::Number) {
    out->vt = VT_R8;
    out->dblVal = cell->number;
    return;
  }
  out->bstrVal = bstr_from_wstring(sheet.TextOf(*cell));
  if (out->bstrVal == nullptr) throw std::bad_alloc();
  // The type is set only once the string exists, so a failed allocation leaves the VARIANT empty.
  out->vt = VT_BSTR;
}

void GetValue(CRangeObject& self, VARIANT* result) {
  if (result == nullptr) return;
  const CWorksheet& sheet = self.Sheet();
  const SRect& rect = self.Rect();
  // One cell returns a plain value; a larger range, even a single row, returns a two-dimensional
  // array.
  if (rect.Rows() == 1 && rect.Columns() == 1) {
    CellValue(sheet, rect.row1, rect.column1, result);
    return;
  }
  const SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rect.Rows()), 1}, {static_cast<ULONG>(rect.Columns()), 1}};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (array == nullptr) throw COfficeError(L"Range.Value: the range is too large to read at once.");
  auto* data = static_cast<VARIANT*>(array->pvData);
  // Filled in memory order, columns outermost: with 3 rows and 2 columns the cell at i = 1, j = 2
  // goes to data[1 * 3 + 2], the last of six.
  for (int32_t i = 0; i < rect.Columns(); ++i)
    for (int32_t j = 0; j < rect.Rows(); ++j)
      CellValue(sheet, rect.row1 + j, rect.column1 + i, &data[size_t(i) * rect.Rows() + j]);
  result->vt = VT_ARRAY | VT_VARIANT;
  result->parray = array;
}

// The text a cell shows: numbers in the general format (ten significant
// digits at most).
std::wstring ShownText(const CWorksheet& sheet, int32_t row, int32_t column) {
  const SCell* cell = sheet.Find(row, column);
  if (cell == nullptr) return std::wstring();
  if (cell->kind == CellKind::Text) return sheet.TextOf(*cell);
  wchar_t buffer[40];
  // The stored number keeps its full precision; only the shown text is rounded, so 1234567890123
  // shows as 1.23456789e+12.
  std::swprintf(buffer, 40, L"%.10g", cell->number);
  return buffer;
}

// One cell's text; for more cells the text they all show, else Null.
void GetText(CRangeObject& self, VARIANT* result) {
  if (result == nullptr) return;
  const CWorksheet& sheet = self.Sheet();
  const SRect& rect = self.Rect();
  // Blank cells take part as empty text: a wholly blank range gives an empty text, while a blank
  // beside a filled cell gives Null.
  const std::wstring first = ShownText(sheet, rect.row1, rect.column1);
  for (int32_t r = rect.row1; r <= rect.row2; ++r)
    for (int32_t c = rect.column1; c <= rect.column2; ++c)
      if (ShownText(sheet, r, c) != first) {
        result->vt = VT_NULL;
        return;
      }
  ResultText(result, first);
}

int32_t CountOf(const CRangeObject& self) {
  const SRect& rect = self.Rect();
  if (self.IsRows()) return rect.Rows();
  // Multiplied in 64 bits so that the limit test sees the true product: 1048576 rows by 2048
  // columns is 2147483648, one more than an int32_t holds.
  const int64_t cells = int64_t{rect.Rows()} * rect.Columns();
  if (cells > 0x7FFFFFFF) throw COfficeError(L"Range.Count: the range holds more cells than a count takes.");
  return static_cast<int32_t>(cells);
}

const SMember kRangeMembers[] = {
    {0x76, DISPATCH_PROPERTYGET, u"Count", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       // Called only for its open check; the sheet itself is not needed for a count.
       Range(s).Sheet();
       ResultLong(r, CountOf(Range(s)));
     }},
    {0xF3, DISPATCH_PROPERTYGET, u"CurrentRegion", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       CRangeObject& range = Range(s);
       CWorksheet& sheet = range.Sheet();
       // Only the top left cell of the range decides which region is found.
       const SRect region = sheet.CurrentRegion(range.Rect().row1, range.Rect().column1);
       ResultObject(r, NewRangeObject(range.Book(), sheet, region));
     }},
    {0x102, DISPATCH_PROPERTYGET, u"Rows", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       CRangeObject& range = Range(s);
       ResultObject(r, NewRangeObject(range.Book(), range.Sheet(), range.Rect(), true));
     }},
    {0x101, DISPATCH_PROPERTYGET, u"Row", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       Range(s).Sheet();
       ResultLong(r, Range(s).Rect().row1);
     }},
    {0x06, DISPATCH_PROPERTYGET, u"Value", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) { GetValue(Range(s), r); }},
    {0x06, DISPATCH_PROPERTYPUT, u"Value", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) { PutValue(Range(s), a); }},
    {0x8A, DISPATCH_PROPERTYGET, u"Text", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) { GetText(Range(s), r); }},
};

std::span<const SMember> CRangeObject::Members() const { return kRangeMembers; }

}  // namespace

IDispatch* NewRangeObject(std::shared_ptr<CWorkbook> book, CWorksheet& sheet, const SRect& rect, bool rows) {
  return new CRangeObject(std::move(book), sheet, rect, rows);
}

}  // namespace qv::office
