// Near-wall corrections of plotted values: the near-wall records of points
// of a cell (boundary-layer thickness, blend, wall distance, fade thickness
// and wall value), the profile they apply to a scalar or a vector near a
// wall, a control volume's own value of a parameter, and the domain test.
#pragma once

#include <cstdint>

class CVisualizationParameter;
struct CV;
struct FACE_W;

// The floats of a near-wall record, in order.
enum : int { NW_BL_THICKNESS, NW_BL_BLEND, NW_WALL_DISTANCE, NW_FADE_THICKNESS, NW_WALL_VALUE, NW_RECORD };

// The records of n points of cell c for the parameter (5n floats): 1 with
// the records, 0 with zeros and wall distances 1e10 (the cell has no
// near-wall data for the parameter, or the data cannot be computed).
int32_t get_near_wall_records(CVisualizationParameter* P, CV* c, const double* points, int32_t n, float* out);
// The near-wall profile applied to v with one record (no range tests).
double near_wall_value(double v, const float record[NW_RECORD]);
// v corrected at a point of cell c below the boundary-layer thickness;
// unchanged elsewhere.
double near_wall_value_at_point(CV* c, const double point[3], double v, CVisualizationParameter* P);
// Corrects a velocity vector at a point beside the wall face f; 1 when V is
// valid afterwards (corrected or unchanged), 0 without wall information.
int32_t near_wall_vector(double V[3], const FACE_W* f, const double point[3]);
// A cv's own value of the parameter on side 0 or 2 (fluid) or 1 (solid);
// 0 with value 0 when the cv does not fit the side.
int32_t get_cell_param_value(CV* cv, CVisualizationParameter* P, int32_t side, double* out);
// 1 when the point lies in the domain box, bounds included.
int32_t is_point_in_domain(const double p[3]);
// True when the field holds its per-cell near-wall tables.
bool near_wall_tables_present();
// Frees the records' work buffer (library unload, tests).
void near_wall_release();
