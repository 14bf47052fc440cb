// Evaluation of compiled formulas, as the solver runs it once per cell: the
// time per evaluation, and the heap calls made while evaluating, which must
// be zero. Heap calls are counted by wrapping the C heap of this program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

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

// sin(sin(...sin(x)...)), `depth` functions deep.
const wchar_t* NestedSin(int depth) {
  static std::wstring texts[256];
  std::wstring& text = texts[depth];
  text.clear();
  for (int i = 0; i < depth; ++i) text += L"sin(";
  text += L"x" + std::wstring(static_cast<size_t>(depth), L')');
  return text.c_str();
}

BENCHMARK_CAPTURE(EvalFormula, polynomial, L"1+2*x^2-3*x*y+y/4");
BENCHMARK_CAPTURE(EvalFormula, temperature, L"293.15+10*sin(2*pi*t)*exp(-x*x-y*y)");
BENCHMARK_CAPTURE(EvalFormula, signs, L"2*-x+(x-y)*-3^2");
BENCHMARK_CAPTURE(EvalFormula, nested_sin_30, NestedSin(30));
BENCHMARK_CAPTURE(EvalFormula, nested_sin_200, NestedSin(200));

// The same sweep as a plain loop of std::sin, for the nested formulas.
void PlainNestedSin(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int cell = 0; cell < kCells; ++cell) {
      double v = 0.001 * static_cast<double>(cell);
      for (int i = 0; i < depth; ++i) v = std::sin(v);
      checksum += v;
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
  state.counters["checksum"] = checksum;
}
BENCHMARK(PlainNestedSin)->Arg(30)->Arg(200);

// Parsing a text of n leading signs before "x" (too deep to parse, so it is
// refused): the time must grow linearly with n. The plain loop beside it
// only reads the same text once.
void ParseSignRun(benchmark::State& state) {
  const std::wstring text = std::wstring(static_cast<size_t>(state.range(0)), L'-') + L"x";
  for (auto _ : state) {
    int32_t position = 0;
    std::unique_ptr<CFormulaNode> tree(ParseFormula(text, &position));
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ParseSignRun)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void ScanSignRun(benchmark::State& state) {
  const std::wstring text = std::wstring(static_cast<size_t>(state.range(0)), L'-') + L"x";
  for (auto _ : state) {
    size_t signs = 0;
    for (wchar_t c : text) signs += c == L'-';
    benchmark::DoNotOptimize(signs);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ScanSignRun)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
