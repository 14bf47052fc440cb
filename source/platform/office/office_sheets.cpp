// The Sheets and Charts collections and the Worksheet object.
#include <algorithm>

#include "platform/office/office_dispatch.h"

namespace qv::office {

// Exposes a workbook's sheets to automation callers: they look sheets up by number or name, add
// chart sheets, and reach names, activation and ranges of a worksheet. The collection objects
// share ownership of the workbook and fetch sheets from it on request, so they hold no list that
// could grow stale. NewSheetObject is the common way out: it picks the chart or the worksheet
// wrapper by the sheet's kind. From a worksheet wrapper, Range and UsedRange lead on to range
// objects that share the same workbook.
IDispatch* NewChartObject(std::shared_ptr<CWorkbook> book, CChartSheet& sheet);

namespace {

class CSheetsObject final : public CBookObject {
 public:
  using CBookObject::CBookObject;

 protected:
  std::span<const SMember> Members() const override;
};

CSheetsObject& Sheets(CDispatchObject& self) { return static_cast<CSheetsObject&>(self); }

CSheet& SheetOfIndex(const CWorkbook& book, const CArgs& args) {
  const VARIANT& index = args.Required(0);
  // A string is taken as a name even when it consists of digits, so "2" looks for a sheet called
  // 2, not the second sheet.
  if (index.vt == VT_BSTR) {
    CSheet* sheet = book.FindSheet(bstr_to_wstring(index.bstrVal));
    if (sheet == nullptr) throw COfficeError(L"No sheet \"" + bstr_to_wstring(index.bstrVal) + L"\" in the workbook.");
    return *sheet;
  }
  const int32_t n = args.Long(0);
  // Callers count from 1 and the workbook from 0. The test for n < 1 comes first, so a negative
  // number is not turned into a huge size_t.
  if (n < 1 || static_cast<size_t>(n) > book.SheetCount()) throw COfficeError(L"Subscript out of range.");
  return book.SheetAt(static_cast<size_t>(n - 1));
}

const SMember kSheetsMembers[] = {
    {0x76, DISPATCH_PROPERTYGET, u"Count", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       ResultLong(r, static_cast<int32_t>(Sheets(s).Book()->SheetCount()));
     }},
    {0xAA, DISPATCH_PROPERTYGET, u"Item", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT* r) {
       const auto& book = Sheets(s).Book();
       ResultObject(r, NewSheetObject(book, SheetOfIndex(*book, a)));
     }},
};

std::span<const SMember> CSheetsObject::Members() const { return kSheetsMembers; }

// --- Charts (the chart sheets of a workbook) ---

class CChartsObject final : public CBookObject {
 public:
  using CBookObject::CBookObject;

 protected:
  std::span<const SMember> Members() const override;
};

// The sheet of a Before or After argument, which must be of this workbook.
const CSheet* SheetArgument(const CWorkbook& book, const CArgs& args, UINT index) {
  // Null means that the argument was not given; a wrong object, or a sheet of another workbook,
  // fails with a type mismatch instead.
  if (args.Optional(index) == nullptr) return nullptr;
  CDispatchObject* object = OfficeObjectOf(args.Object(index));
  CSheet* sheet = object != nullptr ? object->AsSheet() : nullptr;
  if (sheet == nullptr || sheet->Book() != &book) args.Fail(index, DISP_E_TYPEMISMATCH);
  return sheet;
}

// As the spreadsheet program does: a new chart sheet goes before the
// active sheet unless Before or After says where, and becomes active.
void AddCharts(CChartsObject& self, const CArgs& args, VARIANT* result) {
  const std::shared_ptr<CWorkbook>& book = self.Book();
  // Both positions and the count are checked before the first sheet is added, so a bad argument
  // leaves the workbook as it was.
  const CSheet* before = SheetArgument(*book, args, 0);
  const CSheet* after = SheetArgument(*book, args, 1);
  const int32_t count = args.LongOr(2, 1);
  if (count < 1) throw COfficeError(L"Charts.Add: the count must be at least 1.");
  CChartSheet* made = nullptr;
  for (int32_t n = 0; n < count; ++n) {
    // The position is worked out anew on each pass because every insertion can shift the sheets.
    // With Before at index 3 and a count of 2, the first chart takes 3 and pushes that sheet to 4,
    // where the second chart goes. With After, each new chart lands directly behind that sheet,
    // ahead of those made earlier. If both are given, After wins.
    size_t position = book->IndexOf(book->ActiveSheet());
    if (before != nullptr) position = book->IndexOf(*before);
    if (after != nullptr) position = book->IndexOf(*after) + 1;
    made = &book->AddChartSheet(position);
  }
  // The caller gets the last chart made; the count of at least 1 ensures that there is one.
  ResultObject(result, NewChartObject(book, *made));
}

