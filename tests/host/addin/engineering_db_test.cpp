// The host's engineering database: the fluids of every kind by name, and
// the collections that answer for them.
#include "host/addin/engineering_db.h"

#include <gtest/gtest.h>

#include "hostapi/ISubstanceDB.h"

namespace {

TEST(EngineeringDb, FluidsOfEveryKindByName) {
  struct Case {
    const char* name;
    int32_t kind;
  };
  const Case cases[] = {{"Air", qvhost::kFluidKindGas},
                        {"Water", qvhost::kFluidKindLiquid},
                        {"Shear-thinning gel", qvhost::kFluidKindNonNewtonian},
                        {"Water vapour", qvhost::kFluidKindRealFluid},
                        {"Compressible water", qvhost::kFluidKindCompressibleLiquid},
                        {"Aluminum", qvhost::kFluidKindUnknown},
                        {"", qvhost::kFluidKindUnknown}};
  for (const Case& c : cases) {
    EXPECT_EQ(qvhost::FluidKindOf(c.name), c.kind) << c.name;
    // The id must be empty exactly when the kind is unknown. Aluminum is such a case: it is not
    // found among the fluids.
    EXPECT_EQ(qvhost::FluidIdOf(c.name).empty(), c.kind == qvhost::kFluidKindUnknown) << c.name;
  }
}

// Each further kind lives in its own collection, and only there.
TEST(EngineeringDb, EachKindAnswersFromItsCollection) {
  const auto database = qv::ComPtr<ISubstanceDB>::attach(qvhost::CreateSubstanceDB());
  struct Case {
    // A pointer to member lets one loop call the three collection getters in turn.
    HRESULT (ISubstanceDB::*collection)(ISubstanceCollection**);
    const char* name;
  };
  const Case cases[] = {{&ISubstanceDB::GetNonNewtonianLiquids, "Shear-thinning gel"},
                        {&ISubstanceDB::GetRealGases, "Water vapour"},
                        {&ISubstanceDB::GetCompressibleLiquids, "Compressible water"}};
  for (const Case& c : cases) {
    qv::ComPtr<ISubstanceCollection> collection;
    ASSERT_EQ((database.get()->*c.collection)(collection.out()), S_OK);
    for (const Case& other : cases) {
      qv::ComPtr<IUnknown> item;
      // An id from another collection still gives S_OK, only with an empty item, so callers must
      // test the item and not just the result code.
      ASSERT_EQ(collection->GetItem(qvhost::FluidIdOf(other.name), item.out()), S_OK);
      // Both loops run by reference over the same array, so equal addresses mean the same case.
      // With copies this comparison would no longer hold.
      EXPECT_EQ(static_cast<bool>(item), &other == &c) << c.name << " asked for " << other.name;
    }
  }
  qv::ComPtr<ISubstanceCollection> liquids;
  database->GetCompressibleLiquids(liquids.out());
  qv::ComPtr<IUnknown> item;
  liquids->GetItem(qvhost::FluidIdOf("Compressible water"), item.out());
  const auto water = item.as<ICompressibleLiquidItem>();
  ASSERT_TRUE(water);
  int32_t form = -1;
  // The outputs start with values the library would not return here, so a call that leaves them
  // untouched fails the test.
  double missing = -1.0;
  std::wstring noTable = L"x";
  EXPECT_EQ(water->GetInteger(59, &form), S_OK);
  EXPECT_EQ(form, 0);
  water->GetConstant(999, &missing);
  EXPECT_EQ(missing, 0.0) << "a constant the library does not give";
  water->GetTableText(999, &noTable);
  EXPECT_EQ(noTable, L"");
  // A null output pointer is reported as E_POINTER.
  EXPECT_EQ(water->GetConstant(61, nullptr), E_POINTER);
}

}  // namespace

// A collection lists its elements by position, in library order.
TEST(EngineeringDb, ACollectionListsItsElementsByPosition) {
  const auto database = qv::ComPtr<ISubstanceDB>::attach(qvhost::CreateSubstanceDB());
  qv::ComPtr<ISubstanceCollection> liquids;
  ASSERT_EQ(database->GetLiquids(liquids.out()), S_OK);
  qv::ComPtr<IUnknown> first;
  // Positions count from zero, and Water is the first liquid of the library.
  ASSERT_EQ(liquids->GetItemAt(0, first.out()), S_OK);
  qv::ComPtr<ILiquidItem> liquid = first.as<ILiquidItem>();
  ASSERT_TRUE(liquid);
  std::wstring name;
  ASSERT_EQ(liquid->GetName(&name), S_OK);
  EXPECT_EQ(name, L"Water");
  // A position before the first or past the last element is no error: the call returns S_OK and
  // leaves the item empty.
  for (int32_t outside : {-1, 1000}) {
    qv::ComPtr<IUnknown> none;
    EXPECT_EQ(liquids->GetItemAt(outside, none.out()), S_OK);
    EXPECT_FALSE(none);
  }
}

// A particle injection's default material is in the library under the
// record key the injection stores, with the liquid's properties.
TEST(EngineeringDb, TheInjectionsDefaultMaterialIsALiquidOfTheLibrary) {
  const auto database = qv::ComPtr<ISubstanceDB>::attach(qvhost::CreateSubstanceDB());
  qv::ComPtr<ISubstanceCollection> liquids;
  ASSERT_EQ(database->GetLiquids(liquids.out()), S_OK);
  qv::ComPtr<IUnknown> item;
  // The lookup goes by record key, not by name; the name is checked afterwards to show that the
  // key leads to the intended liquid.
  ASSERT_EQ(liquids->GetItem(L"6D4EB348944911D4B47100A024552746", item.out()), S_OK);
  const qv::ComPtr<ILiquidItem> ethane = item.as<ILiquidItem>();
  ASSERT_TRUE(ethane);
  std::wstring name, table = L"x";
  double density = 0.0, heat = 0.0;
  ASSERT_EQ(ethane->GetName(&name), S_OK);
  EXPECT_EQ(name, L"Ethane SL");
  ASSERT_EQ(ethane->GetDensity(&density), S_OK);
  ASSERT_EQ(ethane->GetSpecificHeat(&heat), S_OK);
  // Exact comparison works here because whole numbers of this size are represented exactly in a
  // double.
  EXPECT_EQ(density, 544.0);
  EXPECT_EQ(heat, 2430.0);
  // The table text starts as x, so the check also shows that the call overwrites it when the
  // liquid has no density table.
  ASSERT_EQ(ethane->GetDensityTable(&table), S_OK);
  EXPECT_EQ(table, L"") << "constants only";
}
