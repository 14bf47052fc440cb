// The section picture (action 0) of the fixture cube with N^3 cells (T =
// 300 + 10x + 20y + 30z, N = 32 and 64) on the plane z = 0.45, 1000 x 1000
// pixels, written as a BMP: filled contours with values interpolated at
// each pixel beside the same cells filled flat (the mesh picture). Each
// reports a checksum: the palette index at the plot's centre, and a hash of
// the picture file's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "support/field_fixture.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/pictures/section_picture.h"

extern "C" int32_t LoadFlowField(const void* path);
extern "C" void FreeMemory();
extern "C" int32_t set_v_int_arr(int32_t index, int32_t value);

namespace {

struct SBenchField {
  std::string folder;
  int loaded = 0;
  SBenchField() {
    char pattern[] = "/tmp/qv_sectionpic_XXXXXX";
    folder = mkdtemp(pattern);
    if (chdir(folder.c_str()) != 0) folder.clear();
  }
  ~SBenchField() { std::filesystem::remove_all(folder); }
  bool Load(int n) {
    if (loaded == n) return true;
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.cells[0] = setup.cells[1] = setup.cells[2] = n;
    const std::string name = folder + "/cube" + std::to_string(n) + ".fld";
    if (testsupport::write_field_file(name, setup).empty()) return false;
    FreeMemory();
    set_v_int_arr(119, 1);  // quiet
    if (LoadFlowField(name.c_str()) != 1 || !create_visualization_parameters()) return false;
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
    if (VisParams->SetCurrentParameterByID(3, 0, 300, 360) != S_OK) return false;
    loaded = n;
    return true;
  }
};

SBenchField& field() {
  static SBenchField f;
  return f;
}

void Draw(benchmark::State& state, int32_t mesh_mode) {
  const int n = static_cast<int>(state.range(0));
  if (!field().Load(n)) {
    state.SkipWithError("the field could not be loaded");
    return;
  }
  const int32_t window[6] = {0, n, 0, n, 0, n};
  for (int k = 0; k < 6; ++k) v_int_arr[92 + k] = window[k];
  v_int_arr[2] = 0;
  v_int_arr[5] = 254;
  v_int_arr[6] = 2;
  v_int_arr[62] = mesh_mode;
  v_int_arr[114] = 1;
  v_int_arr[115] = -1;
  v_int_arr[100] = 3;
  v_flt_arr[0] = 0.45;
  const std::string bmp = field().folder + "/section.bmp";
  OutputBmpPath.assign(bmp.begin(), bmp.end());
  for (auto _ : state) {
    PictureSettings s;
    s.width = s.height = 1000;
    if (DrawSectionAction(s) != 0) state.SkipWithError("the picture failed");
  }
  std::ifstream in(bmp, std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  // The plot is 810 x 810 from (70, 30): a pixel near its centre.
  if (b.size() == 1078u + 1000u * 1000u) state.counters["centre"] = b[1078 + size_t(999 - 470) * 1000 + 510];
  // A 32-bit FNV-1a hash of the whole file: a change that must leave the
  // picture alone shows here first.
  uint32_t hash = 2166136261u;
  for (const uint8_t byte : b) hash = (hash ^ byte) * 16777619u;
  state.counters["bytes_hash"] = static_cast<double>(hash);
}

void BM_SectionContours(benchmark::State& state) { Draw(state, 0); }
void BM_SectionFlat(benchmark::State& state) { Draw(state, 2); }
BENCHMARK(BM_SectionContours)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionFlat)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
