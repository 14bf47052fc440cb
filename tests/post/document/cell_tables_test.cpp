// The mesh cell tables: the listing request of a category and choice, and
// the text and spreadsheet blocks written from the results library's
// listing of the corpus results (eight fluid cells, one partial cell, no
// solid cell; lengths in the fixture project's millimetres).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "post/document/results_fixture.h"
#include "post/export/CTableThread.h"
#include "viewer/cell_records.h"

namespace {

using qvtest::DocTest;
using qvtest::ResultsDocTest;

// Lower and upper bound of x, then y, then z, in metres. The text block prints them in the
// project's millimetres, so -1 appears as -1000.
const double kBox[6] = {-1.0, 2.0, -3.0, 4.0, -5.0, 6.0};

// The flags a request sets, in the record's order.
struct SFlags {
  int32_t useKind, kind, markedFluid, markedSolid, fluidShared, solidShared, wall30;
};

// Picks the flags out of the filter, so that a whole row can be compared in one expectation.
SFlags FlagsOf(const BRICKS_PARAMETERS& r) {
  const BRICK_FILTER& f = r.filter;
  return {f.use_kind, f.kind, f.marked_fluid, f.marked_solid, f.fluid_shared, f.solid_shared, f.fluid_wall30};
}

bool operator==(const SFlags& a, const SFlags& b) {
  return a.useKind == b.useKind && a.kind == b.kind && a.markedFluid == b.markedFluid &&
         a.markedSolid == b.markedSolid && a.fluidShared == b.fluidShared && a.solidShared == b.solidShared &&
         a.wall30 == b.wall30;
}

TEST_F(DocTest, ACellQuerySetsTheSelectorAndTheChoiceFlagOfItsCategory) {
  CDoc* doc = MakeDoc();
  // Choice 1 sets no flag of its own; choices 2 to 5 set marked_fluid, marked_solid, fluid_shared
  // and solid_shared in these rows. The row of category 3 differs from the others: it leaves
  // use_kind at 0 although kind is 1, and it has fluid_wall30 set as well.
  const struct {
    int category, choice;
    SFlags flags;
  } rows[] = {
      {0, 1, {1, 0, 0, 0, 0, 0, 0}},  {1, 2, {1, -1, 1, 0, 0, 0, 0}}, {2, 3, {1, 1, 0, 1, 0, 0, 0}},
      {3, 5, {0, 1, 0, 0, 0, 1, 1}},  {4, 4, {1, 2, 0, 0, 1, 0, 0}},
  };
  const std::vector<std::wstring> names = {L"a", L"b"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.category);
    BRICKS_PARAMETERS record{};
    ASSERT_EQ(doc->BuildCellQuery(row.category, row.choice, kBox, &names, &record), 1);
    EXPECT_EQ(record.filter.use_box, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record.filter.box[i], kBox[i]);
    EXPECT_TRUE(FlagsOf(record) == row.flags);
    EXPECT_EQ(record.filter.solid_subdomain2, 0);
    EXPECT_EQ(record.reserved, 0);
    // Without a parameter set the flag queries of categories 0 and 1 fail:
    // their names are left out; the others take every name.
    EXPECT_EQ(record.param_ids.count, row.category <= 1 ? 0 : 2);
    // A prepared record owns its list of parameter identifiers, so each successful BuildCellQuery
    // is paired with this call.
    doc->FreeCellQuery(&record);
    EXPECT_EQ(record.param_ids.items, nullptr);
  }
  doc->Release();
}

TEST_F(DocTest, AChoiceOfZeroPreparesNothingAndLeavesTheRecordCleared) {
  CDoc* doc = MakeDoc();
  BRICKS_PARAMETERS record{};
  // The record is dirtied on purpose, so the zeros below show that a refused request clears it and
  // doesn't just leave it alone.
  record.filter.use_box = 7;
  record.count = 3;
  const std::vector<std::wstring> names = {L"a"};
  // 0 means nothing was prepared, so no FreeCellQuery follows before the record is used again.
  EXPECT_EQ(doc->BuildCellQuery(2, 0, kBox, &names, &record), 0);
  EXPECT_EQ(record.filter.use_box, 0);
  EXPECT_EQ(record.count, 0);
  EXPECT_EQ(record.param_ids.count, 0);
  // Nothing to list without a results binding: no block, nothing written.
  ASSERT_EQ(doc->BuildCellQuery(2, 1, kBox, &names, &record), 1);
  std::FILE* file = std::tmpfile();
  const std::wstring titles[3] = {L"T", L"S", L"P"};
  // Preparing a request works without results; only the writing finds that there is no listing,
  // and it must do so before the title lines go out.
  EXPECT_EQ(doc->WriteCellTableText(1, TRUE, titles, &record, file), 0);
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
  doc->FreeCellQuery(&record);
  doc->Release();
}

