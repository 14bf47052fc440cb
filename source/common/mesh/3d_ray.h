// The packed cut record `ctd` of a cut brick: the byte form of the brick's
// cut work record that the brick keeps in its md and the mesh file stores.
//
// Layout, little-endian: 0, count, count layer flags, count layer statuses,
// start corner, 12 remaining-crossing bytes, 12 first-crossing indices of
// 16 bits, then R layer records of 10 doubles (R = 0 for count 2, else
// count - 1); 39 + 2*count + 80*R bytes.
#pragma once

#include <cstdint>

struct BRICK_CUT;
struct CTD;

// False when a first-crossing index or a remaining count does not fit its
// field (16 and 8 bits): such a cut cannot be packed without losing data.
bool brick_cut_fits_record(const BRICK_CUT& cut);

// Packs the work record into a new `ctd`: 1, or 0 (no record) when memory
// ran out or the cut does not fit the record.
int pack_brick_cut_data(const BRICK_CUT& cut, int32_t kind, CTD** ctd);
