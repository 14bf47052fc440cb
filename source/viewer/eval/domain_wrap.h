// Bringing a point into the computational domain of the loaded field. A
// coordinate inside the bounds (both included) stays; on a periodic axis one
// outside is moved by whole domain lengths until it lies inside. A point
// whose coordinates or domain lengths are not finite and positive is
// refused rather than moved forever.
#pragma once

#include <cstdint>

// Wraps the periodic axes and leaves the others; false for a non-finite
// coordinate or a periodic axis without a usable length.
bool wrap_point_periodic(double p[3]);
// Also false when a coordinate lies outside a non-periodic axis.
bool wrap_point_into_domain(double p[3]);
// The domain test of point objects: periodic axes wrap, a coordinate
// outside a non-periodic axis by less than the axis length times 2^-23 is
// set to the bound; false for anything further out or not finite.
bool fit_point_into_domain(double p[3]);
// The domain wrap of the point queries: periodic axes wrap, a coordinate
// beyond a symmetry side is mirrored into the domain, one outside a side by
// less than the axis length times 2^-23 is set to the side. False for a
// coordinate that is not finite, one further out, one so far out that a
// period is below its rounding, and any coordinate outside an axis of zero
// length.
bool wrap_point_to_domain(double p[3]);
// The domain's symmetry sides, bit 2k the low and bit 2k + 1 the high side
// of axis k (tests set it; the loader takes it from the project's settings).
int32_t field_symmetry_mask();
// Takes the periodic axes of the loaded field from the boundary kinds of
// its domain faces (I_arr[i_slot::kDomainSides + 0..5]): an axis is periodic when either face is
// of kind 4.
void set_field_periodic_axes();