class CellTablesTest : public ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    // The results must be loaded before the parameter set is fetched, since the tests look up
    // parameters of these results.
    ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
    IDispatch* object = nullptr;
    ASSERT_EQ(doc_->GetVisualizationParameters(&object), S_OK);
    // attach takes over the reference that the getter returned, and as() asks for the wider
    // interface, with null if it isn't there.
    set_ = qv::ComPtr<IDispatch>::attach(object).as<IVisualizationParameters>();
    ASSERT_TRUE(set_);
  }
  // The identifier of a parameter by its display name.
  std::wstring Guid(const std::wstring& name) {
    qv::ComPtr<IParamCollection> list;
    LONG count = 0;
    if (set_->GetAllParameters(list.out()) != S_OK || list->Count(&count) != S_OK) return {};
    // The collection counts from 1 and takes its index as a VT_I4 variant.
    for (LONG i = 1; i <= count; ++i) {
      VARIANT at;
      VariantInit(&at);
      at.vt = VT_I4;
      at.lVal = i;
      qv::ComPtr<IUnknown> item;
      list->Item(at, item.out());
      qv::ComPtr<IVisualizationParameter> p = item.as<IVisualizationParameter>();
      qv::Bstr text, id;
      if (p && p->GetName(text.out()) == S_OK && text.str() == name && p->GetGUID(id.out()) == S_OK) return id.str();
    }
    return {};
  }
  bool Flag(const std::wstring& guid, LONG bit) {
    qv::Bstr id(guid);
    VARIANT_BOOL flag = 0;
    // A failed query counts as a flag that is not set.
    return set_->GetFlagByGUID(id.get(), bit, &flag) == S_OK && flag != 0;
  }
  // One text block of a category, as the file holds it.
  std::string Block(int category, int choice, int withCellSize, const std::vector<std::wstring>& names,
                    int* written) {
    // Prepares the request, writes one block to a temporary file, frees the request and reads the
    // file back. Categories above 1 also get the share column, which is why the second flag is
    // derived from the category.
    BRICKS_PARAMETERS record{};
    EXPECT_EQ(doc_->BuildCellQuery(category, choice, kBox, &names, &record), 1);
    std::FILE* file = std::tmpfile();
    // The first title opens the line with the box, the second heads the volume column and the
    // third the share column.
    const std::wstring titles[3] = {L"Cells", L"Volume", L"Share"};
    *written = doc_->WriteCellTableText(withCellSize, category > 1, titles, &record, file);
    doc_->FreeCellQuery(&record);
    // The writer leaves the position at the end of the file, so it is the length of the block. It
    // has to be taken before the rewind.
    std::string text(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    const size_t read = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), file);
    EXPECT_EQ(read, text.size());
    std::fclose(file);
    return text;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    // Splits at line feeds and drops whatever follows the last one; a block that ends with a line
    // feed gives no empty extra line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  qv::ComPtr<IVisualizationParameters> set_;
};

TEST_F(CellTablesTest, ACategoryWithoutCellsGivesItsTwoTitleLinesOnly) {
  const std::wstring pressure = Guid(L"Pressure"), temperature = Guid(L"Temperature");
  ASSERT_FALSE(pressure.empty());
  ASSERT_FALSE(temperature.empty());
  // Category 1 lists the parameters whose flag 1 is set.
  std::string titles;
  // The expected titles follow the flags that the library reports, so the test holds whether both
  // parameters, one or neither has flag 1. The brackets are empty where no unit is printed.
  for (const auto& [name, guid] : {std::pair{"Pressure", pressure}, std::pair{"Temperature", temperature}})
    if (Flag(guid, 1)) titles += std::string(name) + " []\t";
  int written = 0;
  EXPECT_EQ(Block(1, 1, 0, {pressure, temperature}, &written),
            "Cells [-1000, 2000, -3000, 4000, -5000, 6000]\nX [mm]\tY [mm]\tZ [mm]\t" + titles + "\n");
  // A block without rows still counts as written: the result tells that the listing succeeded, not
  // that it found cells.
  EXPECT_EQ(written, 1);
}

