// The model bodies of the loaded field, read from its geometry table: a
// geometry that the host made from one body carries that body's index
// (the key the host's model interface gives for the body's reference
// faces) in the first word of its identifier; a geometry made from several
// bodies or none has a negative first word there, and an all-zero
// identifier names no body. From it follow the body
// of a cell, the cells of a body and the kind of a body.
#pragma once

#include <cstdint>

struct CV;

// The body index geometry g was made from, -1 for a geometry of no one
// body, for an index outside the table (the last geometry, which has no
// entry) and for a word at or above `bodies` (the host's body count; a
// negative count sets no bound).
int32_t field_geometry_body(int32_t g, int32_t bodies = -1);
// The body index of a cell: its geometry's body, else `bodies` (the
// count: no body).
int32_t field_cell_body_index(const CV* cv, int32_t bodies);
// The kind of a body: 1 when a solid geometry was made from it (meshed,
// seen from its solid side), 2 when a void one was, 0 otherwise (a fluid
// geometry's body, or a body with no geometry of its own: a wall seen from
// the fluid).
int32_t field_body_kind(int32_t body);
