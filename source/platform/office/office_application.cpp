// The application object, its workbook collection and the server's
// registration (ProgID, class factory, running object).
#include <mutex>

#include "platform/com/class_registry.h"
#include "platform/office/office.h"
#include "platform/office/office_dispatch.h"
#include "platform/office/office_templates.h"

namespace qv::office {
namespace {

// --- Application.Run ---

// "'goals1'!DisplayData", "goals1!DisplayData" or "DisplayData" (the
// active workbook's macro).
void SplitMacroName(const std::wstring& text, std::wstring* book, std::wstring* macro) {
  // The split is at the last '!', so a workbook name that itself holds one stays whole: "a!b!Run"
  // gives book "a!b" and macro "Run". An empty book tells RunMacro to use the active workbook.
  const size_t bang = text.rfind(L'!');
  if (bang == std::wstring::npos) {
    book->clear();
    *macro = text;
    return;
  }
  *book = text.substr(0, bang);
  *macro = text.substr(bang + 1);
  // Quotes come off only as a pair. The size test keeps a lone quote, which is both front and back
  // of its text, from being taken for one.
  if (book->size() >= 2 && book->front() == L'\'' && book->back() == L'\'') *book = book->substr(1, book->size() - 2);
}

// Gives an empty text both for an argument left out and for one that is not a VT_BSTR, so a macro
// cannot tell these from an empty text the caller passed.
std::wstring OptionalText(const CArgs& args, UINT index) {
  const VARIANT* v = args.Optional(index);
  return v != nullptr && v->vt == VT_BSTR ? bstr_to_wstring(v->bstrVal) : std::wstring();
}

// Finds the workbook first, since the macro is looked up by the name of the template that workbook
// was made from. With no such workbook the macro stays null, so a missing workbook and an unknown
// macro end in the same error.
void RunMacro(const CArgs& args, VARIANT* result) {
  std::wstring bookName, macroName;
  SplitMacroName(args.Text(0), &bookName, &macroName);
  CSpreadsheetApp& app = App();
  std::shared_ptr<CWorkbook> book = bookName.empty() ? app.ActiveWorkbook() : app.FindWorkbook(bookName);
  TemplateMacro macro = book != nullptr ? FindMacro(book->TemplateName(), macroName) : nullptr;
  if (macro == nullptr)
    throw COfficeError(L"Cannot run the macro '" + args.Text(0) +
                       L"'. The macro may not be available in this workbook.");
  // Long(2) is asked for only once Optional(2) has found an argument, so a number left out becomes
  // 0 instead of failing the call as a missing required argument would.
  SMacroArguments given{OptionalText(args, 1), args.Optional(2) ? args.Long(2) : 0, OptionalText(args, 3)};
  ResultBool(result, macro(app, *book, given));
}

// --- Application ---

class CApplicationObject final : public CDispatchObject {
 protected:
  std::span<const SMember> Members() const override;
};

// Each entry pairs a DISPID with one invoke kind, which is why Visible stands here twice under
// 0x23C's neighbour 0x22E, once for the get and once for the put. The handlers ignore the object
// they are called on and work on App().
const SMember kApplicationMembers[] = {
    {0x23C, DISPATCH_PROPERTYGET, u"Workbooks", 0,
     [](CDispatchObject&, const CArgs&, VARIANT* r) { ResultObject(r, NewWorkbooksObject()); }},
    {0x22E, DISPATCH_PROPERTYGET, u"Visible", 0,
     [](CDispatchObject&, const CArgs&, VARIANT* r) { ResultBool(r, App().visible); }},
    {0x22E, DISPATCH_PROPERTYPUT, u"Visible", 1,
     [](CDispatchObject&, const CArgs& a, VARIANT*) { App().visible = a.Bool(0); }},
    {0x17E, DISPATCH_PROPERTYPUT, u"ScreenUpdating", 1,
     [](CDispatchObject&, const CArgs& a, VARIANT*) { App().screenUpdating = a.Bool(0); }},
    {0x14A, DISPATCH_PROPERTYPUT, u"CutCopyMode", 1,
     [](CDispatchObject&, const CArgs& a, VARIANT*) { App().cutCopyMode = a.Long(0); }},
    {0x103, DISPATCH_METHOD, u"Run", 4, [](CDispatchObject&, const CArgs& a, VARIANT* r) { RunMacro(a, r); }},
    {0x79, DISPATCH_PROPERTYGET, u"Charts", 0,
     [](CDispatchObject&, const CArgs&, VARIANT* r) {
       std::shared_ptr<CWorkbook> book = App().ActiveWorkbook();
       // Charts belong to a workbook, and this call names none, so without an active one there is
       // nothing to list.
       if (book == nullptr) throw COfficeError(L"No workbook is open.");
       ResultObject(r, NewChartsObject(book));
     }},
};

std::span<const SMember> CApplicationObject::Members() const { return kApplicationMembers; }

// --- Workbooks ---

std::shared_ptr<CWorkbook> WorkbookOfIndex(const CArgs& args) {
  // A text is taken as a workbook's name, anything else as a position counted from 1.
  CSpreadsheetApp& app = App();
  const VARIANT& index = args.Required(0);
  if (index.vt == VT_BSTR) {
    std::shared_ptr<CWorkbook> book = app.FindWorkbook(bstr_to_wstring(index.bstrVal));
    if (book == nullptr) throw COfficeError(L"No workbook \"" + bstr_to_wstring(index.bstrVal) + L"\" is open.");
    return book;
  }
  const int32_t n = args.Long(0);
  // Zero has to be refused by the first test: it would pass the comparison with the count, and n -
  // 1 would then wrap to a huge index. With two workbooks open, 1 and 2 are taken and become
  // positions 0 and 1.
  if (n < 1 || static_cast<size_t>(n) > app.WorkbookCount()) throw COfficeError(L"Subscript out of range.");
  return app.WorkbookAt(static_cast<size_t>(n - 1));
}

constexpr int32_t kOneWorksheet = -4167;
constexpr int32_t kOneChart = -4109;

// The one argument chooses the kind of workbook: left out or kOneWorksheet gives the plain one, a
// text is passed on as a path, and kOneChart gives a chart workbook. Another number is an error,
// not a fallback to the plain kind.
std::shared_ptr<CWorkbook> AddWorkbook(const CArgs& args) {
  CSpreadsheetApp& app = App();
  const VARIANT* kind = args.Optional(0);
  if (kind == nullptr) return app.AddWorkbook(nullptr);
  if (kind->vt == VT_BSTR) {
    const std::wstring path = bstr_to_wstring(kind->bstrVal);
    return app.AddWorkbook(&path);
  }
  const int32_t n = args.Long(0);
  if (n == kOneWorksheet) return app.AddWorkbook(nullptr);
  if (n == kOneChart) return app.AddChartWorkbook();
  throw COfficeError(L"Workbooks.Add: no workbook kind " + std::to_wstring(n) + L".");
}

// Holds no state: the count and the items are read from App() at each call, so separately created
// collection objects show the same workbooks.
class CWorkbooksObject final : public CDispatchObject {
 protected:
  std::span<const SMember> Members() const override;
};

const SMember kWorkbooksMembers[] = {
    {0x76, DISPATCH_PROPERTYGET, u"Count", 0,
     [](CDispatchObject&, const CArgs&, VARIANT* r) { ResultLong(r, static_cast<int32_t>(App().WorkbookCount())); }},
    {0xAA, DISPATCH_PROPERTYGET, u"Item", 1,
     [](CDispatchObject&, const CArgs& a, VARIANT* r) { ResultObject(r, NewWorkbookObject(WorkbookOfIndex(a))); }},
    {0xB5, DISPATCH_METHOD, u"Add", 1,
     [](CDispatchObject&, const CArgs& a, VARIANT* r) { ResultObject(r, NewWorkbookObject(AddWorkbook(a))); }},
};

std::span<const SMember> CWorkbooksObject::Members() const { return kWorkbooksMembers; }

// --- the server ---

// The process's one application object, made on first use and kept.
IDispatch* TheApplication() {
  // Held by a pointer that is never released here, so this reference outlasts those the callers
  // give back, and no destructor runs on it at exit.
  static IDispatch* application = new CApplicationObject;
  return application;
}

// The factory's create routine makes nothing new: QueryInterface adds a reference to the shared
// object for the caller, who releases it as usual.
HRESULT CreateApplication(REFIID iid, void** object) { return TheApplication()->QueryInterface(iid, object); }

}  // namespace

CSpreadsheetApp& App() {
  // Allocated once and never deleted, so the reference stays good even while other static objects
  // are being destroyed.
  static CSpreadsheetApp* app = new CSpreadsheetApp;
  return *app;
}

IDispatch* NewWorkbooksObject() { return new CWorkbooksObject; }

// The registrations this module made, revoked when the module is
// unloaded (or the process ends), so that no registry entry outlives the
// code behind it; a module loaded later registers its own.
struct SRegistration {
  DWORD classCookie = 0;
  DWORD runningCookie = 0;
  ~SRegistration() {
    // A cookie of 0 means that this module registered nothing, as when another module's
    // registration was found first. The running object is withdrawn before the class.
    if (runningCookie != 0) RevokeActiveObject(runningCookie, nullptr);
    if (classCookie != 0) CoRevokeClassObject(classCookie);
  }
};

void RegisterSpreadsheetServer() {
  static std::mutex once;
  static SRegistration registration;
  std::lock_guard<std::mutex> hold(once);
  CLSID known{};
  IUnknown* running = nullptr;
  // Registration is skipped only when the ProgID already leads to this very class and an object of
  // it is running. If the ProgID leads to another class, the code below registers it for this one.
  if (SUCCEEDED(CLSIDFromProgID(kSpreadsheetProgId, &known)) && known == CLSID_SpreadsheetApplication &&
      SUCCEEDED(GetActiveObject(CLSID_SpreadsheetApplication, nullptr, &running))) {
    // GetActiveObject handed over a reference; it was needed only to learn that the object exists.
    running->Release();
    return;
  }
  RegisterProgID(kSpreadsheetProgId, CLSID_SpreadsheetApplication);
  IClassFactory* factory = new_class_factory(&CreateApplication);
  CoRegisterClassObject(CLSID_SpreadsheetApplication, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &registration.classCookie);
  // The class registration holds its own reference to the factory, so the one from its creation
  // can go.
  factory->Release();
  // The strong form makes the running object table hold a reference of its own until the cookie is
  // revoked.
  RegisterActiveObject(TheApplication(), CLSID_SpreadsheetApplication, ACTIVEOBJECT_STRONG,
                       &registration.runningCookie);
}

}  // namespace qv::office
