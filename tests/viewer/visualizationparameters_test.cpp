// The visualization-parameter set over a loaded field: the catalogue, the
// ranges with their places, the value buffers and the depository files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/results/c_depository.h"
#include "common/results/fld_from_solver.h"
#include "loaded_cube.h"

namespace {

namespace fs = std::filesystem;
using namespace paramclients;

constexpr const wchar_t* kStanton = L"5B0BAB48-0F95-4253-8261-FF75752DE82E";

using VisParams = viewertest::LoadedCube;
using viewertest::kVx;

TEST_F(VisParams, CatalogueHoldsEveryRowWithItsIdentifier) {
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetCatalogue(list.out()), S_OK);
  LONG count = 0;
  ASSERT_EQ(list->Count(&count), S_OK);
  EXPECT_EQ(count, 109);
  const auto items = parameters_of(list.get());
  ASSERT_EQ(items.size(), 109u);
  // Ordered by id: the first item of id 0 is Pressure.
  const auto pressure = std::find_if(items.begin(), items.end(), [](const auto& p) { return id_of(p.get()) == 0; });
  ASSERT_NE(pressure, items.end());
  EXPECT_EQ(text_of(*pressure, &IVisualizationParameter::GetGUID), L"88A4B00C-3C32-4822-94C2-4682145D4F95");
  EXPECT_EQ(text_of(*pressure, &IVisualizationParameter::GetName), L"Pressure");
  for (size_t i = 1; i < items.size(); ++i) EXPECT_LE(id_of(items[i - 1].get()), id_of(items[i].get()));
}

TEST_F(VisParams, VelocityComponentRangesAndPlacesOverTheCube) {
  struct Case {
    LONG id;
    double minimum, maximum;
    double min_y;  // y of the cv centre where the minimum lies
  } cases[] = {{6, -2.625, -0.375, 0.875}, {7, 0.375, 2.625, -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    qv::ComPtr<IVisualizationParameter> p;
    ASSERT_EQ(set_->GetParameterByID(c.id, p.out()), S_OK);
    double lo = 0, hi = 0;
    ASSERT_EQ(p->GetMinMax(&lo, &hi), S_OK);
    EXPECT_NEAR(lo, c.minimum, 1e-12);
    EXPECT_NEAR(hi, c.maximum, 1e-12);
    double x, y, z;
    LONG kind = -1;
    ASSERT_EQ(p->GetMinPlace(&x, &y, &z, &kind), S_OK);
    EXPECT_EQ(kind, 1);  // a cv centre
    if (c.min_y >= 0) {
      EXPECT_DOUBLE_EQ(y, c.min_y);
    } else {
      EXPECT_DOUBLE_EQ(x, 0.125);  // v = 3x is least at the lowest x
    }
  }
}

// The radiant fluxes take their range from the radiating faces: a field
// without radiation has the valid range 0 to 0.
TEST_F(VisParams, RadiantFluxRangesComeFromTheRadiatingFaces) {
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetCatalogue(list.out()), S_OK);
  const auto items = parameters_of(list.get());
  for (LONG id : {54, 55}) {
    SCOPED_TRACE(id);
    const auto p = std::find_if(items.begin(), items.end(), [id](const auto& q) { return id_of(q.get()) == id; });
    ASSERT_NE(p, items.end());
    double lo = -1, hi = -1;
    ASSERT_EQ((*p)->GetMinMax(&lo, &hi), S_OK);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);
  }
}

TEST_F(VisParams, RangeIsStoredOnceUnderTheResultsIdentityButNeverForStanton) {
  double lo, hi;
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kVx).get(), &lo, &hi), S_OK);
  auto files = stored(".par_val");
  ASSERT_EQ(files.size(), 1u);
  CFldFile f;
  ASSERT_EQ(f.Open(files[0].string().c_str(), "rb"), 1);
  SDepositHeader header;
  ASSERT_TRUE(ReadDepositHeader(&f, &header));
  f.Close();
  EXPECT_EQ(header.kind, 9);
  const testsupport::SFieldSetup setup = testsupport::default_field();
  EXPECT_EQ(std::memcmp(header.identifier, setup.results_identity, 16), 0);
  EXPECT_EQ(header.extension, 1);
  EXPECT_EQ(header.extNumber, -1);
  // Flag 19: computed on request, never stored.
  set_->GetMinMaxByGUID(bstr(kStanton).get(), &lo, &hi);
  EXPECT_EQ(stored(".par_val").size(), 1u);
}

