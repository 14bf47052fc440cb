// The model geometry database: the geometry table read from the host's
// geometry database, the per-brick copies of the cut data that let the mesh
// switch from one geometry to another, and the cell counts per geometry.
//
// The table (`Geometries`, 3d_mesh.h) has one slot per geometry that the
// host lists, less the last one (the computational domain), at least one.
// Runs on the solver's calculation thread; the table and the current index
// are global and unlocked.
#pragma once

#include <cstdint>

#include "common/mesh/3d_mesh.h"

struct IQVProject;
struct IGeometryDB;

// Read once per run from the project: when set the table may grow and is
// kept as stored.
extern int32_t run_mode_flag;
// The host's last geometry, which has no slot: its component index.
extern int32_t last_geometry_component;

// The database of project slot 328 (null for a null project or a failure).
IGeometryDB* load_geometry_db(IQVProject* project);
// Mode 0 first initialisation, 1 reload, other: reuse the loaded database.
// 1 on success, 0 when the database or its geometries cannot be had.
int init_geometries(IQVProject* project, int mode);
// The database held since the last load (no reference added), or null.
IGeometryDB* geometry_database();
// Saves the faces database when it changed: 1 when saved or unchanged.
int SaveGeometryDB(IGeometryDB* database);

// Takes the solid-material identifiers of the table's geometries (and of
// the last geometry) from the project's geometry database, matching each
// record to its slot by index and geometry id: a table read from a mesh or
// results file carries none. 1 when the database could be read, else 0;
// nothing is logged.
int read_geometry_materials(IQVProject* project);
// For every entry of the table and for the last geometry (the default
// record), stores the index of the SSubst record whose identifier equals
// the geometry's solid-material identifier (16 bytes), or -1.
void resolve_body_solids();

// The geometry swapper that brings a geometry's data into memory; the swap
// manager binds it. Unbound, all data stay in memory and a switch succeeds.
using geometry_swap_fn = bool (*)(int32_t geometry);
void set_geometry_swapper(geometry_swap_fn swapper);

SGeomEntry* select_geometry(int32_t g);
int select_brick_geometry(BRICK* brick, int32_t g);
int switch_brick_geometry(BRICK* brick, int32_t g);
void ensure_brick_geometry(BRICK* brick, int32_t g);
int switch_mesh_geometry(int32_t g);
int switch_mesh_bricks(int32_t g);
// Every leaf keeps the cut data of its current geometry (its own records)
// and gives back the other geometries' copies with what they hold: the
// topology form reads a brick's other geometries from the coordinate stack
// and the cut structures, never from these copies.
void release_inactive_geometry_copies();
void ensure_mesh_geometry(int32_t g);
int32_t get_brick_geometry_kind(const BRICK* brick, int32_t g);
void set_mesh_geometry_kinds(int32_t g);

// Casts every line of geometry g's coordinate stack that holds no ray yet
// and makes g the stack's active geometry; false when the ray service fails.
// Adds the number of rays cast to *cast when given.
bool cast_geometry_rays(int32_t g, int32_t* cast = nullptr);

void count_geometry_cells(int32_t g);
void print_geometry_cells(int32_t g);
void count_all_geometry_cells();

// Keeps the first `count` geometries of the table (count at least 1): the
// dropped geometries' coordinate lines are freed and their bodies
// released; geometry 0 becomes the active one. Nothing when the table
// holds no more than that.
void keep_geometries(int32_t count);

void release_geometry_bodies();
void free_geometries();
// Drops the reference to the host's geometry database that loading took.
void release_geometry_database();
// Clears the module's state (tests).
void geometry_db_reset();
