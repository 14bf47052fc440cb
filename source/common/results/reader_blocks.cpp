#include "common/results/reader_blocks.h"

#include "common/runtime/m_alloc.h"

// Made at the library's start and freed at the very end of its unload
// (free_reader_blocks below): the mesh that points into the blocks may
// still be released by the library's detach or by the teardown of other
// static objects, so the pools are no static objects themselves.
CLoadBlocks& MeshLoadBlocks = *new CLoadBlocks(mem__b_io_bcf_mesh__brick_cv);
CLoadBlocks& ValueLoadBlocks = *new CLoadBlocks(mem__b_io_utils__cv_U);
CLoadBlocks& StructureLoadBlocks = *new CLoadBlocks(mem__ca_brickstruct__mface_w);

namespace {

bool g_use_blocks = false;

// A destructor function of the lowest priority runs after everything else
// of the module's end, at an unload (detach, then static objects) and at
// process exit (static objects, then detach) alike. An unloaded private
// copy would otherwise take the only pointers to the pools, and the block
// each keeps for a next load, along.
__attribute__((destructor(101))) void free_reader_blocks() {
  delete &MeshLoadBlocks;
  delete &ValueLoadBlocks;
  delete &StructureLoadBlocks;
}

}  // namespace

void results_reader_use_blocks(bool on) { g_use_blocks = on; }
bool results_reader_blocks_on() { return g_use_blocks; }
