#include "common/mesh/cv_face_blocks.h"

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/load_blocks.h"
#include "common/runtime/mem_owners.h"

namespace {

// Made at first use and freed at the very end of the module's unload
// (free_face_blocks below): a mesh may still be freed by the library's
// detach or by the teardown of other static objects.
CLoadBlocks* made_face_blocks = nullptr;

CLoadBlocks& face_blocks() {
  static CLoadBlocks& blocks = *(made_face_blocks = new CLoadBlocks(mem__ca_brickstruct__fa));
  return blocks;
}

// The lowest priority runs after the rest of the module's end, at an
// unload and at process exit alike (see common/results/reader_blocks.cpp).
__attribute__((destructor(101))) void free_face_blocks() {
  delete made_face_blocks;
  made_face_blocks = nullptr;
}

void forget_lists_in_blocks(BRICK* brick) {
  if (brick->next != nullptr) {
    for (int c = 0; c < 8; ++c) forget_lists_in_blocks(&brick->next[c]);
  }
  for (int k = 0; k < brick->n_cv && brick->cv != nullptr; ++k) {
    CV& cv = brick->cv[k];
    if (face_blocks().Owns(cv.fw)) cv.fw = nullptr;
    if (face_blocks().Owns(cv.fa)) cv.fa = nullptr;
  }
}

}  // namespace

bool cv_face_blocks_own(const void* list) { return list != nullptr && face_blocks().Owns(list); }

void release_cv_face_blocks() {
  if (face_blocks().Bytes() == 0) return;
  if (BaseBricks != nullptr) {
    const int64_t count = base_brick_count();
    for (int64_t b = 0; b < count; ++b) forget_lists_in_blocks(&BaseBricks[b]);
  }
  face_blocks().Release();
  face_blocks().DropSpare();
}

bool take_cv_face_arrays(size_t n_fw, size_t n_fa, FACE_W*** fw, FACE_A*** fa) {
  *fw = nullptr;
  *fa = nullptr;
  const size_t fw_bytes = n_fw * sizeof(FACE_W*), fa_bytes = n_fa * sizeof(FACE_A*);
  if (fw_bytes == 0 && fa_bytes == 0) return true;
  CLoadBlocks& blocks = face_blocks();
  // One block for both arrays (each is rounded up to 16 bytes).
  blocks.Expect(fw_bytes + fa_bytes + 32);
  if (fw_bytes > 0) *fw = static_cast<FACE_W**>(blocks.Take(fw_bytes, false));
  if (fa_bytes > 0) *fa = static_cast<FACE_A**>(blocks.Take(fa_bytes, false));
  if ((fw_bytes > 0 && *fw == nullptr) || (fa_bytes > 0 && *fa == nullptr)) {
    blocks.Release();
    blocks.DropSpare();
    *fw = nullptr;
    *fa = nullptr;
    return false;
  }
  return true;
}