TEST_F(CellTablesTest, RowsStartWithAnUnpaddedXAndPadEveryFurtherValueTo12Characters) {
  const std::wstring pressure = Guid(L"Pressure");
  int written = 0;
  // With the cell size on and category 2, a row has three coordinates, volume, share and one
  // parameter, which makes six values.
  const std::vector<std::string> lines = Lines(Block(2, 1, 1, {pressure}, &written));
  ASSERT_EQ(written, 1);
  ASSERT_EQ(lines.size(), 3u);  // the one partial cell
  EXPECT_EQ(lines[1], "X [mm]\tY [mm]\tZ [mm]\tVolume []\tShare []\tPressure []\t");
  const std::string& row = lines[2];
  std::vector<std::string> cells;
  size_t start = 0;
  // The title line ends with a tab but a data row doesn't. The last piece is therefore taken up to
  // the end of the text, and a trailing tab would show up as a seventh, empty cell.
  for (size_t tab = row.find('\t'); ; tab = row.find('\t', start)) {
    cells.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  ASSERT_EQ(cells.size(), 6u);
  // Padding goes in front of a value, so the first character of X and the last character of the
  // others are the ones to look at.
  EXPECT_NE(cells[0].front(), ' ');
  for (size_t i = 1; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(cells[i].size(), 12u);
    EXPECT_NE(cells[i].back(), ' ');
  }
  // The listing's values in the project's units: the same cell straight
  // from the library, centres in millimetres.
  BRICKS_PARAMETERS direct{};
  const std::vector<std::wstring> one = {pressure};
  ASSERT_EQ(doc_->BuildCellQuery(2, 1, kBox, &one, &direct), 1);
  ASSERT_EQ(link_->Get_bricks_parameters(&direct), 1);
  ASSERT_EQ(direct.count, 1);
  // Six significant digits, as the project prints plain numbers.
  const auto near = [](double printed, double value) { EXPECT_NEAR(printed, value, 1e-5 * std::fabs(value) + 1e-12); };
  // The library gives centres in metres, while the block prints millimetres. The values below are
  // compared without a factor.
  for (int a = 0; a < 3; ++a) near(std::stod(cells[size_t(a)]), direct.center[a] * 1000.0);
  near(std::stod(cells[3]), direct.brick_volume[0]);
  near(std::stod(cells[4]), direct.pc_volume[0]);
  ASSERT_NE(direct.param_val, nullptr);
  near(std::stod(cells[5]), direct.param_val[0]);
  // Freed last, because the comparisons above read the arrays of this record.
  doc_->FreeCellQuery(&direct);
}

TEST_F(CellTablesTest, TheFluidBlockListsTheLibrarysCells) {
  int written = 0;
  const std::vector<std::string> lines = Lines(Block(0, 1, 0, {}, &written));
  EXPECT_EQ(written, 1);
  // The two title lines and one row for each of the eight fluid cells.
  EXPECT_EQ(lines.size(), 2u + 8u);
}

TEST_F(CellTablesTest, TheSheetBlockHasFourOrFiveFixedColumnsAndGrowsPast100Titles) {
  const std::wstring pressure = Guid(L"Pressure");
  CTableThread table(L"Mesh cells");
  const std::wstring titles[3] = {L"Cells", L"Volume", L"Share"};
  // Each filled block raises this counter by one: 2 after the two rows below and 3 after the wide
  // block.
  int section = 0;
  const struct {
    int category;
    BOOL second;
    // X, Y, Z and the volume make four columns; the share makes a fifth when `second` is set.
    int32_t fixed;
  } rows[] = {{0, FALSE, 4}, {2, TRUE, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.category);
    BRICKS_PARAMETERS record{};
    const std::vector<std::wstring> names = {pressure};
    ASSERT_EQ(doc_->BuildCellQuery(row.category, 1, kBox, &names, &record), 1);
    // Category 0 may drop names whose flag is not set, so the number of parameter columns is taken
    // from the record and not from `names`. It is read before the record is freed.
    const int32_t taken = record.param_ids.count;
    ASSERT_EQ(doc_->FillCellTableSheet(1, row.second, titles, &record, &table, &section), 1);
    doc_->FreeCellQuery(&record);
    EXPECT_EQ(table.Block(table.BlockCount() - 1)->Columns(), row.fixed + taken);
  }
  EXPECT_EQ(section, 2);
  EXPECT_EQ(table.Block(0)->Rows(), 8);
  // 120 parameters: every one gets its title and column.
  BRICKS_PARAMETERS record{};
  // The same identifier 120 times: duplicates are not merged, so each gets a column of its own.
  const std::vector<std::wstring> many(120, pressure);
  ASSERT_EQ(doc_->BuildCellQuery(2, 1, kBox, &many, &record), 1);
  ASSERT_EQ(doc_->FillCellTableSheet(0, TRUE, titles, &record, &table, &section), 1);
  doc_->FreeCellQuery(&record);
  // With the cell size off neither volume nor share appears, even though `second` is TRUE, so 3 +
  // 120 = 123 columns remain.
  EXPECT_EQ(table.Block(2)->Columns(), 3 + 120);
  EXPECT_EQ(section, 3);
}

}  // namespace
