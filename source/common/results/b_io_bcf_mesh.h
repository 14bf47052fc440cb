// The solver topology blocks of the results file (ids 400 to 413): the
// brick tree, the control volumes of every cell, the a- and w-faces with
// their geometry, partial-cv centres and volumes, edge crossings, rings,
// reference-face data and per-cv geometry indices.
//
// Every block is the block file's frame with a compressed payload that
// begins with a 32-bit version. Pointers are stored as indices: a cv by its
// number, a w-face by its index in Fw_total, an a-face by its index in the
// fluid or solid a-face array (chosen by the owning cv's solid flag), a
// brick by its cell number. Cells are numbered in scan order.
//
// Readers check every count and index against what the file and the
// blocks read before can hold; a bad one fails the block with a message.
#pragma once

#include <cstdint>

#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_rr.h"

class CFldFile;

// The rings of the rotating regions (block 409) are the curvature module's
// (3d_rr.h).

// Block 413 holds lambda_v_projections_cpt (3d_msh_rfd_bcf.h).

// Whole sequences, the base mesh (block 101) first: 101, 400, 408, 406,
// 401, 402, 407, 403, 409, 404, 412, 405. `I_arr` slot 8 picks the form of
// block 408.
int WriteTopology(CFldFile* file, const int32_t* I_arr);
int ReadTopology(CFldFile* file);
// The blocks of WriteTopology one by one, in its order: block k of
// kTopologyBlocks (0 the base mesh). A writer only reads the mesh and
// writes its own block, so that several may write at once, each into a
// file of its own on a thread of its own.
inline constexpr int kTopologyBlocks = 12;
int WriteTopologyBlock(CFldFile* file, int k, const int32_t* I_arr);

// Single blocks (writers return 1; readers 1 when the block was present in
// a version they accept and its content is sound).
int WriteTopology400(CFldFile* file);
int ReadTopology400(CFldFile* file);
int WriteTopology408(CFldFile* file, int32_t version);
// 0 when absent or in another version; -1 when present but damaged or
// holding cell structure records, which only the cell anatomizer reads.
int ReadTopology408(CFldFile* file);
int WriteTopology406(CFldFile* file);
int ReadTopology406(CFldFile* file);
int WriteTopology401(CFldFile* file);
int ReadTopology401(CFldFile* file);
int WriteTopology402(CFldFile* file);
int ReadTopology402(CFldFile* file);
int WriteTopology407(CFldFile* file);
int ReadTopology407(CFldFile* file);
int WriteTopology403(CFldFile* file);
int ReadTopology403(CFldFile* file);
int WriteTopology409(CFldFile* file);
int ReadTopology409(CFldFile* file);
int WriteTopology404(CFldFile* file);
int ReadTopology404(CFldFile* file);
int WriteTopology412(CFldFile* file);
int ReadTopology412(CFldFile* file);
int WriteTopology405(CFldFile* file);
int ReadTopology405(CFldFile* file);
int WriteTopology413(CFldFile* file);
int ReadTopology413(CFldFile* file);

// The older w-face codes: per side (30 + s) becomes per axis (30 + s/2).
int8_t convert_old_fw_type(int8_t code);

// Frees rings, reference-face data and the per-face bytes.
void free_topology_extras();
