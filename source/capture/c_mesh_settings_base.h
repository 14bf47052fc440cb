// The local mesh settings as the capture passes ask them of a cell: the
// settings record of a brick, the level queries and the capture set-up of
// the base mesh. The records themselves are read from the project by the
// settings reader (sw_form: MeshSettings, record 0 the whole model).
#pragma once

#include <cstdint>

#include "capture/sw_form.h"

struct BRICK;

// The largest level a settings record asks for.
int32_t max_settings_level(const SCaptureMeshSettings& s);
// Over all stored records (0 when there are none).
int32_t max_settings_level_all();
int32_t max_ncr_level();
// The largest cell level switched on anywhere; -1 when none is.
int32_t max_cell_level();

// The settings record of a brick: record 0 with a single record or a
// settings index of 0, else its composite record.
const SCaptureMeshSettings& brick_settings(const BRICK* brick);
int32_t required_cell_level(const BRICK* brick);
int32_t marked_cell_level(const BRICK* brick);

// Merges the record of a region that a cell belongs to, with the kinds of
// its hit (1 volume, 2 surface, 4 face, 8 point), into the cell's
// composite `d`.
void merge_settings(SCaptureMeshSettings* d, const SCaptureMeshSettings& s, int32_t kinds);
// The search key of a composite: its levels, three bits each, and the two
// channel-height switches.
uint32_t composite_key(const SCaptureMeshSettings& s);
// Equal in every field.
bool same_settings(const SCaptureMeshSettings& a, const SCaptureMeshSettings& b);
// The settings index (1 + composite index) of the composite equal to
// `composite`, stored first when there is none yet.
int32_t find_or_add_composite(const SCaptureMeshSettings& composite);
int32_t composite_count();
// The automatic settings of a region whose largest cell is D across, from
// its rrl (held to 0..7), wall thickness, gap size and advanced-NCR switch;
// `channels` when the capture refines narrow channels. Logs them with
// `print`.
void auto_define_levels(SCaptureMeshSettings* s, double D, bool channels, bool print);
// Forgets the composites of the run.
void release_mesh_settings();

// The settings index of a leaf brick: 0 for the global record or a cell
// that no region meets, else 1 + the index of the composite of the records
// of every region that meets it.
int32_t composite_index(const BRICK* brick);
// Builds the search structures of the regions' triangle sets.
void hash_regions();
// The automatic settings of every automatic region; true when there was one.
bool define_automatic_regions();

// Sets up the base mesh for the capture: every base brick undetermined at
// its finest-level position, one per-geometry state for geometry 0, the
// automatic regions (with the coordinate stack deepened to their levels),
// the settings index of every leaf. 1, or 0 when the run must end.
int prepare_capture_bricks();

// The running count of mesh cells, kept by the brick refinement.
extern int32_t TotalCells;