TEST_F(VisParams, AnEvictedRangeStaysAndIsReadBackFromItsFile) {
  double lo0, hi0;
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kVx).get(), &lo0, &hi0), S_OK);
  // Sixteen other parameters in turn take every buffer of the cache.
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetParameters(list.out()), S_OK);
  int computed = 0;
  for (const auto& p : parameters_of(list.get())) {
    const std::wstring id = text_of(p, &IVisualizationParameter::GetGUID);
    if (id == kVx || computed == 16) continue;
    double lo, hi;
    if (p->GetMinMax(&lo, &hi) == S_OK) ++computed;
  }
  ASSERT_EQ(computed, 16);
  double lo, hi;
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kVx).get(), &lo, &hi), S_OK);
  EXPECT_EQ(lo, lo0);
  EXPECT_EQ(hi, hi0);
  // Reset, the range comes from the stored file: a changed minimum there shows it.
  const auto files = stored(".par_val");
  const auto vx = std::find_if(files.begin(), files.end(), [&](const fs::path& path) {
    CFldFile f;
    SDepositHeader h;
    const bool ok = f.Open(path.string().c_str(), "rb") == 1 && ReadDepositHeader(&f, &h);
    f.Close();
    return ok && h.extNumber == -1 && std::memcmp(h.extIdentifier, "\xD2\x44\xE8\x12", 4) == 0;
  });
  ASSERT_NE(vx, files.end());
  const size_t stored_files = files.size();
  {
    std::fstream out(*vx, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(-40, std::ios::end);  // minimum, maximum, six places
    const double marker = -7.5;
    out.write(reinterpret_cast<const char*>(&marker), sizeof marker);
  }
  ASSERT_EQ(set_->ResetMinMaxByGUID(bstr(kVx).get()), S_OK);
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kVx).get(), &lo, &hi), S_OK);
  EXPECT_EQ(lo, -7.5);
  EXPECT_EQ(hi, hi0);
  EXPECT_EQ(stored(".par_val").size(), stored_files);
}

TEST_F(VisParams, ADamagedStoredFileIsReplacedByComputedValues) {
  double lo, hi;
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kVx).get(), &lo, &hi), S_OK);
  const auto files = stored(".par_val");
  ASSERT_EQ(files.size(), 1u);
  const auto whole = fs::file_size(files[0]);
  fs::resize_file(files[0], whole / 2);
  ASSERT_EQ(set_->ResetMinMaxByGUID(bstr(kVx).get()), S_OK);
  ASSERT_EQ(set_->GetMinMaxByGUID(bstr(kVx).get(), &lo, &hi), S_OK);
  EXPECT_NEAR(lo, -2.625, 1e-12);
  EXPECT_NEAR(hi, -0.375, 1e-12);
  // The damaged file is gone; the computed values were stored anew.
  const auto now = stored(".par_val");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(fs::file_size(now[0]), whole);
}

// The set's own objects (a catalogue collection's items) computed ranges
// of the field they were asked on; the next load forgets them.
TEST_F(VisParams, ANewLoadForgetsTheRangesOfTheSetsOwnObjects) {
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetCatalogue(list.out()), S_OK);
  ParamPtr density;  // not one of the set's special parameters
  for (const auto& p : parameters_of(list.get()))
    if (id_of(p.get()) == 4) density = p;
  ASSERT_TRUE(density);
  double lo = 0, hi = 0;
  ASSERT_EQ(density->GetMinMax(&lo, &hi), S_OK);
  EXPECT_DOUBLE_EQ(lo, 1.2);
  testsupport::SFieldSetup heavier = testsupport::default_field();
  for (auto& slot : heavier.slots) {
    const auto old = slot.value;
    slot.value = [old](const double* c) { return 2.0 * old(c); };  // rho and momentum doubled
  }
  heavier.results_identity[0] = 0x99;
  const std::string second = testsupport::write_field_file((dir_ / "heavier.fld").string(), heavier);
  ASSERT_FALSE(second.empty());
  ASSERT_EQ(v_.load(second), 1);
  ASSERT_EQ(density->GetMinMax(&lo, &hi), S_OK);
  EXPECT_DOUBLE_EQ(lo, 2.4);
  EXPECT_DOUBLE_EQ(hi, 2.4);
}

TEST_F(VisParams, CurrentParameterByIdOrIdentifier) {
  auto by_id = v_.fn<PFN_SetCurPar2>("SetCurPar2");
  auto by_text = v_.fn<PFN_SetCurPar>("SetCurPar");
  EXPECT_EQ(by_id(12345, 1, 0, 0), 0);
  EXPECT_EQ(by_id(7, 1, 0, 0), 1);
  EXPECT_EQ(by_id(6, 0, 3.0, 5.0), 1);  // the caller's range
  EXPECT_EQ(by_id(6, 0, 5.0, 3.0), 0);  // a reversed one is refused
  EXPECT_EQ(by_id(6, 0, 4.0, 4.0), 1);  // a constant field
  EXPECT_EQ(by_text(u"12E844D2-B70E-441c-AB35-32B7B56810BD", 1, 0, 0), 1);
  EXPECT_EQ(by_text(u"12e844d2-b70e-441c-ab35-32b7b56810bd", 1, 0, 0), 0);  // exact text only
  EXPECT_EQ(by_text(nullptr, 1, 0, 0), 0);
}

}  // namespace

