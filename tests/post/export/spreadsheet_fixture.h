// The spreadsheet tests' fixture: the module's texts loaded, prompts
// forgotten, COM initialised, the spreadsheet server registered, and a
// private folder holding the template "table.xlt" of a test builder (one
// worksheet, "Title" at B2) whose macros "Run" and "Run1" record their
// arguments and answer as told.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/framework/resources.h"
#include "platform/office/office.h"
#include "platform/office/office_model.h"
#include "platform/office/office_templates.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/PostResScope.h"
#include "post/export/ExcelAutomation.h"

namespace xltest {

struct SMacroCall {
  std::wstring macro;
  std::wstring text;
  int32_t number = 0;
};

inline std::vector<SMacroCall>& RecordedMacros() {
  static std::vector<SMacroCall> calls;
  return calls;
}
inline bool& MacroAnswerValue() {
  static bool answer = true;
  return answer;
}

template <const wchar_t* Name>
bool RecordMacro(qv::office::CSpreadsheetApp&, qv::office::CWorkbook&, const qv::office::SMacroArguments& args) {
  RecordedMacros().push_back({Name, args.text, args.number});
  return MacroAnswerValue();
}
inline constexpr wchar_t kRun[] = L"Run";
inline constexpr wchar_t kRun1[] = L"Run1";

inline void BuildTableTemplate(qv::office::CWorkbook& book) {
  qv::office::CWorksheet& sheet = book.AddWorksheet();
  book.DefineName(L"Title", sheet, 2, 2);
}

// The text of a cell as Range.Value gives it: "%g" for a number, the text,
// "" for a blank, "<no sheet>" when the sheet cannot be read.
inline std::wstring CellText(CXlWorksheet& sheet, const std::wstring& name) {
  try {
    CTextArgument cell(name);
    CXlRange range(sheet.GetRange(cell.get(), cell.get()));
    VARIANT v = range.GetValue();
    std::wstring text;
    if (v.vt == VT_R8) {
      wchar_t number[64];
      std::swprintf(number, 64, L"%g", v.dblVal);
      text = number;
    } else if (v.vt == VT_BSTR) {
      text = qv::bstr_to_wstring(v.bstrVal);
    } else if (v.vt != VT_EMPTY) {
      text = L"<kind " + std::to_wstring(v.vt) + L">";
    }
    VariantClear(&v);
    return text;
  } catch (const CDispatchException&) {
    return L"<no sheet>";
  }
}

class SpreadsheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = qv::LoadResourceLibrary(qv::from_utf8(std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str"));
    SetPostResourceLibrary(resources_);
    qv::prompt_clear_log();
    CoInitialize(nullptr);
    qv::office::RegisterSpreadsheetServer();
    qv::office::RegisterTemplateBuilder(L"tabletest.xlt", &BuildTableTemplate);
    qv::office::RegisterMacro(L"tabletest.xlt", L"Run", &RecordMacro<kRun>);
    qv::office::RegisterMacro(L"tabletest.xlt", L"Run1", &RecordMacro<kRun1>);
    ClearMacroCalls();
    MacroAnswer(true);
    char pattern[] = "/tmp/qv_sheet_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "table.xlt") << "{\"template\": \"tabletest\"}";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    CoUninitialize();
    SetPostResourceLibrary(nullptr);
    qv::FreeResourceLibrary(resources_);
    qv::prompt_clear_log();
  }

  const std::filesystem::path& Folder() const { return folder_; }
  std::wstring TemplatePath() const { return (folder_ / "table.xlt").wstring(); }
  static void MacroAnswer(bool answer) { MacroAnswerValue() = answer; }
  static const std::vector<SMacroCall>& MacroCalls() { return RecordedMacros(); }
  static void ClearMacroCalls() { RecordedMacros().clear(); }
  // The texts of the prompts shown since the set-up.
  static std::vector<std::wstring> Prompts() {
    std::vector<std::wstring> texts;
    for (const qv::Prompt& p : qv::prompt_log()) texts.push_back(p.text);
    return texts;
  }

 private:
  HINSTANCE resources_ = nullptr;
  std::filesystem::path folder_;
};

}  // namespace xltest
