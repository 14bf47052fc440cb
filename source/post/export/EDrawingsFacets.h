// The writers that turn the post-processor's geometry buffers into shell
// lists and curve lists of one 3-D viewer document body. Each writer makes
// its own list with its own appearance, so a colour goes with a list.
// Points are single-precision triples; colours red, green, blue in 0..1.
// None reports failure: an empty input, or a list the toolkit did not
// make, ends the writer without effect.
//
// Normal modes: 0 none; 1 the caller's (per vertex when `perVertex` is
// set, else per facet); 2 computed from each facet's first three vertices
// (the triangle normal, (1, 0, 0) when degenerate). Other modes: none.
#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/EModelToolkit.h"

class CMediaData;
struct block_list;
struct MESH_LINE;
struct SECTION_PORTION;

void AddQuadFacets(eDBody* body, int32_t vertexCount, const float* vertices, const float* normals,
                   const float rgb[3], int32_t normalMode, bool perVertex);
void AddTriangleFacets(eDBody* body, int32_t vertexCount, const float* vertices, const float* normals,
                       const float rgb[3], int32_t normalMode, bool perVertex);

// Blocked lists of quadrilaterals (12 floats each), triangles (9 floats)
// and polygons (WHOLE_POLYGON), read from their ends; mode 1 takes one
// normal of `normals` (3 floats each, read alongside) per element and
// falls back to none without that list.
void AddPagedQuadFacets(eDBody* body, const block_list& quads, const block_list* normals, const float rgb[3],
                        int32_t normalMode);
void AddPagedTriangleFacets(eDBody* body, const block_list& triangles, const block_list* normals,
                            const float rgb[3], int32_t normalMode);
void AddPagedPolygonFacets(eDBody* body, const block_list& polygons, const block_list* normals, const float rgb[3],
                           int32_t normalMode);

// The face pieces of the media record's current item as triangles, with
// each piece's normals (its own one for a planar piece).
void AddFacePieceFacets(eDBody* body, const CMediaData& media, const float rgb[3]);

// Points 0-1, 2-3, ... as lines; an unpaired last point is not drawn.
void AddSegmentLines(eDBody* body, int32_t pointCount, const float* points, const float rgb[3]);
void AddPointPairLines(eDBody* body, const std::vector<eDPt3d>& points, const float rgb[3]);
// Every segment of the chain as a black line of its own list.
void AddSegmentListLines(const MESH_LINE* first, eDBody* body);

// The colour bands of one portion (levels 0..levelCount, `on` clear: none):
// colour mode 0 paints every band `fixedColour` (red in the low byte),
// any other mode band i < levelCount the palette colour at position i and
// the last band the palette's out-of-range colour. Flat quadrilaterals,
// flat triangles, then the blocked quadrilaterals, triangles and polygons.
void AddColourBands(eDBody* body, const SECTION_PORTION* levels, bool on, int32_t levelCount, int32_t paletteKind,
                    int32_t colourMode, const float* palettePositions, uint32_t fixedColour, int32_t normalMode);

// A solid arrow from `origin` along `direction`: a five-sided shaft of
// radius size / 4 and a seven-segment cone of radius `size` and height
// 2.5 size ending at origin + length along the direction.
void AddArrowSolid(eDBody* body, const float origin[3], const float direction[3], float length, float size,
                   const float rgb[3]);
