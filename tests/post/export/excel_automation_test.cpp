// The typed dispatch wrappers against a recording object: each member's
// DISPID, invoke kind and argument kinds (a put's value as the named
// DISPID_PROPERTYPUT argument, a left-out argument as VT_ERROR /
// DISP_E_PARAMNOTFOUND, arguments in their natural order); results
// converted or refused; the references of object results; failures raised
// as the dispatch exception with the object's code and description.
#include "post/export/ExcelAutomation.h"

#include <gtest/gtest.h>

#include <functional>

#include "post/export/recording_dispatch.h"

namespace {

using xltest::CRecordingDispatch;
using xltest::SCall;

// Short names keep the member table below readable. E is the type under which a left-out argument
// is recorded.
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr VARTYPE E = VT_ERROR;

// Text arguments of a test, freed when it ends.
std::vector<BSTR>& KeptTexts() {
  // A VARIANT made by Text() only points to its string, so the strings need an owner that outlives
  // the call. TearDown frees them and empties the list, which keeps the next test from freeing
  // them again.
  static std::vector<BSTR> kept;
  return kept;
}

// The result borrows its string from KeptTexts(). Calling VariantClear on it would free the string
// a first time, and TearDown would free it again.
VARIANT Text(const wchar_t* text) {
  KeptTexts().push_back(qv::bstr_from_wstring(text));
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = KeptTexts().back();
  return v;
}

// Holds two recorders: target_ stands for the object under a wrapper, and child_ for an object
// that a call gives back. Both start with the reference from new, which TearDown gives up, so a
// wrapper that releases too often or too seldom shows in child_'s count.
class ExcelAutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = new CRecordingDispatch;
    child_ = new CRecordingDispatch;
  }
  void TearDown() override {
    target_->Release();
    child_->Release();
    for (BSTR text : KeptTexts()) SysFreeString(text);
    KeptTexts().clear();
  }
  // A driver of type W over the recording object, with its own reference.
  template <class W>
  W Over() {
    // The wrapper takes over one reference and releases it at its end. Without this AddRef it
    // would use up the fixture's own, and target_ would be gone before TearDown.
    target_->AddRef();
    return W(target_);
  }
  CRecordingDispatch* target_ = nullptr;
  CRecordingDispatch* child_ = nullptr;
};

// One row of the member table: a call through a wrapper and what Invoke must have received for it.
// The types stand in the order in which the arguments are written in the call.
struct SMember {
  const char* name;
  std::function<void(ExcelAutomationTest&, CRecordingDispatch*)> call;
  DISPID id;
  WORD kind;
  std::vector<VARTYPE> types;
};

// Runs `f` on a wrapper of type W and releases any object it returned.
template <class W, class F>
std::function<void(ExcelAutomationTest&, CRecordingDispatch*)> On(F f) {
  return [f](ExcelAutomationTest&, CRecordingDispatch* target) {
    // The wrapper below releases the object when it goes out of scope, so it gets a reference of
    // its own here.
    target->AddRef();
    W w(target);
    using R = decltype(f(w));
    // The clean-up follows the return type of the lambda, chosen at compile time. A raw IDispatch
    // pointer carries a reference that nobody else would release.
    if constexpr (std::is_same_v<R, IDispatch*>) {
      if (IDispatch* d = f(w)) d->Release();
    } else if constexpr (std::is_same_v<R, VARIANT>) {
      // The VARIANT may own a string or an object, and VariantClear releases whichever it holds.
      VARIANT v = f(w);
      VariantClear(&v);
    } else {
      // Other results, and calls that return nothing, need no release by hand.
      f(w);
    }
  };
}


