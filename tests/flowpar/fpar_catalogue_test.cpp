// The catalogue tables and the solver's slot table: sizes, the rows that
// other deliverables key on, and the rules that tie the columns together.
#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/fpar_slots.h"

namespace {

// The order matters: `kinds` in the terminator test below runs parallel to this array and its loop
// bound is a fixed 4, so a table added here needs its unit kind at the same position there and a
// larger bound.
const SFparDesc* const kTables[] = {FparScalarTable, FparVectorTable, FparMassFractionTable,
                                    FparVolumeFractionTable};

TEST(FparCatalogue, TablesHoldTheirRecordsUpToTheTerminator) {
  EXPECT_EQ(fpar_table_count(FparScalarTable), 109);
  EXPECT_EQ(fpar_table_count(FparVectorTable), 4);
  EXPECT_EQ(fpar_table_count(FparMassFractionTable), 10);
  EXPECT_EQ(fpar_table_count(FparVolumeFractionTable), 10);
  // The history table has another record type than SFparDesc, so its rows are counted by hand up
  // to the null name.
  int history = 0;
  while (FparHistoryTable[history].name != nullptr) ++history;
  EXPECT_EQ(history, 8);
  const int kinds[] = {42, 42, 0, 0};
  for (int t = 0; t < 4; ++t) {
    // Indexing with the row count lands on the end record itself, for example row 109 of the
    // scalar table. That record is not all zeros: slot and nameTextId are -1, and the unit kind
    // differs between tables.
    const SFparDesc& end = kTables[t][fpar_table_count(kTables[t])];
    EXPECT_EQ(end.slot, -1);
    EXPECT_EQ(end.flags, 0u);
    EXPECT_EQ(end.eval, nullptr);
    EXPECT_EQ(end.guid, nullptr);
    EXPECT_EQ(end.unitKind, kinds[t]);
    EXPECT_EQ(end.nameTextId, -1);
  }
}

// Rows are addressed by position here, and position is not slot: row 108 carries slot 133.
// Inserting or moving a row therefore breaks these checks even when its contents stay the same.
TEST(FparCatalogue, KeyRowsAsStored) {
  const SFparDesc& first = FparScalarTable[0];
  EXPECT_STREQ(first.name, L"Pressure");
  EXPECT_EQ(first.slot, 0);
  EXPECT_EQ(first.flags, 0x20005u);
  EXPECT_STREQ(first.guid, L"88A4B00C-3C32-4822-94C2-4682145D4F95");
  EXPECT_EQ(first.eval, &fpar_P);
  const SFparDesc& last = FparScalarTable[108];
  EXPECT_STREQ(last.name, L"Vapour pressure");
  EXPECT_EQ(last.slot, 133);
  // The blank at the end of this name and the next one is part of the stored text; trimming it
  // fails the comparison.
  EXPECT_STREQ(FparScalarTable[53].name, L"Void Body ID ");
  EXPECT_STREQ(FparScalarTable[55].name, L"Regions Info ");
  EXPECT_STREQ(FparScalarTable[86].shortName, L"Cp|Cv");
  // Two rows share the short name "HC" and differ by slot, GUID and evaluator.
  EXPECT_STREQ(FparScalarTable[43].shortName, L"HC");
  EXPECT_STREQ(FparScalarTable[59].name, L"HC");
  EXPECT_EQ(FparScalarTable[43].slot, 24);
  EXPECT_EQ(FparScalarTable[59].slot, 63);
  EXPECT_NE(FparScalarTable[43].eval, FparScalarTable[59].eval);
  // Rows 17 and 18 share slot 96; the vector rows share the slots of scalar rows.
  EXPECT_EQ(FparScalarTable[17].slot, FparScalarTable[18].slot);
  EXPECT_EQ(FparVectorTable[0].slot, FparScalarTable[5].slot);
  EXPECT_EQ(FparVectorTable[1].slot, FparScalarTable[11].slot);
  EXPECT_EQ(FparVectorTable[2].slot, FparScalarTable[101].slot);
  EXPECT_EQ(FparVectorTable[3].slot, FparScalarTable[39].slot);
  EXPECT_EQ(FparScalarTable[10].slot, 244);  // "Mass Flux": its slot is not its text id - 1
  EXPECT_EQ(FparScalarTable[10].nameTextId, 124);
}

// Whole flag words are compared, so a single bit added or lost in a sampled row shows up.
TEST(FparCatalogue, FlagValuesOfRowsOfEveryKind) {
  const struct {
    int row;
    uint32_t flags;
  } cases[] = {{3, 0x107},     {11, 0x1a0005}, {26, 0x4080c}, {39, 0x2},      {50, 0x200a},
               {79, 0x40a},    {88, 0x31206},  {99, 0x320004}, {102, 0x1000005}, {108, 0x4000404}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(FparScalarTable[c.row].flags, c.flags);
  }
  // This row shares its slot with scalar row 39 but not its flags: 0x203 here against 0x2 there.
  EXPECT_EQ(FparVectorTable[3].flags, 0x203u);
  EXPECT_EQ(FparMassFractionTable[0].flags, 0x4005u);
  EXPECT_EQ(FparVolumeFractionTable[9].flags, 0x8005u);
}

// Accepts 32 hex digits of either case in groups of 8-4-4-4-12. The null test must come before
// wcslen, and the length test keeps the loop inside the text.
bool is_guid_text(const wchar_t* g) {
  if (g == nullptr || std::wcslen(g) != 36) return false;
  for (int i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The position decides which character is required, so a dash at index 7 fails as a non-digit
    // and a digit at index 8 fails as a missing dash.
    if (dash ? g[i] != L'-' : !std::iswxdigit(g[i])) return false;
  }
  return true;
}

TEST(FparCatalogue, EveryRecordHasAUniqueGuidAndPairedTextIds) {
  // One set serves all four tables, so a GUID repeated in another table also makes the set smaller
  // than the record count of 109 + 4 + 10 + 10 = 133.
  std::set<std::wstring> guids;
  int records = 0;
  for (const SFparDesc* table : kTables) {
    for (const SFparDesc* d = table; d->name != nullptr; ++d, ++records) {
      SCOPED_TRACE(testing::Message() << d->slot);
      EXPECT_TRUE(is_guid_text(d->guid));
      guids.insert(d->guid);
      EXPECT_NE(d->eval, nullptr);
      // A name text id of 124 requires the short text id 324. An id of -1 has to stay -1 and must
      // not become 199.
      EXPECT_EQ(d->shortTextId, d->nameTextId == -1 ? -1 : d->nameTextId + 200);
    }
  }
  EXPECT_EQ(static_cast<int>(guids.size()), records);
}

// Mass fractions take slots 27 to 36 and volume fractions 37 to 46, so the ranges touch without
// overlapping; an eleventh mass row would run into the volume slots.
TEST(FparCatalogue, FractionRowsCountTheirSlotsAndShareOneEvaluator) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(FparMassFractionTable[i].slot, 27 + i);
    EXPECT_EQ(FparVolumeFractionTable[i].slot, 37 + i);
    EXPECT_EQ(FparMassFractionTable[i].eval, &fpar_MassFraction);
    EXPECT_EQ(FparVolumeFractionTable[i].eval, &fpar_VolumeFraction);
    EXPECT_EQ(FparMassFractionTable[i].unitKind, 32);
  }
}

