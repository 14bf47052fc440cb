// The topology blocks of a run's results files, made and deflated once and
// copied into the run's later files while they would come out the same.
//
// Between the results files of one run the mesh mostly stays as it is, and
// its blocks are the costliest part of a file to make. A write first takes
// the fingerprint of every value the block writers read, straight from the
// mesh (no block is written for it); when it equals that of the blocks
// last written afresh into a file that is still in place, and the bytes
// read back from there have the CRC-32 they had when written, those bytes
// are copied. Otherwise the blocks are made as always (with the runtime's
// threads, each block in memory on a thread of its own, then all of them
// into the file in their order). The file is the same to the byte either
// way; from one write to the next nothing is held in memory but the record
// below.
#pragma once

#include <cstdint>
#include <string>

class CFldFile;

// Writes the topology blocks (WriteTopology) at the file's position,
// copied where they can be as above. 1 written, 0 failed.
int write_topology_kept(CFldFile* file, const int32_t* I_arr);
// After the file that the last write_topology_kept wrote into is complete
// and in place as `path`: blocks written afresh into it are the ones later
// writes copy. A write that copied them keeps the earlier source.
void keep_topology_of(const std::string& path);
// Forgets the kept blocks.
void forget_kept_topology();
