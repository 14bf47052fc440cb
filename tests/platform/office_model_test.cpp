// The spreadsheet server's object model as its automation client sees it:
// every member by DISPID and invoke kind, arguments left out, counts,
// values in and out, regions, names, macros, sheet names, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/office/office_templates.h"
#include "platform/office_calls.h"
#include "platform/win/wtext.h"

namespace {

using namespace officetest;
using qv::ComPtr;

using OfficeModel = OfficeTest;

// The fallback -999.0 makes a result of another type fail the comparison, since no test here
// expects that value. A VT_I4 fails as well, so a match also proves that the number came back as a
// double.
double Number(const VARIANT& v) { return v.vt == VT_R8 ? v.dblVal : -999.0; }

// The marker keeps a VT_EMPTY or a number apart from a real but empty text, which comes back as
// L"".
std::wstring TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? qv::bstr_to_wstring(v.bstrVal) : L"<not text>"; }

// The server is found by ProgID (letter case ignored) as the running
// object, is the object a new instance gives, and stays the one object
// when it is registered again.
TEST_F(OfficeModel, ProgIdFindsTheOneRunningApplication) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"excel.APPLICATION", &clsid), S_OK);
  EXPECT_EQ(clsid, qv::office::CLSID_SpreadsheetApplication);
  // The pointer in app was fetched by SetUp before this second registration, so the comparison
  // with it below shows that registering again did not replace the object.
  qv::office::RegisterSpreadsheetServer();
  IUnknown* running = nullptr;
  ASSERT_EQ(GetActiveObject(clsid, nullptr, &running), S_OK);
  CoInitialize(nullptr);
  IDispatch* created = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&created)),
            S_OK);
  // COM guarantees one fixed pointer per object only for a query of IID_IUnknown, so the created
  // object is compared through that and not through its IDispatch pointer.
  IUnknown* identity = nullptr;
  created->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  EXPECT_EQ(identity, running);
  EXPECT_EQ(static_cast<IUnknown*>(app.get()), running);
  // Each of the three pointers taken here carries its own reference. They go back before
  // CoUninitialize, while app keeps the fixture's.
  identity->Release();
  created->Release();
  running->Release();
  CoUninitialize();
  // clsid still holds the application's id from the first lookup, so the check for GUID_NULL shows
  // that a failed lookup clears its output.
  EXPECT_EQ(CLSIDFromProgID(L"Nothing.Application", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, GUID_NULL);
}

