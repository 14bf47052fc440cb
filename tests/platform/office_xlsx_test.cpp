// Workbooks saved by the spreadsheet server: the .xlsx file read back with
// Python's zipfile (sheet and chart-sheet names, shared texts, numbers,
// charts, no macro part), the template macros' charts, and saves that fail
// leaving the old file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/office_calls.h"
#include "platform/win/atomic_file.h"

namespace {

using namespace officetest;
using qv::ComPtr;
using OfficeXlsx = OfficeTest;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Every argument of SaveAs but the file name (and the format) left out.
std::vector<VARIANT> SaveAsArgs(const std::wstring& path, VARIANT format = Missing()) {
  std::vector<VARIANT> args{Text(path), format};
  for (int k = 0; k < 4; ++k) args.push_back(Missing());
  args.push_back(Long(1));
  for (int k = 0; k < 4; ++k) args.push_back(Missing());
  return args;
}

// A chart sheet as the goals data workbook makes one: column `values`
// over column A, rows 2 to 4, axis titles, no plot-area fill.
void AddChart(IDispatch* app, IDispatch* sheet, const std::wstring& values, const std::wstring& name) {
  ComPtr<IDispatch> chart = Obj(Method(Obj(Get(app, id::Charts)).get(), id::Add, {Missing(), Missing(), Long(1)}));
  ASSERT_EQ(Put(chart.get(), id::ChartType, Long(4)).hr, S_OK);
  ComPtr<IDispatch> source = Obj(Get(sheet, id::Range, {Text(values + L"2:" + values + L"4"), Missing()}));
  ASSERT_EQ(Method(chart.get(), id::SetSourceData, {Object(source.get()), Long(2)}).hr, S_OK);
  ComPtr<IDispatch> series = Obj(Method(chart.get(), id::SeriesCollection, {Long(1)}));
  ComPtr<IDispatch> x = Obj(Get(sheet, id::Range, {Text(L"A2:A4"), Missing()}));
  ASSERT_EQ(Put(series.get(), id::XValues, Object(x.get())).hr, S_OK);
  ASSERT_EQ(Put(chart.get(), id::Name, Text(name)).hr, S_OK);
  for (auto [type, title] : {std::pair{2, name}, std::pair{1, std::wstring(L"Iteration")}}) {
    ComPtr<IDispatch> axis = Obj(Method(chart.get(), id::Axes, {Long(type), Long(1)}));
    ASSERT_EQ(Put(axis.get(), id::HasTitle, Bool(true)).hr, S_OK);
    ASSERT_EQ(Put(Obj(Get(axis.get(), id::AxisTitle)).get(), id::Caption, Text(title)).hr, S_OK);
  }
  ComPtr<IDispatch> interior = Obj(Get(Obj(Get(chart.get(), id::PlotArea)).get(), id::Interior));
  ASSERT_EQ(Put(interior.get(), id::ColorIndex, Long(-4142)).hr, S_OK);
}

// The file has the sheet and chart-sheet names, the texts (UTF-8) in the
// shared strings, the numbers in their cells, a line chart for evenly
// spaced x values and a scatter chart for others, the defined name, and
// no macro part; the zip checks out; the workbook takes the file's name.
TEST_F(OfficeXlsx, WrittenFileReadsBack) {
  ComPtr<IDispatch> book = NewBook(TemplateFile("points.xlt", R"({"template": "points"})"));
  ComPtr<IDispatch> sheet = ActiveSheet(book.get());
  ASSERT_EQ(Put(sheet.get(), id::Name, Text(L"Plot Data")).hr, S_OK);
  SAFEARRAYBOUND bounds[2] = {{1, 0}, {4, 0}};
  VARIANT header;
  VariantInit(&header);
  header.vt = VT_ARRAY | VT_VARIANT;
  header.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
  auto* names = static_cast<VARIANT*>(header.parray->pvData);
  names[0] = Text(L"Iteration");
  names[1] = Text(L"Value");
  names[2] = Text(L"Température");
  names[3] = Text(L"Time");
  ASSERT_EQ(PutValue(sheet.get(), L"A1:D1", header), S_OK);
  const double values[] = {1, 2, 3, 0.1, 1.0 / 3.0, 6.02214076e23, -1e-300, 2.5, 1e10, 0, 0.25, 1.5};
  ASSERT_EQ(PutValue(sheet.get(), L"A2:D4",
                     Matrix(3, 4,
                            {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
                             values[8], values[9], values[10], values[11]})),
            S_OK);
  AddChart(app.get(), sheet.get(), L"B", L"Value");
  AddChart(app.get(), sheet.get(), L"C", L"Température");
  // The second chart's x values: the uneven times.
  ComPtr<IDispatch> second = Obj(Get(Obj(Get(book.get(), id::Sheets)).get(), id::Item, {Text(L"Température")}));
  ComPtr<IDispatch> series = Obj(Method(second.get(), id::SeriesCollection, {Long(1)}));
  ASSERT_EQ(Put(series.get(), id::XValues, Object(Range(sheet.get(), L"D2:D4").get())).hr, S_OK);

  // A chart sheet never given data is kept as a sheet without a chart.
  ComPtr<IDispatch> empty =
      Obj(Method(Obj(Get(app.get(), id::Charts)).get(), id::Add, {Missing(), Missing(), Long(1)}));
  ASSERT_EQ(Put(empty.get(), id::Name, Text(L"Empty")).hr, S_OK);

  const std::string file = Path("g.xlsx");
  SAnswer saved = Method(book.get(), id::SaveAs, SaveAsArgs(qv::from_utf8(file)));
  ASSERT_EQ(saved.hr, S_OK) << qv::to_utf8(saved.description);
  EXPECT_EQ(qv::bstr_to_wstring(Get(book.get(), id::Name).result->bstrVal), L"g.xlsx");

  ASSERT_EQ(Shell("python3 -m zipfile -t '" + file + "'"), 0);
  ASSERT_EQ(Shell("python3 -m zipfile -e '" + file + "' '" + Path("x") + "'"), 0);
  const std::filesystem::path x = Path("x");
  const std::string workbook = ReadFile(x / "xl/workbook.xml");
  for (const char* name : {"name=\"Plot Data\"", "name=\"Value\"", "name=\"Température\"", "name=\"Empty\"", "Title"})
    EXPECT_NE(workbook.find(name), std::string::npos) << name << "\n" << workbook;
  EXPECT_FALSE(std::filesystem::exists(x / "xl/vbaProject.bin"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(x))
    EXPECT_EQ(entry.path().string().find("vba"), std::string::npos) << entry.path();
  const std::string texts = ReadFile(x / "xl/sharedStrings.xml");
  for (const char* text : {">Iteration<", ">Value<", ">Température<", ">Time<"})
    EXPECT_NE(texts.find(text), std::string::npos) << text;

  const std::string cells = ReadFile(x / "xl/worksheets/sheet1.xml");
  const std::regex number(R"re(<c r="([A-D][2-4])"[^>]*><v>([^<]+)</v>)re");
  int found = 0;
  for (auto it = std::sregex_iterator(cells.begin(), cells.end(), number); it != std::sregex_iterator(); ++it) {
    const std::string at = (*it)[1];
    const double expected = values[(at[0] - 'A') * 3 + (at[1] - '2')];
    const double read = std::strtod((*it)[2].str().c_str(), nullptr);
    EXPECT_LE(std::fabs(read - expected), 1e-15 * std::fabs(expected)) << at << " " << (*it)[2];
    ++found;
  }
  EXPECT_EQ(found, 12);
  // A new chart sheet goes before the active sheet, as the spreadsheet
  // program places it: the second chart made is the file's first.
  const std::string uneven = ReadFile(x / "xl/charts/chart1.xml");
  const std::string even = ReadFile(x / "xl/charts/chart2.xml");
  EXPECT_NE(even.find("<c:lineChart>"), std::string::npos);
  EXPECT_NE(uneven.find("<c:scatterChart>"), std::string::npos);
  EXPECT_NE(even.find("$B$2:$B$4"), std::string::npos);
  EXPECT_NE(even.find("Iteration"), std::string::npos);  // the axis title
  EXPECT_NE(uneven.find("$D$2:$D$4"), std::string::npos);
  EXPECT_EQ(Shell("ls '" + (x / "xl/chartsheets/sheet2.xml").string() + "'"), 0);
}

// The goals template's DisplayData: one chart per block (columns 1, 4,
// 7, ...), one series per calculated goal of the block, none for a goal
// written as "notcalc"; a table template's Run: one chart per block below
// the title, a one-row block over its headers.
TEST_F(OfficeXlsx, TemplateMacrosDrawOneChartPerBlock) {
  ComPtr<IDispatch> goals = NewBook(TemplateFile("goals.xlt", R"({"template": "goals"})"));
  ComPtr<IDispatch> sheet = ActiveSheet(goals.get());
  const std::pair<const wchar_t*, const wchar_t*> texts[] = {{L"A1", L"pipe [Default]"},
                                                             {L"B1", L"2"},
                                                             {L"A2", L"Mass Flow Rate (kg/s)"},
                                                             {L"A4", L"Iterations"},
                                                             {L"B4", L"SG Mass In"},
                                                             {L"A9", L"Iterations"},
                                                             {L"B9", L"SG Mass Out"},
                                                             {L"D2", L"Temperature (K)"},
                                                             {L"D4", L"Iterations"},
                                                             {L"E4", L"SG T"},
                                                             {L"G2", L"Pressure (Pa)"},
                                                             {L"G4", L"Iterations"},
                                                             {L"H4", L"SG P"},
                                                             {L"G5", L"notcalc"},
                                                             {L"H5", L"not calculated"}};
  for (auto [cell, text] : texts) ASSERT_EQ(PutValue(sheet.get(), cell, Text(text)), S_OK);
  for (const wchar_t* block : {L"A5:B7", L"A10:B12", L"D5:E7"})
    ASSERT_EQ(PutValue(sheet.get(), block, Matrix(3, 2, {1, 2, 3, 0.5, 0.6, 0.7})), S_OK);
  const std::wstring name = qv::bstr_to_wstring(Get(goals.get(), id::Name).result->bstrVal);
  SAnswer ran = Method(app.get(), id::Run, {Text(L"'" + name + L"'!DisplayData"), Text(L"/proj"), Long(0), Text(L"")});
  ASSERT_EQ(ran.hr, S_OK) << qv::to_utf8(ran.description);
  EXPECT_EQ(ran.result->boolVal, VARIANT_TRUE);
  const auto model = qv::office::App().FindWorkbook(name);
  ASSERT_EQ(model->SheetCount(), 3u);  // the data, two charts: the pressure block has no values
  const auto& mass = static_cast<qv::office::CChartSheet&>(model->SheetAt(1));
  EXPECT_EQ(mass.Name(), L"Mass Flow Rate (kg_s)");
  ASSERT_EQ(mass.chart.series.size(), 2u);
  EXPECT_EQ(mass.chart.series[1].values.rect, (qv::office::SRect{10, 2, 12, 2}));
  EXPECT_EQ(mass.chart.series[1].categories.rect, (qv::office::SRect{10, 1, 12, 1}));
  EXPECT_EQ(mass.chart.series[1].name, L"SG Mass Out");
  EXPECT_EQ(mass.chart.category.title, L"Iterations");
  EXPECT_EQ(static_cast<qv::office::CChartSheet&>(model->SheetAt(2)).chart.series.size(), 1u);
  EXPECT_EQ(&model->ActiveSheet(), &model->SheetAt(0));

  ComPtr<IDispatch> table = NewBook(TemplateFile("xyplot.xlt", R"({"template": "xyplot"})"));
  sheet = ActiveSheet(table.get());
  const std::pair<const wchar_t*, const wchar_t*> layout[] = {
      {L"B2", L"XY Plot"},  {L"B4", L"Line 1"}, {L"B5", L"Length"}, {L"C5", L"Pressure"},
      {L"D5", L"Velocity"}, {L"B10", L"Point"}, {L"B11", L"X"},     {L"C11", L"Y"}};
  for (auto [cell, text] : layout) ASSERT_EQ(PutValue(sheet.get(), cell, Text(text)), S_OK);
  ASSERT_EQ(PutValue(sheet.get(), L"B6:D8", Matrix(3, 3, {0, 1, 2, 10, 11, 12, 5, 6, 7})), S_OK);
  ASSERT_EQ(PutValue(sheet.get(), L"B12:C12", Matrix(1, 2, {0.5, 0.25})), S_OK);
  const std::wstring tableName = qv::bstr_to_wstring(Get(table.get(), id::Name).result->bstrVal);
  SAnswer ranTable = Method(app.get(), id::Run, {Text(L"'" + tableName + L"'!Run"), Text(L""), Long(0), Text(L"")});
  ASSERT_EQ(ranTable.hr, S_OK) << qv::to_utf8(ranTable.description);
  const auto tableModel = qv::office::App().FindWorkbook(tableName);
  ASSERT_EQ(tableModel->SheetCount(), 3u);
  const auto& line = static_cast<qv::office::CChartSheet&>(tableModel->SheetAt(1));
  EXPECT_EQ(line.Name(), L"Line 1");
  ASSERT_EQ(line.chart.series.size(), 2u);
  EXPECT_EQ(line.chart.series[0].values.rect, (qv::office::SRect{6, 3, 8, 3}));
  EXPECT_EQ(line.chart.series[0].categories.rect, (qv::office::SRect{6, 2, 8, 2}));
  EXPECT_EQ(line.chart.series[1].name, L"Velocity");
  const auto& point = static_cast<qv::office::CChartSheet&>(tableModel->SheetAt(2));
  ASSERT_EQ(point.chart.series.size(), 1u);
  EXPECT_EQ(point.chart.series[0].values.rect, (qv::office::SRect{12, 2, 12, 3}));
  EXPECT_EQ(point.chart.series[0].categories.rect, (qv::office::SRect{11, 2, 11, 3}));
  SAnswer saved = Method(table.get(), id::SaveAs, SaveAsArgs(qv::from_utf8(Path("t.xlsx"))));
  EXPECT_EQ(saved.hr, S_OK) << qv::to_utf8(saved.description);
}

// A save that fails (a text the file format refuses after many written
// cells, the last step refused, a folder that does not exist, a format
// not written) reports why and leaves the old file byte for byte, with no
// temporary file beside it.
TEST_F(OfficeXlsx, FailedSaveLeavesTheOldFile) {
  const std::string target = Path("old.xlsx");
  std::ofstream(target, std::ios::binary) << "the old workbook";
  struct Case {
    const char* what;
    std::function<void(IDispatch* sheet)> prepare;
    std::wstring path;
    long faultAfter;
    int32_t format;
  };
  const std::wstring old = qv::from_utf8(target);
  const Case cases[] = {
      {"a text over 32767 characters half way",
       [this](IDispatch* sheet) {
         ASSERT_EQ(PutValue(sheet, L"A1:A1000", Text(L"7")), S_OK);
         ASSERT_EQ(PutValue(sheet, L"B1001", Text(std::wstring(40000, L'x'))), S_OK);
       },
       old, -1, 51},
      {"the rename refused", [](IDispatch*) {}, old, 0, 51},
      {"no such folder", [](IDispatch*) {}, qv::from_utf8(Path("none/old.xlsx")), -1, 51},
      {"a format not written", [](IDispatch*) {}, old, -1, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IDispatch> book = NewBook();
    c.prepare(ActiveSheet(book.get()).get());
    qv::testing::FailAtomicWritesAfter(c.faultAfter);
    SAnswer answer = Method(book.get(), id::SaveAs, SaveAsArgs(c.path, Long(c.format)));
    qv::testing::FailAtomicWritesAfter(-1);
    EXPECT_EQ(answer.hr, DISP_E_EXCEPTION);
    EXPECT_FALSE(answer.description.empty());
    EXPECT_EQ(ReadFile(target), "the old workbook");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
  }
}

}  // namespace
