// The condition scan's services to the boundary values: the fully
// developed velocity and turbulence profile of a straight duct; and the
// velocity scale and reference pressure of the fluid subdomains, estimated
// before the first iteration from the initial state and the boundary
// conditions, and given after a mesh adaptation to the subdomains that
// came without them.
#pragma once

#include <cstdint>
#include <vector>

// Duct kinds: a plane channel, or a round pipe for any other value.
inline constexpr int32_t kDuctChannel = 0;
// The mode that forces the laminar profile.
inline constexpr int32_t kDuctForceLaminar = -1;

// The developed profile at distance y from the centre plane or axis of a
// duct of size h (channel height or pipe diameter) and cross-section S
// (pipes), wall roughness ks and flow rate Q (mass flow per unit width of
// a channel, mass flow of a pipe): the axial velocity V, the turbulent
// energy k, the dissipation eps and whether the flow is turbulent. Laminar
// up to Re = 3000. Writes nothing when h is 0.
void DuctFlowProfile(int32_t kind, double mu, double rho, double h, double S, double ks, double Q, double y,
                     int32_t mode, double* V, double* k, double* eps, int32_t* turbulent);

// Fluid subdomain numbers joined by fluid/fluid faces.
using SubdomainGroup = std::vector<int32_t>;

// One group per set of fluid subdomains joined by fluid/fluid w-faces, in
// the order of their first subdomain. Returns 1.
int GroupFluidSubdomains(std::vector<SubdomainGroup>* groups);
// The scale and mean pressure of one group, given to its subdomains, and
// the group's smallest density as the reference density of the subdomains
// that have none. Returns 1.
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

// One rotating region of the project: the subdomain key it applies to and
// its frame.
struct SRotatingRegion {
  int32_t active = 1;
  double omega = 0.0;  // rad/s
  double origin[3] = {};
  double axis[3] = {};
  int32_t subdomainKey[4] = {};
};
extern std::vector<SRotatingRegion> RotatingRegionTable;

// Builds RotatingRegionTable from the project's rotating regions and gives
// every fluid subdomain whose first cell carries a region's key that
// region's frame. A project without rotating regions changes nothing.
// Returns 1.
int CollectRotatingRegions();

// With gravity on (I_arr[i_slot::kGravitySwitch]), the gravity vector at the physical time from
// the calculation settings into a_arr[a_slot::kGravitySlot + 0..2]. Returns 1.
int EvaluateGravity();
// Empties UnmeshedFeatures. Returns 1.
int ClearUnmeshedFeatures();
// Empties UnmeshedFeatures and the project's face-to-condition map, whose
// entries name faces of the mesh about to change (and at the run's end).
// Returns 1.
int ReleaseScanTables();
// Sets Flag_ReMeshering when the condition kind of a wall face (fw, then
// sw) differs from its stored wall type; compares nothing while the wall
// types do not exist or the flag is set. Returns 1.
int CheckRemeshing();
// The areas of the wall faces without a surface condition: fluid/solid
// faces and subdomain interfaces, into the calculation settings. Returns 1.
int CollectUnusedSurfaceArea();
// Clears the openings' sums of every boundary condition for the next
// averaging interval. Returns 1.
int CollectRhoV2();
// The initial field of the cells from the results file the project names,
// before the first iteration; 1 when there is none.
int LoadInitialFieldFromResults();

struct IQVProject;
// The fluid region, substances and model fields of every fluid subdomain,
// with one model line per subdomain in the log; then the per-subdomain
// property tables. 1, or 0 when a subdomain's substances are not all found,
// its value vector would not fit a cell, or a later table cannot be built.
int AssignSubdomainSubstances(IQVProject* project);
// The assignment itself, before the per-subdomain property tables.
int assign_subdomain_substances(IQVProject* project);