const SMember kChartsMembers[] = {
    {0xB5, DISPATCH_METHOD, u"Add", 3,
     [](CDispatchObject& s, const CArgs& a, VARIANT* r) { AddCharts(static_cast<CChartsObject&>(s), a, r); }},
};

std::span<const SMember> CChartsObject::Members() const { return kChartsMembers; }

// --- Worksheet ---

class CWorksheetObject final : public CDispatchObject {
 public:
  CWorksheetObject(std::shared_ptr<CWorkbook> book, CWorksheet& sheet) : m_book(std::move(book)), m_sheet(sheet) {}
  CWorksheet& Sheet() const {
    RequireOpen(*m_book);
    return m_sheet;
  }
  const std::shared_ptr<CWorkbook>& Book() const { return m_book; }
  // Lets SheetArgument recognise a worksheet passed as Before or After of Charts.Add.
  CSheet* AsSheet() const override { return &m_sheet; }

 protected:
  std::span<const SMember> Members() const override;

 private:
  std::shared_ptr<CWorkbook> m_book;
  CWorksheet& m_sheet;
};

CWorksheetObject& Worksheet(CDispatchObject& self) { return static_cast<CWorksheetObject&>(self); }

// One corner argument of Range: a cell or range name, or a Range object of
// this sheet.
SRect CornerArgument(const CWorksheet& sheet, const CArgs& args, UINT index) {
  const VARIANT& v = args.Required(index);
  if (v.vt == VT_BSTR) {
    SRect rect;
    const std::wstring text = bstr_to_wstring(v.bstrVal);
    // The text may name a whole block as well as one cell, so a single argument can already give a
    // full rectangle.
    if (!ParseRangeName(text, &rect)) throw COfficeError(L"Range: \"" + text + L"\" is not a cell reference.");
    return rect;
  }
  const SRangeRef range = RangeOfArgument(args, index);
  // Compared by address: an equal rectangle on another sheet is refused.
  if (range.sheet != &sheet) args.Fail(index, DISP_E_TYPEMISMATCH);
  return range.rect;
}

void GetRange(CWorksheetObject& self, const CArgs& args, VARIANT* result) {
  CWorksheet& sheet = self.Sheet();
  SRect rect = CornerArgument(sheet, args, 0);
  if (args.Optional(1) != nullptr) {
    const SRect other = CornerArgument(sheet, args, 1);
    // The result is the smallest rectangle around both, so the corners may come in any order: "C5"
    // with "A2" gives rows 2 to 5 and columns 1 to 3.
    rect = {std::min(rect.row1, other.row1), std::min(rect.column1, other.column1), std::max(rect.row2, other.row2),
            std::max(rect.column2, other.column2)};
  }
  ResultObject(result, NewRangeObject(self.Book(), sheet, rect));
}

const SMember kWorksheetMembers[] = {
    {0x6E, DISPATCH_PROPERTYGET, u"Name", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) { ResultText(r, Worksheet(s).Sheet().Name()); }},
    {0x6E, DISPATCH_PROPERTYPUT, u"Name", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) {
       CWorksheet& sheet = Worksheet(s).Sheet();
       sheet.Book()->SetSheetName(sheet, a.Text(0));
     }},
    {0x130, DISPATCH_METHOD, u"Activate", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT*) {
       CWorksheet& sheet = Worksheet(s).Sheet();
       sheet.Book()->Activate(sheet);
     }},
    {0xC5, DISPATCH_PROPERTYGET, u"Range", 2,
     [](CDispatchObject& s, const CArgs& a, VARIANT* r) { GetRange(Worksheet(s), a, r); }},
    {0x19C, DISPATCH_PROPERTYGET, u"UsedRange", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       CWorksheet& sheet = Worksheet(s).Sheet();
       ResultObject(r, NewRangeObject(Worksheet(s).Book(), sheet, sheet.UsedRange()));
     }},
};

std::span<const SMember> CWorksheetObject::Members() const { return kWorksheetMembers; }

}  // namespace

IDispatch* NewSheetsObject(std::shared_ptr<CWorkbook> book) { return new CSheetsObject(std::move(book)); }

IDispatch* NewChartsObject(std::shared_ptr<CWorkbook> book) { return new CChartsObject(std::move(book)); }

IDispatch* NewSheetObject(std::shared_ptr<CWorkbook> book, CSheet& sheet) {
  // The kind must be tested before either cast, since static_cast does not check what the sheet
  // really is. A new wrapper is made on every call, so two requests for one sheet give two
  // objects.
  if (sheet.GetKind() == CSheet::Kind::Chart) return NewChartObject(std::move(book), static_cast<CChartSheet&>(sheet));
  return new CWorksheetObject(std::move(book), static_cast<CWorksheet&>(sheet));
}

}  // namespace qv::office
