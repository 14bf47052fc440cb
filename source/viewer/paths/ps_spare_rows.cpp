// Row storage of freed particle paths; see ps_spare_rows.h.
#include "viewer/paths/ps_spare_rows.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "common/runtime/m_alloc.h"

namespace {

// Set when the spares are destroyed at exit: paths freed after that (a
// study released at unload) free their rows directly.
std::atomic<bool> SparesGone{false};

// Blocks are kept in the order they arrive, newest at the back; m_bytes equals the sum of their
// sizes, and the lock guards both.
class CSpareRows {
 public:
  ~CSpareRows() {
    SparesGone.store(true);
    for (SBlock& b : m_blocks) m_free(&b.data);
  }
  bool Keep(double* block, uint64_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    // With 15.5 MB kept, a 1 MB block is refused, as 16.5 MB would pass the 16 MB limit.
    if (bytes > kLargestSpareRowBlock || m_bytes + bytes > kSpareRowBytes) return false;
    try {
      m_blocks.push_back({block, bytes});
    } catch (...) {
      // The total is not yet raised here, and the block still belongs to the caller.
      return false;
    }
    m_bytes += bytes;
    return true;
  }
  double* Take(uint64_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_blocks.empty()) return nullptr;
    size_t pick = m_blocks.size() - 1;
    // Newest first: of 300, 800 and 200 KB, a request for 500 takes the 800, one for 900 falls
    // back to the 200.
    for (size_t i = m_blocks.size(); i-- > 0;) {
      if (m_blocks[i].bytes >= bytes) {
        pick = i;
        break;
      }
    }
    const SBlock taken = m_blocks[pick];
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(pick));
    m_bytes -= taken.bytes;
    return taken.data;
  }
  uint64_t Bytes() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bytes;
  }

 private:
  struct SBlock {
    double* data;
    uint64_t bytes;
  };
  std::mutex m_lock;
  std::vector<SBlock> m_blocks;
  uint64_t m_bytes = 0;
};

CSpareRows Spares;

}  // namespace

void GiveSpareRows(ParticleRows* rows) {
  // The usable size is what counts against the limits. Clearing the pointer keeps Free from
  // releasing a block the spares now own.
  if (rows->data != nullptr && !SparesGone.load() && Spares.Keep(rows->data, malloc_usable_size(rows->data)))
    rows->data = nullptr;
  rows->Free();
}

bool TakeSpareRows(ParticleRows* rows, uint64_t bytes) {
  if (rows->data != nullptr || SparesGone.load()) return false;
  double* block = Spares.Take(bytes);
  if (block == nullptr) return false;
  rows->data = block;
  rows->count = 0;
  // The block's size is not passed on, and it may be below `bytes`.
  rows->capacity = 0;
  return true;
}

uint64_t SpareRowBytes() { return SparesGone.load() ? 0 : Spares.Bytes(); }
