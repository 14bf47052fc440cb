// Row storage of freed particle paths, kept for the paths of later runs.
//
// A run's rows (some 120 bytes a point) are freed together when its results
// go. The allocator then hands most of that memory back to the system, and
// the next run faults every page of its rows in afresh: on a loaded virtual
// machine that took a third of a particle point's time. Freed row blocks are
// kept here instead, up to kSpareRowBytes, and handed to the rows of the next
// paths a worker traces. A kept block stays charged to its allocation tag.
// Safe from any thread.
#pragma once

#include <cstdint>

#include "common/results/particle_records.h"

using ParticleRows = decltype(PS_PATH::values);

// The most bytes kept, and the largest block kept (the rows of a path of
// some 8,700 points of fifteen values).
inline constexpr uint64_t kSpareRowBytes = uint64_t(16) << 20;
inline constexpr uint64_t kLargestSpareRowBlock = uint64_t(1) << 20;

// Empties the rows and gives up their block: kept while the spares have
// room for it, freed otherwise.
void GiveSpareRows(ParticleRows* rows);
// Rows without a block get a kept one, the most recently kept of at least
// `bytes` where there is one, else the most recently kept; false (the rows
// unchanged) when the rows have a block or none is kept.
bool TakeSpareRows(ParticleRows* rows, uint64_t bytes);
// The bytes of the blocks kept.
uint64_t SpareRowBytes();
