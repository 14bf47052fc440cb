// The fluid subdomains of the solver: connected regions of the numbered
// fluid cells, joined across a-faces only (a wall, even a fluid/fluid one,
// separates them). Each region gets a SUBDOMAIN record with its own copy
// of the run settings; every cell's record pointer names its region. Built
// after every (re)numbering of the fluid cells.
#pragma once

#include <cstdint>

struct SUBDOMAIN;

// Per fluid subdomain its cell count and the ids (positions in pFCV) of its
// cells; nSubdom entries.
extern int32_t* NC_subdom;
extern int32_t** nCell_in_SubDomn;
// The answer of check_U_DIM_MAX after the last settings: the value-vector
// length every cell needs, or -1 when the variables do not fit.
extern int32_t SubdomainCheckResult;

// Numbers the fluid subdomains and makes their records; cells without
// value arrays get them, as long as the longest vector. 1, or 0 when the
// regions, the records or the arrays cannot be had, or the variables do not
// fit a cell.
int build_fluid_subdomains();
// Each fluid record takes its copies of a_arr and I_arr and is completed
// from them; the variable-count check is kept in SubdomainCheckResult.
void set_subdomain_settings();
// Frees the records, the cell lists and the per-variable tables.
void free_fluid_subdomains();
// After a region's layout has grown past the length of its cells' value
// arrays (state_size; the model intake gives a gas region its sound-speed
// place), the arrays grow to the new length, keeping their values and
// zero-filling the new places. 1, or 0 after a message without memory.
int fit_cell_values(SUBDOMAIN* sd);
// A continued run: the fluid subdomains as the loaded results keep them
// (each fluid cell's subdomain, each subdomain's settings and value
// count); results without subdomain records get them built from the mesh.
// 1, or 0 after a message when a cell has no subdomain there, memory
// cannot be had or the variables do not fit a cell.
int restore_fluid_subdomains();

// The solid subdomains: regions of the numbered solid cells (pSCV) that
// pass heat to each other across a-faces and wall faces; nSolidSubdom
// records, each completed from the defaults, with the cell counts and ids
// of their cells.
extern SUBDOMAIN* SolidSubdom;
extern int32_t* NC_subdom_S;
extern int32_t** nCell_in_SubDomn_S;
// Numbers the solid subdomains and points every solid cell at its record.
// 1, or 0 after a message when they cannot be had.
int build_solid_subdomains();
// Frees the solid records and their cell lists.
void free_solid_subdomains();

// Sum of the rotation flags (I_arr element 87 of the records).
int count_rotating_subdomains();
// Sum of NONNEWTON over the fluid subdomains.
int count_nonnewton_subdomains();
// The largest turbulence model index over the fluid subdomains; -1 when
// none solves turbulence or there is no subdomain.
int max_subdomain_lamturb();
