// The mesh change of a due in-run adaptation, from the memorising of the
// old field to the conditions collected again on the new mesh, phase by
// phase in the order the adaptation runs them. Each phase returns 1 to go
// on and 0 when the run must end.
#pragma once

#include <cstdint>

// The whole mesh change and the conditions on the new mesh.
int change_mesh_and_transfer();

// ---- the phases ----
// The old field and numbering go into the mesh-status object.
void memorize_old_field();
// Everything that depends on the old mesh is freed; the next step knows
// the mesh changed (Flag_ReMeshering).
int release_old_mesh_data();
// The geometry is read again and the x-stack raised for the new levels.
int read_geometry_again();
// Merges, then splits by the indicators (within the cell budget when one
// is set); the indicators are reset after the split.
void unrefine_phase();
// The geometry captured again in the changed leaves ("\tPostCapture...").
void post_capture_phase();
void flow_refine_phase(int32_t cell_budget);
// The 2-D symmetry check and the split of irregular leaves, then the
// post-capture step; 0 when a split failed.
int irregular_refine_phase();
// The final numbering, positions, faces and cell table of the new mesh.
int finish_new_mesh();
// Fluid numbering, fluid subdomains, rotating regions and rings.
int number_new_cells();
// The field goes over to the new cells; the solid numbering and wall lists.
int transfer_to_new_cells();
// Volume and surface features, boundary conditions and the solid
// subdomains on the new mesh, then the record and the notices.
int collect_conditions_on_new_mesh();

// The rings of a fluid/fluid interface on the new mesh: a construction
// that fails ends the run, as it does in the preparation.
int rebuild_rings();
// Builds the rings; 0 after logging `no_faces_line` (no fluid/fluid
// faces) or the subdomain pair whose rings failed.
int construct_rings_logged(const char* no_faces_line);
// "Cells: Total=..." with the leaf counters, then the cell-count notice.
void log_cells_line();
// The solid subdomains and their cell counts.
void log_solid_subdomains();
