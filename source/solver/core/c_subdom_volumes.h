// The volumes and mean densities of the fluid subdomains, over the cells
// that point at each record. The change of a subdomain's mean density from
// one call to the next lets the pressure follow the gravity potential.
#pragma once

#include <cstdint>

// The overall mean density of the fluid (its mass over its volume), kg/m^3;
// the total fluid volume is a_arr[277].
extern double FluidMeanDensity;

// Every fluid subdomain's start density: the volume-weighted mean density
// of its cells.
void calc_subdomain_start_density();
// Every fluid subdomain's volume (also element 277 of its own settings)
// and mean density, the total fluid volume and mean density. With flag 1
// `change` (one value per subdomain, may be null) is cleared; with flag 0
// it receives the new mean density less the previous one.
void calc_subdomain_volumes(int32_t flag, double* change);