const std::vector<SMember>& Members() {
  // Built at the first call and kept for the whole run. The lambdas create their texts when they
  // are called and not when the table is built, so the strings belong to the running test and
  // TearDown may free them.
  static const std::vector<SMember> members = {
      {"Application.Workbooks", On<CXlApplication>([](auto& w) { return w.GetWorkbooks(); }), 0x23C, kGet, {}},
      {"Application.Visible get", On<CXlApplication>([](auto& w) { return w.GetVisible(); }), 0x22E, kGet, {}},
      {"Application.Visible put", On<CXlApplication>([](auto& w) { w.SetVisible(TRUE); }), 0x22E, kPut, {VT_BOOL}},
      {"Application.ScreenUpdating", On<CXlApplication>([](auto& w) { w.SetScreenUpdating(FALSE); }), 0x17E, kPut,
       {VT_BOOL}},
      {"Application.CutCopyMode", On<CXlApplication>([](auto& w) { w.SetCutCopyMode(0); }), 0x14A, kPut, {VT_I4}},
      {"Application.Run",
       On<CXlApplication>([](auto& w) { return w.Run(Text(L"'b'!Run"), Text(L"x"), LongArgument(1), vtMissing); }),
       0x103, kMethod, {VT_BSTR, VT_BSTR, VT_I4, E}},
      {"Application.Charts", On<CXlApplication>([](auto& w) { return w.GetCharts(); }), 0x79, kGet, {}},
      {"Workbooks.Count", On<CXlWorkbooks>([](auto& w) { return w.GetCount(); }), 0x76, kGet, {}},
      {"Sheets.Count", On<CXlSheets>([](auto& w) { return w.GetCount(); }), 0x76, kGet, {}},
      {"Range.Count", On<CXlRange>([](auto& w) { return w.GetCount(); }), 0x76, kGet, {}},
      {"Workbooks.Item", On<CXlWorkbooks>([](auto& w) { return w.GetItem(LongArgument(2)); }), 0xAA, kGet, {VT_I4}},
      {"Workbooks.Add", On<CXlWorkbooks>([](auto& w) { return w.Add(LongArgument(-4167)); }), 0xB5, kMethod,
       {VT_I4}},
      {"Workbook.Name", On<CXlWorkbook>([](auto& w) { return w.GetName(); }), 0x6E, kGet, {}},
      {"Workbook.Sheets", On<CXlWorkbook>([](auto& w) { return w.GetSheets(); }), 0x1E5, kGet, {}},
      {"Workbook.ActiveSheet", On<CXlWorkbook>([](auto& w) { return w.GetActiveSheet(); }), 0x133, kGet, {}},
      {"Workbook.Names", On<CXlWorkbook>([](auto& w) { return w.GetNames(); }), 0x1BA, kGet, {}},
      {"Workbook.Close", On<CXlWorkbook>([](auto& w) { w.Close(BoolArgument(FALSE), vtMissing, BoolArgument(FALSE)); }),
       0x115, kMethod, {VT_BOOL, E, VT_BOOL}},
      {"Workbook.SaveAs",
       On<CXlWorkbook>([](auto& w) {
         // Eleven arguments are expected by position: the name, five left out, the number 1 in
         // seventh place, then four left out. One vtMissing too few would shift the number into
         // another parameter.
         w.SaveAs(Text(L"b.xlsx"), vtMissing, vtMissing, vtMissing, vtMissing, vtMissing, 1, vtMissing, vtMissing,
                  vtMissing, vtMissing);
       }),
       0x11C, kMethod, {VT_BSTR, E, E, E, E, E, VT_I4, E, E, E, E}},
      {"Sheets.Item", On<CXlSheets>([](auto& w) { return w.GetItem(LongArgument(1)); }), 0xAA, kGet, {VT_I4}},
      {"Worksheet.Name get", On<CXlWorksheet>([](auto& w) { return w.GetName(); }), 0x6E, kGet, {}},
      {"Worksheet.Name put", On<CXlWorksheet>([](auto& w) { w.SetName(L"Data"); }), 0x6E, kPut, {VT_BSTR}},
      {"Worksheet.Activate", On<CXlWorksheet>([](auto& w) { w.Activate(); }), 0x130, kMethod, {}},
      {"Worksheet.Range", On<CXlWorksheet>([](auto& w) { return w.GetRange(Text(L"A1"), Text(L"B2")); }), 0xC5, kGet,
       {VT_BSTR, VT_BSTR}},
      {"Worksheet.UsedRange", On<CXlWorksheet>([](auto& w) { return w.GetUsedRange(); }), 0x19C, kGet, {}},
      {"Range.CurrentRegion", On<CXlRange>([](auto& w) { return w.GetCurrentRegion(); }), 0xF3, kGet, {}},
      {"Range.Rows", On<CXlRange>([](auto& w) { return w.GetRows(); }), 0x102, kGet, {}},
      {"Range.Row", On<CXlRange>([](auto& w) { return w.GetRow(); }), 0x101, kGet, {}},
      {"Range.Value get", On<CXlRange>([](auto& w) { return w.GetValue(); }), 0x06, kGet, {}},
      {"Range.Value put", On<CXlRange>([](auto& w) { w.SetValue(LongArgument(3)); }), 0x06, kPut, {VT_I4}},
      {"Range.Text", On<CXlRange>([](auto& w) { return w.GetText(); }), 0x8A, kGet, {}},
      {"Names.Item", On<CXlNames>([](auto& w) { return w.Item(Text(L"Title"), vtMissing, vtMissing); }), 0xAA,
       kMethod, {VT_BSTR, E, E}},
      {"Name.RefersToR1C1", On<CXlName>([](auto& w) { return w.GetRefersToR1C1(); }), 0x3AC, kGet, {}},
      {"Charts.Add", On<CXlCharts>([](auto& w) { return w.Add(vtMissing, vtMissing, vtMissing); }), 0xB5, kMethod,
       {E, E, E}},
      {"Chart.Name", On<CXlChart>([](auto& w) { w.SetName(L"Value"); }), 0x6E, kPut, {VT_BSTR}},
      {"Chart.ChartType", On<CXlChart>([](auto& w) { w.SetChartType(4); }), 0x578, kPut, {VT_I4}},
      {"Chart.SetSourceData", On<CXlChart>([](auto& w) { w.SetSourceData(nullptr, LongArgument(2)); }), 0x585,
       kMethod, {VT_DISPATCH, VT_I4}},
      {"Chart.SeriesCollection", On<CXlChart>([](auto& w) { return w.SeriesCollection(LongArgument(1)); }), 0x44,
       kMethod, {VT_I4}},
      {"Chart.Axes", On<CXlChart>([](auto& w) { return w.Axes(LongArgument(1), 1); }), 0x17, kMethod,
       {VT_I4, VT_I4}},
      {"Chart.PlotArea", On<CXlChart>([](auto& w) { return w.GetPlotArea(); }), 0x55, kGet, {}},
      {"Series.XValues", On<CXlSeries>([](auto& w) { w.SetXValues(Text(L"=A1:A3")); }), 0x457, kPut, {VT_BSTR}},
      {"Axis.HasTitle", On<CXlAxis>([](auto& w) { w.SetHasTitle(TRUE); }), 0x36, kPut, {VT_BOOL}},
      {"Axis.AxisTitle", On<CXlAxis>([](auto& w) { return w.GetAxisTitle(); }), 0x52, kGet, {}},
      {"AxisTitle.Caption", On<CXlAxisTitle>([](auto& w) { w.SetCaption(L"Iteration"); }), 0x8B, kPut, {VT_BSTR}},
      {"PlotArea.Interior", On<CXlPlotArea>([](auto& w) { return w.GetInterior(); }), 0x81, kGet, {}},
      {"Interior.ColorIndex", On<CXlInterior>([](auto& w) { w.SetColorIndex(LongArgument(2)); }), 0x61, kPut,
       {VT_I4}},
  };
  return members;
}

