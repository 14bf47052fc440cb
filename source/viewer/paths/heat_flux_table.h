// The heat-flux distribution table (VIEWER_main / MakeImage action 10): a
// text table of wall values, one row per mesh cell whose wall face centre
// lies in a box, and a summary of surface sums, written to the library's
// text output file.
//
// A cell's wall face is its first w-face that is a real wall of the fluid
// (a face of the real-wall list with a fluid cv beside it); its unit
// normal is turned to point into the fluid. Per row:
//   T  = mu_ref (g - (g.n) n), the tangential wall stress, with g the
//        wall-normal velocity gradient from the face centre C to
//        P2 = C + delta n;
//   Cf = 2 |T| / (rho(C) |u(P2)|^2), 0 when u(P2) = 0;
//   q  = the wall's stored heat flux (the solver's real-wall value), 0 when
//        the field has none.
// Twall is the wall temperature the loaded field gives the first wall face
// the table lists (its solid's temperature with conjugate heat transfer,
// else its stored boundary value); 293.2 K when the box holds none.
#pragma once

#include <cstdint>

struct BRICK;

// The dispatcher's settings record as the table reads it.
struct SHeatFluxTableSettings {
  double box[6] = {0, 0, 0, 0, 0, 0};  // x min, x max, y min, y max, z min, z max
  int32_t rows = 0;                     // rows written; reset by the table
};

// The table at the text output path: 1 written (also the error line of a
// field without reference viscosity, which writes nothing else); 0 when
// the file cannot be created, the reference viscosity is 0, or a write
// fails.
int32_t WriteHeatFluxTable(SHeatFluxTableSettings* settings);
// One cell's row (nothing for a cell without a wall face in the box);
// always 1. Only while WriteHeatFluxTable has the file open.
int32_t WriteHeatFluxRow(SHeatFluxTableSettings* settings, const BRICK* cell);

// Action 10 of VIEWER_main: the table over the zoom region of the view
// (the whole base grid while none is set).
int32_t heat_flux_table_action();
