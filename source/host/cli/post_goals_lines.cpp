// The goals workbooks in `tevlor post` (see post_goals_lines.h).
#include "host/cli/post_goals_lines.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/ui/dialogs.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/dialogs/CGoalsDataDlg.h"
#include "post/dialogs/CGoalsPlotDlg.h"
#include "post/document/IPostDoc.h"
#include "post/document/post_feature_lines.h"

namespace tevlor::post {

namespace {

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }

}  // namespace

namespace {

// --- the workbooks of the process's spreadsheet application ---

constexpr DISPID kWorkbooks = 0x23C, kCount = 0x76, kItem = 0xAA, kSaveAs = 0x11C, kClose = 0x115;
constexpr int32_t kGoalsKind = 12;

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
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  VariantClear(&ignored);
  return hr;
}

// The open workbooks of the running spreadsheet application; none while
// no job has started it.
class CWorkbookList {
 public:
  CWorkbookList() {
    CLSID clsid;
    IUnknown* running = nullptr;
    if (FAILED(CLSIDFromProgID(L"Excel.Application", &clsid)) || FAILED(GetActiveObject(clsid, nullptr, &running)) ||
        running == nullptr)
      return;
    IDispatch* app = nullptr;
    running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app));
    running->Release();
    if (app == nullptr) return;
    VARIANT books;
    VariantInit(&books);
    if (SUCCEEDED(Call(app, kWorkbooks, DISPATCH_PROPERTYGET, {}, &books, nullptr)) && books.vt == VT_DISPATCH)
      books_ = qv::ComPtr<IDispatch>::attach(std::exchange(books.pdispVal, nullptr));
    VariantClear(&books);
    app->Release();
  }
  int32_t Count() {
    VARIANT count;
    VariantInit(&count);
    if (!books_ || FAILED(Call(books_.get(), kCount, DISPATCH_PROPERTYGET, {}, &count, nullptr)) || count.vt != VT_I4)
      return 0;
    return count.lVal;
  }
  // Saves workbook `index` (from 1) to `path`, then closes it unsaved, so
  // that nothing of the line stays open; false with the reason.
  bool SaveAndClose(int32_t index, const std::string& path, std::string* error) {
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
    const HRESULT saved = Call(book.pdispVal, kSaveAs, DISPATCH_METHOD, {file}, nullptr, error);
    VariantClear(&file);
    VARIANT no;
    VariantInit(&no);
    no.vt = VT_BOOL;
    no.boolVal = VARIANT_FALSE;
    Call(book.pdispVal, kClose, DISPATCH_METHOD, {no}, nullptr, nullptr);
    VariantClear(&book);
    return SUCCEEDED(saved);
  }

 private:
  qv::ComPtr<IDispatch> books_;
};

std::string Absolute(const std::string& folder, const std::string& path) {
  const std::filesystem::path given(path);
  if (given.is_absolute() || folder.empty()) return given.lexically_normal().string();
  return (std::filesystem::path(folder) / given).lexically_normal().string();
}

// Saves the one workbook the line added (the newest) to `file`.
int SaveNewWorkbook(int32_t before, const std::string& file, const std::string& at, std::string* reason) {
  // `file` is absolute.
  CWorkbookList books;
  const int32_t after = books.Count();
  if (after <= before) {
    *reason = at + "no workbook was written";
    return kExitFailed;
  }
  std::string error;
  const bool saved = books.SaveAndClose(after, file, &error);
  // A job may have left more than one workbook open: they go unsaved.
  for (int32_t extra = after - 1; extra > before; --extra) books.SaveAndClose(extra, std::string(), nullptr);
  if (!saved) {
    *reason = at + "the workbook cannot be saved to \"" + file + "\": " + error;
    return kExitFailed;
  }
  return kExitDone;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// The goals plots of the document, key by name.
std::vector<std::pair<std::wstring, std::wstring>> GoalsPlots(IPostDoc* doc, const SGoalsCalls& calls) {
  std::vector<std::pair<std::wstring, std::wstring>> plots;
  if (calls.featureCount == nullptr || calls.featureEntry == nullptr) return plots;
  for (int32_t i = 0, n = calls.featureCount(doc); i < n; ++i) {
    SPostFeatureEntry e{};
    if (calls.featureEntry(doc, i, &e) == 1 && e.kind == kGoalsKind) plots.emplace_back(e.key, e.name);
  }
  return plots;
}

// The x axis entry of a mode: the list's entries begin with these texts.
const wchar_t* XAxisEntry(int32_t mode) {
  static const wchar_t* const kEntries[] = {L"CPU time", L"Iteration", L"Physical time", L"Travels"};
  return kEntries[mode >= 0 && mode <= 3 ? mode : 1];
}

// An edited plot's goals are cleared before the line's are checked.
std::vector<qv::ui::SDialogStep> GoalsDialogSteps(const SGoalsAnswers& a, bool editing) {
  using Step = qv::ui::SDialogStep;
  std::vector<Step> steps;
  if (a.allGoals) {
    steps.push_back(Step::Click(CGoalsPlotDlg::kSelectAllButton));
  } else {
    if (editing) steps.push_back(Step::Click(CGoalsPlotDlg::kClearAllButton));
    for (const std::string& goal : a.goals) steps.push_back(Step::Check(CGoalsPlotDlg::kGoalsGrid, qv::from_utf8(goal), 1));
  }
  if (!a.templateName.empty()) steps.push_back(Step::SelectText(CGoalsPlotDlg::kTemplateList, qv::from_utf8(a.templateName)));
  steps.push_back(Step::SelectText(CGoalsPlotDlg::kXAxisList, XAxisEntry(a.mode)));
  steps.push_back(Step::Ok());
  return steps;
}

// The header of a goal table as the goals data dialog offers it: the
// text before every tab of the first line; false when the file has no
// data line.
bool ReadHeader(const std::string& file, std::vector<std::string>* columns) {
  std::ifstream in(file);
  std::string header, row;
  if (!in || !std::getline(in, header) || !std::getline(in, row)) return false;
  for (size_t start = 0, tab; (tab = header.find('\t', start)) != std::string::npos; start = tab + 1)
    columns->push_back(header.substr(start, tab - start));
  return true;
}

}  // namespace

int RunGoalsLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                 std::string* reason) {
  const std::string at = At(line);
  SGoalsAnswers answers;
  if (!ParseGoalsAnswers(line, &answers, reason)) return kExitUsage;
  for (const std::string& goal : answers.goals)
    if (std::find(calls.projectGoals.begin(), calls.projectGoals.end(), goal) == calls.projectGoals.end()) {
      *reason = at + "the project has no goal \"" + goal + "\"; its goals: " + Joined(calls.projectGoals);
      return kExitUsage;
    }
  if (doc == nullptr || calls.onGoals == nullptr || calls.onGoalsUpdate == nullptr) {
    *reason = at + "no post document is active";
    return kExitFailed;
  }
  const int answer = calls.onGoalsUpdate();
  report->result = answer;
  if (answer == 0) {
    *reason = line.name + ": On_Goals answered 0";
    return kExitFailed;
  }
  const std::wstring name = qv::from_utf8(answers.name);
  std::wstring edited;
  const auto before = GoalsPlots(doc, calls);
  for (const auto& [key, shown] : before)
    if (shown == name) edited = key;
  const int32_t books = CWorkbookList().Count();
  qv::ui::ScriptDialog(CGoalsPlotDlg::kGoalsPlotTemplate, GoalsDialogSteps(answers, !edited.empty()));
  if (edited.empty()) {
    calls.onGoals();
  } else {
    qv::Bstr key(edited);
    doc->OnEditFeature(kGoalsKind, key.release());
  }
  report->result.reset();
  if (qv::ui::ScriptedDialogCount(CGoalsPlotDlg::kGoalsPlotTemplate) != 0) {
    qv::ui::ClearDialogScripts();
    *reason = at + "the goals dialog did not open";
    return kExitFailed;
  }
  if (edited.empty())
    for (const auto& [key, shown] : GoalsPlots(doc, calls))
      if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.first == key; })) {
        qv::Bstr k(key), n(name);
        doc->PutFeatureName(kGoalsKind, k.release(), n.release());
        edited = key;
      }
  report->out["key"] = qv::to_utf8(edited);
  return SaveNewWorkbook(books, Absolute(calls.projectFolder, answers.file), at, reason);
}

int RunGoalsDataLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                     std::string* reason) {
  const std::string at = At(line);
  SGoalsDataArgs args;
  if (!ParseGoalsDataLine(line, &args, reason)) return kExitUsage;
  const std::string file = Absolute(calls.projectFolder, args.file);
  std::vector<std::string> columns;
  if (!ReadHeader(file, &columns)) {
    *reason = at + "no data rows in " + args.file;
    return kExitFailed;
  }
  std::vector<std::string> wanted = args.values;
  wanted.insert(wanted.begin(), args.xColumn);
  for (const std::string& column : wanted)
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
      *reason = at + "the file has no column \"" + column + "\"; its columns: " + Joined(columns);
      return kExitUsage;
    }
  if (doc == nullptr || calls.onGoals2 == nullptr || calls.onGoals2Update == nullptr) {
    *reason = at + "no post document is active";
    return kExitFailed;
  }
  if (calls.onGoals2Update() == 0) {
    *reason = "GoalsData: On_Goals2 answered 0";
    return kExitFailed;
  }
  using Step = qv::ui::SDialogStep;
  std::vector<Step> steps{Step::Click(CGoalsDataDlg::kBrowseButton),
                          Step::SelectText(CGoalsDataDlg::kXColumnList, qv::from_utf8(args.xColumn))};
  for (const std::string& v : args.values) steps.push_back(Step::Check(CGoalsDataDlg::kColumnsGrid, qv::from_utf8(v), 1));
  steps.push_back(Step::Click(CGoalsDataDlg::kPlotButton));
  steps.push_back(Step::Cancel());
  const int32_t books = CWorkbookList().Count();
  qv::prompt_script_file(qv::from_utf8(file));
  qv::ui::ScriptDialog(CGoalsDataDlg::kGoalsDataTemplate, std::move(steps));
  calls.onGoals2();
  qv::prompt_clear_file_script();
  if (qv::ui::ScriptedDialogCount(CGoalsDataDlg::kGoalsDataTemplate) != 0) {
    qv::ui::ClearDialogScripts();
    *reason = at + "the goals data dialog did not open";
    return kExitFailed;
  }
  const int code = SaveNewWorkbook(books, Absolute(calls.projectFolder, args.out), at, reason);
  if (code == kExitDone) report->out["value"] = args.out;
  return code;
}

}  // namespace tevlor::post
