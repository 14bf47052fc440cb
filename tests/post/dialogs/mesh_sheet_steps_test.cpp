// The mesh sheet's text output over time-dependent results: the time-step
// button by mode, one file per step of the path list named by the step's
// iteration, each listed while its own step is loaded and equal to the
// output of that step alone; a cancel in the middle of the series, and a
// loaded file the project's results do not list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/dialogs/CPathDialog.h"
#include "post/dialogs/post_texts.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_tables.h"
#include "post/document/post_cell_calls.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/ModelView.h"

namespace {

namespace fs = std::filesystem;

// The settings slot that marks the results of a time-dependent run.
constexpr int kTransientSlot = 252;

// The listing calls of the results library, each with the file that was
// loaded when it came; a test may cancel the sheet's output at one.
struct SListingLog {
  CFieldLink* link = nullptr;
  PFN_Get_bricks_parameters listing = nullptr;
  std::vector<std::wstring> loaded;
  CMeshSheet* cancelSheet = nullptr;
  size_t cancelAt = 0;  // the call (from 1) that cancels
};
SListingLog g_log;

int32_t LoggedListing(BRICKS_PARAMETERS* record) {
  g_log.loaded.push_back(g_log.link->loadedFile);
  if (g_log.cancelSheet != nullptr && g_log.loaded.size() == g_log.cancelAt) g_log.cancelSheet->CancelProgress();
  return g_log.listing(record);
}

std::string Text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MeshSheetSteps : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    for (const auto& [name, iteration, time] : {std::tuple{"a.fld", 10, 0.1}, {"b.fld", 20, 0.2}, {"c.fld", 30, 0.3}})
      steps_.push_back(TimeStep(name, iteration, time));
    // Loaded by its stored name, as the project's results are.
    ASSERT_EQ(Load(qv::to_utf8(qv::to_stored_path(steps_[1]))), S_OK);
    ASSERT_TRUE(doc_->HasCalculationResultsFlag());
    auto* host = reinterpret_cast<IHostModelView*>(uintptr_t{0x3000});
    view_ = new CModelView(doc_, host);
    doc_->AddView(host, view_);
    doc_->SelectView(host);
    g_log = SListingLog{};
    g_log.link = link_;
    g_log.listing = link_->Get_bricks_parameters;
    link_->Get_bricks_parameters = &LoggedListing;
    qv::ui::ClearDialogScripts();
  }
  void TearDown() override {
    link_->Get_bricks_parameters = g_log.listing;
    g_log = SListingLog{};
    qv::ui::ClearDialogScripts();
    ResultsDocTest::TearDown();
  }
  // A results file of a time-dependent run at `iteration` and `time`.
  std::string TimeStep(const std::string& name, int iteration, double time) {
    const std::string path = WriteResults(name, iteration, time);
    qvtest::WriteBytes(path, qvtest::WithDouble(path, 102, kTransientSlot, 1.0));
    return path;
  }
  // A text-output sheet with the fluid cells chosen, writing the series
  // into `folder` as cells%06d.txt.
  std::unique_ptr<CMeshSheet> Open(const fs::path& folder) {
    auto sheet = std::make_unique<CMeshSheet>(L" ", nullptr, 0, doc_, view_, 2);
    EXPECT_TRUE(sheet->Create());
    sheet->ShowWindow(qv::ui::SW_SHOW);
    sheet->Record().cellSwitch0 = 1;
    sheet->Record().textFolder = folder.empty() ? std::wstring() : qv::to_stored_path(folder.string());
    sheet->Record().textFileName = L"cells";
    return sheet;
  }
  // The path of every step, in the results' order (the dialog's Reset).
  static void ChooseAllSteps(CMeshSheet& sheet) {
    qv::ui::ScriptDialog(CPathDialog::kTemplate, {qv::ui::SDialogStep::Click(CPathDialog::kResetButton),
                                                  qv::ui::SDialogStep::Click(IDOK)});
    EXPECT_TRUE(sheet.Click(CMeshSheet::kTimeSteps));
  }
  // The text output of the document's text record for `step` alone,
  // loaded by itself.
  std::string AloneOutput(const std::string& step) {
    EXPECT_EQ(Load(qv::to_utf8(qv::to_stored_path(step))), S_OK);
    const fs::path file = fs::path(folder_) / "alone.txt";
    const CQVPostMeshPlot& r = *doc_->m_meshTextPlot;
    SPostCellTableRequest request;
    std::copy(std::begin(r.domainBox), std::end(r.domainBox), request.box);
    request.choices[0] = r.cellSwitch0;
    request.withCellSize = r.meshOption != 0 ? 1 : 0;
    std::vector<const wchar_t*> names;
    for (const std::wstring& name : r.meshTexts) names.push_back(name.c_str());
    request.names = names.data();
    request.nameCount = static_cast<int32_t>(names.size());
    const std::wstring path = file.wstring();
    request.file = path.c_str();
    EXPECT_GT(doc_->WriteCellTables(request), 0);
    return Text(file);
  }

  posttest::CPostTexts texts_;
  CModelView* view_ = nullptr;
  std::vector<std::string> steps_;
};