namespace {

using viewertest::kVx;
using namespace paramclients;

TEST_F(VisParams, DefaultViewParameterFollowsTheUserSetting) {
  qv::Bstr id;
  ASSERT_EQ(set_->SetDefaultViewParameter(nullptr), S_FALSE);
  ASSERT_EQ(set_->SetDefaultViewParameter(bstr(L"not a parameter").get()), S_OK);
  ASSERT_EQ(set_->GetDefaultViewParameterGUID(id.out()), S_OK);
  EXPECT_EQ(id.str(), L"88A4B00C-3C32-4822-94C2-4682145D4F95");  // unknown: Pressure
  ASSERT_EQ(set_->SetDefaultViewParameter(bstr(L"12e844d2-b70e-441c-ab35-32b7b56810bd").get()), S_OK);
  ParamPtr p;
  ASSERT_EQ(set_->GetDefaultViewParameter(p.out()), S_OK);
  EXPECT_EQ(text_of(p, &IVisualizationParameter::GetGUID), kVx);  // compared without regard to case
}

TEST_F(VisParams, WithoutAFieldTheProjectsSettingsChooseTheParameters) {
  auto init = v_.fn<PFN_InitParamsList>("InitParamsList");
  v_.free_memory();
  project_->q[0] = 0;  // no species
  project_->q[1] = 0;  // not solids only
  EXPECT_EQ(init(1), 0);
  project_->q[0] = 1;
  project_->q[4] = -1;  // laminar
  ASSERT_EQ(init(1), 1);
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetParameters(list.out()), S_OK);
  const auto offered = parameters_of(list.get());
  ASSERT_FALSE(offered.empty());
  for (const auto& p : offered) EXPECT_EQ(flag_of(p.get(), 7), 0) << text_of(p, &IVisualizationParameter::GetName);
  project_->q[4] = 0;  // turbulent
  ASSERT_EQ(init(1), 1);
  ASSERT_EQ(set_->GetParameters(list.out()), S_OK);
  EXPECT_GT(parameters_of(list.get()).size(), offered.size());
}

TEST(VisParamsMeshOnly, AMeshFileOffersOnlyMeshQuantities) {
  viewertest::Viewer v;
  ASSERT_TRUE(v.loaded());
  ASSERT_EQ(v.load(viewertest::corpus("refined_mesh.cpt")), 1);
  auto set = parameter_set(v);
  ASSERT_TRUE(set);
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set->GetParameters(list.out()), S_OK);
  const auto offered = parameters_of(list.get());
  ASSERT_FALSE(offered.empty());
  for (const auto& p : offered) EXPECT_EQ(flag_of(p.get(), 12), 1) << text_of(p, &IVisualizationParameter::GetName);
}

}  // namespace

namespace {

using PFN_GetFldFromViewer = FLD_FROM_SOLVER* (*)(FLD_FROM_SOLVER*);

// A field lent by another instance offers the same parameters and ranges,
// and an update of the lender's values drops the ranges computed before.
TEST_F(VisParams, ALentFieldHasTheLendersRanges) {
  FLD_FROM_SOLVER record{};
  ASSERT_EQ(v_.fn<PFN_GetFldFromViewer>("GetFldFromViewer")(&record), &record);
  viewertest::Viewer taker;
  ASSERT_TRUE(taker.loaded());
  ASSERT_EQ(taker.fn<PFN_LoadFldFromSolver>("LoadFldFromSolver")(u"C:?project?output", &record), 1);
  auto set = paramclients::parameter_set(taker);
  ASSERT_TRUE(set);
  double lo = 0, hi = 0;
  ASSERT_EQ(set->GetMinMaxByGUID(paramclients::bstr(viewertest::kVx).get(), &lo, &hi), S_OK);
  EXPECT_NEAR(lo, -2.625, 1e-12);
  EXPECT_NEAR(hi, -0.375, 1e-12);
  SOLVER_DATA_UPDATE update{};
  update.size = sizeof update;
  update.version = FLD_FROM_SOLVER_VERSION;
  update.a_arr = record.a_arr;
  ASSERT_EQ(taker.fn<PFN_UpdateSolverData>("UpdateSolverData")(&update), 1);
  ASSERT_EQ(set->GetMinMaxByGUID(paramclients::bstr(viewertest::kVx).get(), &lo, &hi), S_OK);
  EXPECT_NEAR(hi, -0.375, 1e-12);
  taker.fn<PFN_free_mem_2>("free_mem_2")();
}

}  // namespace
