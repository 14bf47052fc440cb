// Glyph primitives: the small symbols the scene, the plots and the
// visualization objects draw: arrows made of cylinders and cones, spheres,
// coordinate triads, swirl arrows, boundary-condition symbols on point
// sets, markers, box edges, plane frames and line sets.
//
// Every routine emits immediate-mode OpenGL into whatever the caller has
// open (a list being compiled or the frame being drawn); none opens a list.
// Matrix pushes are always balanced. Colours are the caller's unless a
// routine sets its own. Sizes are in model units; angles given to
// glRotated are in degrees. Normals of cylinders and cones are not unit
// length: callers enable GL_NORMALIZE where lighting matters.
#pragma once

#include <cstdint>

#include "post/render/ArrowGeometry.h"

class CDoc;
class CMediaData;
class CModelView;

// A symbol set is an ArrowSet: count, points, one normal per point (the
// `directions` array), size (`scale`) and flag.
using TGeomListItem = ArrowSet;

// --- frames multiplied onto the current matrix ---
// The frame whose z axis is `direction` (nothing for null).
void MultFrameAlongDirection(const float* direction);
// The mirrored frame (determinant -1 when x is not given); `direction`
// must not be null, y and x may be.
void MultFrameMirrored(const float* direction, const float* y = nullptr, const float* x = nullptr);

// --- arrows, cones, cylinders, spheres ---
// The open side of a cylinder along +z from z = 0 to `height`.
void DrawCylinder(int32_t segments, float radius, float height);
// A cone along +z: base disk at z = 0, tip at (0, 0, height).
void DrawCone(int32_t segments, float radius, float height);
// An arrow along z: head length = headRadius x headFactor, shaft radius =
// headRadius x shaftFactor. `fromTail` set: tail at the origin, tip at
// (0, 0, length); clear: tip at the origin. A length not above the head
// length draws the cone alone, base at the origin.
void DrawArrow(int32_t segments, float headRadius, float length, float headFactor, int32_t fromTail,
               float shaftFactor);
// DrawArrow (7 segments, from the tail) at `point` along `direction`;
// nothing when either is null.
void DrawArrowAt(const float point[3], const float direction[3], float length, float headRadius);
// A cone arrowhead of radius `radius` and length 2.5 x radius at each of
// `count` points (three floats each) along its direction; points whose
// direction has no length are skipped.
void DrawArrowHeads(int32_t count, const float* points, const float* directions, float radius, int32_t segments);
// A sphere at the origin; a subdivision below 1 counts as 1.
void DrawSphere(float radius, int32_t subdivision);

// --- triads ---
// Three arrows of length `size` along the axes ex, ey, ez (`axes` holds the
// nine floats in that order); variant 0 green, variant 1 blue and thinner.
// The caller places and scales the triad.
void DrawTriad(const float axes[9], float size, int32_t variant);
// The letters "X", "Y", "Z" at the tips of a triad's three axes (nine
// floats) times its size, through the view's outline glyph lists.
void DrawTriadLetters(CModelView* view, const float axes[9], float size, uint8_t immediate);

// --- swirl arrows ---
// A twisted double ribbon of length 0.75L along +z with its arrowhead.
void DrawSwirlArrow(float length);
// Four swirl arrows where the line from the origin along `direction` meets
// the document's domain box; false (nothing drawn) when it meets no face.
bool DrawAxisSwirlGlyph(CDoc* doc, const float direction[3], float length);
// Four swirl arrows at the centre of each face of the document's domain
// box, pointing into the box.
bool DrawFaceSwirlGlyphs(CDoc* doc, float length);

// --- direction and boundary symbols ---
// A straight arrow with a half-ring arrow around it, in `colour`, with
// black outlines; false for a zero or missing direction.
bool DrawDirectionGlyph(const float point[3], const float direction[3], float size, const float colour[3]);
// An arrow and a needle-and-hexagon symbol at each point of every set;
// false for a null or empty list.
bool DrawNeedleSymbols(const CArrowSetList* list);
// The boundary symbols of `type` (0 to 21, see the table in the source) at
// `count` points with their normals; `direction` (may be null) is the fixed
// direction of types 7, 8, 11 and 12. False when something is missing or
// the type draws nothing. The normals are never changed.
bool DrawSymbolSet(int32_t count, const float* points, const float* normals, const float* direction, float size,
                   int32_t type);
// The same over a list of sets, with each set's size and the flag tests of
// types 2, 4, 10, 12, 19 and 20; false for an empty list or a type outside
// 1..21, 13 or 14.
bool DrawSymbolSets(const CArrowSetList* list, int32_t type, const float* direction);

// --- symbol parts, flat in the local xy plane ---
void DrawFrameSymbol(float z, float s, int32_t variant);
void DrawBladeSymbol(float z, float s);
void DrawBarSymbol(float s, float z);
void DrawRampSymbol(float s, float h);

// --- markers, boxes, lines, frames ---
// The twelve edges of the box (x min, x max, y min, y max, z min, z max) as
// one GL_LINES block; nothing for a null box.
void DrawBoxEdges(const double box[6]);
// Three axis-parallel strokes through `point` whose half size follows the
// document's current view (viewport width x glyph scale / 75000).
void DrawCrossMarker(CDoc* doc, const float point[3], const float colour[3]);
// The line segments of the media's current region, in black.
void DrawLineSegments(const CMediaData* media);
// A rectangle of half size 0.5 x the document's model size across the
// plane through p + d n / |n| with in-plane axis u.
void DrawPlaneFrame(CDoc* doc, const double u[3], const double n[3], const double p[3], double d);
// A flat arrow outline along the normal n at p + d n / |n|, its length
// scaled by s.
void DrawNormalArrowOutline(CDoc* doc, const double u[3], const double n[3], const double p[3], double d,
                            double s);
