// CTess: the plot-geometry workshop of one post document. It hands the plot
// code host bodies (the fluid region, the solid bodies, the computational
// domain as a box), plane sections of the domain, boolean combinations of
// body lists and probe points on a body. Every body handed out is a copy
// the caller owns; the caches keep copies of their own until ReleaseAll.
//
// Lists hold one reference per body. Operations answer 1 on success and 0
// on failure; a failure releases what the operation holds and leaves the
// lists handed in as they were at that moment.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "hostapi/IHostModeler.h"

class CDoc;
class CFacePointBuffer;
class CTessData;
struct LINE_LIST;
struct IGeometryDB;
struct TCutPlaneData;
namespace qvpost {
class CIndexList;
}

using CHostBodyList = std::list<IHostModelerBody*>;
using CRegionIndexList = std::list<int32_t>;

// A growable array of 32-bit face indexes on the tracked allocator: the
// allocated count grows to the needed count plus 10 below 704, else plus a
// 64th of it. A failed allocation keeps the earlier values and count.
class CIndexArray {
 public:
  CIndexArray() = default;
  CIndexArray(const CIndexArray&) = delete;
  CIndexArray& operator=(const CIndexArray&) = delete;
  ~CIndexArray();

  // Copies `other`; 0 when the room cannot be had (this array unchanged).
  int32_t Assign(const CIndexArray& other);
  // Grows or shrinks to `count` (new values 0); 0 when the room cannot be had.
  int32_t Resize(int32_t count);
  int32_t GetCount() const { return m_count; }
  int32_t* GetData() const { return m_data; }

 private:
  int32_t Reserve(int32_t needed);

  int32_t m_count = 0;
  int32_t* m_data = nullptr;
  int32_t m_allocated = 0;
};

// A body with its producer's tag and face indexes. The record owns one
// reference to the body.
class CBodyRecord {
 public:
  CBodyRecord() = default;
  CBodyRecord(const CBodyRecord&) = delete;
  CBodyRecord& operator=(const CBodyRecord&) = delete;
  virtual ~CBodyRecord();

  IHostModelerBody* body = nullptr;
  int32_t tag = -1;
  CIndexArray faceIndexes;
};

using CBodyRecordList = std::list<CBodyRecord*>;

class CTess {
 public:
  CTess() = default;
  CTess(const CTess&) = delete;
  CTess& operator=(const CTess&) = delete;
  virtual ~CTess();

  void SetDocument(CDoc* doc) { m_doc = doc; }
  CDoc* GetDocument() const { return m_doc; }

  // One large triangle in the cut plane: nine floats of vertices and nine
  // of normals (the plane's normal as given), both tracked-allocator arrays
  // the caller owns, and the vertex count 3. Always 1.
  int32_t MakeCutPlaneTriangle(const TCutPlaneData& plane, float** vertices, float** normals, int32_t* count);
  // The same triangle as the buffer's nX, X and N (the buffer owns them). 1.
  int32_t SetCutPlaneTriangle(const TCutPlaneData& plane, CTessData* tess);
  // The triangles of the plane section of the domain appended to the
  // buffer; 0 only when the section cannot be made.
  int32_t TessellateCutPlane(const TCutPlaneData& plane, CTessData* tess);
  // The sheet of the plane section of `box` (x min, x max, y min, ...),
  // the plane nudged by 4.3301e-05 of its offset range toward the middle.
  int32_t MakeCutPlaneSheet(const TCutPlaneData& plane, IHostModelerBody** sheet, const double box[6]);
  // The part of `box` on the positive side of the plane, as a solid.
  int32_t MakePlaneSlab(const TCutPlaneData& plane, IHostModelerBody** slab, const double box[6]);
  // The pieces of the plane section of the domain that lie in the fluid;
  // 1 also when the user cancelled (the list then holds the fluid bodies).
  int32_t GetFluidSection(CHostBodyList* bodies, const TCutPlaneData& plane, const double box[6],
                          int32_t excludePorous, const int32_t* region);
  // The same with the section's sheet made before (consumed: *sheet
  // becomes null), so that one sheet serves several sections.
  int32_t GetFluidSectionOfSheet(CHostBodyList* bodies, IHostModelerBody** sheet, int32_t excludePorous,
                                 const int32_t* region);
  // Copies of the fluid bodies (optionally without the porous bodies,
  // optionally of one region), from the cache after the first request.
  int32_t GetFluidBodies(CHostBodyList* bodies, int32_t excludePorous, const int32_t* region);
  // Copies of the solid bodies (optionally of one region).
  int32_t GetSolidBodies(CHostBodyList* bodies, const int32_t* region);
  // A copy of the domain box body (made once), or null.
  IHostModelerBody* GetDomainBody();
  // The body's sections by the three planes across its longest extent at
  // one, two and three quarters of it: nonzero when every plane met the
  // body, 0 for a null body or a failed section. The two further values
  // are the caller's and are not read here.
  int32_t SectionBody(IHostModelerBody* body, int32_t first, int32_t second);

