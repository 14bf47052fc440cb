// Two tables of a results file that the results library keeps for the
// evaluations: the section history with the per-x-plane values (block 104)
// and the boundary-layer table of the real-wall faces (block 128). Both
// blocks are plain and optional; a damaged one leaves its table empty.
//
// Block 104: the total force and the total moment of the fluid on the
// walls (three doubles each); the row count (9 in the solver's files), the column count (400) and the
// columns in use; rows x columns doubles, row by row; one iteration number
// per column; a count m (2) and m arrays of nx+1 doubles, one value per x
// plane; 3 x (nx+1) doubles (the force on the walls of each base-cell
// layer along x, layer i between planes i and i+1, the last triplet 0) and
// nx+1 doubles (the flow area of each x plane).
//
// Block 128: version; the count (the partial cells for versions before 4,
// else the next int); bl_thick and sigma, count doubles each; bl_t_thick,
// count doubles (from version 2); v_wall, 3 x count doubles (from version 3).
#pragma once

#include <cstdint>

class CFldFile;

struct SSectionHistory {
  double totals[6];            // the total force, then the total moment
  int32_t rows;
  int32_t columns;
  int32_t used;                // history columns in use
  double* table;               // rows x columns, row by row; values not finite read as 0
  int32_t* column_iterations;  // one per column
  int32_t plane_arrays;        // m
  double* plane_values;        // m x (nx+1), array after array
  double* flow_centres;        // 3 x (nx+1): the force of each layer along x
  double* flow_areas;          // nx+1
};
extern SSectionHistory SectionHistory;
// The area of the computational domain's cross-section across x (from the
// run settings' domain box; that of an axisymmetric task's sector): the
// flow area of every x plane where no per-plane area is held.
double domain_cross_section();

struct SBoundaryLayerTable {
  int32_t count;
  double* bl_thick;
  double* sigma;
  double* bl_t_thick;  // or null
  double* v_wall;      // 3 per face, or null
};
extern SBoundaryLayerTable BoundaryLayerTable;

// Reads block 104 for a mesh of nBase[0] x-intervals. 1 read; 0 missing,
// without a mesh, damaged or no memory (the table then empty).
int ReadSectionHistory(CFldFile* file);
// Writes block 104 of the history held, as the solver's files carry it: 9
// rows of 400 columns (the held table's values where it has them, else 0),
// the two x-plane arrays of "Iy1" and "Iz1", the layer forces and the
// flow areas. Without held flow areas every plane gets the domain's whole
// cross-section (a_arr[a_slot::kDomain + 2..5], half the square of the radius extent times
// the angle extent for an axisymmetric domain, a_arr[a_slot::kAxisymmetric] not 0). 1
// written, 0 failed or no base mesh.
int WriteSectionHistory(CFldFile* file);
// Reads block 128; `partial_cells` is the count of files before version 4.
// 1 read; 0 missing, damaged or no memory (the table then empty).
int ReadBoundaryLayer(CFldFile* file, int32_t partial_cells);

void free_section_history();
void free_boundary_layer_table();
