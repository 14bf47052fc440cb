// The per-cell property functions run in the solver's inner loops: after
// the lazy table builds they must not touch the heap.
#include <cstdlib>
#include <new>

#include "properties/prop_fixture.h"

namespace {

// Counts across the whole program, test framework included, so only the difference between two
// readings means anything.
int64_t g_news = 0;

}  // namespace

// Replaces the global operator for the whole binary. malloc(0) may return null, which would look
// like exhausted memory, so at least one byte is requested.
void* operator new(std::size_t size) {
  ++g_news;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The array forms forward to the single ones, so each allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Reports failure by returning null, as it must not throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_news;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every form of delete pairs with the forms of new above, all on the C heap.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace proptest;

class PropertyLoops : public PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    make_substances(3);
    make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);
    make_gas(&FSubst[1], 1.3, 0.044, 1.5e-5, 0.017);
    make_water(&FSubst[2]);
    add_region({0, 1});
    add_region({2}, 0.0);
    add_region({2, 0}, 0.0);
    region(1).CAVITATION = 1;
    region(1).cav_gas_fraction = 1e-5;
    region(2).STEAM = 1;
    // The regions are set up completely before they are published and before the first evaluation.
    publish();
    nSpecies = 2;
    // Lazy builds happen on the first call.
    const double y[2] = {0.01, 0.99};
    // Done here so that the tables built by these first calls are not counted in the test's loop.
    cav_density(cell(1), 2e5, 300.0, 1e-5);
    cond_density(cell(2), 1e5, 300.0, y);
  }
};

TEST_F(PropertyLoops, EvaluationsDoNotAllocate) {
  // Two counters are watched: Count_mem for the program's own allocation functions and g_news for
  // operator new.
  m_alloc_reset();
  MemTrackingSwitch = 1;
  const uint32_t mem_before = Count_mem;
  const int64_t news_before = g_news;
  // The species array is the mass fractions times the density 1.2: 0.3 gives 0.36 and 0.7 gives
  // 0.84.
  const double y[2] = {0.3, 0.7}, species[2] = {0.36, 0.84}, yw[2] = {0.01, 0.99};
  double sum = 0.0;
  for (int i = 0; i < 100; ++i) {
    // Runs from 280 to 379, so the property lookups are not repeated at one temperature.
    const double T = 280.0 + i;
    sum += calc_T_comp(2.5e5, 1.2, species, nullptr) + calc_P_comp(2.5e5, 1.2, species, nullptr);
    sum += calc_Csound_comp(1e5, 1.2, species, nullptr);
    sum += calc_DynVisc(cell(0), 1e5, T, y) + calc_HeatCon(cell(0), 1e5, T, y);
    sum += calc_density(cell(0), 1e5, T, y) + calc_enthalpy(cell(0), 1e5, T, y);
    sum += calc_Cp(cell(0), 1e5, T, y) + calc_Prandtl(cell(0), 1e5, T, y);
    sum += cav_density(cell(1), 2e5, T, 1e-5) + cav_sound_speed(cell(1), 2e5, T, 1e-5);
    sum += cond_density(cell(2), 1e5, T, yw) + cond_sound_speed(cell(2), 1e5, T, yw);
    sum += pgv_sutherland(T);
  }
  // Using the sum keeps the calls from being optimised away.
  EXPECT_GT(sum, 0.0);
  EXPECT_EQ(g_news, news_before);
  EXPECT_EQ(Count_mem, mem_before);
  MemTrackingSwitch = 0;
}

}  // namespace
