// The mesh change of a due in-run adaptation, from the memorising of the
// old field to the conditions collected again on the new mesh, phase by
// phase in the order the adaptation runs them. Each phase returns 1 to go
// on and 0 when the run must end; a service this solver does not contain
// ends it with the system's message.
#pragma once

#include <cstdint>

// 1 when every service of the mesh change is present; else 0 with the
// message of the first one missing. Asked before the old field is
// memorised, so that a run that cannot adapt keeps its field for the
// final results.
int adaptation_services_present();
// The whole mesh change and the conditions on the new mesh.
int change_mesh_and_transfer();

// ---- the phases ----
// The old field and numbering go into the mesh-status object.
void memorize_old_field();
// Everything that depends on the old mesh is freed.
int release_old_mesh_data();
// The geometry is read again and the x-stack raised for the new levels.
int read_geometry_again();
// Merges, then splits by the indicators (within the cell budget when one
// is set); the indicators are reset after the split.
void unrefine_phase();
void flow_refine_phase(int32_t cell_budget);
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
