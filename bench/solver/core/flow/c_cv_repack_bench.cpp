// What the cv records' placement costs a walk over the cells in the
// solver's numbering order that reads, for every a-face of a cell, the cell
// across it and that cell's brick size (the access pattern of the face
// stencils' gathers): on a box of one fluid cell per base brick with the
// refined duct's base grid (309 x 39 x 27), with the records where the box
// fixture put them (one array per brick, bricks x fastest, as the results
// reader does) and after the repack into the numbering order. The cells
// and faces are the same in both; each run reports a checksum of its sums.
//   c_cv_repack_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <memory>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_cv_repack.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/core/numbered_box.h"

namespace {

// The box with its cv table; repacked (and numbered again) when asked.
class RepackBox {
 public:
  RepackBox(int32_t nx, int32_t ny, int32_t nz, bool repack) : box_(nx, ny, nz) {
    nCV_fluid = nFCV;
    nCV_solid = 0;
    m_alloc_array_8(static_cast<uint32_t>(nFCV), &CV_arr, mem__3d_brick__CV_arr);
    for (int32_t i = 0; i < nFCV; ++i) CV_arr[pFCV[i]->number] = pFCV[i];
    if (repack) {
      moved_ = repack_cvs_in_cell_order();
      numerate_fluid_cvs();
    }
  }
  ~RepackBox() {
    m_free(&CV_arr);
    nCV_fluid = 0;
  }
  RepackBox(const RepackBox&) = delete;
  RepackBox& operator=(const RepackBox&) = delete;
  bool moved() const { return moved_; }

 private:
  coretest::NumberedBox box_;
  bool moved_ = false;
};

double walk_faces() {
  double sum = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* c = pFCV[i];
    for (int f = 0; f < c->n_fa(); ++f) {
      const FACE_A* face = c->fa[f];
      const CV* across = face->cv0 == c ? face->cv1 : face->cv0;
      sum += across->brick->get_size(f / 2 % 3) + across->id;
    }
  }
  return sum;
}

void BM_FaceWalk(benchmark::State& state) {
  RepackBox box(309, 39, 27, state.range(0) != 0);
  if (state.range(0) != 0 && !box.moved()) state.SkipWithError("the records were not moved");
  double sum = 0.0;
  for (auto _ : state) {
    sum = walk_faces();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(nFCV), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  state.counters["checksum"] = sum;
  state.SetLabel(state.range(0) != 0 ? "cell order" : "brick order");
}
BENCHMARK(BM_FaceWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
