// Blocks of the diagnostic mode (see b_io_support_blocks.h).
#include "common/results/b_io_support_blocks.h"

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_rr.h"
#include "common/results/b_io_block.h"

// Loads three optional arrays of a results file, sized by the mesh already held: nCells for the
// region bytes, Face_frw.count for the other two. The mesh must therefore be in place before these
// readers run. Each reader drops its old array before it looks for the block, so values of an
// earlier file do not outlive a missing or damaged block.
uint8_t* regions_info = nullptr;
double* gap_sizes = nullptr;

namespace {

const char kModule[] = "b_io_support_blocks";
constexpr int32_t kRRVersion = 3;

int damaged(int32_t block, int line) {
  mesh_printf("ERROR: %s(%d): bad block %d\n", kModule, line, block);
  return 0;
}

// Version and face count must match before anything is allocated. With five floats per face, 10
// real-wall faces take 50 floats, 200 bytes of the budget. A short read leaves RR allocated, and
// ReadRR releases it.
bool read_rr(SStreamBudget* budget) {
  int32_t head[2];
  if (int_read2(head, 2) != 2 || head[0] != kRRVersion || head[1] != Face_frw.count) return false;
  const int64_t n = static_cast<int64_t>(head[1]) * RR_RECORD_SIZE;
  if (!budget->take(n, 4) || !alloc_items(&RR, n, mem__b_io_utils__RR)) return false;
  return n == 0 || flt_read2(RR, static_cast<int>(n)) == n;
}

}  // namespace

int ReadRegionsInfo(CFldFile* file) {
  m_free(&regions_info);
  SPlainBlock b(file, 303);
  if (!b.found) return 0;
  if (!b.fits(nCells, 1)) return damaged(303, __LINE__);
  if (!alloc_items(&regions_info, nCells, mem__b_io_utils__regions_info)) return 0;
  if (!b.bytes(regions_info, nCells)) {
    m_free(&regions_info);
    return damaged(303, __LINE__);
  }
  return 1;
}

int ReadRR(CFldFile* file) {
  m_free(&RR);
  const int read = read_stream_block(file, 130, [](SStreamBudget* b) { return read_rr(b) ? 1 : 0; });
  // A missing block gives 0 without a message; a failed read, a failed allocation included, goes
  // on to the release and the message.
  if (read == 1 || read == kBlockMissing) return read == 1 ? 1 : 0;
  m_free(&RR);
  return damaged(130, __LINE__);
}

int ReadGapSizes(CFldFile* file) {
  m_free(&gap_sizes);
  SPlainBlock b(file, 112);
  if (!b.found) return 0;
  const int32_t n = Face_frw.count;
  // The block carries no count, so the mesh's face count decides how many doubles it must hold.
  if (!b.fits(n, 8)) return damaged(112, __LINE__);
  if (!alloc_items(&gap_sizes, n, mem__3d_gap__gap_size)) {
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return 0;
  }
  if (!b.dbls(gap_sizes, n)) {
    m_free(&gap_sizes);
    return damaged(112, __LINE__);
  }
  return 1;
}

void free_regions_info() { m_free(&regions_info); }

void free_support_values() {
  m_free(&RR);
  m_free(&gap_sizes);
}
