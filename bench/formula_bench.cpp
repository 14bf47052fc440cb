// Evaluation of compiled formulas, as the solver runs it once per cell: the
// time per evaluation, and the heap calls made while evaluating, which must
// be zero. Heap calls are counted by wrapping the C heap of this program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "common/formula/c_calc_stck_slv.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
std::atomic<bool> counting{false};
std::atomic<long> heap_calls{0};
void count_call() {
  if (counting.load(std::memory_order_relaxed)) heap_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* malloc(size_t n) {
  count_call();
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
  count_call();
  return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
  count_call();
  return __libc_realloc(p, n);
}

namespace {

double x = 0.0, y = 0.0, t = 0.0;

STok* Compile(const wchar_t* text) {
  RegisterFormulaFunctions();
  AddFormulaPointerVariable("x", &x);
  AddFormulaPointerVariable("y", &y);
  AddFormulaPointerVariable("t", &t);
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(text, &position));
  return tree ? BuildSTok(*tree) : nullptr;
}

// Each pass evaluates the formula in a fixed sweep of cells; the checksum is
// the sum over one sweep, the same for every run of a correct build.
constexpr int kCells = 1000;

void EvalFormula(benchmark::State& state, const wchar_t* text) {
  STok* stack = Compile(text);
  if (stack == nullptr) {
    state.SkipWithError("formula does not parse");
    return;
  }
  double checksum = 0.0;
  heap_calls = 0;
  counting = true;
  for (auto _ : state) {
    checksum = 0.0;
    for (int cell = 0; cell < kCells; ++cell) {
      x = 0.001 * static_cast<double>(cell);
      y = 0.002 * static_cast<double>(cell % 500);
      t = 0.5;
      checksum += EvalSTok(stack);
    }
    benchmark::DoNotOptimize(checksum);
  }
  counting = false;
  state.SetItemsProcessed(state.iterations() * kCells);
  state.counters["heap_calls"] = static_cast<double>(heap_calls.load());
  state.counters["checksum"] = checksum;
  DeleteSTok(stack);
  FreeFormulaVariables();
}

BENCHMARK_CAPTURE(EvalFormula, polynomial, L"1+2*x^2-3*x*y+y/4");
BENCHMARK_CAPTURE(EvalFormula, temperature, L"293.15+10*sin(2*pi*t)*exp(-x*x-y*y)");
BENCHMARK_CAPTURE(EvalFormula, signs, L"2*-x+(x-y)*-3^2");

}  // namespace

BENCHMARK_MAIN();
