// The Names collection of a workbook and the Name object.
#include "platform/office/office_dispatch.h"

namespace qv::office {
namespace {

// Lets an automation client look up a workbook's defined names and read where each one points.
// Item resolves its argument to a stored definition through NameOfIndex, and the Name object made
// from it carries a copy, from which RefersToR1C1 builds the reference text. Both objects share
// ownership of the workbook and refuse these requests once it is closed.
class CNamesObject final : public CBookObject {
 public:
  using CBookObject::CBookObject;

 protected:
  std::span<const SMember> Members() const override;
};

// By name (Index or, in its place, IndexLocal) or by position from 1.
const SDefinedName& NameOfIndex(const CWorkbook& book, const CArgs& args) {
  const VARIANT* index = args.Optional(0);
  UINT at = 0;
  // The assignment moves `at` along with the lookup, so the numeric read below uses the same
  // argument.
  if (index == nullptr) index = args.Optional(at = 1);
  if (index == nullptr) args.Fail(0, DISP_E_PARAMNOTFOUND);
  if (index->vt == VT_BSTR) {
    const std::wstring wanted = bstr_to_wstring(index->bstrVal);
    const SDefinedName* name = book.FindName(wanted);
    if (name == nullptr) throw COfficeError(L"The workbook defines no name \"" + wanted + L"\".");
    return *name;
  }
  const int32_t n = args.Long(at);
  if (n < 1 || static_cast<size_t>(n) > book.Names().size()) throw COfficeError(L"Subscript out of range.");
  // Refers into the workbook's own list, so it holds only until a new name is added; CNameObject
  // keeps a copy instead.
  return book.Names()[static_cast<size_t>(n - 1)];
}

const SMember kNamesMembers[] = {
    {0xAA, DISPATCH_METHOD, u"Item", 3,
     [](CDispatchObject& s, const CArgs& a, VARIANT* r) {
       const auto& book = static_cast<CNamesObject&>(s).Book();
       ResultObject(r, NewNameObject(book, NameOfIndex(*book, a)));
     }},
};

std::span<const SMember> CNamesObject::Members() const { return kNamesMembers; }

class CNameObject final : public CDispatchObject {
 public:
  CNameObject(std::shared_ptr<CWorkbook> book, const SDefinedName& name) : m_book(std::move(book)), m_name(name) {}
  // "=Sheet1!R2C2", "='Plot Data'!R2C2".
  std::wstring RefersToR1C1() const {
    RequireOpen(*m_book);
    // The sheet's name is read at each call, so a rename shows here, while row and column stay as
    // copied.
    return L"=" + QuotedSheetName(m_name.sheet->Name()) + L"!R" + std::to_wstring(m_name.row) + L"C" +
           std::to_wstring(m_name.column);
  }

 protected:
  std::span<const SMember> Members() const override;

 private:
  // Also keeps m_name.sheet valid, since the workbook owns its sheets.
  std::shared_ptr<CWorkbook> m_book;
  SDefinedName m_name;
};

const SMember kNameMembers[] = {
    {0x3AC, DISPATCH_PROPERTYGET, u"RefersToR1C1", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) { ResultText(r, static_cast<CNameObject&>(s).RefersToR1C1()); }},
};

std::span<const SMember> CNameObject::Members() const { return kNameMembers; }

}  // namespace

IDispatch* NewNamesObject(std::shared_ptr<CWorkbook> book) { return new CNamesObject(std::move(book)); }

IDispatch* NewNameObject(std::shared_ptr<CWorkbook> book, const SDefinedName& name) {
  return new CNameObject(std::move(book), name);
}

}  // namespace qv::office
