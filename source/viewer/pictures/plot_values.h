// The current parameter along a line for the plot text writers: its value
// at a point of the fluid and its name as a byte string.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <initializer_list>
#include <vector>

struct SPointLookup;

// The current parameter's value at p in a fluid cell; false in solids,
// outside the mesh, or where it cannot be taken. `lookup` (may be null)
// receives the bounds of the brick that holds p.
bool fluid_value_at(const double p[3], double* value);
// Bounds of the brick holding p; false outside the mesh.
bool brick_bounds_at(const double p[3], double bounds[6]);
std::string current_parameter_name();
// The text output file of the library as a POSIX path.
std::string text_output_path();

// The rows of a plot table, `columns` numbers a row, the parameter's value
// last. Written once the value column's range is known, each number in a
// column 15 characters wide ("%-15g"), the value with the significant
// digits its range needs (6 at least), and a blank after any number that
// fills its column.
struct SPlotRows {
  int32_t columns = 0;
  std::vector<double> cells;
  void Add(std::initializer_list<double> row) { cells.insert(cells.end(), row); }
};
// The significant digits that keep values a thousandth of [low, high]
// apart: 6 at least, 15 at most.
int plot_value_digits(double low, double high);
// Writes the rows; false on a write error.
bool write_plot_rows(FILE* file, const SPlotRows& rows);
