// The mesh sheet's text output of every cell of the channel against the
// listing `tevlor cells` makes of the same cells, on one loaded results
// file in one process:
//   - BM_SheetTextOutput: Apply (14006) of a mesh sheet in its text mode
//     with the fluid, solid, partial and special cells chosen (together
//     every cell once), the cell volume column on and no parameters: the
//     library's four listings, the numbers formatted in the project's
//     units, the file written beside its name and renamed over it;
//   - BM_CellsVerbListing: what `tevlor cells FILE` (no --kind) does after
//     its load: one listing of all cells without a filter, their volumes
//     summed, the listing freed;
//   - BM_SheetLoadAndOutput and BM_VerbLoadAndListing: each of the two
//     with its load of the results before it (the document's load, the
//     library's own as the verb makes it); BM_LoadPaired the two in
//     turn, 40 pairs, each timed on its own (counter ratio: the median of
//     sheet / verb over the pairs).
// The document has the stand-in host's project of the results folder, as
// in `tevlor post`. Both report seconds per 10^5 cells (counter
// s_per_1e5_cells). The
// results file comes from POST_MESH_FLD (run.sh solves a copy of
// examples/channel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/dialogs/post_texts.h"
#include "post/document/cdoc.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "viewer/cell_records.h"
// After the post headers: the CAD kernel's headers define Handle().
#include "host/addin/qv_project.h"