// Goes through the table with one recorder for all wrapper types. Answers are stored by DISPID
// alone, so members that share one, such as the three Count properties on 0x76 or the Item members
// on 0xAA, also share the answer.
TEST_F(ExcelAutomationTest, EachMemberIsOneInvokeOfItsDispidKindAndArguments) {
  // Results of the right kinds, so that every typed member converts.
  for (const DISPID id : {0x23C, 0x79, 0xAA, 0xB5, 0x1E5, 0x133, 0x1BA, 0xC5, 0x19C, 0xF3, 0x102, 0x44, 0x17, 0x55,
                          0x52, 0x81})
    target_->SetObject(id, child_);
  target_->SetBool(0x22E, true);
  target_->SetLong(0x76, 3);
  target_->SetLong(0x101, 7);
  target_->SetText(0x6E, L"Book1");
  // Taken after the answers are set, so the references held by the recorder are already included.
  // The comparison after the loop then sees just what the calls left behind.
  const ULONG references = child_->References();
  for (const SMember& m : Members()) {
    // Cleared for each member, so that a size of 1 proves a single Invoke, and entry 0 is the call
    // under test.
    target_->calls.clear();
    m.call(*this, target_);
    ASSERT_EQ(target_->calls.size(), 1u) << m.name;
    const SCall& c = target_->calls[0];
    EXPECT_EQ(c.id, m.id) << m.name;
    EXPECT_EQ(c.kind, m.kind) << m.name;
    EXPECT_EQ(c.types, m.types) << m.name;
    const bool put = m.kind == kPut;
    // Automation expects the new value of a property put as an argument named DISPID_PROPERTYPUT.
    // Gets and methods pass no named argument.
    EXPECT_EQ(c.named, put ? std::vector<DISPID>{DISPID_PROPERTYPUT} : std::vector<DISPID>{}) << m.name;
    // The four DISPIDs are Close, SaveAs, Activate and SetSourceData, methods whose wrappers
    // return nothing. Like the puts, they must not ask Invoke for a result.
    const bool answersNothing = put || m.id == 0x115 || m.id == 0x11C || m.id == 0x130 || m.id == 0x585;
    EXPECT_EQ(c.resultAsked, !answersNothing) << m.name;
    for (size_t k = 0; k < c.types.size(); ++k) {
      if (c.types[k] == VT_ERROR) {
        // VT_ERROR alone does not mark an argument as left out. The value has to be
        // DISP_E_PARAMNOTFOUND too, so both are checked.
        EXPECT_EQ(c.numbers[k], DISP_E_PARAMNOTFOUND) << m.name << " argument " << k;
      }
    }
  }
  EXPECT_EQ(child_->References(), references) << "every object result was released once";
}

