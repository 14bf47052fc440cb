// Volume features (sources, goals) mapped to the control volumes of the
// mesh: which feature bodies cover a control volume and how much of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CBodyList;
class CVolumeIdMap;
struct IGeometryDB;

// Geometry statuses taken by the source and goal collections: fluid,
// solid and transparent solid (bits 0, 1 and 3).
inline constexpr uint32_t kVolumeFeatureStatusMask = 11;

// The volume of every control volume inside the bodies of `list` (n
// records), over the geometries whose status bit is set in `mask`, into
// `map` (entries: record number, volume capped at the control volume's
// own). Loads the faces database into *db when null. 1 on success (the map
// untouched when no body meets a cell), 0 without a database or a list.
int MapBodiesToCells(IGeometryDB** db, const CBodyList* list, int32_t n, uint32_t mask, CVolumeIdMap* map,
                     bool withDirection);
// The volume-source map as cell fractions and each source's covered
// volume. 1, or 0 when the mapping fails.
int CollectVolumeSources(IGeometryDB** db);
// The volume-goal map as cell fractions capped at 1. The mapping's result.
int CollectVolumeGoals(IGeometryDB** db);

// The porous volume and direction of every fluid cell from the project's
// porous bodies (slot 269), and the porous-body map of the porous
// features. 1; 0 when the cell arrays cannot be had, the project gives no
// porous bodies although features have some, or a mapping fails.
int CollectPorousMedia(IGeometryDB** db);
// The initial-condition map of the project's initial-condition bodies; with
// several fluid subdomains a condition on a whole body fills the one
// subdomain that holds most of it. Then the covered cells take their
// initial state. Always 1: a failed mapping leaves the default state.
int CollectVolumeInitialData(IGeometryDB** db);
// With several fluid subdomains: every initial condition on a whole body
// (a body record with a non-zero value) covers all of the fluid subdomain
// holding most of the body's volume and nothing elsewhere; a body in no
// fluid cell is left as it is. False when the map cannot be rebuilt.
bool restrict_to_one_subdomain(CVolumeIdMap* map);
struct CV;
// The initial state of a cell that an initial condition covers. Returns 1.
int ApplyVolumeInitialData(CV* cv);

// The features that lie on no face or in no control volume, by name, with
// their kind code (boundary and zoom conditions 0, initial condition 1,
// surface goal 3, volume goal 4, volume source 5, surface source 9, fan
// 10, porous feature 12, radiation 19, thermal resistance 31, fluid
// region 32).
extern std::map<std::wstring, int32_t> UnmeshedFeatures;
// Counts the cells of every volume feature, logs every feature's face or
// cell count and enters those with none in UnmeshedFeatures. Returns 1.
int CountFeatureCells();
