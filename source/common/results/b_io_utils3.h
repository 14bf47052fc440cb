// The results library's readers of the face flow values (block 315) and of
// the heat flux (block 142). Both blocks are optional: a missing or damaged
// block leaves its arrays empty, and the load goes on.
//
// Block 315, through the compressed stream: version v; then four arrays,
// each a count n and n doubles: FlowU_fo, FlowU_frw, FlowU_srw and FlowU_ss;
// for v > 0 the last array's count (when not 0) is followed by its layout,
// 1 or 2 values per ss face. Files before version 2 used the other sign for
// the values of the solid faces, which the reader turns.
//
// Block 142, plain: version 0, a count n, n doubles.
//
// Block 316, through the compressed stream: version; a count n; n wall-type
// bytes, one per w-face (fw_WType of the mesh).
#pragma once

#include <cstdint>

class CFldFile;

enum EFlowUArray : int32_t { FLOWU_FO = 0, FLOWU_FRW = 1, FLOWU_SRW = 2, FLOWU_SS = 3 };

extern double* FlowU_fo;
extern double* FlowU_frw;
extern double* FlowU_srw;
extern double* FlowU_ss;
extern int32_t FlowU_count[4];  // values of each array, by EFlowUArray
extern int32_t FlowU_ss_layout;  // values per ss face: 1 or 2

extern double* Heat_flux_U;      // nHeat_flux_U values, or null
extern int32_t nHeat_flux_U;

// 1 read; 0 missing, of another version (142) or damaged, the arrays then
// freed (with a log line for a damaged block).
int ReadFlowU(CFldFile* file);
int ReadHeatFluxU(CFldFile* file);
// fw_WType is indexed by fid, so a count other than the mesh's w-faces is
// refused (0, no wall types) rather than leaving faces without a byte.
int ReadWallTypes(CFldFile* file);

// Writers of blocks 315 (version 2, the ss layout after the ss count even
// when that count is 0) and 316 (version 0; without wall types only the
// count). 1 written, 0 failed.
int WriteFaceFlowValues(CFldFile* file);
int WriteWallTypes(CFldFile* file);

void free_flow_u();
void free_heat_flux_u();
