// The summary of a mesh in memory that `tevlor meshinfo` and meshprobe
// print: base grid, leaf counts per level, and for a mesh in the
// boundary-cell-face form the fluid volume, the solid volume per body and
// the face counts by kind.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// `base` [nx, ny, nz] and `levels` [leaves per level].
nlohmann::json mesh_grid_summary();
// `cells` {total, fluid, solid, partial} counted from the leaves' kinds.
nlohmann::json mesh_cells_by_kind();
// Adds `volume` {fluid, solids {name: m^3}}, `faces` {kind: count},
// `fluid_solid_area` and `curvature` of the face structure. A solid goes by
// `names[g]` for geometry g when there is one name per geometry of the file
// and one for the cells of none (the computational domain), else by the file's name for it, else by its index.
void add_bcf_summary(nlohmann::json* out, const std::vector<std::string>& names = {});
// Prints what the summary holds of the keys above, one fact a line.
void print_mesh_summary(const nlohmann::json& s);
