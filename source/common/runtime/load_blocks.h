// Blocks that many small arrays are carved from: one request per block of
// many arrays, in place of one per array, and one release for all of them.
// A block of 2 MiB or more is mapped in huge pages; a smaller one comes
// from the heap. The results-file reader carves the mesh and its values
// from them (common/results/reader_blocks.h), the mesh core the face lists
// of its cvs (common/mesh/cv_face_blocks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CLoadBlocks {
 public:
  explicit CLoadBlocks(int32_t tag) : tag_(tag) {}
  CLoadBlocks(const CLoadBlocks&) = delete;
  CLoadBlocks& operator=(const CLoadBlocks&) = delete;
  ~CLoadBlocks() {
    Release();
    DropSpare();
  }

  // `bytes` bytes aligned for any scalar (zeroed when asked), or null when
  // memory runs out. A request of 0 bytes gives null.
  void* Take(size_t bytes, bool zeroed);
  // The next block is made large enough for `bytes` more (a caller that
  // knows the sum of its requests maps it once).
  void Expect(size_t bytes);
  // True when p lies in one of the blocks.
  bool Owns(const void* p) const;
  // Frees every block; what was carved from them is gone. The largest
  // block of huge pages is kept, unused, for the next blocks, whose first
  // block is made large enough for all that was carved this time.
  void Release();
  // Unmaps the block that Release kept.
  void DropSpare();
  // Bytes held in blocks.
  size_t Bytes() const { return mapped_; }

 private:
  struct SBlock {
    char* base;
    size_t size;
    bool mapped;  // pages of its own (huge pages), else a heap block
    bool zero;    // mapped afresh: what is not carved yet was never written
  };
  bool Map(size_t bytes);

  int32_t tag_;                 // the allocation tag of the blocks
  std::vector<SBlock> blocks_;  // in order of allocation; the last one is carved from
  SBlock spare_{nullptr, 0, false, false};  // kept by Release for the next Map
  size_t used_ = 0;             // bytes carved from the last block
  size_t last_load_ = 0;        // bytes carved before the last Release
  size_t mapped_ = 0;
  size_t expected_ = 0;
  uintptr_t low_ = UINTPTR_MAX, high_ = 0;  // the span of all blocks
};
