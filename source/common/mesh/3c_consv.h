// The geometry conservation check: after the bricks are cut, neighbouring
// bricks describe their shared side independently. Geometry by geometry,
// repeated passes make the shared sides agree, the side fractions of
// neighbours are balanced, cut bricks without a plane are repaired, bricks
// that became wholly open or closed become fluid or solid, and the
// remaining topology defects are counted.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"

void conserve_geometry();
int32_t count_topology_defects();
// Numbers the leaves and keeps their six neighbours for the passes below
// (true), or drops them (false); without them the passes search the mesh.
// Valid only while the leaves stay as they were.
void keep_leaf_neighbours(bool keep);
// One pass over the leaves of the active geometry: every leaf's sides are
// matched to its neighbours', then to its refined neighbours' halves, in
// scan order. Returns the warnings counted. With the leaves' neighbours
// kept, the leaves that cannot change are told from copies of the leaves'
// states and cut sides, and from their cut items' marks of what a plane
// refresh would do, and skipped, with the same outcome. The first pass
// over the active geometry after the neighbours are kept takes the copies;
// until the neighbours are dropped or another geometry is activated,
// nothing but the passes may change that geometry's cuts.
int conservation_pass();

// Per-brick steps on the active geometry's cut item.
int classify_corners(BRICK* brick);
void close_side(BRICK* brick, int side);
void copy_side(BRICK* brick, int side, const double fractions[12], const int8_t states[12]);
void refresh_cut(BRICK* brick, const double saved[12]);
// Each returns the warnings it counted.
int match_neighbour_sides(BRICK* brick);
int match_refined_neighbours(BRICK* brick);
void balance_side_fractions(BRICK* brick);
void settle_brick_state(BRICK* brick);
void repair_planeless_brick(BRICK* brick);
void calc_normal_from_sides(BRICK* brick);
bool check_brick_topology(BRICK* brick);
