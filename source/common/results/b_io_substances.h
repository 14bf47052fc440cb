// The substances of a results file (block 124), read into the substance
// tables of the property module (FSubst, SSubst), which the results
// library hands to its clients.
//
// Block 124, plain: version (7 as written); the fluid count; per fluid, in
// the order of the fluid record's fields:
//   name (text); kind (int);
//   conductivity, viscosity, heat-capacity and Prandtl tables, each a
//     constant, a count n, n temperatures, n values;
//   gamma, molar mass; boiling-point table (constant, n, pressures, values);
//   freezing-point table (the same);
//   the three condensation constants; the second Prandtl-kind table; the
//     density constant and table;
//   Tait form (int), Tait reference pressure; Tait B, C and N tables, each
//     a constant, a count n and two columns;
//   the twelve condensation-model constants;
//   the eight coefficient arrays of the saturation line, each a count n
//     and n values;
//   one more double, which the fluid record has no field for (dropped).
// Then the solid count; per solid: name (text); GUID (text); density,
// first conductivity constant and one more double (dropped); the first
// conductivity table; heat-capacity constant and table; second
// conductivity constant and table; third conductivity constant and table.
// A text is its byte length with the terminating zero, then the UTF-16
// bytes. The block ends with the fluids of every fluid subdomain: the
// region count, then per region its species count and their indices into
// the fluids above, in the region's species order.
#pragma once

#include <cstdint>

class CFldFile;
struct FLUID_SUBST;

// Writes block 124 from FSubst, SSubst and the fluids of every fluid
// region (FSubdomainSubst), in the layout above; the double the fluid
// record has no field for and the dropped solid double are written as 0.
// Nothing is written (1) when there is no substance; 0 on a failed write.
int WriteSubstances(CFldFile* file);
// Replaces FSubst/nFSubst and SSubst/nSSubst with the block's substances.
// 1 read; 0 missing, damaged or no memory: both tables are then empty (a
// failed allocation logs "ERROR:%s(%d): memory allocation\n").
int ReadSubstances(CFldFile* file);
// The fluids of fluid region `region` as the last ReadSubstances found
// them: their count, with *indices at that many indices into FSubst (-1
// for one the table does not hold); 0 and null for no such region or a
// file that does not say.
int32_t RegionFluids(int32_t region, const int32_t** indices);
// The first fluid of fluid region `region` (a region's fluid kind is that
// fluid's), or null.
const FLUID_SUBST* RegionFirstFluidSubstance(int32_t region);
void ReleaseRegionFluids();
