// The solid materials of a run from the host's engineering database: the
// records, their tables, the keys the database lacks, the thermal
// resistances made of them and the bodies' materials.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "host/addin/engineering_db.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/win/uuid.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "solver/fakes/fake_items.h"

namespace {

// The project's two solid lists; an absent list answers an empty VARIANT.
class SolidsProject : public fake::Project {
 public:
  SolidsProject() : fake::Project(nullptr) {}
  std::optional<std::vector<std::wstring>> keys, ids;
  HRESULT GetSolidKeys(VARIANT* v) override { return Give(keys, v); }
  HRESULT GetSolidIds(VARIANT* v) override { return Give(ids, v); }

 private:
  // Both getters end here. An absent list leaves the VARIANT as the caller passed it and still
  // answers S_OK, so the reader has to notice the missing list from the VARIANT and not from the
  // result code. An empty list is different: it is put as an array of no texts.
  static HRESULT Give(const std::optional<std::vector<std::wstring>>& list, VARIANT* v) {
    if (list) intaketest::put_texts(v, *list);
    return S_OK;
  }
};

// A database without a solids collection.
class NoSolidsDatabase : public qv::ComObject<ISubstanceDB> {
 public:
  HRESULT GetGases(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetLiquids(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetSolids(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetRealGases(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetCompressibleLiquids(ISubstanceCollection**) override { return E_FAIL; }
};

// A database of one solid, "Plate", whose first conductivity is a table
// flagged or not and given as `text`.
class OneSolidDatabase : public qv::ComObject<ISubstanceDB, ISubstanceCollection, ISolidItem> {
 public:
  // Goes out as isTable for property 1 only. It is independent of the text, so a test can offer a
  // well-formed table that is not flagged.
  int16_t flag = 1;
  std::wstring text;
  HRESULT GetGases(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetLiquids(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetSolids(ISubstanceCollection** c) override { return Give(c); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetRealGases(ISubstanceCollection**) override { return E_FAIL; }
  HRESULT GetCompressibleLiquids(ISubstanceCollection**) override { return E_FAIL; }
  // The database is its own collection and its own item, so a hit returns this object with one
  // more reference for the caller to release. An unknown key is a null item with S_OK, not a
  // failed call.
  HRESULT GetItem(const std::wstring& key, IUnknown** item) override {
    *item = key == L"Plate" ? static_cast<ISolidItem*>(this) : nullptr;
    if (*item != nullptr) AddRef();
    return S_OK;
  }
  HRESULT GetName(std::wstring* name) override { return *name = L"Plate", S_OK; }
  HRESULT GetDensity(double* value) override { return *value = 1000.0, S_OK; }
  // The constant is 5.0 for whichever property is asked, and property 1 alone can carry a table. A
  // reader that drops the table therefore still has 5.0 to store.
  HRESULT GetProperty(int32_t property, SEngineeringProperty* p) override {
    p->constant = 5.0;
    p->isTable = property == 1 ? flag : 0;
    p->table = property == 1 ? text : L"";
    return S_OK;
  }
  HRESULT GetAnisotropy(int32_t* kind) override { return *kind = 0, S_OK; }

 private:
  // Adds a reference because the collection is the database itself. Without it the caller's
  // Release of the collection would use up the reference the test holds.
  HRESULT Give(ISubstanceCollection** c) {
    AddRef();
    *c = this;
    return S_OK;
  }
};

std::wstring IdOf(const char* material) { return qvhost::SolidIdOf(material); }

// The reader works on globals: it takes the lists from g_pProject and fills SSubst and nSSubst.
// The fixture sets the project before each test and empties the tables afterwards, so that no
// records pass from one test to the next.
class SolidSubstances : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = new SolidsProject();
    database_ = qvhost::CreateSubstanceDB();
    g_pProject = project_;
  }
  void TearDown() override {
    // The global pointer holds no reference of its own, so it is cleared before the project is
    // released and never points at a destroyed object.
    g_pProject = nullptr;
    free_solid_substances();
    free_geometries_table();
    // Only the thermal resistance test creates project data; in the others this deletes a null
    // pointer, which does nothing.
    delete g_pProjectData;
    g_pProjectData = nullptr;
    database_->Release();
    project_->Release();
  }
  // The two lists run in parallel: the identifier at position i belongs to the key at position i.
  void Lists(std::vector<std::wstring> keys, std::vector<std::wstring> ids) {
    project_->keys = std::move(keys);
    project_->ids = std::move(ids);
  }

  SolidsProject* project_ = nullptr;
  ISubstanceDB* database_ = nullptr;
};

TEST_F(SolidSubstances, RecordsWithTheirTablesFromTheHostsDatabase) {
  Lists({L"Aluminum", L"Insulator"}, {IdOf("Aluminum"), IdOf("Insulator")});
  ASSERT_EQ(read_solid_substances(database_), 1);
  ASSERT_EQ(nSSubst, 2);
  const SOLID_SUBST& aluminum = SSubst[0];
  EXPECT_EQ(*aluminum.name, L"Aluminum");
  GUID id = GUID_NULL;
  // The record keeps the identifier as 16 raw bytes, so the database's text is parsed to a GUID
  // before the two are compared.
  ASSERT_EQ(UuidFromStringW(IdOf("Aluminum").c_str(), &id), RPC_S_OK);
  EXPECT_EQ(std::memcmp(aluminum.id, &id, 16), 0);
  EXPECT_EQ(aluminum.rho, 2700.0);
  EXPECT_EQ(aluminum.ltf0, 237.0);
  ASSERT_EQ(aluminum.n_ltf, 4);
  EXPECT_EQ(aluminum.t_arr_ltf[0], 200.0);
  EXPECT_EQ(aluminum.ltf_arr[3], 231.0);
  EXPECT_EQ(aluminum.c0, 900.0);
  ASSERT_EQ(aluminum.n_spheat, 4);
  EXPECT_EQ(aluminum.spheat_arr[1], 903.0);
  EXPECT_EQ(aluminum.n_ltf2, 0);
  EXPECT_EQ(aluminum.anisotropy, 0);
  const SOLID_SUBST& insulator = SSubst[1];
  EXPECT_EQ(*insulator.name, L"Insulator");
  EXPECT_EQ(insulator.ltf0, 0.2);
  // A solid without a table has a count of zero and a null array, so code that uses the record
  // must check the count before it touches the array.
  EXPECT_EQ(insulator.n_ltf, 0);
  EXPECT_EQ(insulator.t_arr_ltf, nullptr);
}

// A key the database lacks gives no record: the records after it move up,
// and a thermal resistance takes the record of its solid, not the key's
// position in the project's list.
TEST_F(SolidSubstances, AMissingKeyIsSkippedAndResistancesTakeTheRecord) {
  g_pProjectData = new ProjectData();
  g_pProjectData->thermalResistances.Create(3);
  // The letter case differs from the project's keys on purpose: solids are matched to resistances
  // without regard to case. The middle one names the solid that the database lacks.
  const wchar_t* resistanceSolids[3] = {L"copper", L"Unobtainium", L"ALUMINUM"};
  for (int32_t r = 0; r < 3; ++r) g_pProjectData->thermalResistances[r].solidKey = resistanceSolids[r];
  // The malformed identifier belongs to the key that is skipped, so it does not fail the reading.
  Lists({L"Unobtainium", L"Aluminum", L"Copper"}, {L"not a guid", IdOf("Aluminum"), IdOf("Copper")});
  nSSubst = 1;  // a capacity below the number of keys
  ASSERT_EQ(read_solid_substances(database_), 1);
  ASSERT_EQ(nSSubst, 2);
  EXPECT_EQ(*SSubst[0].name, L"Aluminum");
  EXPECT_EQ(*SSubst[1].name, L"Copper");
  // Unobtainium gives no record, so Aluminum becomes record 0 and Copper record 1, although they
  // stand at 1 and 2 in the key list. The resistance without a record gets -1.
  EXPECT_EQ(g_pProjectData->thermalResistances[0].solidIndex, 1);
  EXPECT_EQ(g_pProjectData->thermalResistances[1].solidIndex, -1);
  EXPECT_EQ(g_pProjectData->thermalResistances[2].solidIndex, 0);
}

TEST_F(SolidSubstances, ListsThatCannotBeRead) {
  const std::vector<std::wstring> one = {L"Copper"};
  // An empty pair of lists is a valid run without solids and succeeds with no records. A list that
  // is absent, or of another length than its partner, fails the reading.
  struct Case {
    const char* what;
    std::optional<std::vector<std::wstring>> keys, ids;
    int expected;
  } cases[] = {
      {"empty lists", std::vector<std::wstring>{}, std::vector<std::wstring>{}, 1},
      {"no keys", std::nullopt, one, 0},
      {"no identifiers", one, std::nullopt, 0},
      {"lists of different lengths", one, std::vector<std::wstring>{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project_->keys = c.keys;
    project_->ids = c.ids;
    EXPECT_EQ(read_solid_substances(database_), c.expected);
    EXPECT_EQ(nSSubst, 0);
    free_solid_substances();
  }
  // The lists are good from here on, so the two failures below can come only from the database.
  Lists(one, {IdOf("Copper")});
  NoSolidsDatabase* noSolids = new NoSolidsDatabase();
  EXPECT_EQ(read_solid_substances(noSolids), 0);
  noSolids->Release();
  EXPECT_EQ(read_solid_substances(nullptr), 0);
}

// A table is read only when the database flags it, and only when its
// temperatures rise; otherwise the constant stands alone.
TEST_F(SolidSubstances, TablesAreReadWhenFlaggedAndAscending) {
  struct Case {
    const char* what;
    int16_t flag;
    const wchar_t* text;
    int32_t points;
  } cases[] = {
      {"rising", 1, L"300\\1\\400\\2\\", 2},
      {"not flagged", 0, L"300\\1\\400\\2\\", 0},
      {"falling", 1, L"400\\1\\300\\2\\", 0},
      {"equal temperatures", 1, L"300\\1\\300\\2\\", 0},
      {"odd count", 1, L"300\\1\\400\\", 0},
  };
  Lists({L"Plate"}, {L""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneSolidDatabase* database = new OneSolidDatabase();
    database->flag = c.flag;
    database->text = c.text;
    ASSERT_EQ(read_solid_substances(database), 1);
    // The checks below run after the test has given up its reference, so they read what the record
    // itself holds.
    database->Release();
    ASSERT_EQ(nSSubst, 1);
    // The constant is stored in each case, also beside a table that was accepted.
    EXPECT_EQ(SSubst[0].ltf0, 5.0);
    EXPECT_EQ(SSubst[0].n_ltf, c.points);
    EXPECT_EQ(SSubst[0].t_arr_ltf != nullptr, c.points > 0);
    free_solid_substances();
  }
}

// The bodies' materials are resolved against the table just read.
TEST_F(SolidSubstances, TheBodiesTakeTheirMaterials) {
  ASSERT_EQ(alloc_geometries(2, 0), 1);
  GUID copper = GUID_NULL;
  ASSERT_EQ(UuidFromStringW(IdOf("Copper").c_str(), &copper), RPC_S_OK);
  // Body 0 is given no material and must resolve to -1. The identifiers have to be in place before
  // the reading, because the reading itself looks them up.
  std::memcpy(Geometries.pGeom[1].material, &copper, 16);
  std::memcpy(Geometries.last_material, &copper, 16);
  Lists({L"Aluminum", L"Copper"}, {IdOf("Aluminum"), IdOf("Copper")});
  ASSERT_EQ(read_solid_substances(database_), 1);
  EXPECT_EQ(Geometries.pGeom[0].solid_material, -1);
  // Copper is the second key and neither key is skipped, so its record index is 1.
  EXPECT_EQ(Geometries.pGeom[1].solid_material, 1);
  EXPECT_EQ(Geometries.last_solid_material, 1);
}

}  // namespace
