#include "common/mesh/cv_record_blocks.h"

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/load_blocks.h"
#include "common/runtime/mem_owners.h"

namespace {

// Made at first use and freed at the very end of the module's unload, as
// the face lists' blocks are (cv_face_blocks.cpp): a mesh may still be
// freed by the teardown of other static objects.
CLoadBlocks* made_record_blocks = nullptr;

CLoadBlocks& record_blocks() {
  static CLoadBlocks& blocks = *(made_record_blocks = new CLoadBlocks(mem__b_io_bcf_mesh__brick_cv));
  return blocks;
}

__attribute__((destructor(101))) void free_record_blocks() {
  delete made_record_blocks;
  made_record_blocks = nullptr;
}

void forget_records_in_blocks(BRICK* brick) {
  if (brick->next != nullptr) {
    for (int c = 0; c < 8; ++c) forget_records_in_blocks(&brick->next[c]);
  }
  if (brick->cv != nullptr && record_blocks().Owns(brick->cv)) {
    brick->cv = nullptr;
    brick->n_cv = 0;
    brick->n_fluid = 0;
  }
}

}  // namespace

bool cv_record_blocks_own(const CV* records) {
  return records != nullptr && made_record_blocks != nullptr && record_blocks().Owns(records);
}

CV* take_cv_records(size_t count) {
  if (count == 0) return nullptr;
  const size_t bytes = count * sizeof(CV);
  CLoadBlocks& blocks = record_blocks();
  blocks.Expect(bytes);
  return static_cast<CV*>(blocks.Take(bytes, false));
}

void release_cv_record_blocks() {
  if (made_record_blocks == nullptr || record_blocks().Bytes() == 0) return;
  if (BaseBricks != nullptr) {
    const int64_t count = base_brick_count();
    for (int64_t b = 0; b < count; ++b) forget_records_in_blocks(&BaseBricks[b]);
  }
  record_blocks().Release();
  record_blocks().DropSpare();
}
