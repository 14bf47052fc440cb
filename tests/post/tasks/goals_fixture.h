// What the goals workbook tests share: an installation whose language
// folder holds the goals template, the module's texts, a document with a
// project that names goal kinds, and the workbooks of the process's
// spreadsheet application read back cell by cell.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/runtime/qvutil_reg.h"
#include "platform/com/safearray.h"
#include "platform/framework/resources.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/CExcelThread.h"
#include "post/core/PostResScope.h"
#include "post/document/doc_fixture.h"

namespace goalstest {

// Reads the cells of the newest workbook of the running application and
// closes the workbooks a test left open.
class CWorkbookReader : public CExcelThread {
 public:
  CWorkbookReader() {
    SetQuiet(1);
    Connect();
  }
  int32_t Count() {
    CXlWorkbooks books(m_app.GetWorkbooks());
    return books.GetCount();
  }
  // Sheet names of the newest workbook as its saved file lists them
  // (chart sheets answer no name of their own).
  std::vector<std::string> SavedSheetNames(const std::string& path) {
    CXlWorkbook book(Newest());
    const CTextArgument file(qv::from_utf8(path));
    book.SaveAs(file.get(), vtMissing, vtMissing, vtMissing, vtMissing, vtMissing, 1, vtMissing, vtMissing, vtMissing,
                vtMissing);
    const std::string command = "python3 -c \"import re,sys,zipfile; print('\\n'.join(re.findall(r'<sheet [^>]*name=.([^\\x22]*)', "
                                "zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml').decode())))\" " + path;
    std::vector<std::string> names;
    if (std::FILE* out = popen(command.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string name(line);
        while (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
      }
      pclose(out);
    }
    return names;
  }
  // The value of a cell of the newest workbook's first worksheet (chart
  // sheets have no cells): a number's text ("%.17g"), a text, or "" for a
  // blank cell.
  std::wstring Cell(int row, int column) {
    CXlWorkbook book(Newest());
    CXlSheets sheets(book.GetSheets());
    const CTextArgument address(CellAddress(row, column));
    VARIANT value;
    VariantInit(&value);
    for (LONG i = 1, n = sheets.GetCount(); i <= n; ++i) {
      CXlWorksheet sheet(sheets.GetItem(LongArgument(i)));
      try {
        CXlRange range(sheet.GetRange(address.get(), vtMissing));
        value = range.GetValue();
        break;
      } catch (const CDispatchException&) {
      }
    }
    std::wstring text;
    if (value.vt == VT_BSTR) text = qv::bstr_to_wstring(value.bstrVal);
    if (value.vt == VT_R8) {
      wchar_t number[40];
      std::swprintf(number, 40, L"%.17g", value.dblVal);
      text = number;
    }
    VariantClear(&value);
    return text;
  }
  double Number(int row, int column) { return std::wcstod(Cell(row, column).c_str(), nullptr); }
  void CloseAll() {
    CXlWorkbooks books(m_app.GetWorkbooks());
    for (LONG n = books.GetCount(); n >= 1; --n) {
      VARIANT index;
      VariantInit(&index);
      index.vt = VT_I4;
      index.lVal = n;
      CXlWorkbook book(books.GetItem(index));
      VARIANT no;
      VariantInit(&no);
      no.vt = VT_BOOL;
      no.boolVal = VARIANT_FALSE;
      book.Close(no, vtMissing, vtMissing);
    }
  }

 private:
  IDispatch* Newest() {
    CXlWorkbooks books(m_app.GetWorkbooks());
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = books.GetCount();
    return books.GetItem(index);
  }
};

// The installation of the tests: a root whose language folder holds
// templates/goals.xlt, and the module's texts.
class GoalsTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    Save("Tevlorx", folder_ + "/root");
    Save("TEVLOR_SETTINGS_DIR", folder_ + "/settings");
    std::filesystem::create_directories(folder_ + "/settings");
    const std::string templates = qv::to_posix_path(GetResDir() + L"\\templates");
    std::filesystem::create_directories(templates);
    std::ofstream(templates + "/goals.xlt") << "{\"template\": \"goals\"}\n";
    resources_ = qv::LoadResourceLibrary(qv::from_utf8(std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str"));
    SetPostResourceLibrary(resources_);
  }
  void TearDown() override {
    CWorkbookReader().CloseAll();
    DocTest::TearDown();
    SetPostResourceLibrary(nullptr);
    qv::FreeResourceLibrary(resources_);
    for (auto& [name, value] : saved_)
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  }
  void Save(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? old : "");
    setenv(name.c_str(), value.c_str(), 1);
  }
  static std::wstring Text(unsigned id) {
    CPostResScope scope;
    return LoadPostString(id);
  }

  HINSTANCE resources_ = nullptr;
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace goalstest
