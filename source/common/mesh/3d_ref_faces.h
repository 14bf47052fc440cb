// Reference faces from the host triangulation: before the multi-CV pass,
// every cut of every brick learns which model faces cross it and with what
// area. Each face's triangles are cut by the bricks they cross (the
// triangle-brick scanner) and the piece areas are added to the brick's
// first cut item; cuts that received nothing ("holes") take the nearest
// model face; last, each cut's areas are scaled, per geometry group, to the
// cut's own area.
#pragma once

#include <cstdint>

// The collection reads the geometry database set with rfd_set_geometry_db
// (3d_msh_rfd.h); without one it reports the failure and returns 0.

// 1 when the collection ran to its end; 0 on a host failure or no geometry.
int collect_reference_faces();
// Set by the mesh generator for its run: every cut whose areas add up to 0
// is filled, one that held faces before the collection too; the point a
// face is measured from is where the line from the brick's centre towards
// the corners beyond the cut meets the cut; a face counts only when it is
// nearer than 1e6, and a cut that finds none keeps its whole area in an
// entry of face -1 rather than losing it.
extern int32_t ref_faces_capture_rules;
// Distance from a point to a model face of the current geometry; 1e6 when
// the face is not among the current faces or has no triangles.
double face_distance(int32_t reference_face, const double point[3]);
void normalize_reference_areas();

// ---- the radiation model's copy ----
struct SRefFacesSet;
// Frees the records of a set and the set's array.
void free_ref_faces_set(SRefFacesSet* set);
// RefFacesData_Rad becomes a copy of RefFacesData without zero-area entries.
void make_RefFacesData_Rad();
// Frees RefFacesData and RefFacesData_Rad.
void free_RefFacesData();
