#include "common/results/reader_blocks.h"

#include "common/runtime/m_alloc.h"

// Never destroyed: the mesh that points into the blocks may still be
// released by the teardown of other static objects at process exit.
CLoadBlocks& MeshLoadBlocks = *new CLoadBlocks(mem__b_io_bcf_mesh__brick_cv);
CLoadBlocks& ValueLoadBlocks = *new CLoadBlocks(mem__b_io_utils__cv_U);
CLoadBlocks& StructureLoadBlocks = *new CLoadBlocks(mem__ca_brickstruct__mface_w);

namespace {

bool g_use_blocks = false;

}  // namespace

void results_reader_use_blocks(bool on) { g_use_blocks = on; }
bool results_reader_blocks_on() { return g_use_blocks; }
