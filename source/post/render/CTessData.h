// CTessData: the shared triangle buffer that carries plot geometry from the
// plot builders to the drawing code. It is both the request and the result
// of a tessellation: the caller sets the five switches of the header block
// and the tolerance members, the producer appends what they ask for.
// Copies share the arrays through one heap reference count; the last
// buffer of a group to release its reference frees them. The face list's
// pointer storage belongs to each buffer alone; the face records are
// shared with the arrays.
//
// CFaceGeometry (also called TessFace by the drawing code): one tessellated
// face. With the face-normal flag set the face is flat and its one normal
// is inline; otherwise `normals` holds per-vertex (or per-triangle) normals.
//
// Arrays are allocated with the tracked allocator (tag mem__c_arrays__arr);
// the face records and the shared count with new.
#pragma once

#include <cstdint>

#include "post/geometry/c_arrays.h"

struct CFaceGeometry {
  CFaceGeometry() = default;
  CFaceGeometry(const CFaceGeometry&) = delete;
  CFaceGeometry& operator=(const CFaceGeometry&) = delete;
  // Frees the positions, the normals and the index list's values.
  ~CFaceGeometry();

  int32_t hasFaceNormal = 0;        // 1: planar, `normal` holds the face normal
  float normal[3] = {0.0f, 0.0f, 0.0f};
  int32_t nVertices = 0;            // 3 per triangle
  float* positions = nullptr;       // x, y, z per vertex
  float* normals = nullptr;         // per vertex or per triangle; only when hasFaceNormal is 0
  qvpost::c_array indexes;          // a copy of the body record's index list
};
using TessFace = CFaceGeometry;

class CTessData {
 public:
  // Header-block values.
  static constexpr int32_t kComputeNormals = 2;  // normalsSwitch
  static constexpr int32_t kTolerancePerBody = 1;
  static constexpr int32_t kToleranceGiven = 2;

  CTessData();
  // Shares `other`'s arrays (as the assignment does).
  CTessData(const CTessData& other);
  // Release, then frees its own face-list storage.
  virtual ~CTessData();
  // Nothing for the buffer itself; else drops this buffer's reference,
  // shares the source's arrays and copies its face list (the records are
  // shared). When the face list cannot be grown its count becomes 0 and
  // the rest of the assignment stands.
  CTessData& operator=(const CTessData& other);

  // Creates the shared count (at 0) when there is none, then increments
  // it; the new count. The assignment takes its share of the source's
  // group this way.
  int32_t AddRef();
  // Decrements the shared count; at 0 frees the group's arrays and deletes
  // the count. Either way the buffer holds no count afterwards; while other
  // buffers still share the arrays it drops its pointers to them.
  void Release();
  // Releases every array of the group and the face records.
  void Free();
  // Zeroes the header block, the vertex, segment and group members and the
  // tolerance without releasing anything; the face list and the shared
  // count stay.
  void Reset();
  // True when there are vertices, segments, groups or faces.
  bool HasData() const;

  int32_t GetFaceCount() const { return faces.GetCount(); }
  // The face, or null outside 0 .. face count - 1.
  CFaceGeometry* GetFace(int32_t index) const;
  // Appends a face record the buffer's group owns from now on; false when
  // the face list cannot grow (the record stays the caller's).
  bool AddFace(CFaceGeometry* face);
  int32_t GetSharedCount() const { return sharedCount != nullptr ? *sharedCount : 0; }

  // Header block (the request). The body-list tessellation calls them the
  // fill request, the edge request, the layout, the double flag and the
  // normal kind.
  int32_t normalsSwitch = 0;     // 2: positions and normals; 1: positions only
  int32_t edgesSwitch = 0;       // 1: also append the bodies' edges to L
  int32_t curvedFaceSwitch = 0;  // layout: 0 all in X; 1 faces without a face normal in groups;
                                 // 2 one CFaceGeometry per face in `faces`
  int32_t precisionSwitch = 0;   // nonzero: Xd / Nd instead of X / N
  int32_t normalLayout = 0;      // 1 per triangle, 0 per vertex

  int32_t nX = 0;                // vertices, 3 per triangle, either precision
  float* X = nullptr;            // float[3] per vertex
  float* N = nullptr;            // float[3] per vertex (per triangle with normalLayout 1)
  double* Xd = nullptr;          // double[3] per vertex
  double* Nd = nullptr;          // double[3] per vertex (per triangle with normalLayout 1)
  int32_t nL = 0;                // line segments
  float* L = nullptr;            // float[6] per segment
  // Vertex groups (the blocks of layout 1). The model-body buffers of the
  // export use nPolylines as their normal-layout flag and set it to 0
  // before they are destroyed, so that no group arrays are released.
  int32_t nPolylines = 0;        // vertex groups
  int32_t* groupLengths = nullptr;   // vertex count per group
  float** groupPoints = nullptr;     // nPolylines arrays of float[3] per vertex
  float* groupAttributes = nullptr;  // float[3] per group: the face normal
  CGrowableArray<CFaceGeometry*> faces;  // tessellated faces (step 10)
  double tolerance = 0.0;        // a length, used with toleranceMode 2
  int32_t toleranceMode = 0;     // 2 given; 1 from each body's box; else from the model size
  int32_t* sharedCount = nullptr;    // shared by the buffers of one group

 private:
  void CopyMembers(const CTessData& other);
  void DropArrays();
};