// Automation passes arguments last first, so a wrapper that fills the array in reading order would
// swap them. Two different cell names make such a swap visible.
TEST_F(ExcelAutomationTest, ArgumentsKeepTheirOrderAndValues) {
  target_->SetObject(0xC5, child_);
  auto sheet = Over<CXlWorksheet>();
  CXlRange range(sheet.GetRange(Text(L"B6"), Text(L"C8")));
  // A reference into the recorder's list of calls, so it is read before the next call adds an
  // entry and may move the others.
  const SCall& c = target_->calls.back();
  EXPECT_EQ(c.texts, (std::vector<std::wstring>{L"B6", L"C8"}));

  auto app = Over<CXlApplication>();
  VARIANT answer = app.Run(Text(L"'Book1'!Run"), Text(L"folder"), LongArgument(1), Text(L""));
  VariantClear(&answer);
  // Texts and numbers are recorded side by side by position. The third argument is a number, so
  // its text entry is empty and its value 1 is found at numbers[2].
  EXPECT_EQ(target_->calls.back().texts, (std::vector<std::wstring>{L"'Book1'!Run", L"folder", L"", L""}));
  EXPECT_EQ(target_->calls.back().numbers[2], 1);

  app.SetVisible(TRUE);
  // The wrapper takes a Windows TRUE, which is 1, and has to pass VARIANT_TRUE, which is -1.
  EXPECT_EQ(target_->calls.back().numbers[0], VARIANT_TRUE);
}

