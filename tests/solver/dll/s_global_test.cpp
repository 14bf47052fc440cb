// The fluid table from the engineering database, through a scripted
// project and database.
#include "solver/dll/s_global.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/properties/substance.h"
#include "hostapi/ISubstanceDB.h"
#include "host/addin/engineering_db.h"
#include "services/fake_host.h"
#include "solver/fakes/fake_items.h"

namespace {

// Only the specific-heat table varies between tests. The other tables are empty text, which leaves
// the reader with the constants given here.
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
  // Filled before the lookup, so identifiers that are not found are recorded too, in the order
  // they were asked for.
  std::vector<std::wstring> asked;
  // The six getters hand out this same object, so an identifier finds the same entry through
  // whichever collection it is asked.
  HRESULT GetGases(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetLiquids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetSolids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetRealGases(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetCompressibleLiquids(ISubstanceCollection** c) override { return Give(c); }
  // Each hit creates a new item whose first reference passes to the caller. A miss is a null item
  // with S_OK, so the reader has to test the pointer as well as the result.
  HRESULT GetItem(const std::wstring& id, IUnknown** item) override {
    asked.push_back(id);
    const auto found = liquids.find(id);
    *item = found == liquids.end() ? nullptr : static_cast<ILiquidItem*>(new Liquid(L"L " + id, found->second));
    return S_OK;
  }

 private:
  // The caller releases the collection it gets, which is this database, so the reference added
  // here keeps the fixture's own one intact.
  HRESULT Give(ISubstanceCollection** c) {
    AddRef();
    *c = this;
    return S_OK;
  }
};

// By default the list is empty and both switches are off; a test sets just what it needs before
// the reading.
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

// Both identifiers serve as keys of the database's map, which compares exact text. Their letter
// case must stay as the reader asks for them, or GetItem finds nothing.
const std::wstring kHumidAir = L"ce7c47c8-0cbe-4db6-9dd4-6d163bb069a2";
const std::wstring kLeadingRecord = L"1CF6BE0A-90A9-484c-BF56-2E7D0A10AE40";

// The reader takes its identifiers from g_pProject and leaves its records in the globals FSubst
// and nFSubst, so each test gets a new project and database and the table is freed after it.
class FluidSubstances : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = new Project();
    database_ = new Database();
    g_pProject = project_;
  }
  void TearDown() override {
    // Cleared before the project is released, since the global holds no reference and would
    // otherwise point at a destroyed object.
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
  database_->liquids[L"w"] = L"100\\1000\\200\\1200\\";
  ASSERT_EQ(read_fluid_substances(database_), 1);
  ASSERT_EQ(nFSubst, 1);
  EXPECT_EQ(*FSubst[0].name, L"L w");
  EXPECT_EQ(FSubst[0].kind, 100);
  EXPECT_EQ(FSubst[0].predefined, 1);
  EXPECT_EQ(FSubst[0].rho0, 998.0);
  ASSERT_EQ(FSubst[0].n_c, 2);
  // The enthalpy starts as the first specific heat times its temperature, 1000 * 100 = 100000.
  // Each further point adds the mean specific heat over the step: (1000 + 1200) / 2 * (200 - 100)
  // = 110000, which gives 210000.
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
  // The database must hold the two added substances as well as the listed one, because an
  // identifier that is not found fails the whole reading.
  for (const std::wstring& id : {kLeadingRecord, kHumidAir, std::wstring(L"w")}) database_->liquids[id] = L"";
  ASSERT_EQ(read_fluid_substances(database_), 1);
  // One listed substance becomes three records: the leading one, the ensured one, then the list
  // itself.
  ASSERT_EQ(nFSubst, 3);
  EXPECT_EQ(*FSubst[0].id, kLeadingRecord);
  EXPECT_EQ(*FSubst[1].id, kHumidAir);
  EXPECT_EQ(*FSubst[2].id, L"w");
}

TEST_F(FluidSubstances, AMissingSubstanceOrListFails) {
  // The project's list is still empty here. For fluids that is a failure, whereas an empty list of
  // solids is a success.
  EXPECT_EQ(read_fluid_substances(database_), 0) << "no list";
  // The first identifier is found and the second is not. A missing fluid is not skipped as a
  // missing solid is: the reading fails as a whole.
  project_->ids = {L"w", L"nowhere"};
  database_->liquids[L"w"] = L"";
  EXPECT_EQ(read_fluid_substances(database_), 0);
  EXPECT_EQ(database_->asked.back(), L"nowhere") << "every collection was asked";
  EXPECT_EQ(read_fluid_substances(nullptr), 0);
}

// A table whose temperatures do not rise is no table: the constant holds.
TEST_F(FluidSubstances, AFallingTableIsRefusedAsATable) {
  project_->ids = {L"w"};
  // The two temperatures are equal, 200 and 200, which is enough to refuse the table: each must be
  // above the one before. The specific heat is then the constant 4000 of the liquid.
  database_->liquids[L"w"] = L"200\\1000\\200\\1200\\";
  ASSERT_EQ(read_fluid_substances(database_), 1);
  EXPECT_EQ(FSubst[0].n_c, 0);
  EXPECT_EQ(FSubst[0].c0, 4000.0);
}

// The further kinds through the host's own library: every slot lands in its
// member.
TEST_F(FluidSubstances, FurtherKindsFromTheHostLibrary) {
  ISubstanceDB* library = qvhost::CreateSubstanceDB();
  // The records keep the order of this list, so the three parts below take them by position.
  project_->ids = {qvhost::FluidIdOf("Shear-thinning gel"), qvhost::FluidIdOf("Water vapour"),
                   qvhost::FluidIdOf("Compressible water")};
  ASSERT_EQ(read_fluid_substances(library), 1);
  // Released before the records are checked, so the checks do not lean on the test's hold on the
  // library.
  library->Release();
  ASSERT_EQ(nFSubst, 3);

  const FLUID_SUBST& gel = FSubst[0];
  EXPECT_EQ(gel.kind, 400);
  EXPECT_EQ(*gel.name, L"Shear-thinning gel");
  EXPECT_EQ(gel.pr0, 0.52);
  EXPECT_EQ(gel.c0, 3600.0);
  EXPECT_EQ(gel.rho0, 1060.0);
  ASSERT_EQ(gel.n_rho, 2);
  EXPECT_EQ(gel.rho_arr[1], 1058.0);
  ASSERT_EQ(gel.n_mju, 2);
  ASSERT_EQ(gel.real_tab[0].n, 2) << "the first model table is the viscosity's";
  EXPECT_EQ(gel.real_tab[0].y[0], 0.0040);
  EXPECT_EQ(gel.real_tab[1].c, 0.0);
  EXPECT_EQ(gel.real_tab[2].c, 0.056);
  EXPECT_EQ(gel.real_tab[3].c, 0.0035);
  EXPECT_EQ(gel.real_tab5.c, 3.313);
  // This member is shared between kinds: here it carries a coefficient of the gel's model, while
  // for the compressible liquid below it is 101325.0. Its meaning depends on the record's kind.
  EXPECT_EQ(gel.tait_P0, 0.3568);
  // These three are shared as well: the vapour below keeps its critical temperature in the second
  // of them.
  EXPECT_EQ(gel.cond3[0], 2.0);
  EXPECT_EQ(gel.cond3[1], 1.0);
  EXPECT_EQ(gel.cond3[2], 0.0);

  const FLUID_SUBST& vapour = FSubst[1];
  EXPECT_EQ(vapour.kind, 500);
  EXPECT_EQ(vapour.pr0, 1.0);
  EXPECT_EQ(vapour.mju0, 1.2e-5);
  EXPECT_EQ(vapour.cond_model[COND_T_LO], 273.16);
  EXPECT_EQ(vapour.cond_model[COND_DH0], 2.5e6);
  EXPECT_EQ(vapour.cond_model[COND_CLUST_FLOOR], 0.1);
  EXPECT_EQ(vapour.cond_model[11], 0.0);
  EXPECT_EQ(vapour.crit[0], 647.096);
  EXPECT_EQ(vapour.cond3[1], 647.096) << "the critical temperature is copied";
  EXPECT_EQ(vapour.M, 0.018015) << "the vapour's molar mass is copied";
  EXPECT_EQ(vapour.crit[2], 0.02896);
  EXPECT_EQ(vapour.cond3[0], 1.0);
  ASSERT_EQ(vapour.PS1Array.count, 7) << "falling coefficients are kept";
  EXPECT_EQ(vapour.PS1Array.a[0], -7.85951783);
  EXPECT_EQ(vapour.PS1Array.a[6], 647.096);
  ASSERT_EQ(vapour.L_clust1Array.count, 2);
  EXPECT_EQ(vapour.L_clust1Array.a[1], 9.0);
  EXPECT_EQ(vapour.n_c, 0);

  const FLUID_SUBST& water = FSubst[2];
  EXPECT_EQ(water.kind, 600);
  EXPECT_EQ(water.pr0, 7.0);
  EXPECT_EQ(water.mju0, 1.0e-3);
  ASSERT_EQ(water.n_mju, 2);
  EXPECT_EQ(water.rho0, 998.2);
  EXPECT_EQ(water.tait_form, 0);
  EXPECT_EQ(water.tait_P0, 101325.0);
  // Of the three coefficients only B comes with a table here; C and N are checked through their
  // constants.
  ASSERT_EQ(water.tait_B.n, 2);
  EXPECT_EQ(water.tait_B.y[1], 3.1e8);
  EXPECT_EQ(water.tait_C.c, 0.3153);
  EXPECT_EQ(water.tait_N.c, 7.15);
}

// A slot item whose database call fails fails the reading.
class FailingSlotItem : public qv::ComObject<ICompressibleLiquidItem> {
 public:
  // One number serves both the constants and the integers, so whichever call asks for that slot
  // fails. Zero stands for no failure, which works because the reader does not ask for slot 0
  // through either call.
  int32_t failingSlot = 0;
  HRESULT GetName(std::wstring* n) override { return *n = L"x", S_OK; }
  HRESULT GetConstant(int32_t slot, double* v) override { return slot == failingSlot ? E_FAIL : (*v = 1.0, S_OK); }
  HRESULT GetTableText(int32_t, std::wstring* t) override { return t->clear(), S_OK; }
  HRESULT GetInteger(int32_t slot, int32_t* v) override { return slot == failingSlot ? E_FAIL : (*v = 0, S_OK); }
};

// Inherits the collections of Database but replaces the lookup: any identifier gets a new item,
// and nothing is recorded in asked.
class SlotDatabase : public Database {
 public:
  int32_t failingSlot = 0;
  HRESULT GetItem(const std::wstring&, IUnknown** item) override {
    auto* fluid = new FailingSlotItem();
    // Copied when the item is created, so the test must choose the slot before it starts a
    // reading.
    fluid->failingSlot = failingSlot;
    *item = static_cast<ICompressibleLiquidItem*>(fluid);
    return S_OK;
  }
};

TEST_F(FluidSubstances, AFailingSlotFailsTheReading) {
  project_->ids = {L"c"};
  auto* database = new SlotDatabase();
  // One slot fails at a time while the others answer, so each reading can fail only through the
  // slot named in the message.
  for (int32_t slot : {37, 59, 61, 43, 55}) {
    database->failingSlot = slot;
    EXPECT_EQ(read_fluid_substances(database), 0) << slot;
  }
  // The same database now reads through, which shows that the failures came from the slots and
  // that failed readings do not spoil a later one.
  database->failingSlot = 0;
  EXPECT_EQ(read_fluid_substances(database), 1);
  EXPECT_EQ(FSubst[0].kind, 600);
  database->Release();
}

// A fluid collection that answers with an item of none of the fluid kinds
// (here a fan curve): the reading fails with the database named as the
// cause, not as a stage this solver lacks.
class ForeignItem : public qv::ComObject<IFanCurveItem> {
 public:
  HRESULT GetName(std::wstring* n) override { return *n = L"curve", S_OK; }
  HRESULT GetKindFlag(int16_t* flag) override { return *flag = 0, S_OK; }
  HRESULT GetFirstCurve(SEngineeringProperty*) override { return S_OK; }
  HRESULT GetSecondCurve(SEngineeringProperty*) override { return S_OK; }
};

class ForeignDatabase : public Database {
 public:
  // The item is not null, which sets this case apart from a missing substance: the lookup succeeds
  // and only the item's kind is wrong.
  HRESULT GetItem(const std::wstring&, IUnknown** item) override {
    *item = static_cast<IFanCurveItem*>(new ForeignItem());
    return S_OK;
  }
};

TEST_F(FluidSubstances, AnItemOfNoFluidKindFailsAsADatabaseFault) {
  // Created before the reading so that the messages of the reading are in its text.
  const intaketest::RunLog log;
  project_->ids = {L"odd"};
  auto* database = new ForeignDatabase();
  EXPECT_EQ(read_fluid_substances(database), 0);
  database->Release();
  const std::string text = log.Text();
  // The message must carry the identifier from the project's list, here odd, so that the user can
  // find the entry.
  EXPECT_NE(text.find("substance odd of the engineering database is of no fluid kind"), std::string::npos) << text;
  EXPECT_EQ(text.find("not available"), std::string::npos) << text;
}

}  // namespace