// The running-object table: strong entries hold a reference until they
// are revoked, weak ones none; the first registration keeps answering.
TEST(RunningObjects, StrongWeakFirstAndRevoke) {
  struct CThing final : qv::ComObject<IUnknown> {
    // Release returns the count that remains, so a balanced AddRef and Release reads it without
    // changing it.
    ULONG Count() {
      AddRef();
      return Release();
    }
  };
  // The class must have no entry when the test starts, because the first lookup expects to find
  // nothing.
  constexpr CLSID kClass = {0x1B2C3D4E, 0x5F60, 0x4718, {0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09}};
  auto* strong = new CThing;
  auto* weak = new CThing;
  DWORD first = 0, second = 0;
  IUnknown* found = nullptr;
  EXPECT_EQ(GetActiveObject(kClass, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(RegisterActiveObject(strong, kClass, ACTIVEOBJECT_STRONG, &first), S_OK);
  // One reference is from new, the second is held by the table.
  EXPECT_EQ(strong->Count(), 2u);
  // MK_S_MONIKERALREADYREGISTERED is a success code: the entry is made all the same and second
  // receives the cookie that revokes it later.
  EXPECT_EQ(RegisterActiveObject(weak, kClass, ACTIVEOBJECT_WEAK, &second), MK_S_MONIKERALREADYREGISTERED);
  EXPECT_EQ(weak->Count(), 1u);
  ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
  EXPECT_EQ(found, strong);
  found->Release();
  // Revoking gives back the table's reference, so the count falls from 2 to 1. The reference that
  // came with found has to be released before, or the count would be 2.
  EXPECT_EQ(RevokeActiveObject(first, nullptr), S_OK);
  EXPECT_EQ(strong->Count(), 1u);
  // The second entry was waiting behind the first and answers once that is gone.
  ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
  EXPECT_EQ(found, weak);
  found->Release();
  EXPECT_EQ(RevokeActiveObject(second, nullptr), S_OK);
  // A cookie works once; the second try finds no entry.
  EXPECT_EQ(RevokeActiveObject(second, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetActiveObject(kClass, nullptr, &found), MK_E_UNAVAILABLE);
  // The weak entry held no reference, so its object has to live until the entry is revoked. The
  // final releases therefore come after both revocations.
  strong->Release();
  weak->Release();
}

// Every member of the table answers its DISPID with its invoke kind and
// result type, and the same DISPID with another kind is not found.
TEST_F(OfficeModel, EveryMemberAnswersItsKind) {
  ComPtr<IDispatch> books = Workbooks();
  // The goals template supplies what the table below needs: the name "Title" for Names.Item and
  // the macro DisplayData for Application.Run.
  ComPtr<IDispatch> book = NewBook(TemplateFile("g.xlt", R"({"template": "goals"})"));
  ComPtr<IDispatch> sheets = Obj(Get(book.get(), id::Sheets));
  // The worksheet is fetched before a chart is added, because a new chart becomes the active
  // sheet.
  ComPtr<IDispatch> sheet = ActiveSheet(book.get());
  // The values fill the columns one after the other: A1:A3 get 1, 2, 3 and B1:B3 get 10, 20, 30.
  ASSERT_EQ(PutValue(sheet.get(), L"A1:B3", Matrix(3, 2, {1, 2, 3, 10, 20, 30})), S_OK);
  ComPtr<IDispatch> range = Range(sheet.get(), L"A1:B3");
  ComPtr<IDispatch> names = Obj(Get(book.get(), id::Names));
  ComPtr<IDispatch> name = Obj(Method(names.get(), id::Item, {Text(L"Title"), Missing(), Missing()}));
  ComPtr<IDispatch> charts = Obj(Get(app.get(), id::Charts));
  ComPtr<IDispatch> chart = Obj(Method(charts.get(), id::Add, {Missing(), Missing(), Missing()}));
  // The chart gets its data first, since the series fetched next, and the one the table asks for
  // by number, come from it.
  ASSERT_EQ(Method(chart.get(), id::SetSourceData, {Object(range.get()), Long(2)}).hr, S_OK);
  ComPtr<IDispatch> series = Obj(Method(chart.get(), id::SeriesCollection, {Long(1)}));
  ComPtr<IDispatch> axis = Obj(Method(chart.get(), id::Axes, {Long(2), Long(1)}));
  // As in Excel, an axis has a title object only while HasTitle is true, so this put must come
  // before AxisTitle is fetched.
  ASSERT_EQ(Put(axis.get(), id::HasTitle, Bool(true)).hr, S_OK);
  ComPtr<IDispatch> title = Obj(Get(axis.get(), id::AxisTitle));
  ComPtr<IDispatch> plotArea = Obj(Get(chart.get(), id::PlotArea));
  ComPtr<IDispatch> interior = Obj(Get(plotArea.get(), id::Interior));
  const std::wstring saved = qv::from_utf8(Path("saved.xlsx"));

  using Args = std::function<std::vector<VARIANT>()>;
  // Arguments are made by a function and not stored as values: each row is called twice, and Call
  // clears the variants it is given. A stored text would be freed by the first call and used again
  // by the second.
  const Args none = [] { return std::vector<VARIANT>{}; };
  // The object pointer is borrowed from the ComPtr variables above, which outlive the table.
  // wrongKind is a kind the member does not have: Visible can be read and written, so its rows use
  // a method call.
  struct Row {
    const char* what;
    IDispatch* object;
    DISPID id;
    WORD kind;
    Args args;
    VARTYPE resultType;
    WORD wrongKind;
  };
  const WORD kGet = DISPATCH_PROPERTYGET, kPut = DISPATCH_PROPERTYPUT, kMethod = DISPATCH_METHOD;
  // The rows run in this order on shared objects, and some depend on it. Range.Text gives one
  // VT_BSTR for six cells only because the row before has put 1.0 in all of them; cells with
  // different texts would give VT_NULL. Workbook.Close stays last, since the objects of a closed
  // workbook refuse every call.
  const Row rows[] = {
      {"Application.Workbooks", app.get(), id::Workbooks, kGet, none, VT_DISPATCH, kPut},
      {"Application.Visible get", app.get(), id::Visible, kGet, none, VT_BOOL, kMethod},
      {"Application.Visible put", app.get(), id::Visible, kPut, [] { return std::vector{Bool(true)}; }, VT_EMPTY,
       kMethod},
      {"Application.ScreenUpdating", app.get(), id::ScreenUpdating, kPut, [] { return std::vector{Bool(false)}; },
       VT_EMPTY, kGet},
      {"Application.CutCopyMode", app.get(), id::CutCopyMode, kPut, [] { return std::vector{Long(0)}; }, VT_EMPTY,
       kGet},
      {"Application.Run", app.get(), id::Run, kMethod,
       [] {
         // A workbook is named after its template file plus a number, so the one made from g.xlt
         // is g1. The quotes enclose the workbook name, and the macro follows the exclamation
         // mark.
         return std::vector{Text(L"'g1'!DisplayData"), Text(L"folder"), Long(0), Text(L"")};
       },
       VT_BOOL, kGet},
      {"Application.Charts", app.get(), id::Charts, kGet, none, VT_DISPATCH, kPut},
      {"Workbooks.Count", books.get(), id::Count, kGet, none, VT_I4, kPut},
      {"Workbooks.Item", books.get(), id::Item, kGet, [] { return std::vector{Long(1)}; }, VT_DISPATCH, kPut},
      {"Workbooks.Add", books.get(), id::Add, kMethod, [] { return std::vector{Long(-4167)}; }, VT_DISPATCH, kGet},
      {"Workbook.Name", book.get(), id::Name, kGet, none, VT_BSTR, kPut},
      {"Workbook.Sheets", book.get(), id::Sheets, kGet, none, VT_DISPATCH, kPut},
      {"Workbook.ActiveSheet", book.get(), id::ActiveSheet, kGet, none, VT_DISPATCH, kPut},
      {"Workbook.Names", book.get(), id::Names, kGet, none, VT_DISPATCH, kPut},
      {"Sheets.Count", sheets.get(), id::Count, kGet, none, VT_I4, kPut},
      {"Sheets.Item", sheets.get(), id::Item, kGet, [] { return std::vector{Long(1)}; }, VT_DISPATCH, kPut},
      {"Worksheet.Name get", sheet.get(), id::Name, kGet, none, VT_BSTR, kMethod},
      {"Worksheet.Name put", sheet.get(), id::Name, kPut, [] { return std::vector{Text(L"Data")}; }, VT_EMPTY, kMethod},
      {"Worksheet.Activate", sheet.get(), id::Activate, kMethod, none, VT_EMPTY, kGet},
      {"Worksheet.Range", sheet.get(), id::Range, kGet,
       [] {
         return std::vector{Text(L"A1"), Missing()};
       },
       VT_DISPATCH, kPut},
      {"Worksheet.UsedRange", sheet.get(), id::UsedRange, kGet, none, VT_DISPATCH, kPut},
      {"Range.Count", range.get(), id::Count, kGet, none, VT_I4, kPut},
      {"Range.CurrentRegion", range.get(), id::CurrentRegion, kGet, none, VT_DISPATCH, kPut},
      {"Range.Rows", range.get(), id::Rows, kGet, none, VT_DISPATCH, kPut},
      {"Range.Row", range.get(), id::Row, kGet, none, VT_I4, kPut},
      {"Range.Value get", range.get(), id::Value, kGet, none, VT_ARRAY | VT_VARIANT, kMethod},
      {"Range.Value put", range.get(), id::Value, kPut, [] { return std::vector{Real(1.0)}; }, VT_EMPTY, kMethod},
      {"Range.Text", range.get(), id::Text, kGet, none, VT_BSTR, kPut},
      {"Names.Item", names.get(), id::Item, kMethod,
       [] {
         return std::vector{Long(1), Missing(), Missing()};
       },
       VT_DISPATCH, kPut},
      {"Name.RefersToR1C1", name.get(), id::RefersToR1C1, kGet, none, VT_BSTR, kPut},
      {"Charts.Add", charts.get(), id::Add, kMethod,
       [] {
         return std::vector{Missing(), Missing(), Long(1)};
       },
       VT_DISPATCH, kGet},
      {"Chart.Name", chart.get(), id::Name, kPut, [] { return std::vector{Text(L"Value")}; }, VT_EMPTY, kGet},
      {"Chart.ChartType", chart.get(), id::ChartType, kPut, [] { return std::vector{Long(4)}; }, VT_EMPTY, kGet},
      {"Chart.SetSourceData", chart.get(), id::SetSourceData, kMethod,
       [&] {
         // Object adds a reference for each call and Call's clearing gives it back, so the range
         // survives both. The second argument, passed in the preparation above, is left out here
         // to cover its default.
         return std::vector{Object(range.get()), Missing()};
       },
       VT_EMPTY, kGet},
      {"Chart.SeriesCollection", chart.get(), id::SeriesCollection, kMethod, [] { return std::vector{Long(2)}; },
       VT_DISPATCH, kGet},
      {"Chart.Axes", chart.get(), id::Axes, kMethod,
       [] {
         return std::vector{Long(1), Long(1)};
       },
       VT_DISPATCH, kGet},
      {"Chart.PlotArea", chart.get(), id::PlotArea, kGet, none, VT_DISPATCH, kPut},
      {"Series.XValues", series.get(), id::XValues, kPut, [&] { return std::vector{Object(range.get())}; }, VT_EMPTY,
       kGet},
      {"Axis.HasTitle", axis.get(), id::HasTitle, kPut, [] { return std::vector{Bool(true)}; }, VT_EMPTY, kGet},
      {"Axis.AxisTitle", axis.get(), id::AxisTitle, kGet, none, VT_DISPATCH, kPut},
      {"AxisTitle.Caption", title.get(), id::Caption, kPut, [] { return std::vector{Text(L"Mass")}; }, VT_EMPTY, kGet},
      {"PlotArea.Interior", plotArea.get(), id::Interior, kGet, none, VT_DISPATCH, kPut},
      {"Interior.ColorIndex", interior.get(), id::ColorIndex, kPut, [] { return std::vector{Long(-4142)}; }, VT_EMPTY,
       kGet},
      {"Workbook.SaveAs", book.get(), id::SaveAs, kMethod,
       [&] {
         // SaveAs gets eleven arguments by position: the path, five left out, a number as the
         // seventh, and four more left out. Dropping one of the placeholders would move the number
         // to another parameter.
         std::vector<VARIANT> a{Text(saved)};
         for (int k = 0; k < 5; ++k) a.push_back(Missing());
         a.push_back(Long(1));
         for (int k = 0; k < 4; ++k) a.push_back(Missing());
         return a;
       },
       VT_EMPTY, kGet},
      {"Workbook.Close", book.get(), id::Close, kMethod,
       [] {
         return std::vector{Bool(false), Missing(), Bool(false)};
       },
       VT_EMPTY, kGet},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The wrong kind is tried first, while the object is still usable: the proper call of the last
    // row closes the workbook.
    EXPECT_EQ(Call(row.object, row.id, row.wrongKind, row.args()).hr, DISP_E_MEMBERNOTFOUND);
    SAnswer answer = Call(row.object, row.id, row.kind, row.args());
    EXPECT_EQ(answer.hr, S_OK) << qv::to_utf8(answer.description);
    // The types must match exactly. Range.Value gives an array here because the range has six
    // cells; a single cell gives a plain value.
    EXPECT_EQ(answer.result->vt, row.resultType);
  }
  EXPECT_EQ(Get(app.get(), 0x7777).hr, DISP_E_MEMBERNOTFOUND);
  // Names give the same DISPIDs (letter case ignored).
  std::u16string memberNames[] = {u"currentregion", u"Value", u"Nothing"};
  LPOLESTR pointers[] = {memberNames[0].data(), memberNames[1].data(), memberNames[2].data()};
  DISPID ids[3] = {};
  // One unknown name fails the whole call, yet the other entries are still filled in and the
  // unknown one is set to DISPID_UNKNOWN.
  EXPECT_EQ(range->GetIDsOfNames(GUID_NULL, pointers, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], id::CurrentRegion);
  EXPECT_EQ(ids[1], id::Value);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  // An S_OK from SaveAs does not show that a file was written, so the folder is checked too.
  EXPECT_TRUE(std::filesystem::exists(Path("saved.xlsx")));
}

// Arguments left out (VT_ERROR, or missing at the end) take the default;
// a required one left out, one of the wrong kind, too many, or a put whose
// value is named otherwise are refused without a change.
TEST_F(OfficeModel, ArgumentsLeftOutAndRefused) {
  ComPtr<IDispatch> books = Workbooks();
  // With the template argument left out, Add makes a workbook of one worksheet, as the next line
  // checks.
  ComPtr<IDispatch> book = Obj(Method(books.get(), id::Add, {Missing()}));
  EXPECT_EQ(Get(Obj(Get(book.get(), id::Sheets)).get(), id::Count).result->lVal, 1);
  ComPtr<IDispatch> sheet = ActiveSheet(book.get());
  ComPtr<IDispatch> cell = Obj(Get(sheet.get(), id::Range, {Text(L"C3")}));  // Cell2 not passed at all
  EXPECT_EQ(Get(cell.get(), id::Row).result->lVal, 3);

  // Item has no default for its index, so the placeholder that other members accept is an error
  // here.
  SAnswer noIndex = Get(books.get(), id::Item, {Missing()});
  EXPECT_EQ(noIndex.hr, DISP_E_PARAMNOTFOUND);
  SAnswer wrongKind = Put(cell.get(), id::Value, [] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    return v;
  }());
  EXPECT_EQ(wrongKind.hr, DISP_E_TYPEMISMATCH);
  // The member itself refuses the Boolean and raises an exception. This differs from the type
  // mismatch above, which is reported without one.
  SAnswer noSuchKind = Method(books.get(), id::Add, {Bool(true)});
  EXPECT_EQ(noSuchKind.hr, DISP_E_EXCEPTION);
  // Add takes one argument. A placeholder still counts as an argument, so two are too many even
  // when both are left out.
  EXPECT_EQ(Method(books.get(), id::Add, {Missing(), Missing()}).hr, DISP_E_BADPARAMCOUNT);
  SAnswer typeOfSecond = Get(sheet.get(), id::Range, {Text(L"A1"), Long(5)});
  EXPECT_EQ(typeOfSecond.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(typeOfSecond.badArgument, 0u);  // the last argument sits first in the packed list

  // The same variant serves both direct calls below. It holds a plain double, so there is nothing
  // to clear afterwards.
  VARIANT value = Real(5.0);
  DISPID otherName = 3;
  // The parameters are packed by hand because Call names the value of every put DISPID_PROPERTYPUT
  // and so cannot produce a wrong name.
  DISPPARAMS params{&value, &otherName, 1, 1};
  EXPECT_EQ(cell->Invoke(id::Value, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // A value with no name at all is accepted; only a wrong name is refused. Both calls also pass
  // null for the result, the exception and the bad argument's index.
  DISPPARAMS unnamed{&value, nullptr, 1, 0};
  EXPECT_EQ(cell->Invoke(id::Value, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Number(*Get(cell.get(), id::Value).result.get()), 5.0);
}

// Count is one member on three kinds of object: open workbooks, sheets,
// cells of a range; the rows of a range count rows.
TEST_F(OfficeModel, CountOnWorkbooksSheetsAndRanges) {
  ComPtr<IDispatch> first = NewBook();
  ComPtr<IDispatch> second = NewBook();
  // The count starts from zero in each test because TearDown closes every open workbook.
  EXPECT_EQ(Get(Workbooks().get(), id::Count).result->lVal, 2);
  ComPtr<IDispatch> sheets = Obj(Get(second.get(), id::Sheets));
  EXPECT_EQ(Get(sheets.get(), id::Count).result->lVal, 1);  // -4167: one worksheet
  // The chart goes into the active workbook, which is the one made last. The sheets object fetched
  // earlier counts it too, so it reads the workbook at each call and keeps no copy.
  Obj(Method(Obj(Get(app.get(), id::Charts)).get(), id::Add, {Missing(), Missing(), Missing()}));
  EXPECT_EQ(Get(sheets.get(), id::Count).result->lVal, 2);
  ComPtr<IDispatch> range = Range(ActiveSheet(first.get()).get(), L"B2:D5");
  // B2:D5 is three columns by four rows, so 12 cells; its Rows object counts 4.
  EXPECT_EQ(Get(range.get(), id::Count).result->lVal, 12);
  EXPECT_EQ(Get(Obj(Get(range.get(), id::Rows)).get(), id::Count).result->lVal, 4);
  // Row is the sheet row where the range begins, not a number of rows.
  EXPECT_EQ(Get(range.get(), id::Row).result->lVal, 2);
  // Numbered on from every workbook the application made before.
  const std::wstring firstName = TextOf(*Get(first.get(), id::Name).result.get());
  // This has to stop the test on failure, since the code below reads everything after "Book" as a
  // number. After Book7, for example, it expects Book8.
  ASSERT_EQ(firstName.substr(0, 4), L"Book");
  EXPECT_EQ(TextOf(*Get(second.get(), id::Name).result.get()),
            L"Book" + std::to_wstring(std::stoi(firstName.substr(4)) + 1));
}

// A 3 x 2 array of doubles goes in and comes back as a 3 x 2 array of
// VARIANTs with lower bounds 1; mixed VARIANT arrays keep texts, blank
// empty texts and read numeric texts as numbers; a scalar fills a range.
TEST_F(OfficeModel, ValueRoundTripOfArrays) {
  // The workbook pointer is released at the end of this line. The sheet stays usable because the
  // application, not the client, keeps the workbook open.
  ComPtr<IDispatch> sheet = ActiveSheet(NewBook().get());
  // The first three numbers go to B6:B8 and the last three to C6:C8.
  ASSERT_EQ(PutValue(sheet.get(), L"B6:C8", Matrix(3, 2, {1.5, 2.5, 3.5, -1, 1e-300, 7})), S_OK);
  SAnswer got = Get(Range(sheet.get(), L"B6:C8").get(), id::Value);
  ASSERT_EQ(got.result->vt, VT_ARRAY | VT_VARIANT);
  // The array still belongs to got, which has to stay alive while it is read and frees it at the
  // end.
  SAFEARRAY* array = got.result->parray;
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  SafeArrayGetUBound(array, 2, &hi);
  EXPECT_EQ(hi, 2);
  // Written row by row, so it looks transposed beside the column order above: row 1 is B6 = 1.5
  // and C6 = -1.
  const double expected[3][2] = {{1.5, -1}, {2.5, 1e-300}, {3.5, 7}};
  for (LONG r = 1; r <= 3; ++r)
    for (LONG c = 1; c <= 2; ++c) {
      const LONG at[2] = {r, c};
      qv::Variant element;
      ASSERT_EQ(SafeArrayGetElement(array, at, element.get()), S_OK);
      EXPECT_EQ(Number(*element.get()), expected[r - 1][c - 1]) << r << "," << c;
    }

  // Each bound is a number of elements followed by a lower bound: one row and four columns, both
  // counted from 1. Matrix counts from 0, and the server takes either.
  SAFEARRAYBOUND bounds[2] = {{1, 1}, {4, 1}};
  VARIANT mixed;
  VariantInit(&mixed);
  mixed.vt = VT_ARRAY | VT_VARIANT;
  mixed.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
  // With a single row, the column order in memory is simply left to right, A1 to D1. The array
  // takes over the texts stored in it, and they are freed with it when Call clears the argument.
  auto* cells = static_cast<VARIANT*>(mixed.parray->pvData);
  cells[0] = Text(L"Iteration");
  cells[1] = Text(L"");
  cells[2] = Text(L" 42 ");
  cells[3] = Long(-3);
  ASSERT_EQ(PutValue(sheet.get(), L"A1:D1", mixed), S_OK);
  EXPECT_EQ(TextOf(*Get(Range(sheet.get(), L"A1").get(), id::Value).result.get()), L"Iteration");
  // An empty text leaves the cell blank, so it reads back as VT_EMPTY and not as a text of length
  // zero.
  EXPECT_EQ(Get(Range(sheet.get(), L"B1").get(), id::Value).result->vt, VT_EMPTY);
  // The spaces around 42 do not stop it from being read as a number.
  EXPECT_EQ(Number(*Get(Range(sheet.get(), L"C1").get(), id::Value).result.get()), 42.0);
  // The integer reads back as a double; Number would give -999 for a VT_I4.
  EXPECT_EQ(Number(*Get(Range(sheet.get(), L"D1").get(), id::Value).result.get()), -3.0);
  EXPECT_EQ(TextOf(*Get(Range(sheet.get(), L"D1").get(), id::Text).result.get()), L"-3");

  // One value fills all four cells, so the range has a common text to report.
  ASSERT_EQ(PutValue(sheet.get(), L"F1:G2", Text(L"x")), S_OK);
  EXPECT_EQ(TextOf(*Get(Range(sheet.get(), L"F1:G2").get(), id::Text).result.get()), L"x");
  ASSERT_EQ(PutValue(sheet.get(), L"G2", Text(L"")), S_OK);
  EXPECT_EQ(Get(Range(sheet.get(), L"F1:G2").get(), id::Text).result->vt, VT_NULL);  // no common text
}

// The current region of the table layout: a block written at B4 (name),
// B5:C5 (headers), B6:C8 (values); an empty cell touching it belongs to
// it, one that nothing touches is its own region.
TEST_F(OfficeModel, CurrentRegionOfAWrittenBlock) {
  ComPtr<IDispatch> sheet = ActiveSheet(NewBook().get());
  ASSERT_EQ(PutValue(sheet.get(), L"B2", Text(L"Title")), S_OK);
  ASSERT_EQ(PutValue(sheet.get(), L"B4", Text(L"Block")), S_OK);
  ASSERT_EQ(PutValue(sheet.get(), L"B5", Text(L"x")), S_OK);
  ASSERT_EQ(PutValue(sheet.get(), L"C5", Text(L"y")), S_OK);
  ASSERT_EQ(PutValue(sheet.get(), L"B6:C8", Matrix(3, 2, {1, 2, 3, 4, 5, 6})), S_OK);
  // The width is checked through the cell count: 10 cells in 5 rows make 2 columns.
  struct Case {
    const wchar_t* cell;
    int32_t firstRow, rows, cells;
  };
  // Corners count as touching: C3 meets B2 and B4 only diagonally, yet joins them into rows 2 to
  // 8, which is 7 x 2 = 14 cells. B9 adds one row to the block, 6 x 2 = 12. B10 has only empty
  // neighbours, and the blank row 3 keeps B2 apart from the block.
  const Case cases[] = {
      {L"B5", 4, 5, 10},   // B4:C8
      {L"C7", 4, 5, 10},   // from inside
      {L"B9", 4, 6, 12},   // the empty cell below: B4:C9
      {L"C3", 2, 7, 14},   // touches B4 and B2: bridges them, B2:C8
      {L"B10", 10, 1, 1},  // nothing touches it
      {L"B2", 2, 1, 1},    // the title stands apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::to_utf8(c.cell));
    ComPtr<IDispatch> region = Obj(Get(Range(sheet.get(), c.cell).get(), id::CurrentRegion));
    EXPECT_EQ(Get(region.get(), id::Row).result->lVal, c.firstRow);
    EXPECT_EQ(Get(Obj(Get(region.get(), id::Rows)).get(), id::Count).result->lVal, c.rows);
    EXPECT_EQ(Get(region.get(), id::Count).result->lVal, c.cells);
  }
  // The used range goes from the first filled row to the last, 2 to 8, and includes the blank row
  // 3. Asking for the regions of the empty B9 and B10 has not extended it.
  ComPtr<IDispatch> used = Obj(Get(sheet.get(), id::UsedRange));
  EXPECT_EQ(Get(used.get(), id::Row).result->lVal, 2);
  EXPECT_EQ(Get(Obj(Get(used.get(), id::Rows)).get(), id::Count).result->lVal, 7);
}

// Templates: the file names its builder ("goals" or "goals.xlt"); the
// workbook is named after the file and numbered, and defines "Title" at
// B2. Files that are missing, not templates or naming no builder refuse.
TEST_F(OfficeModel, TemplatesNameTheirBuilders) {
  ComPtr<IDispatch> first = NewBook(TemplateFile("points.xlt", R"({ "template" : "points.xlt" })"));
  // This overwrites the file the first workbook came from. That does no harm, because the first
  // one is already built.
  ComPtr<IDispatch> second = NewBook(TemplateFile("points.xlt", R"({"template": "points"})"));
  EXPECT_EQ(TextOf(*Get(first.get(), id::Name).result.get()), L"points1");
  EXPECT_EQ(TextOf(*Get(second.get(), id::Name).result.get()), L"points2");
  ComPtr<IDispatch> names = Obj(Get(second.get(), id::Names));
  ComPtr<IDispatch> title = Obj(Method(names.get(), id::Item, {Text(L"title"), Missing(), Missing()}));
  // R2C2 means row 2, column 2, which is B2. The name was found as "title" although it is defined
  // as "Title".
  EXPECT_EQ(TextOf(*Get(title.get(), id::RefersToR1C1).result.get()), L"=Sheet1!R2C2");
  ASSERT_EQ(Put(ActiveSheet(second.get()).get(), id::Name, Text(L"Plot Data")).hr, S_OK);
  // The same name object follows the renamed sheet, and a sheet name with a space is put in
  // quotes.
  EXPECT_EQ(TextOf(*Get(title.get(), id::RefersToR1C1).result.get()), L"='Plot Data'!R2C2");

  struct Bad {
    const char* what;
    std::wstring path;
  };
  const Bad bad[] = {
      {"no such file", qv::from_utf8(Path("none.xlt"))},
      {"not a template", TemplateFile("plain.xlt", "PK\x03\x04 not text")},
      {"unknown builder", TemplateFile("odd.xlt", R"({"template": "nothing"})")},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    SAnswer answer = Method(Workbooks().get(), id::Add, {Text(b.path)});
    EXPECT_EQ(answer.hr, DISP_E_EXCEPTION);
    // The description has to contain the path, so that the user can tell which file was refused.
    EXPECT_NE(answer.description.find(b.path), std::wstring::npos) << qv::to_utf8(answer.description);
  }
  // The three refused calls leave no half-made workbook behind.
  EXPECT_EQ(Get(Workbooks().get(), id::Count).result->lVal, 2);
  SAnswer noName = Method(names.get(), id::Item, {Text(L"Nothing"), Missing(), Missing()});
  EXPECT_EQ(noName.hr, DISP_E_EXCEPTION);
  EXPECT_NE(noName.description.find(L"Nothing"), std::wstring::npos);
}

// The installation's template files each name a built-in builder, and the
// workbook it lays out defines "Title" at B2 of its active sheet.
TEST_F(OfficeModel, InstalledTemplatesNameTheirBuilders) {
  const std::filesystem::path folder = std::filesystem::path(QV_SOURCE_DIR) / "resources/post/templates";
  std::vector<std::string> found;
  // Directory entries come in no defined order, so they are sorted before the comparison.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {"batch.xlt",  "cells.xlt",      "goals.xlt",        "particles.xlt",
                                             "points.xlt", "surfparams.xlt", "trajectories.xlt", "xyplot.xlt"};
  // The list must match exactly: a template added to or removed from the folder has to be entered
  // here too.
  EXPECT_EQ(found, expected);
  for (const std::string& name : found) {
    SCOPED_TRACE(name);
    ComPtr<IDispatch> book = NewBook(qv::from_utf8((folder / name).string()));
    // Obj reports a failed call but still returns a null pointer, so the test stops here before
    // the pointer is used.
    ASSERT_TRUE(book);
    ComPtr<IDispatch> title =
        Obj(Method(Obj(Get(book.get(), id::Names)).get(), id::Item, {Text(L"Title"), Missing(), Missing()}));
    EXPECT_EQ(TextOf(*Get(title.get(), id::RefersToR1C1).result.get()), L"=Sheet1!R2C2");
    // The goals template names its macro DisplayData; the others are started by Run.
    const std::wstring macro = name == "goals.xlt" ? L"DisplayData" : L"Run";
    // The name is read back and not assumed, because its number depends on the workbooks made
    // earlier from a template of the same name.
    const std::wstring bookName = TextOf(*Get(book.get(), id::Name).result.get());
    // Only the call's success is checked, not the macro's own answer: the folder is empty, so a
    // macro may have nothing to show.
    SAnswer ran = Method(app.get(), id::Run, {Text(L"'" + bookName + L"'!" + macro), Text(L""), Long(0), Text(L"")});
    EXPECT_EQ(ran.hr, S_OK) << qv::to_utf8(ran.description);
  }
}

// Application.Run finds the macro of the named workbook's template and
// answers its BOOL; an unknown macro or workbook is a described failure.
TEST_F(OfficeModel, RunCallsTheTemplatesMacro) {
  // The number starts at -1, which neither call passes, so a macro that never ran would be
  // noticed.
  struct SSeen {
    std::wstring text, text2;
    int32_t number = -1;
  };
  // The macro stays registered after this test ends, so it must write to storage that lives as
  // long; a local variable would be gone.
  static SSeen s_seen;
  // The builder is registered before the workbook is made, since Add looks it up then. The key
  // ends in .xlt while the file says just "probe"; both lead to the same builder.
  qv::office::RegisterTemplateBuilder(L"probe.xlt", [](qv::office::CWorkbook& book) { book.AddWorksheet(L"Probe"); });
  qv::office::RegisterMacro(
      L"probe.xlt", L"Run",
      [](qv::office::CSpreadsheetApp&, qv::office::CWorkbook&, const qv::office::SMacroArguments& args) {
        // The order follows the fields of SSeen, not the call, where the number stands between the
        // two texts.
        s_seen = {args.text, args.text2, args.number};
        return args.number != 0;
      });
  ComPtr<IDispatch> book = NewBook(TemplateFile("probe.xlt", R"({"template": "probe"})"));
  SAnswer yes = Method(app.get(), id::Run, {Text(L"'probe1'!Run"), Text(L"C:\\proj"), Long(1), Text(L"")});
  ASSERT_EQ(yes.hr, S_OK);
  EXPECT_EQ(yes.result->vt, VT_BOOL);
  EXPECT_EQ(yes.result->boolVal, VARIANT_TRUE);
  EXPECT_EQ(s_seen.text, L"C:\\proj");
  EXPECT_EQ(s_seen.number, 1);
  // The macro's name is found whatever its letter case, and the number 0 makes the macro answer
  // false.
  SAnswer no = Method(app.get(), id::Run, {Text(L"'probe1'!run"), Text(L""), Long(0), Text(L"")});
  EXPECT_EQ(no.result->boolVal, VARIANT_FALSE);
  // The first has an open workbook but no such macro, the second a known macro but no such
  // workbook. The description must repeat the whole text as it was passed.
  for (const wchar_t* macro : {L"'probe1'!DisplayData", L"'other1'!Run"}) {
    SAnswer missing = Method(app.get(), id::Run, {Text(macro), Missing(), Missing(), Missing()});
    EXPECT_EQ(missing.hr, DISP_E_EXCEPTION);
    EXPECT_NE(missing.description.find(macro), std::wstring::npos);
  }
}

// Sheet names the file format refuses are mended; a taken name gets a
// number; an empty one keeps the old name.
TEST_F(OfficeModel, SheetNamesAreMended) {
  ComPtr<IDispatch> book = NewBook();
  ComPtr<IDispatch> charts = Obj(Get(app.get(), id::Charts));
  struct Case {
    std::wstring wanted, given;
  };
  const std::wstring longName(40, L'g');
  // The cases build on each other, since every chart stays in the workbook. "value" clashes with
  // "Value" because letter case is ignored. The 40 letters are cut to 31, and the second time to
  // 27, so that " (2)" still fits within 31. The last chart is the seventh added and keeps the
  // name Chart7 it was given at first.
  const Case cases[] = {
      {L"Value", L"Value"},       {L"value", L"value (2)"},           {L"Mass [kg/s]: in?", L"Mass _kg_s__ in_"},
      {L"'quoted'", L"_quoted_"}, {longName, std::wstring(31, L'g')}, {longName, std::wstring(27, L'g') + L" (2)"},
      {L"", L"Chart7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::to_utf8(c.wanted));
    ComPtr<IDispatch> chart = Obj(Method(charts.get(), id::Add, {Missing(), Missing(), Missing()}));
    // The put succeeds even when the name is changed, so the client gets no sign of it.
    ASSERT_EQ(Put(chart.get(), id::Name, Text(c.wanted)).hr, S_OK);
    // Chart.Name has no get: the model says what the sheet is called.
    const auto model = qv::office::App().FindWorkbook(TextOf(*Get(book.get(), id::Name).result.get()));
    ASSERT_NE(model, nullptr);
    // The new chart is the active sheet, so its name can be read there.
    EXPECT_EQ(model->ActiveSheet().Name(), c.given);
  }
}

// A closed workbook's objects refuse every call with a description.
TEST_F(OfficeModel, ClosedWorkbookRefuses) {
  ComPtr<IDispatch> book = NewBook();
  ComPtr<IDispatch> sheet = ActiveSheet(book.get());
  ComPtr<IDispatch> cell = Range(sheet.get(), L"A1");
  ASSERT_EQ(Method(book.get(), id::Close, {Bool(false), Missing(), Missing()}).hr, S_OK);
  EXPECT_EQ(Get(Workbooks().get(), id::Count).result->lVal, 0);
  // An SAnswer can be moved but not copied, because its result has a single owner. The answers are
  // therefore added one by one and not given as an initializer list.
  std::vector<SAnswer> answers;
  answers.push_back(Get(book.get(), id::Name));
  answers.push_back(Get(sheet.get(), id::Name));
  // The range was reached through the sheet and the sheet through the workbook, so the closing is
  // noticed at every level.
  answers.push_back(Put(cell.get(), id::Value, Real(1)));
  for (const SAnswer& answer : answers) {
    EXPECT_EQ(answer.hr, DISP_E_EXCEPTION);
    EXPECT_NE(answer.description.find(L"closed"), std::wstring::npos);
  }
}

}  // namespace
