// Parameter objects and the set's value-buffer cache in process: the flags
// and location kinds a catalogue word gives, identity, and which owner the
// cache evicts.
#include <gtest/gtest.h>

#include "common/flowpar/fpar_catalogue.h"
#include "common/properties/substance.h"
#include "viewer/load/visualizationparameters.h"

namespace {

CVisualizationParameter* from_word(uint32_t word, int32_t id = 1) {
  SFparDesc row{L"Name", L"N", nullptr, 14, id, word, L"88A4B00C-3C32-4822-94C2-4682145D4F95", -1, -1};
  auto* p = new CVisualizationParameter;
  p->InitFromRow(row, true);
  return p;
}

TEST(VisualizationParameter, CatalogueBitsSpreadOverTheFlags) {
  struct Case {
    int bit;
    int flag;  // -1: no flag
  } cases[] = {{0, 0}, {13, 13}, {14, 15}, {15, 16}, {21, 22}, {22, 23}, {23, -1}, {24, 25}, {25, 26}, {26, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    CVisualizationParameter* p = from_word(1u << c.bit);
    for (int f = 0; f < VP_FLAG_COUNT; ++f) EXPECT_EQ(p->m_flags[f], f == c.flag ? 1 : 0) << f;
    p->Release();
  }
}

TEST(VisualizationParameter, LocationKindsOfTheFlagWords) {
  struct Case {
    uint32_t word;
    int32_t id;
    int32_t kind;
  } cases[] = {
      {0x6, 3, 0},               // Temperature: both media
      {0x4, 1, 1},               // fluid only
      {0x2, 1, 2},               // solids only
      {0x0, 1, 2},               // neither
      {0x6, 1, 3},               // both media, not Temperature
      {0x8, 1, 4},               // wall
      {0x8 | 0x800, 1, 5},       // wall, fluid side
      {0x8 | 0x2000, 1, 6},      // wall of radiation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    CVisualizationParameter* p = from_word(c.word, c.id);
    EXPECT_EQ(p->m_location, c.kind);
    p->Release();
  }
  // Temperature's kind gives no value at any place.
  CVisualizationParameter* t = from_word(0x6, VP_ID_TEMPERATURE);
  EXPECT_EQ(t->Evaluate(nullptr, nullptr, nullptr, nullptr, nullptr), 0.0);
  t->Release();
}

TEST(VisualizationParameter, CopiesAreTheSameParameterUntilTheirLocalSystemsDiffer) {
  CVisualizationParameters* set = new CVisualizationParameters;
  CVisualizationParameter* velocity = set->FindCatalogueParameterByID(5);
  ASSERT_NE(velocity, nullptr);
  auto* copy = new CVisualizationParameter;
  copy->CopyFrom(*velocity);
  EXPECT_TRUE(copy->IsSame(*velocity));
  EXPECT_EQ(copy->m_values[0], nullptr);
  const int32_t local[6] = {1, 2, 3, 4, 5, 6}, on = 1;
  copy->SetLocalSystem(&on, local);
  EXPECT_FALSE(copy->IsSame(*velocity));
  copy->Release();
  set->Release();
}

// Owners that count for the cache only.
struct SOwners {
  CVisualizationParameter* p[17];
  SOwners() {
    for (auto*& o : p) o = new CVisualizationParameter;
  }
  ~SOwners() {
    for (auto* o : p) o->Release();
  }
};

TEST(ValueBufferCache, TheLeastRecentlyUsedOwnerLosesAllItsBuffers) {
  VisParams = new CVisualizationParameters;
  {
    SOwners o;
    EXPECT_EQ(VisParams->TakeBuffer(o.p[0], 0), nullptr);
    // Owner 0 holds two buffers, owners 1..13 one each: 15 slots in use.
    o.p[0]->m_values[0] = VisParams->TakeBuffer(o.p[0], 4);
    o.p[0]->m_values[1] = VisParams->TakeBuffer(o.p[0], 4);
    for (int i = 1; i <= 13; ++i) o.p[i]->m_values[0] = VisParams->TakeBuffer(o.p[i], 4);
    for (int s = 0; s < VP_BUFFER_SLOTS; ++s) ASSERT_NE(VisParams->Slot(s).buffer, nullptr);
    // Owner 0 was used last: owner 1 is now the oldest and goes.
    VisParams->TouchBuffers(o.p[0]);
    double* taken = VisParams->TakeBuffer(o.p[14], 4);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(o.p[1]->m_values[0], nullptr);
    EXPECT_NE(o.p[0]->m_values[0], nullptr);
    EXPECT_EQ(VisParams->Slot(2).owner, o.p[14]);  // owner 1's slot
    // The next oldest (owner 2) goes next.
    VisParams->TakeBuffer(o.p[15], 4);
    EXPECT_EQ(o.p[2]->m_values[0], nullptr);
    // Releasing an owner frees every slot it holds.
    VisParams->ReleaseBuffers(o.p[0]);
    EXPECT_EQ(o.p[0]->m_values[1], nullptr);
    int free_slots = 0;
    for (int s = 0; s < VP_BUFFER_SLOTS; ++s) free_slots += VisParams->Slot(s).buffer == nullptr;
    EXPECT_EQ(free_slots, 2);
    VisParams->FreeAllBuffers();
    for (int i = 0; i < 17; ++i) EXPECT_FALSE(o.p[i]->HasValues()) << i;
  }
  release_visualization_parameters();
}

TEST(ValueBufferCache, OfTwoOldestSlotsTheFirstIsEvictedWithItsOwnersOtherSlots) {
  VisParams = new CVisualizationParameters;
  {
    SOwners o;
    o.p[0]->m_values[0] = VisParams->TakeBuffer(o.p[0], 2);
    for (int i = 1; i <= 13; ++i) o.p[i]->m_values[0] = VisParams->TakeBuffer(o.p[i], 2);
    o.p[0]->m_values[1] = VisParams->TakeBuffer(o.p[0], 2);
    // Owner 0's two slots (0 and 14) are touched together, then every other
    // owner after them: both are the oldest, equally old.
    VisParams->TouchBuffers(o.p[0]);
    for (int i = 1; i <= 13; ++i) VisParams->TouchBuffers(o.p[i]);
    ASSERT_EQ(VisParams->Slot(0).age, VisParams->Slot(14).age);
    VisParams->TakeBuffer(o.p[16], 2);
    EXPECT_FALSE(o.p[0]->HasValues());
    EXPECT_EQ(VisParams->Slot(0).owner, o.p[16]);  // the first of the two
    EXPECT_EQ(VisParams->Slot(14).buffer, nullptr);
    EXPECT_TRUE(o.p[1]->HasValues());
  }
  release_visualization_parameters();
}

}  // namespace

namespace {

// A species of the field is named by its fluid substance, in table order;
// a species past the table, or one of a field without substances, is not.
TEST(FieldSpecies, NamedByTheFieldsFluidSubstances) {
  EXPECT_EQ(field_species_name(0), L"");
  FSubst = alloc_fluid_substances(2);
  ASSERT_NE(FSubst, nullptr);
  nFSubst = 2;
  *FSubst[0].name = L"Air";
  *FSubst[1].name = L"Water vapour";
  EXPECT_EQ(field_species_name(0), L"Air");
  EXPECT_EQ(field_species_name(1), L"Water vapour");
  EXPECT_EQ(field_species_name(2), L"");
  EXPECT_EQ(field_species_name(-1), L"");
  free_fluid_substances();
}

}  // namespace
