// The Workbook object: its name, sheets, names, closing and saving.
#include "platform/office/office_dispatch.h"
#include "platform/office/office_xlsx.h"
#include "platform/win/paths.h"

namespace qv::office {
namespace {

// Gives automation callers a workbook's name, sheets and names, and lets them save or close it.
// The object holds no document data of its own: each member goes to the shared workbook, and
// sheets and names come back as further wrapper objects. SaveAs and a saving Close meet in SaveTo,
// so both write the same format and rename the workbook alike.
constexpr int32_t kOpenXmlWorkbook = 51;

class CWorkbookObject final : public CBookObject {
 public:
  using CBookObject::CBookObject;

 protected:
  std::span<const SMember> Members() const override;
};

CWorkbookObject& Self(CDispatchObject& self) { return static_cast<CWorkbookObject&>(self); }

void SaveTo(CWorkbook& book, const std::wstring& path) {
  if (path.empty()) throw COfficeError(L"SaveAs: no file name was given.");
  // Writing comes before renaming, so a save that throws leaves the workbook under its old name.
  SaveWorkbookXlsx(book, to_posix_path(path));
  book.SetName(path_name(path));
}

void SaveAs(CWorkbookObject& self, const CArgs& args) {
  const std::shared_ptr<CWorkbook>& book = self.Book();
  const int32_t format = args.LongOr(1, kOpenXmlWorkbook);
  // A missing format counts as 51; another number is refused before anything is written.
  if (format != kOpenXmlWorkbook)
    throw COfficeError(L"SaveAs: file format " + std::to_wstring(format) + L" is not written here (only 51, .xlsx).");
  args.LongOr(6, 1);  // the access mode: checked for its type, nothing to change
  SaveTo(*book, args.Text(0));
}

void Close(CWorkbookObject& self, const CArgs& args) {
  const std::shared_ptr<CWorkbook>& book = self.Book();
  const VARIANT* save = args.Optional(0);
  // Without a true first argument the workbook closes unsaved. When saving was asked for, a
  // missing file name or a failed save throws before CloseWorkbook is reached, and the workbook
  // stays open.
  if (save != nullptr && args.Bool(0)) {
    if (!args.Optional(1)) throw COfficeError(L"Close: the workbook has no file name to save to.");
    SaveTo(*book, args.Text(1));
  }
  App().CloseWorkbook(*book);
}

const SMember kWorkbookMembers[] = {
    {0x6E, DISPATCH_PROPERTYGET, u"Name", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) { ResultText(r, Self(s).Book()->Name()); }},
    {0x1E5, DISPATCH_PROPERTYGET, u"Sheets", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) { ResultObject(r, NewSheetsObject(Self(s).Book())); }},
    {0x133, DISPATCH_PROPERTYGET, u"ActiveSheet", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       const auto& book = Self(s).Book();
       ResultObject(r, NewSheetObject(book, book->ActiveSheet()));
     }},
    {0x1BA, DISPATCH_PROPERTYGET, u"Names", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) { ResultObject(r, NewNamesObject(Self(s).Book())); }},
    {0x115, DISPATCH_METHOD, u"Close", 3, [](CDispatchObject& s, const CArgs& a, VARIANT*) { Close(Self(s), a); }},
    {0x11C, DISPATCH_METHOD, u"SaveAs", 11, [](CDispatchObject& s, const CArgs& a, VARIANT*) { SaveAs(Self(s), a); }},
};

std::span<const SMember> CWorkbookObject::Members() const { return kWorkbookMembers; }

}  // namespace

IDispatch* NewWorkbookObject(std::shared_ptr<CWorkbook> book) { return new CWorkbookObject(std::move(book)); }

}  // namespace qv::office
