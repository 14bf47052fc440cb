// Bringing a point into the computational domain of the loaded field. A
// coordinate inside the bounds (both included) stays; on a periodic axis one
// outside is moved by whole domain lengths until it lies inside. A point
// whose coordinates or domain lengths are not finite and positive is
// refused rather than moved forever.
#pragma once

// Wraps the periodic axes and leaves the others; false for a non-finite
// coordinate or a periodic axis without a usable length.
bool wrap_point_periodic(double p[3]);
// Also false when a coordinate lies outside a non-periodic axis.
bool wrap_point_into_domain(double p[3]);
// The domain test of point objects: periodic axes wrap, a coordinate
// outside a non-periodic axis by less than the axis length times 2^-23 is
// set to the bound; false for anything further out or not finite.
bool fit_point_into_domain(double p[3]);
// Takes the periodic axes of the loaded field from the boundary kinds of
// its domain faces (I_arr[40..45]): an axis is periodic when either face is
// of kind 4.
void set_field_periodic_axes();
