// The condition scan: the velocity scale and reference pressure of the
// fluid subdomains, estimated before the first iteration from the initial
// state and the boundary conditions, and given after a mesh adaptation to
// the subdomains that came without them.
#pragma once

#include <cstdint>
#include <vector>

// Fluid subdomain numbers joined by fluid/fluid faces.
using SubdomainGroup = std::vector<int32_t>;

// One group per set of fluid subdomains joined by fluid/fluid w-faces, in
// the order of their first subdomain. Returns 1.
int GroupFluidSubdomains(std::vector<SubdomainGroup>* groups);
// The scale and mean pressure of one group, given to its subdomains. Returns 1.
int EstimateGroupVelocityScale(const SubdomainGroup& group);
// Gives subdomain s the scale and reference pressure it lacks, makes its
// cells' pressures relative when the run keeps them so, and logs the
// estimate. Returns 1.
int SetSubdomainScales(int32_t s, double scale, double pressure, double v_indata_max, double v3_max,
                       double v4_max);
// Before the first iteration: every fluid subdomain's MWS and reference
// pressure. Returns 1.
int EstimateVelocityScale();
// After a mesh adaptation: subdomains without reference densities take the
// scale of their group. Returns 1.
int EstimateVelocityScaleAfterAdaptation();
