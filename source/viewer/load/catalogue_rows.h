// Catalogue rows that the results library evaluates in its own way: the
// coordinate rows (dek, cyl, sph) give the query's place in the user's
// coordinate system while it is active, measured about the reference axis
// of the settings (v_int_arr[117]); in the global system with the z axis
// as reference they give the common catalogue's values. The axial, radial
// and circumferential velocities of a place outside any rotating frame
// take the user's z axis through its origin while the user's system is
// active, the shear stress components are given in it and the wall forces
// measure the speed of their friction part in it. The Stanton number
// and the heat-transfer coefficient take the project's reference
// temperature of each wall face once it has been collected, the solver's
// otherwise.
#pragma once

#include <cstdint>

struct SFpInfo;
struct SFparDesc;

using library_row_fn = double (*)(SFpInfo*);

// The library's evaluator for the catalogue row, or null when the row
// keeps the common catalogue's evaluator.
library_row_fn library_catalogue_row(const SFparDesc& row);