TEST_F(MeshSheetSteps, TheTimeStepButtonIsOnOnlyForTheTextOutput) {
  for (const auto& [mode, enabled] : {std::pair{0, false}, {1, false}, {2, true}}) {
    SCOPED_TRACE(mode);
    CMeshSheet sheet(L" ", nullptr, 0, doc_, view_, mode);
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(sheet.Control(CMeshSheet::kTimeSteps)->Enabled(), enabled);
  }
}

TEST_F(MeshSheetSteps, AnEmptySeriesFolderAndNameStartAtTheResultsFolderDefault) {
  doc_->m_meshTextPlot->textFolder.clear();
  doc_->m_meshTextPlot->textFileName.clear();
  CMeshSheet sheet(L" ", nullptr, 0, doc_, view_, 2);
  EXPECT_EQ(sheet.Record().textFolder, doc_->GetProjectFolder());
  EXPECT_EQ(sheet.Record().textFileName, L"MeshInfo");
  doc_->m_meshTextPlot->textFolder = L"C:\\out";
  doc_->m_meshTextPlot->textFileName = L"step";
  CMeshSheet kept(L" ", nullptr, 0, doc_, view_, 2);
  EXPECT_EQ(kept.Record().textFolder, L"C:\\out");
  EXPECT_EQ(kept.Record().textFileName, L"step");
}

TEST_F(MeshSheetSteps, EachStepOfThePathGetsItsOwnFileListedFromItsOwnResults) {
  const fs::path out = fs::path(folder_) / "series";
  fs::create_directories(out);
  auto sheet = Open(out);
  ASSERT_EQ(sheet->PathList().size(), 1u);  // the loaded step
  ChooseAllSteps(*sheet);
  ASSERT_EQ(sheet->PathList().size(), 3u);
  ASSERT_TRUE(sheet->Click(IDOK));
  EXPECT_FALSE(sheet->IsOpen());
  EXPECT_TRUE(qv::prompt_log().empty());
  std::vector<std::wstring> expected;
  for (const std::string& step : steps_) expected.push_back(qv::to_stored_path(step));
  EXPECT_EQ(g_log.loaded, expected);
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cells000010.txt", "cells000020.txt", "cells000030.txt"}));
  sheet.reset();
  const char* const files[3] = {"cells000010.txt", "cells000020.txt", "cells000030.txt"};
  for (size_t i = 0; i < steps_.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string written = Text(out / files[i]);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, AloneOutput(steps_[i]));
  }
}

TEST_F(MeshSheetSteps, ACancelInTheSeriesKeepsTheEarlierFilesAndTheOldFileOfItsStep) {
  const fs::path out = fs::path(folder_) / "series";
  fs::create_directories(out);
  std::ofstream(out / "cells000020.txt") << "previous\n";
  auto sheet = Open(out);
  ChooseAllSteps(*sheet);
  g_log.cancelSheet = sheet.get();
  g_log.cancelAt = 2;  // while the second step is listed
  ASSERT_TRUE(sheet->Click(qv::ui::ID_APPLY_NOW));
  EXPECT_TRUE(sheet->IsOpen());
  EXPECT_TRUE(qv::prompt_log().empty());  // a cancel is not an error
  EXPECT_EQ(g_log.loaded.size(), 2u);
  EXPECT_TRUE(fs::exists(out / "cells000010.txt"));
  EXPECT_EQ(Text(out / "cells000020.txt"), "previous\n");
  EXPECT_FALSE(fs::exists(out / "cells000030.txt"));
  for (const fs::directory_entry& e : fs::directory_iterator(out))
    EXPECT_EQ(e.path().extension(), ".txt") << e.path();  // no temporary file left
}

// Results loaded from outside the project's folder leave the path list
// empty; the loaded step is written, into the results folder when the
// folder name is empty.
TEST_F(MeshSheetSteps, ALoadedFileOutsideTheResultsListIsWrittenAsTheOneStep) {
  fs::create_directories(fs::path(folder_) / "elsewhere");
  const std::string away = TimeStep("elsewhere/d.fld", 40, 0.4);
  ASSERT_EQ(Load(away), S_OK);
  auto sheet = Open({});
  ASSERT_TRUE(sheet->PathList().empty());
  ASSERT_TRUE(sheet->Click(IDOK));
  EXPECT_TRUE(qv::prompt_log().empty());
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "cells000040.txt"));
}

}  // namespace
