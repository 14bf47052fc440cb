// The drawing of the results library's section records: the colour bands
// of a portion, its isolines with their value labels, and the mesh-line and
// outline segments of a request (COpenGL::DrawSectionPortion,
// DrawSectionIsolines and DrawIsolineLabels, declared with the scene, and
// DrawSegmentList), and the backward walk of a blocked list that the
// drawing and the VRML export share (CBackCursor). None of the drawings
// opens a list, changes the matrix mode, switches lighting or takes a
// lock; every glBegin is closed before they return.
//
// The library's records (viewer/section_records.h) in the roles the
// drawing gives them:
// - a portion is an array of n + 1 SECTION_PORTION records, one per colour
//   band (n the request's fill_levels); of a band: `triangles` (9 floats
//   each) with `triangle_normals`, `quads` (12 floats each) with
//   `quad_normals`, and the blocked lists `whole_triangles`,
//   `whole_quads` and `whole_polygons` (WHOLE_POLYGON elements), each with
//   its `whole_*_normals` list (3 floats per element). A blocked list's
//   `block_ends` are the cumulative counts and `last_block` is -1 when it
//   is empty. The library keeps normals only when the request's
//   `keep_normals` is set.
// - an isoline array holds n + 1 ISOLINE_PORTION records (n the request's
//   iso_levels): `points` (3 floats per vertex, vertices 2k and 2k + 1 form
//   segment k) with `point_count` vertices, `label_positions` (3 floats
//   each) and `label_segments` (one int32 each) for `label_count` labels.
// - the segment list is the MESH_LINE chain from the request's
//   `mesh_line_list->first`, each node from `p1` to `p2`.
//
// An element, segment or label with a non-finite coordinate (a damaged
// results file) is skipped.
#pragma once

#include "post/render/BlockListCursor.h"
#include "viewer/section_records.h"

// The segments from `first` on as black GL_LINES; nothing for null.
void DrawSegmentList(const MESH_LINE* first);
