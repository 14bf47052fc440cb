// The workbooks of the process's spreadsheet application, as `tevlor post`
// lines save them (see post_workbooks.h).
#include "host/cli/post_workbooks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"
#include "platform/win/wtext.h"

namespace tevlor::post {

namespace {

// Reaches the workbooks of an Excel that is already running, through late-bound dispatch calls,
// and saves the one a task has added. A CWorkbookList takes the application's workbook collection
// once, in its constructor; Count and SaveAndClose then work on it through Call. SaveNewWorkbook
// compares the present count with one its caller must have taken before the task ran.
constexpr DISPID kWorkbooks = 0x23C, kCount = 0x76, kItem = 0xAA, kSaveAs = 0x11C, kClose = 0x115;

VARIANT Long(int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// One call by dispatch identifier; the description of a failure the
// object describes goes to `error`.
HRESULT Call(IDispatch* object, DISPID id, WORD kind, std::vector<VARIANT> args, VARIANT* result,
             std::string* error) {
  // DISPPARAMS holds arguments last to first, so callers can list them in their natural order: a,
  // b goes out as b, a.
  std::reverse(args.begin(), args.end());
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  EXCEPINFO info{};
  UINT bad = 0;
  VARIANT ignored;
  VariantInit(&ignored);
  const HRESULT hr = object->Invoke(id, GUID_NULL, 0, kind, &params, result != nullptr ? result : &ignored, &info, &bad);
  if (FAILED(hr) && error != nullptr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    *error = info.bstrDescription != nullptr ? qv::to_utf8(qv::bstr_to_wstring(info.bstrDescription)) : code;
  }
  // The caller of Invoke owns these strings. SysFreeString accepts null, so the same lines serve a
  // call that succeeded.
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  VariantClear(&ignored);
  return hr;
}

}  // namespace

CWorkbookList::CWorkbookList() {
  CLSID clsid;
  IUnknown* running = nullptr;
  // GetActiveObject finds a registered running instance and never starts one. Without it books_
  // stays empty, which the other methods check.
  if (FAILED(CLSIDFromProgID(L"Excel.Application", &clsid)) || FAILED(GetActiveObject(clsid, nullptr, &running)) ||
      running == nullptr)
    return;
  IDispatch* app = nullptr;
  running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app));
  running->Release();
  if (app == nullptr) return;
  VARIANT books;
  VariantInit(&books);
  // The exchange moves the reference into books_ and leaves null in the variant, so that
  // VariantClear does not release the collection a second time.
  if (SUCCEEDED(Call(app, kWorkbooks, DISPATCH_PROPERTYGET, {}, &books, nullptr)) && books.vt == VT_DISPATCH)
    books_ = qv::ComPtr<IDispatch>::attach(std::exchange(books.pdispVal, nullptr));
  VariantClear(&books);
  app->Release();
}

int32_t CWorkbookList::Count() {
  VARIANT count;
  VariantInit(&count);
  // An absent collection, a failed call and an answer of another type all count as 0 workbooks.
  if (!books_ || FAILED(Call(books_.get(), kCount, DISPATCH_PROPERTYGET, {}, &count, nullptr)) || count.vt != VT_I4)
    return 0;
  return count.lVal;
}

bool CWorkbookList::SaveAndClose(int32_t index, const std::string& path, std::string* error) {
  VARIANT book;
  VariantInit(&book);
  if (!books_ || FAILED(Call(books_.get(), kItem, DISPATCH_PROPERTYGET, {Long(index)}, &book, error)) ||
      book.vt != VT_DISPATCH) {
    VariantClear(&book);
    return false;
  }
  VARIANT file;
  VariantInit(&file);
  file.vt = VT_BSTR;
  file.bstrVal = qv::bstr_from_wstring(qv::from_utf8(path));
  // The argument vector copies the VARIANT but not its string, so `file` remains the owner and may
  // be cleared only after the call.
  const HRESULT saved = Call(book.pdispVal, kSaveAs, DISPATCH_METHOD, {file}, nullptr, error);
  VariantClear(&file);
  VARIANT no;
  VariantInit(&no);
  no.vt = VT_BOOL;
  no.boolVal = VARIANT_FALSE;
  // The false argument tells Excel to drop unsaved changes without asking. The workbook is closed
  // even after a failed save, and the return value speaks for the save alone.
  Call(book.pdispVal, kClose, DISPATCH_METHOD, {no}, nullptr, nullptr);
  VariantClear(&book);
  return SUCCEEDED(saved);
}

std::string Absolute(const std::string& folder, const std::string& path) {
  const std::filesystem::path given(path);
  // With folder /a/b, the path ../c.xlsx becomes /a/c.xlsx. An empty folder leaves a relative path
  // relative.
  if (given.is_absolute() || folder.empty()) return given.lexically_normal().string();
  return (std::filesystem::path(folder) / given).lexically_normal().string();
}

int SaveNewWorkbook(int32_t before, const std::string& file, const std::string& at, std::string* reason) {
  // The list is made afresh because it binds to the application when constructed, and the task may
  // be what started it.
  CWorkbookList books;
  const int32_t after = books.Count();
  if (after <= before) {
    *reason = at + "no workbook was written";
    return kExitFailed;
  }
  std::string error;
  // The newest workbook has the highest index. With 2 before and 4 after, workbook 4 is saved here
  // and the loop below visits only 3; going downwards keeps the remaining indexes valid.
  const bool saved = books.SaveAndClose(after, file, &error);
  // A job may have left more than one workbook open: they go unsaved.
  for (int32_t extra = after - 1; extra > before; --extra) books.SaveAndClose(extra, std::string(), nullptr);
  if (!saved) {
    *reason = at + "the workbook cannot be saved to \"" + file + "\": " + error;
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace tevlor::post
