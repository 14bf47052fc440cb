// The solver's memory reserve and its allocation-failure handler.
#include "common/services/mem_reserve.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"

uint32_t mesh_cell_count = 0;

namespace {

constexpr uint64_t kBytesPerCell = 100;
constexpr uint64_t kSearchLimit = 4294967295u;  // the heap's largest 32-bit request
constexpr uint64_t kSearchPrecision = 4096;     // the search stops this close to the limit
constexpr int32_t kMemoryNotice = 40;           // monitor notice of a failed allocation
constexpr double kMegabyte = 1048576.0;

// The reserve, released when the module is unloaded.
struct SReserve {
  void* block = nullptr;
  uint64_t size = 0;    // requested, or found by the search
  uint64_t wanted = 0;  // asked for; 0 when no reserve is asked for

  ~SReserve() { release(); }
  void release() {
    std::free(block);
    block = nullptr;
  }
} g_reserve;

// The thread of the calculation that installed the handler. A failure on
// any other thread (the host's, logging through an export) is not the
// calculation's to end: its allocation just fails there.
std::atomic<std::thread::id> g_calculation_thread{};

// The largest block the heap gives, within the search precision of its limit.
void* largest_block(uint64_t* size) {
  uint64_t lower = 0, upper = kSearchLimit;
  for (;;) {
    const uint64_t n = (lower + upper) / 2;
    void* block = std::malloc(n);
    if (block == nullptr) {
      upper = n;
      continue;
    }
    if (upper - lower <= kSearchPrecision) {
      *size = n;
      return block;
    }
    std::free(block);
    lower = n;
  }
}

// The cap of TEVLOR_MEMORY_RESERVE in bytes, or 0 for none.
uint64_t reserve_cap() {
  const char* text = std::getenv("TEVLOR_MEMORY_RESERVE");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const unsigned long long cap = std::strtoull(text, &end, 10);
  return *end == '\0' && cap > 0 ? cap : 0;
}

// Makes the reserve of `wanted` bytes, or keeps it when it is there for the
// same request; true when it was made anew.
bool make_reserve(uint64_t wanted) {
  if (g_reserve.block != nullptr && g_reserve.wanted == wanted) return false;
  g_reserve.release();
  g_reserve.wanted = wanted;
  const uint64_t cap = reserve_cap();
  g_reserve.size = cap != 0 && cap < wanted ? cap : wanted;
  // Plain heap requests: the reserve's own handler must not answer for them.
  g_reserve.block = std::malloc(g_reserve.size);
  if (g_reserve.block == nullptr) g_reserve.block = largest_block(&g_reserve.size);
  return true;
}

}  // namespace

int m_reserve_heap() {
  // 64 bits: 100 bytes per cell pass 32 bits above 42.9 million cells.
  if (mesh_cell_count == 0) return 1;
  if (make_reserve(static_cast<uint64_t>(mesh_cell_count) * kBytesPerCell))
    slv_printf("Memory heap (%.2f MB) is reserved.\n", static_cast<double>(g_reserve.size) / kMegabyte);
  return 1;
}

int m_reserve_heap_for(uint64_t cells) {
  if (cells != 0) make_reserve(cells * kBytesPerCell);
  return 1;
}

bool m_memory_short() {
  return g_reserve.wanted != 0 && (g_reserve.block == nullptr || g_reserve.size < g_reserve.wanted);
}

int m_free_reserve_heap() {
  g_reserve.wanted = 0;
  if (g_reserve.block == nullptr) return 0;
  g_reserve.release();
  return 1;
}

int m_use_reserve_heap(uint32_t size) {
  if (size > 4096) slv_printf("\nTry to allocate %u bytes (%.2f MB).\n", size, size / kMegabyte);
  if (g_reserve.block == nullptr) {
    Terminal.NotifyMemory(kMemoryNotice, static_cast<int32_t>(size), 0);
    return 0;
  }
  g_reserve.release();
  slv_printf("Memory heap (%.2f MB) is used due to memory (%u bytes, %.2f MB) allocation problem!\n",
             static_cast<double>(g_reserve.size) / kMegabyte, size, size / kMegabyte);
  return 1;
}

int slv_new_handler(uint32_t size) {
  if (g_calculation_thread.load() != std::this_thread::get_id()) return 0;
  if (m_use_reserve_heap(size) == 1) return 1;
  throw 1;
}

uint64_t m_reserve_size() { return g_reserve.block != nullptr ? g_reserve.size : 0; }

CReserveHandlerScope::CReserveHandlerScope() : m_previous(m_set_heap_failure_handler(slv_new_handler)) {
  g_calculation_thread = std::this_thread::get_id();
}

CReserveHandlerScope::~CReserveHandlerScope() {
  m_set_heap_failure_handler(m_previous);
  g_calculation_thread = std::thread::id{};
}
