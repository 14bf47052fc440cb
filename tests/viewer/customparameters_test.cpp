// Formula parameters defined in the project: scalar and vector formulas
// over catalogue parameters, their flags, their stored ranges, and the
// refusal of definitions that cannot be built.
#include "loaded_cube.h"

namespace {

using CustomParameters = viewertest::LoadedCube;
using namespace paramclients;

// Puts formula definitions into the fixture project's map under an identifier, asks the parameter
// set to add that identifier, and reads the parameter back through it. The set takes the
// definition from the project, so the map entry has to be there before AddCustomParameter runs.
// Ranges are then checked against the cube's known velocity field, and range files are counted in
// the scratch folder.
constexpr const wchar_t* kMine = L"0C0FFEE0-0000-4000-8000-000000000001";

// A parameter is referred to by its identifier in braces; the factor is pasted in as formula text.
std::wstring vx_times(const wchar_t* factor) { return std::wstring(L"{") + viewertest::kVx + L"} * " + factor; }

TEST_F(CustomParameters, AScalarFormulaOverXVelocity) {
  project_->formulas[kMine] = {{vx_times(L"2"), L"", L""}, L"Twice Vx", 19};
  ASSERT_EQ(set_->AddCustomParameter(bstr(kMine).get()), S_OK);
  ParamPtr p;
  ASSERT_EQ(set_->GetParameterByGUID(bstr(kMine).get(), p.out()), S_OK);
  EXPECT_EQ(text_of(p, &IVisualizationParameter::GetName), L"Twice Vx");
  EXPECT_EQ(id_of(p.get()), -1);
  double lo = 0, hi = 0;
  ASSERT_EQ(p->GetMinMax(&lo, &hi), S_OK);
  // X-velocity is -3y and the cell centres run from y = 0.125 to 0.875, so it spans -2.625 to
  // -0.375; doubling gives -5.25 to -0.75.
  EXPECT_NEAR(lo, -5.25, 1e-12);
  EXPECT_NEAR(hi, -0.75, 1e-12);
  // Flags: the formula flag, and those of X-velocity (fluid only, a component).
  struct Case {
    LONG flag;
    VARIANT_BOOL value;
  } cases[] = {{0, 1}, {1, 0}, {2, 1}, {9, 1}, {14, 1}, {17, 0}, {18, 1}};
  for (const Case& c : cases) EXPECT_EQ(flag_of(p.get(), c.flag), c.value) << c.flag;
}

TEST_F(CustomParameters, VectorsNeedThreeFormulas) {
  const std::wstring vector_id = L"0C0FFEE0-0000-4000-8000-000000000002";
  // The second formula is filled but the third is empty, so this still counts as a scalar and the
  // 4 plays no part in its range.
  project_->formulas[kMine] = {{L"2 * 3", L"4", L""}, L"Scalar", 42};
  project_->formulas[vector_id] = {{L"1", L"2", L"2"}, L"Vector", 42};
  // The count before the additions is the baseline, so the test does not depend on how many
  // vectors the catalogue has.
  qv::ComPtr<IParamCollection> before;
  ASSERT_EQ(set_->GetVectorParameters(before.out()), S_OK);
  LONG vectors = 0;
  before->Count(&vectors);
  ASSERT_EQ(set_->AddCustomParameter(bstr(kMine).get()), S_OK);
  ASSERT_EQ(set_->AddCustomParameter(bstr(vector_id).get()), S_OK);
  qv::ComPtr<IParamCollection> after;
  ASSERT_EQ(set_->GetVectorParameters(after.out()), S_OK);
  LONG now = 0;
  after->Count(&now);
  EXPECT_EQ(now, vectors + 1);
  ParamPtr scalar;
  ASSERT_EQ(set_->GetParameterByGUID(bstr(kMine).get(), scalar.out()), S_OK);
  double lo = 0, hi = 0;
  ASSERT_EQ(scalar->GetMinMax(&lo, &hi), S_OK);
  EXPECT_EQ(lo, 6.0);  // the first formula alone
  EXPECT_EQ(hi, 6.0);
  // Without references the starting flags stay.
  for (LONG f : {0, 1, 2, 14, 17}) EXPECT_EQ(flag_of(scalar.get(), f), 1) << f;
  ParamPtr vector;
  ASSERT_EQ(set_->GetParameterByGUID(bstr(vector_id).get(), vector.out()), S_OK);
  EXPECT_EQ(text_of(vector, &IVisualizationParameter::GetName), L"Vector");
}

TEST_F(CustomParameters, AFormulaOverFluidAndSolidQuantitiesHasNoRange) {
  // X-velocity lives in the fluid only, Solid Temperature in solids only:
  // the formula is defined in neither, and its range is not valid.
  project_->formulas[kMine] = {{vx_times(L"2") + L" + {FCD5C2E4-1ECA-47a3-BC2C-E56DF50A118B}", L"", L""}, L"Mix", 42};
  // Adding succeeds although the formula is defined nowhere; the conflict shows only in the flags
  // and in the S_FALSE of the range calls.
  ASSERT_EQ(set_->AddCustomParameter(bstr(kMine).get()), S_OK);
  ParamPtr p;
  ASSERT_EQ(set_->GetParameterByGUID(bstr(kMine).get(), p.out()), S_OK);
  EXPECT_EQ(flag_of(p.get(), 1), 0);
  EXPECT_EQ(flag_of(p.get(), 2), 0);
  // Starting from 9 shows that the call overwrites both outputs with 0 even when it has no range
  // to give.
  double lo = 9, hi = 9;
  EXPECT_EQ(p->GetMinMax(&lo, &hi), S_FALSE);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(set_->GetMinMaxByGUID(bstr(kMine).get(), &lo, &hi), S_FALSE);
}

TEST_F(CustomParameters, DefinitionsThatCannotBeBuiltAddNothing) {
  struct Case {
    const char* what;
    std::wstring first;
    bool defined;
    HRESULT result;
  } cases[] = {
      {"empty first formula", L"", true, E_INVALIDARG},
      {"formula that does not parse", L"2 + # 3", true, E_INVALIDARG},
      {"unknown name", L"{00000000-1111-2222-3333-444444444444} + 1", true, E_INVALIDARG},
      {"definition the project lacks", L"1", false, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the last case would find the definition left by the case before it and not
    // fail for the intended reason.
    project_->formulas.clear();
    if (c.defined) project_->formulas[kMine] = {{c.first, L"", L""}, L"Bad", 42};
    EXPECT_EQ(set_->AddCustomParameter(bstr(kMine).get()), c.result);
    ParamPtr none;
    // S_FALSE here means that the failed addition left no parameter behind under the identifier.
    EXPECT_EQ(set_->GetParameterByGUID(bstr(kMine).get(), none.out()), S_FALSE);
  }
  EXPECT_EQ(set_->AddCustomParameter(nullptr), E_POINTER);
}

TEST_F(CustomParameters, AStoredRangeServesOnlyTheSameFormula) {
  project_->formulas[kMine] = {{vx_times(L"2"), L"", L""}, L"Scaled", 19};
  ASSERT_EQ(set_->AddCustomParameter(bstr(kMine).get()), S_OK);
  double lo = 0, hi = 0;
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kMine).get(), &lo, &hi), S_OK);
  // Asking for the range is what leaves a file in the depository.
  EXPECT_EQ(stored(".par_val").size(), 1u);
  ASSERT_EQ(set_->RemoveCustomParameter(bstr(kMine).get()), S_OK);
  EXPECT_EQ(set_->RemoveCustomParameter(bstr(kMine).get()), S_OK);  // also when absent
  project_->formulas[kMine] = {{vx_times(L"3"), L"", L""}, L"Scaled", 19};
  ASSERT_EQ(set_->AddCustomParameter(bstr(kMine).get()), S_OK);
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kMine).get(), &lo, &hi), S_OK);
  // Same identifier and name, but a factor of 3: -2.625 * 3 = -7.875. Reusing the range stored for
  // factor 2 would give -5.25.
  EXPECT_NEAR(lo, -7.875, 1e-12);
  EXPECT_NEAR(hi, -1.125, 1e-12);
  // The new formula gets a file of its own; removing the parameter did not delete the earlier one.
  EXPECT_EQ(stored(".par_val").size(), 2u);
  // Cleared formula variables leave built parameters working.
  ASSERT_EQ(set_->ClearCustomParameters(), S_OK);
  // Resetting first makes the next range request a test of the built parameter after the clearing.
  ASSERT_EQ(set_->ResetMinMaxByGUID(bstr(kMine).get()), S_OK);
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kMine).get(), &lo, &hi), S_OK);
  EXPECT_NEAR(lo, -7.875, 1e-12);
}

}  // namespace
