// The field across a mesh adaptation: before the mesh changes the old
// cells' values, numbering, subdomains and volumes are kept; afterwards
// every new cell takes the values of the old cells it came from (the
// volume-weighted mean when it covers several), and cells that cannot be
// related are averaged from their neighbours or, as a last resort, given
// the initial data. Each new fluid subdomain takes the run state of the
// old subdomain that gave it most of its volume.
//
// Runs on the run thread, once per adaptation, over every cell.
#pragma once

#include <cstdint>
#include <vector>

struct CV;
struct SUBDOMAIN;

// Keeps the old field in MeshAdaptStatus; the cells give up their values.
void MemorizeParamsField();
// Gives the new cells their values and frees what MemorizeParamsField kept.
void TransferParamsField();

// True when both records exist and lay their variables out alike.
bool same_subdom_layout(const SUBDOMAIN* a, const SUBDOMAIN* b);
// The length of a cell's variable vector: its subdomain's for a fluid cell
// (0 without one), the run's solid count for a solid cell.
int32_t cv_vector_length(const CV* cv);
// Replaces both value arrays of a cell by copies of `values`.
void set_cv_values(CV* cv, const double* values);
// The mean of the a-face neighbours that have values; false when none has.
bool average_from_neighbours(CV* cv);

// ---- geometric matching ----
struct BRICK;
struct SOldBrick;

// One related pair: a cell of the new leaf and a cell of the old brick,
// both as indices into their brick's cells.
struct SCellPair {
  int32_t new_cell;
  int32_t old_cell;
};
// Matches the cells of a new leaf with those of an old brick one level
// apart or at the same level; false when the match failed.
using CellMatchFn = bool (*)(const BRICK* leaf, const SOldBrick& old, std::vector<SCellPair>* pairs);
// The anatomizer's cell matcher: the old brick is cut again from the same
// geometry at its old place and compared with the new leaf.
bool match_cells_with_anatomizer(const BRICK* leaf, const SOldBrick& old, std::vector<SCellPair>* pairs);
extern CellMatchFn MatchCells;
