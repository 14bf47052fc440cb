// The blocks of a results file whose content the solver itself keeps: the
// version strings (311), the refinement indicators (131), the adaptation
// depth of every cell (12), the gap sizes (112) and the kept state of the
// flow conditions on faces (137); and the swap of the coordinate stack's
// lines to a temporary file around a store.
//
// Block 311, plain: version 0, then 50 texts (byte length with the
// terminator, then UTF-16): the project's first and second names, the
// product line, the solver version line, the project's third name, 45
// empty ones.
// Block 131, plain: version 0; the indicator (double) of every brick in
// the order scan_mesh visits all bricks; AccumulationCount.
// Block 12, plain: n, the cell count; n bytes, the adaptation depth of the
// leaf whose cell number is the byte's index.
// Block 112, plain: gap_size of every real-wall face, no count.
// Block 137, plain: n; n face ids, ascending; n pairs of 32-bit values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class CFldFile;

// The two 32-bit values that a face's flow condition keeps across a
// continued run (its fourth value, as stored), by face id.
extern std::map<int32_t, std::pair<int32_t, int32_t>> FaceConditionState;

// Writers: 1 written or nothing to write, 0 failed.
int WriteVersionStrings(CFldFile* file);
int WriteIndicators(CFldFile* file);
int WriteAdaptationDepth(CFldFile* file);
int WriteGapSizes(CFldFile* file);
int WriteFaceConditionState(CFldFile* file);

// Readers: 1 read; 0 when the block is absent or does not fit the mesh
// held (what the block would set is then left as the reader found it,
// except where noted).
int ReadIndicators(CFldFile* file);
// Every leaf's depth is cleared and slv_max_lev set to 0 before the
// block's bytes are given out. A file without the block (a mesh file)
// keeps the depths its brick tree gave.
int ReadAdaptationDepth(CFldFile* file);
// FaceConditionState is cleared first.
int ReadFaceConditionState(CFldFile* file);

// The state the flow conditions keep, copied into the fourth value of a
// face's condition record: false when the face has no kept state.
bool take_face_condition_state(int32_t fid, double* value);

// The coordinate stack's lines out to the swap file and back. Outside a
// detached run a store may keep them on disk between stores: with
// XslRestoreBeforeStore a store brings them back before it writes, with
// XslStoreAfterStore it swaps them out again afterwards.
extern std::wstring XslTempFileName;
extern bool XslOnDisk;
extern bool XslRestoreBeforeStore;
extern bool XslStoreAfterStore;
void store_xsl_to_disk();
void restore_xsl_from_disk();

// Clears this module's state (tests); the swap file, when any, is deleted.
void b_io2_reset();
