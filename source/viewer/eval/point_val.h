// Values at points of the loaded field and what lies there: the point
// values of a list of parameters (fluid, solid or on a model face by each
// point's flags), the medium bits at a point, and the wall loads and the
// solid temperature that a structural analysis takes from the flow.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "viewer/point_value_records.h"

struct CV;

// Bits of get_brick_is_inflow4.
enum : int32_t { AT_FLUID = 1, AT_SOLID = 2, AT_FLUID_FRACTION = 4, AT_SURFACE = 128 };

// The medium bits from the cell alone (its first fluid-solid wall face
// within a tenth of the box diagonal makes it a surface point).
int32_t classify_cell_at_point(const double point[3], CV* cv, const double bounds[6]);

// Tests: called before each evaluation of a value (null: nothing).
extern void (*PointValueFaultHook)();

extern "C" {
// 1 when every point was processed; 0 for no points, a bad request or an
// exception. The values are n_points x P doubles in result_val.
QV_EXPORT int32_t get_Point_Value(POINT_VALUE* pv);
// Releases result_val; harmless twice.
QV_EXPORT void FREE_Point_Value(POINT_VALUE* pv);
// The bits 1 fluid, 2 solid, 4 fluid fraction and 128 on the surface (never
// 128 alone); 0 when no cell holds the point.
QV_EXPORT int32_t get_brick_is_inflow4(const double* point, double tolerance, int32_t simple);
// Total pressure, fluid temperature, shear stress x, y, z, heat transfer
// coefficient and reference temperature at a wall point; 1, or 0 when the
// point or its wall face cannot be found.
QV_EXPORT int32_t EvaluateZenstrux(const double* point, double* out);
// The solid temperature at the point in out[0]; 0 without a solid there.
QV_EXPORT int32_t EvaluateZenstruxSolidTemperature(const double* point, double* out);
}