  // Every tool subtracted from every target; the tools are released and
  // the tool list ends empty. `regions` (may be null) runs parallel to the
  // targets and follows their pieces.
  int32_t SubtractBodies(CHostBodyList* targets, CHostBodyList* tools, CRegionIndexList* regions = nullptr);
  int32_t SubtractFromRecords(CBodyRecordList* targets, CHostBodyList* tools, CRegionIndexList* regions = nullptr);
  // Every body replaced by its intersections with the sheet; the sheet is
  // consumed (*sheet becomes null).
  int32_t IntersectWithSheet(CHostBodyList* bodies, IHostModelerBody** sheet);
  // The intersections of *body with each list element appended to
  // `result`; the body is consumed.
  int32_t IntersectBodyWithList(CHostBodyList* list, IHostModelerBody** body, CHostBodyList* result);
  // 1 when *body intersects a list element; the body is consumed.
  int32_t IntersectsAny(CHostBodyList* list, IHostModelerBody** body);
  // A replaced by all intersections of its bodies with B's; B is emptied.
  // 0 when nothing remains.
  int32_t IntersectLists(CHostBodyList* a, CHostBodyList* b);
  // Bodies that stick out of `box` replaced by their parts inside it. With
  // `onlyIfDifferent`, nothing happens unless `box` differs from
  // `reference`. The clipped originals go to `unclipped` when given.
  int32_t ClipBodiesToBox(CHostBodyList* bodies, const double box[6], const double reference[6],
                          int32_t onlyIfDifferent, CHostBodyList* unclipped = nullptr);
  int32_t ClipRecordsToBox(CBodyRecordList* records, const double box[6], const double reference[6],
                           int32_t onlyIfDifferent);
  // The surface plot's face records (CFaceRecord pointers whose entities
  // are bodies) clipped to `box` as ClipBodiesToBox clips bodies; a piece
  // keeps its record's index and index list. Nonzero when records remain.
  int32_t ClipFacesToBox(qvpost::CIndexList* records, const double box[6], const double reference[6],
                         int32_t onlyIfDifferent);
  // A record (index -1, index list { -1 }) for the sheet of every face of
  // every body appended; 0 when a body's faces cannot be walked.
  int32_t MergeBodyFaces(qvpost::CIndexList* records, const CHostBodyList& bodies, int32_t unused);
  // `destination` emptied, then filled with copies of `source` (only the
  // bodies of region *wanted when `regions` and `wanted` are both given).
  int32_t CopyBodies(const CHostBodyList& source, CHostBodyList* destination,
                     const CRegionIndexList* regions = nullptr, const int32_t* wanted = nullptr);
  // Removes and releases the bodies whose region differs from *wanted.
  int32_t KeepRegion(CHostBodyList* bodies, CRegionIndexList* regions, const int32_t* wanted);
  // Up to three points on the body's surface appended (three floats each);
  // *points is a tracked-allocator array.
  int32_t GetBodyProbePoints(IHostModelerBody* body, float** points, int32_t* count);
  // Releases every cache and the domain body.
  void ReleaseAll();

  // The faces of the bodies tessellated directly (each face's triangles
  // as the host answers them) into the flat arrays X and N of `tess`
  // (positions, a normal per vertex), replacing what it held; 0, with
  // `tess` untouched, when no face gave a triangle.
  int32_t TessellateFaces(const CHostBodyList& bodies, CTessData* tess);

  // Releases every body of a list and empties it.
  static void ReleaseList(CHostBodyList* bodies);

  // Exactly `count` points spread over the triangles (nine floats each):
  // each triangle takes its share of the count by area (the last one what
  // is left), its points spread over it evenly. Appended to `points`.
  // The summed area of `count` triangles (nine floats each).
  static double TrianglesArea(const float* triangles, int32_t count);
  static void SpreadPointsOverTriangles(const float* triangles, int32_t triangleCount, int32_t count,
                                        std::vector<float>* points);

  // The caches the plot geometry keeps here.
  CHostBodyList m_porousBodies;
  CRegionIndexList m_porousRegions;
  CHostBodyList m_extraBodies[3];

 protected:
  // What CTess asks of its document and host.
  virtual IHostModeler* Modeler();  // one reference, or null
  virtual bool DomainBox(double box[6]);
  virtual double DomainSize();
  virtual double ModelSize();
  virtual bool PorousFlag();
  virtual IGeometryDB* FacesDB();  // borrowed, or null
  virtual bool IsCancelled();
  virtual int32_t PorousBodies(CHostBodyList* bodies);
  virtual int32_t TrimToDomain(CHostBodyList* bodies);
  virtual int32_t TessellateBodies(const qvpost::CIndexList& bodies, CTessData* tess);

