// Control-volume shares inside model bodies, for parameters evaluated over
// bodies: the host resolves the chosen items into bodies per subdomain,
// the triangulated geometries find each control volume's volume inside
// them, and one volume per control volume (capped at its own volume, so
// that overlapping bodies count a region once) goes into the output set.
#pragma once

#include <cstdint>

class CVolumeIdMap;
struct IGeometryDB;
struct IUnknown;

// The host geometry object the collection asks: taken from the bound
// project on first need, released with the mesh part of the field.
extern IGeometryDB* FieldHostGeometry;
// Takes the host geometry from the bound project unless one is held;
// false when there is none.
bool hold_field_host_geometry();
void release_field_host_geometry();

// 1 when collected (also when no body was found), 0 without a host
// geometry (the set untouched) or without identifiers (the set cleared).
int32_t CollectBodyVolumes(const int32_t* ids, int32_t count, CVolumeIdMap* set);
// The same for host item objects (bodies of a surface-parameter request):
// each object's bodies per subdomain come from the host geometry. 1 when
// collected, 0 without a host geometry or on failure (the set cleared).
int32_t CollectItemBodyVolumes(IUnknown* const* items, int32_t count, CVolumeIdMap* set);