TEST_F(ExcelAutomationTest, ResultsAreConvertedOrRefused) {
  auto books = Over<CXlWorkbooks>();
  target_->SetLong(0x76, 4);
  EXPECT_EQ(books.GetCount(), 4);
  // The same property now answers with a text that is no number. The conversion must raise a type
  // mismatch and not return some default count.
  target_->SetText(0x76, L"four");
  try {
    books.GetCount();
    ADD_FAILURE() << "a text is not a count";
  } catch (const CDispatchException& e) {
    EXPECT_EQ(e.m_scError, DISP_E_TYPEMISMATCH);
  }
  auto app = Over<CXlApplication>();
  // A VT_I4 of 0 is accepted as a boolean and converted to false, so the answer need not have the
  // exact type.
  target_->SetLong(0x22E, 0);
  EXPECT_FALSE(app.GetVisible());
  target_->SetBool(0x22E, true);
  EXPECT_TRUE(app.GetVisible());
  // No answer at all is not an object.
  EXPECT_THROW(app.GetWorkbooks(), CDispatchException);
}

// Counts references through one wrapper's life. Taking the result adds one, a copy adds a second,
// and a move adds none because the reference changes hands. Attaching null gives up the first, and
// the end of the block gives up the one that was moved.
TEST_F(ExcelAutomationTest, ObjectResultsCarryOneReferenceForTheWrapper) {
  target_->SetObject(0x23C, child_);
  // Read after SetObject, so the recorder's own hold on the child is part of the base value.
  const ULONG before = child_->References();
  auto app = Over<CXlApplication>();
  {
    CXlWorkbooks books(app.GetWorkbooks());
    EXPECT_EQ(child_->References(), before + 1);
    CXlWorkbooks copy = books;
    EXPECT_EQ(child_->References(), before + 2);
    CXlWorkbooks moved = std::move(copy);
    EXPECT_EQ(child_->References(), before + 2);
    books.AttachDispatch(nullptr);
    EXPECT_EQ(child_->References(), before + 1);
  }
  EXPECT_EQ(child_->References(), before);
}

TEST_F(ExcelAutomationTest, FailuresAreRaisedAsTheDispatchException) {
  struct SCase {
    HRESULT hr;
    SCODE scode;
    const wchar_t* description;
    HRESULT raised;
    const wchar_t* described;
  };
  // The rows cover the choice of code and text. With a nonzero scode, that code is raised in place
  // of DISP_E_EXCEPTION; with 0, the HRESULT itself is raised. Where there is no description, the
  // code in hexadecimal serves as the text.
  const SCase cases[] = {
      {DISP_E_EXCEPTION, static_cast<SCODE>(0x800A03ECu), L"The name is not valid.", static_cast<HRESULT>(0x800A03ECu),
       L"The name is not valid."},
      {DISP_E_EXCEPTION, 0, L"Cannot save.", DISP_E_EXCEPTION, L"Cannot save."},
      {DISP_E_MEMBERNOTFOUND, 0, L"", DISP_E_MEMBERNOTFOUND, L"0x80020003"},
  };
  auto sheet = Over<CXlWorksheet>();
  for (const SCase& c : cases) {
    // Replaces the answer for the Name property in each pass, in the order HRESULT, description,
    // scode.
    target_->answers[0x6E] = {c.hr, c.description, c.scode};
    try {
      sheet.SetName(L"Data");
      ADD_FAILURE() << "no exception for " << std::hex << c.hr;
    } catch (const CDispatchException& e) {
      EXPECT_EQ(e.m_scError, c.raised);
      EXPECT_EQ(e.Describe(), c.described);
    }
  }
  // A default-constructed wrapper holds no object. A call through it must raise E_POINTER and not
  // follow a null pointer.
  CXlRange empty;
  try {
    empty.GetRow();
    ADD_FAILURE() << "a wrapper without an object raises";
  } catch (const CDispatchException& e) {
    EXPECT_EQ(e.m_scError, E_POINTER);
  }
}

}  // namespace
