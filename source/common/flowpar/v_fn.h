// Characteristic curves: pressure rise against flow of a fan, and the other
// tabulated curves of a run, looked up by piecewise-linear interpolation;
// and the fan operations that the boundary-condition code calls every
// iteration: a fan ties the opening faces through which the fluid leaves
// the domain (side 1) to those through which it comes back (side 2).
#pragma once

#include <cstdint>

struct FACE_W;

// Linear interpolation in a table of n points with ascending abscissas X.
// With `clamp` a value outside the table gives the end ordinate and slope 0;
// without it the end segment is extended. The slope used is reported in
// *slope (when not null).
double curve_interp(double x, const double* X, const double* Y, int32_t n, double* slope, int clamp);
// The same for descending abscissas, always extending the end segments.
double curve_interp_desc(double x, const double* X, const double* Y, int32_t n, double* slope);

// A characteristic curve of the run's project data; the arrays belong to
// the project data and may be reversed in place by the lookups.
struct CFanCurve {
  int32_t scaleByDensity = 0;  // values are per unit density
  int32_t count = 0;
  double* x = nullptr;
  double* y = nullptr;
  double emptyValue = 0.0;  // the value of a curve without points

  // y(x); a descending x table is made ascending first, once.
  double Eval(double x, double* slope, int clamp);
  // x(y) over a y table that falls as x rises (a fan curve).
  double EvalInverse(double y, double* slope);

 private:
  void MakeAscending();
};

// A fan condition of the run, as the model intake and the boundary-condition
// code keep it.
struct SFanItem {
  double scale[2];  // per side
  int32_t curve;    // position in the run's curve list
  int32_t type;     // 2: a fan whose sums are published
  // side averages: pressure, momentum product, area, dynamic term
  double p1, mom1, area1, dyn1;
  double p2, mom2, area2;
  double* K;        // output array, 4n + 8 doubles for state size n, or null
  int32_t K_size;
  uint8_t flags[2];    // set: the fan does not impose value 5 / the turbulence
  int32_t turb_kind;   // 200: intensity and length, else explicit k and epsilon
};

struct SFanRunData {
  SFanItem* fans;       // the run's fan list
  int32_t n_fans;
  CFanCurve* curves;    // the run's characteristic curves
  int32_t n_curves;
  int32_t* face_fan;    // per face id: the fan number of its fan item, -1 none
  double* face_side;    // per face id: the item's side, 1.0 or 2.0
  // per opening number (flow numerics)
  uint8_t* side_flag;
  double* flux_factor;  // signed
  double** open_record;  // its row, whose first two values are r0 and r1
  double* open_value;   // g: a flag, or the fan curve's slope
  // The openings' set-up codes, which a fan of the second kind keeps (50)
  // while the opening update makes its face a pressure opening for the
  // step; null: the faces' current codes.
  const int8_t* open_code;
};
extern SFanRunData FanRun;

// The pressure rise of the face's fan at flow Q; 0 without a fan item.
double fan_pressure_rise(const FACE_W* face, double Q);
double fan_curve_slope(const FACE_W* face, double Q);
// The flow of the face's fan at pressure p; 0 without a fan item.
double fan_flow(const FACE_W* face, double p);
// The averaged pressure of the fan's other side.
double fan_other_side_pressure(const FACE_W* face);
// The averaged pressure (with the dynamic term on side 1 unless the fan's
// type is 2) and momentum product of the face's side; 0 without a fan item.
int32_t fan_side_state(const FACE_W* face, double* pressure, double* momentum);
int32_t fan_average();
// Sums of flow, volume flow and species over each fan's sides into the
// output arrays of the fans of type 2; 0 when the scratch block fails.
int32_t fan_sums();
// Sets the boundary state and kind of every fan face from its fan's sums.
int32_t fan_face_update();
