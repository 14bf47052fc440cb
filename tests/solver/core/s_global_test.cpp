// The fluid table from the engineering database, through a scripted
// project and database.
#include "solver/dll/s_global.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/properties/substance.h"
#include "hostapi/ISubstanceDB.h"
#include "services/fake_host.h"

namespace {

// Scripted liquid in which only the name and the specific-heat table text vary. The other tables
// are cleared and their scalar getters return fixed numbers, so a test can recognise a value that
// came from a constant, such as density 998 or specific heat 4000.
class Liquid : public qv::ComObject<ILiquidItem> {
 public:
  Liquid(std::wstring name, std::wstring specificHeat) : name_(std::move(name)), cp_(std::move(specificHeat)) {}
  HRESULT GetName(std::wstring* n) override { return *n = name_, S_OK; }
  HRESULT GetPrandtl(double* v) override { return *v = 7.0, S_OK; }
  HRESULT GetPrandtlTable(std::wstring* t) override { return t->clear(), S_OK; }
  HRESULT GetSpecificHeatTable(std::wstring* t) override { return *t = cp_, S_OK; }
  HRESULT GetSpecificHeat(double* v) override { return *v = 4000.0, S_OK; }
  HRESULT GetViscosityTable(std::wstring* t) override { return t->clear(), S_OK; }
  HRESULT GetViscosity(double* v) override { return *v = 1e-3, S_OK; }
  HRESULT GetDensityTable(std::wstring* t) override { return t->clear(), S_OK; }
  HRESULT GetDensity(double* v) override { return *v = 998.0, S_OK; }

 private:
  std::wstring name_, cp_;
};

// Liquids by identifier; every other collection is empty. Records the
// identifiers asked for.
class Database : public qv::ComObject<ISubstanceDB, ISubstanceCollection> {
 public:
  std::map<std::wstring, std::wstring> liquids;  // id -> specific-heat table text
  // Lookups from all collections land in this one list, in call order, because every getter hands
  // out the same object.
  std::vector<std::wstring> asked;
  HRESULT GetGases(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetLiquids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetSolids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetRealGases(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetCompressibleLiquids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetItem(const std::wstring& id, IUnknown** item) override {
    asked.push_back(id);
    // An unknown identifier still returns S_OK and is signalled only by the null item. A hit
    // creates a new Liquid on each call, and the database keeps no pointer to it.
    const auto found = liquids.find(id);
    *item = found == liquids.end() ? nullptr : static_cast<ILiquidItem*>(new Liquid(L"L " + id, found->second));
    return S_OK;
  }

 private:
  HRESULT Give(ISubstanceCollection** c) {
    // The caller gets a counted reference of its own; without this, releasing the collection would
    // eat into the fixture's reference to the database.
    AddRef();
    *c = this;
    return S_OK;
  }
};

class Project : public fake::Project {
 public:
  Project() : fake::Project(nullptr) {}
  std::vector<std::wstring> ids;
  int32_t leading = 0;
  int16_t ensure = 0;
  HRESULT GetSubstanceIds(std::vector<std::wstring>* out) override { return *out = ids, S_OK; }
  HRESULT GetLeadingSubstanceSwitch(int32_t* on) override { return *on = leading, S_OK; }
  HRESULT GetEnsureSubstanceSwitch(int16_t* on) override { return *on = ensure, S_OK; }
  HRESULT GetSubstanceFlag(const std::wstring&, int16_t* flag) override { return *flag = 1, S_OK; }
};

// The map compares identifiers character by character, so letter case matters in both constants.
const std::wstring kHumidAir = L"ce7c47c8-0cbe-4db6-9dd4-6d163bb069a2";
const std::wstring kLeadingRecord = L"1CF6BE0A-90A9-484c-BF56-2E7D0A10AE40";

class FluidSubstances : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = new Project();
    database_ = new Database();
    // The reader receives only the database as an argument; it reaches the project through this
    // global.
    g_pProject = project_;
  }
  void TearDown() override {
    // The global is cleared before the project is released so that it never dangles, and the
    // substance table is freed so that no records carry over into the next test.
    g_pProject = nullptr;
    free_fluid_substances();
    database_->Release();
    project_->Release();
  }
  Project* project_ = nullptr;
  Database* database_ = nullptr;
};

TEST_F(FluidSubstances, RecordsFromTheLiquidsWithTheirEnthalpy) {
  project_->ids = {L"w"};
  // The text holds temperature and specific-heat pairs: 1000 at 100 and 1200 at 200.
  database_->liquids[L"w"] = L"100\\1000\\200\\1200\\";
  ASSERT_EQ(read_fluid_substances(database_), 1);
  ASSERT_EQ(nFSubst, 1);
  EXPECT_EQ(*FSubst[0].name, L"L w");
  EXPECT_EQ(FSubst[0].kind, 100);
  EXPECT_EQ(FSubst[0].predefined, 1);
  EXPECT_EQ(FSubst[0].rho0, 998.0);
  ASSERT_EQ(FSubst[0].n_c, 2);
  // Enthalpy starts at 100 * 1000 = 100000, then adds the trapezoid (1000 + 1200) / 2 * 100 =
  // 110000, giving 210000. The quadratic coefficient is half the slope: (1200 - 1000) / 100 / 2 =
  // 1.
  EXPECT_EQ(FSubst[0].h_arr[0], 100000.0);
  EXPECT_EQ(FSubst[0].h_arr[1], 210000.0);
  EXPECT_EQ(FSubst[0].h_a_arr[0], 1.0);
}

// With both switches set and the humid-air substance absent, it stands
// twice at the front; the first record is looked up by its own identifier.
TEST_F(FluidSubstances, TheSwitchesPutHumidAirInFront) {
  project_->ids = {L"w"};
  project_->leading = 1;
  project_->ensure = 1;
  for (const std::wstring& id : {kLeadingRecord, kHumidAir, std::wstring(L"w")}) database_->liquids[id] = L"";
  ASSERT_EQ(read_fluid_substances(database_), 1);
  // One listed substance plus one record from each switch.
  ASSERT_EQ(nFSubst, 3);
  EXPECT_EQ(*FSubst[0].id, kLeadingRecord);
  EXPECT_EQ(*FSubst[1].id, kHumidAir);
  EXPECT_EQ(*FSubst[2].id, L"w");
}

TEST_F(FluidSubstances, AMissingSubstanceOrListFails) {
  EXPECT_EQ(read_fluid_substances(database_), 0) << "no list";
  project_->ids = {L"w", L"nowhere"};
  database_->liquids[L"w"] = L"";
  // One unresolved identifier fails the whole read, even though the one before it was found.
  EXPECT_EQ(read_fluid_substances(database_), 0);
  EXPECT_EQ(database_->asked.back(), L"nowhere") << "every collection was asked";
  EXPECT_EQ(read_fluid_substances(nullptr), 0);
}

// A table whose temperatures do not rise is no table: the constant holds.
TEST_F(FluidSubstances, AFallingTableIsRefusedAsATable) {
  project_->ids = {L"w"};
  // Both pairs have temperature 200, so equal neighbours already count as not rising; a slope
  // between them would divide by zero.
  database_->liquids[L"w"] = L"200\\1000\\200\\1200\\";
  ASSERT_EQ(read_fluid_substances(database_), 1);
  // The read itself still succeeds: the record has no table points and takes its specific heat
  // from the scalar getter.
  EXPECT_EQ(FSubst[0].n_c, 0);
  EXPECT_EQ(FSubst[0].c0, 4000.0);
}

}  // namespace