 private:
  // The box body of `box` (x min, x max, ...), a little larger than it.
  IHostModelerBody* EnlargedBox(const double box[6]);
  int32_t SheetOrSlab(const TCutPlaneData& plane, IHostModelerBody** out, const double box[6], bool slab);
  int32_t BodiesOfDatabase(CHostBodyList* bodies, CRegionIndexList* regions, bool solid);
  bool SplitByBox(const std::vector<IHostModelerBody*>& bodies, const double box[6], std::vector<bool>* inside);

  CDoc* m_doc = nullptr;
  CHostBodyList m_fluidBodies;
  CRegionIndexList m_fluidRegions;
  CHostBodyList m_fluidNoPorousBodies;
  CRegionIndexList m_fluidNoPorousRegions;
  CHostBodyList m_solidBodies;
  CRegionIndexList m_solidRegions;
  IHostModelerBody* m_domainBody = nullptr;

  // ---- sample points and vectors on plot surfaces (CTessVectors.cpp) ----
 public:
  // About *count points spread over a planar face (its vertices and
  // normals, three floats each): the grid spacing of the face-point
  // generator is searched until the count is near enough (an exact count
  // below 50 targets, 2 % above; at most 50 generations, 5 from 10000
  // targets). *count becomes the count found; *points (tracked allocator,
  // the caller's) is written only when it is above 0. The box defaults to
  // the domain's. 0, with nothing written, when the face gives no frame
  // or the point array cannot be allocated.
  int32_t GetPlanarTessPoints(int32_t vertexCount, const float* vertices, const float* normals, int32_t* count,
                              float** points, float spacing, const double* box = nullptr);
  // The same over a triangulated surface with plain bisection. 1, or 0
  // when the point array cannot be allocated (nothing written).
  int32_t GetSurfaceTessPoints(int32_t vertexCount, const float* vertices, const float* normals, int32_t* count,
                               float** points, float spacing);
  // Hands each triangle (nine floats) to the results library in its
  // preparation pass. `oneBlock`: `companion` is one block for every
  // triangle (a face normal), else nine floats per triangle. 0 for no
  // vertices, else 1.
  int32_t PrepareVectors(int32_t vertexCount, const float* vertices, int32_t oneBlock, const float* companion,
                         int32_t regionKey, const double* settings);
  // The points and values the results library finds on each triangle, in
  // triangle order: *pointCount, *points (three floats each), *values
  // (valuesPerPoint doubles each) and *triangles (the owning triangle of
  // each point) are written only when something was found; the three
  // arrays are the caller's (tracked allocator). The library's flags: 4, 20
  // with the first switch, +64 when the second switch is 0, +128 with the
  // third. A cancel stops the evaluation with what was found. 0 for no
  // vertices, else 1.
  int32_t BuildVectors3(int32_t vertexCount, const float* vertices, int32_t oneBlock, const float* companion,
                        int32_t* pointCount, float** points, double** values, int32_t valuesPerPoint,
                        int32_t** triangles, int32_t regionKey, int32_t firstSwitch, const double* settings,
                        int32_t secondSwitch, int32_t thirdSwitch, const void* trailing);
  // 1 at the first of the `count` triangles (nine floats each) that holds
  // the point (PointInTriangle); 0 for a count below 1.
  static int32_t PointInTriangles(const float point[3], const float* triangles, int32_t count);

 protected:
  // What the point searches and vector builds ask of the plot geometry,
  // the results library and the progress display.
  virtual int32_t PlanarPoints(CFacePointBuffer* buffer, int32_t vertexCount, const float* vertices,
                               const float* normals, const double box[6], float spacing, const float origin[3],
                               const float direction[3]);
  virtual int32_t SurfacePoints(CFacePointBuffer* buffer, int32_t vertexCount, const float* vertices,
                                const float* normals, float spacing);
  virtual int32_t TriangleFrame(const float triangle[9], const float normals[9], float origin[3],
                                float direction[3]);
  // 0 for a 3D analysis, else the flat axis 1, 2 or 3.
  virtual int32_t DimensionMode();
  virtual LINE_LIST* ProbeTriangle(const float triangle[9], const float* companion, int32_t regionKey,
                                   const double* settings, int32_t flags, const void* trailing);
  virtual void FreeProbe(LINE_LIST* list);
  virtual void SetProgress(int32_t percent);

 private:
  int32_t SearchSpacing(bool planar, int32_t vertexCount, const float* vertices, const float* normals,
                        const double box[6], float spacing, const float origin[3], const float direction[3],
                        int32_t* count, float** points);
};

// ---- point in triangle (CTessVectors.cpp) ----
// 1 when the point lies on the inner side of each edge of the triangle
// (nine floats), edges and vertices included; the test is along the
// triangle's plane, so a point off the plane counts by its projection.
int32_t PointInTriangle(const float point[3], const float triangle[9]);
double VecLength2(const double v[3]);
double VecDot(const double a[3], const double b[3]);
