// The flow-ordered cell sequence of the finest multigrid sweeps: a cell
// comes after the cells upstream of it as far as the flow allows, built
// from the face mass fluxes, and the test whether the flow directions have
// changed enough to rebuild it.
#pragma once

#include <cstdint>

// Per fluid a-face: the face cases when the sequence was last accepted
// (kept for the run).
extern int8_t* nCase_Perturb;

// 1 when more than 10 % of the face cases changed since the sequence was
// accepted (the cases are then taken as the new reference), 0 when not,
// -1 when the reference cannot be allocated.
int Perturb();
void free_nCase_Perturb();

// The sequence of the n fluid cells over structure B (rows jB, lengths
// kB, longest row `longest`) into col3 (position -> cell). 1, or 0 when an
// allocation fails.
int make_precedence_order(int32_t n, int32_t* const* jB, const uint16_t* kB, uint16_t longest, int32_t* col3);

// Marks every structure-B entry of a face pair: 1 the column cell is
// upstream of the row cell, 0 downstream, 255 no precedence (a weak flux
// against both cells' speeds); d_link the weight of the mark. 1, or 0 when
// the work array cannot be had.
int keep_precedence_ratio(int32_t n, int32_t* const* jB, const uint16_t* kB, uint8_t* const* link,
                          double* const* d_link);

// Inserts the cells in order, each before its earliest downstream cell
// among those placed, settling a conflict with an upstream cell placed
// later by dropping the lighter mark. bead receives each cell's position.
// 1, or 0 when the work arrays cannot be had.
int nConflicts_ratio(int32_t n, int32_t* const* jB, const uint16_t* kB, uint16_t longest, uint8_t* const* link,
                     double* const* d_link, int32_t* bead, int32_t* col3);