namespace {

namespace fs = std::filesystem;

class MeshOutputSetup : public qvtest::ResultsDocTest {
 public:
  void TestBody() override {}
  bool Open() {
    const char* fld = std::getenv("POST_MESH_FLD");
    if (fld == nullptr) return false;
    SetUp();
    if (doc_ == nullptr) return false;
    // The stand-in host's project of the results, as `tevlor post` gives
    // it: its units and digits format the numbers.
    std::string error;
    qvhost::CQVProject* project = qvhost::CQVProject::Open(fs::path(fld).parent_path().string(), nullptr, &error);
    if (project == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    doc_->SetProject(project);
    fld_ = fld;
    wideFld_ = qv::to_utf16(qv::from_utf8(fs::absolute(fld).string()));
    if (Load(fld) != S_OK) return false;
    output_ = fs::path(folder_) / "cells.txt";
    sheet_ = std::make_unique<CMeshSheet>(L" ", nullptr, 0, doc_, nullptr, 2);
    if (!sheet_->Create()) return false;
    sheet_->ShowWindow(qv::ui::SW_SHOW);
    CQVPostMeshPlot& r = sheet_->Record();
    r.cellSwitch0 = r.cellSwitch1 = r.cellSwitch2 = r.cellSwitch4 = 1;  // fluid, solid, partial, special
    r.cellSwitch3 = 0;  // the irregular cells are among the others
    r.meshTexts.clear();
    r.meshOption = 1;
    r.textFilePath = output_.wstring();
    return true;
  }
  void Close() {
    sheet_.reset();
    TearDown();
  }
  bool Write() { return sheet_->Click(qv::ui::ID_APPLY_NOW) && !sheet_->IsProgressCancelled(); }
  // The data rows of the written file (each block has two title lines).
  int32_t Rows() const {
    std::ifstream in(output_);
    std::string line;
    int32_t rows = 0;
    while (std::getline(in, line))
      if (!line.empty() && (line[0] == '-' || (line[0] >= '0' && line[0] <= '9'))) ++rows;
    return rows;
  }
  // The document's load of the results, as the sheet's user had it.
  bool LoadInDocument() { return Load(fld_) == S_OK; }
  // The verb's load: the library's own, from the file's folder.
  bool LoadAsTheVerb() {
    if (link_->set_v_int_arr == nullptr || link_->LoadFlowField == nullptr) return false;
    link_->set_v_int_arr(106, 1);
    return link_->LoadFlowField(wideFld_.c_str()) == 1;
  }
  // The verb's listing: every cell, no filter; the cell count.
  int32_t ListAll(double* volume) const {
    BRICKS_PARAMETERS r{};
    if (link_->Get_bricks_parameters(&r) != 1) return -1;
    *volume = 0.0;
    for (int32_t i = 0; i < r.count; ++i) *volume += r.brick_volume[i];
    const int32_t count = r.count;
    link_->free_bricks_parameters(&r);
    return count;
  }

 private:
  posttest::CPostTexts texts_;
  std::unique_ptr<CMeshSheet> sheet_;
  fs::path output_;
  std::string fld_;
  std::u16string wideFld_;
};

MeshOutputSetup* g_setup = nullptr;
int32_t g_cells = 0;

bool Ready(benchmark::State& state) {
  if (g_setup != nullptr) return true;
  state.SkipWithError("set POST_MESH_FLD to a results file of the channel (bench/post_mesh_output/run.sh)");
  return false;
}

void PerCells(benchmark::State& state) {
  state.counters["cells"] = g_cells;
  // The time over the cells written, in units of 10^5 cells.
  state.counters["s_per_1e5_cells"] = benchmark::Counter(
      g_cells / 1e5 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SheetTextOutput(benchmark::State& state) {
  if (!Ready(state)) return;
  bool written = true;
  for (auto _ : state) written &= g_setup->Write();
  if (!written) state.SkipWithError("the sheet wrote no file");
  PerCells(state);
}

void BM_CellsVerbListing(benchmark::State& state) {
  if (!Ready(state)) return;
  double volume = 0.0;
  int32_t count = 0;
  for (auto _ : state) {
    count = g_setup->ListAll(&volume);
    benchmark::DoNotOptimize(volume);
  }
  if (count != g_cells) state.SkipWithError("the listing gave another count");
  PerCells(state);
}

// The same two with the load of the results before each: the document's
// load for the sheet, the library's for the verb.
void BM_SheetLoadAndOutput(benchmark::State& state) {
  if (!Ready(state)) return;
  bool written = true;
  for (auto _ : state) written &= g_setup->LoadInDocument() && g_setup->Write();
  if (!written) state.SkipWithError("the sheet wrote no file");
  PerCells(state);
}

void BM_VerbLoadAndListing(benchmark::State& state) {
  if (!Ready(state)) return;
  double volume = 0.0;
  int32_t count = 0;
  for (auto _ : state) {
    count = g_setup->LoadAsTheVerb() ? g_setup->ListAll(&volume) : -1;
    benchmark::DoNotOptimize(volume);
  }
  if (count != g_cells) state.SkipWithError("the load or the listing failed");
  PerCells(state);
}

// The two with their loads in turn within one loop, each timed on its
// own, so that a load of the machine that drifts weighs on both alike:
// ratio is the median over the pairs of sheet / verb.
void BM_LoadPaired(benchmark::State& state) {
  if (!Ready(state)) return;
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  bool done = true;
  double volume = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    done &= g_setup->LoadAsTheVerb() && g_setup->ListAll(&volume) == g_cells;
    const auto middle = Clock::now();
    done &= g_setup->LoadInDocument() && g_setup->Write();
    const auto end = Clock::now();
    ratios.push_back(std::chrono::duration<double>(end - middle).count() /
                     std::chrono::duration<double>(middle - start).count());
  }
  if (!done) state.SkipWithError("a load, the listing or the output failed");
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_SheetTextOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CellsVerbListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SheetLoadAndOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerbLoadAndListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPaired)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto setup = std::make_unique<MeshOutputSetup>();
  if (setup->Open()) {
    // The sheet lists what the verb lists: every cell once.
    double volume = 0.0;
    g_cells = setup->ListAll(&volume);
    if (!setup->Write() || setup->Rows() != g_cells) {
      std::fprintf(stderr, "the sheet wrote %d rows, the verb lists %d cells\n", setup->Rows(), g_cells);
      setup->Close();
      return 1;
    }
    std::printf("cells: %d\n", g_cells);
    g_setup = setup.get();
  }
  benchmark::RunSpecifiedBenchmarks();
  g_setup = nullptr;
  setup->Close();
  benchmark::Shutdown();
  return 0;
}