TEST(FparCatalogue, HistoryEntriesReadTheirRecords) {
  // mass, two unread values, x, y, z momentum
  const double records[12] = {2.0, 0, 0, 4.0, 5.0, 6.0, 8.0, 0, 0, 16.0, 17.0, 18.0};
  const char* names[] = {"dm/m", "Ispx1", "Ix0", "m0", "m1", "Ix1", "Iy1", "Iz1"};
  const int switches[] = {1, 1, 1, 0, 0, 1, 1, 1};
  const double values[] = {0.0, 2.0, 4.0, 2.0, 8.0, 16.0, 17.0, 18.0};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(FparHistoryTable[i].name, names[i]);
    EXPECT_EQ(FparHistoryTable[i].sw, switches[i]);
    EXPECT_EQ(FparHistoryTable[i].zero, 0);
    // The last two arguments are record indices, with six doubles to a record. With 0 and 1, m1
    // reads records[6] = 8 and Ispx1 divides the second record's x momentum by its mass, 16 / 8 =
    // 2.
    EXPECT_DOUBLE_EQ(FparHistoryTable[i].eval(records, 0, 1), values[i]);
  }
  // Only one record exists here, so both indices passed below have to be 0.
  const double empty[6] = {0, 0, 0, 3.0, 0, 0};
  EXPECT_EQ(hist_Ispx1(empty, 0, 0), 0.0);  // no mass: no specific momentum
}

TEST(FparSlots, TableAndAliases) {
  int n = 0;
  while (FparSlotTable[n].slot != -1) ++n;
  EXPECT_EQ(n, 94);
  EXPECT_EQ(FparSlotTable[n].eval, nullptr);
  EXPECT_EQ(FparSlotTable[n].isVector, -1);
  const SFparSlot* s29 = fpar_find_slot(29);
  // An unknown slot gives null, as 999 does below, so the test has to stop here before the row is
  // read.
  ASSERT_NE(s29, nullptr);
  // For a fraction slot the component is its offset from the first one: 29 - 27 = 2.
  EXPECT_EQ(s29->component, 2);
  EXPECT_EQ(s29->eval, &fpar_MassFraction);
  EXPECT_EQ(fpar_find_slot(5)->isVector, 1);
  EXPECT_EQ(fpar_find_slot(129)->mask, 0x34cu);
  EXPECT_EQ(fpar_find_slot(999), nullptr);

  int aliases = 0;
  while (FparAliasList[aliases].slot != -1) ++aliases;
  EXPECT_EQ(aliases, 32);
  SFparAlias by_slot[FPAR_SLOT_COUNT];
  // The short alias list is spread into an array indexed by slot, so a lookup needs no search.
  // Slots without an alias are filled too: slot 0 keeps its own number, with component -2 and base
  // -1.
  fpar_build_alias_array(by_slot);
  const struct {
    int slot, component, base;
  } cases[] = {{6, 0, 5}, {8, 2, 5}, {5, -2, 5}, {124, 1, 122}, {131, 1, 129}, {203, -1, 203},
               {225, 0, 203}, {204, 0, 231}, {230, 2, 207}, {139, 2, 136}, {222, 0, 233}, {0, -2, -1}, {245, -2, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(by_slot[c.slot].slot, c.slot);
    EXPECT_EQ(by_slot[c.slot].component, c.component);
    EXPECT_EQ(by_slot[c.slot].baseSlot, c.base);
  }
}

}  // namespace
