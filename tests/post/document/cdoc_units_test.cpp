// The unit slots of the document over the project's units (millimetres
// for lengths, degrees Celsius for temperatures in the fake project).
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;

// Copies the text before freeing it, because the caller owns each BSTR the document hands out. The
// pointer passed in dangles afterwards, so a test may reuse its variable only as the out argument
// of the next call.
std::wstring take(BSTR text) {
  std::wstring s = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return s;
}

TEST_F(DocTest, LengthsConvertFormatAndParseInTheProjectUnit) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  double v = 0;
  ASSERT_EQ(doc->LengthFromSI(0.25, &v), S_OK);
  EXPECT_DOUBLE_EQ(v, 250.0);
  ASSERT_EQ(doc->LengthToSI(250.0, &v), S_OK);
  EXPECT_DOUBLE_EQ(v, 0.25);
  // 0.001 m is 1 mm, and with both zero arguments the text is the bare number without a unit name.
  BSTR text = nullptr;
  ASSERT_EQ(doc->FormatLength(0.001, 0, 0, &text), S_OK);
  EXPECT_EQ(take(text), L"1");
  ASSERT_EQ(doc->GetLengthUnitName(&text), S_OK);
  EXPECT_EQ(take(text), L"mm");
  qv::Bstr typed(L"12.5");
  ASSERT_EQ(doc->ParseLength(typed.get(), &v), S_OK);
  EXPECT_DOUBLE_EQ(v, 0.0125);
  qv::Bstr bad(L"twelve");
  // The 7 is a marker: text that is not a number must give S_FALSE and leave the caller's value as
  // it was.
  v = 7;
  EXPECT_EQ(doc->ParseLength(bad.get(), &v), S_FALSE);
  EXPECT_EQ(v, 7);
  // Only borrows the string, which typed still owns and frees, so it must not go through take().
  BSTR by_value = typed.get();
  ASSERT_EQ(doc->ParseValue(&by_value, 10, &v), S_OK);
  ASSERT_EQ(doc->ParseValueByValue(typed.get(), 10, &v), S_OK);
  EXPECT_DOUBLE_EQ(v, 0.0125);
  doc->Release();
}

// A difference of 10 K is also 10 degrees Celsius, so only the scale applies. An absolute
// temperature also loses the offset: 283.15 - 273.15 = 10.
TEST_F(DocTest, ATemperatureDifferenceFormatsWithoutTheUnitsOffset) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  BSTR text = nullptr;
  ASSERT_EQ(doc->FormatDifference(10.0, 12, 0, 0, &text), S_OK);
  EXPECT_EQ(take(text), L"10");
  ASSERT_EQ(doc->FormatDifference(10.0, 12, 1, 0, &text), S_OK);
  EXPECT_EQ(take(text), L"10 \u00b0C");
  double v = 0;
  ASSERT_EQ(doc->FromSI(283.15, 12, &v), S_OK);
  EXPECT_NEAR(v, 10.0, 1e-9);
  doc->Release();
}

TEST_F(DocTest, StepsOfACategory) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  double step = 0;
  ASSERT_EQ(doc->GetUnitStep(42, &step), S_OK);
  EXPECT_EQ(step, 1e-6);
  // The step comes back in metres: 0.01 mm / 1000 = 1e-5.
  ASSERT_EQ(doc->GetLengthStep(&step), S_OK);
  EXPECT_NEAR(step, 0.01 / 1000.0, 1e-15);  // two decimals of a millimetre
  doc->Release();
}

TEST_F(DocTest, UnitSlotsRefuseNullOutPointers) {
  CDoc* doc = MakeDoc();
  // The calls run while this table is being filled, on a document without a project, so the null
  // check must not depend on one. FormatValue and FromSI answer E_INVALIDARG where the others
  // answer E_POINTER.
  struct Case {
    const char* what;
    HRESULT hr;
    HRESULT expected;
  } cases[] = {
      {"LengthFromSI", doc->LengthFromSI(1, nullptr), E_POINTER},
      {"GetLengthStep", doc->GetLengthStep(nullptr), E_POINTER},
      {"FormatLength", doc->FormatLength(1, 0, 0, nullptr), E_POINTER},
      {"ParseLength", doc->ParseLength(nullptr, nullptr), E_POINTER},
      {"LengthToSI", doc->LengthToSI(1, nullptr), E_POINTER},
      {"ParseValue text", doc->ParseValue(nullptr, 10, nullptr), E_POINTER},
      {"GetUnitName", doc->GetUnitName(10, nullptr), E_POINTER},
      {"GetLengthUnitName", doc->GetLengthUnitName(nullptr), E_POINTER},
      {"GetUnitStep", doc->GetUnitStep(10, nullptr), E_POINTER},
      {"FormatValueNoCheck", doc->FormatValueNoCheck(1, 10, 0, 0, nullptr), E_POINTER},
      {"FormatValue", doc->FormatValue(1, 10, 0, 0, nullptr), E_INVALIDARG},
      {"FormatDifference", doc->FormatDifference(1, 10, 0, 0, nullptr), E_POINTER},
      {"FromSI", doc->FromSI(1, 10, nullptr), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.hr, c.expected);
  }
  doc->Release();
}

}  // namespace
