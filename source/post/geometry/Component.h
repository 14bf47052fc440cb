// CComponent: the post document's model geometry base (host bodies and
// faces, tessellation, progress, the OpenGL scene, the model size and the
// computational-domain box). Geometry operations return 1 on success and
// 0 on failure or cancellation; their faults go to the post journal.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/unknwn.h"
#include "post/geometry/c_arrays.h"

#include "post/geometry/CCutAttr.h"
#include "post/geometry/ViewPlotGeometry.h"
#include "post/render/COpenGL.h"
#include "post/render/CTess.h"

class CDoc;
struct SRefinementRow;
namespace qv::ui {
class CDialog;
}
struct IHostComponent;
struct IHostFeature;
struct IQVPostControls;

// One fillet of the simplify-model dialog's list.
struct CFilletRecord {
  virtual ~CFilletRecord() = default;
  std::wstring featureName;
  std::wstring selectionName;  // the feature's name, "@" and the component's selection name in an assembly
  std::wstring componentName;
  std::wstring componentSelectionName;
  std::wstring kind;           // "Fillet"
  double radius = 0.0;
  int32_t state = 0;           // the feature's state flag widened with its sign (true is -1)
};
using CFilletList = std::list<CFilletRecord>;
class CRefItemEx;
class CRefItem;
class CQVPostRefPlot;
struct IHostFace;
struct IHostModelerFace;
using CHostEntityList = std::list<IUnknown*>;
using CHostFaceList = std::list<IHostModelerFace*>;
// Plot points, samplers and view loaders
class CFacePointBuffer;
class CModelView;
class CQVPostFlowTrajPlot;
class CVisualizationObject;
struct IQVPorousFeatureItem;
struct VARIANT;
struct ArrowSet;
using CArrowSetList = std::list<ArrowSet*>;
// Body tessellation (tess)
class CTessData;
class CFaceTriangleList;
class CFaceDisplayRecordList;
struct IHostModelerBody;
struct IHostEdge;
struct IUnknown;
namespace qvpost {
class CIndexList;
}
class CRefItemEx;

class CQVPostPlot;
class CRefItem;
struct CCutTessHolder;

class CComponent : public CCutAttr {
 public:
  CComponent() = default;
  CComponent(const CComponent&) = delete;
  CComponent& operator=(const CComponent&) = delete;
  // Releases the post-controls object and the animation object, closes
  // the command windows.
  virtual ~CComponent();

  // Gives the geometry members their owning document.
  void SetOwner(CDoc* doc) {
    m_ownerDoc = doc;
    m_document = doc;
    m_scene.Attach(doc);
  }
  CDoc* GetOwner() const { return m_ownerDoc; }

  // Recomputes the model box and size from the host model's bounding box;
  // always 1 (a failed query keeps the earlier values).
  int UpdateModelSize();
  // The domain box (the loaded results' while results are loaded, else the
  // document's), its diagonal, and the cell and vector display scales from
  // the basic mesh and the finest refinement level; always 1.
  int ComputeDisplayScales();
  // The results library's progress report: fraction done (-1 for no new
  // position) and a stop request (written only when a display answers).
  void ProgressCallback(double fraction, int32_t* cancel);
  // Releases the host bodies cached for the loaded results.
  void ReleaseResultsInterfaces();
  // Creates the post-controls object (once); 1, or 0 after the message
  // "CoCreateInstance CLSID_QVPostControls FAILED".
  int CreatePostControls();
  // Nonzero while the post-controls progress bar is started and not ended.
  bool IsProgressShown() const { return m_progressShown; }
  // The displays' stop request (pumps one window message first).
  int32_t IsCancelled();
  // The position of a long document operation (tables, exports).
  void SetProgressPosition(int32_t position) {
    m_progressPosition = position;
    SetProgressPos(position);
  }

  double m_modelSize = 0.0;       // diagonal of the host model's bounding box
  double m_domainBox[6] = {};     // x min, x max, y min, y max, z min, z max
  double m_siblingBox[6] = {};    // copied from a sibling document at creation
  int32_t m_siblingValue = 0;     // copied with it
  float m_boxDiagonal = 0.0f;     // as SetCompDomainProp stores it
  // Display scales (computed when results are loaded).
  float m_modelDiagonal = 0.0f;
  float m_cellSizeScale = 0.1f;
  float m_defaultVectorLength = 0.1f;
  // The last progress fraction reported by the results library.
  double m_progressFraction = 0.0;
  int32_t m_progressPosition = 0;

  // ---- Model-geometry object: whole-model services ----
  // 1 when the point lies in the closed domain box of the document.
  int IsPointInDomain(const double point[3]) const;
  // A new UUID's text (36 characters, lower case, no braces); 0 without
  // touching `text` when the system cannot make one.
  static int CreateUuid(std::wstring& text);
  // Regenerates every view's display lists and plots; 1, or 0 at the
  // first failure.
  int RegenerateViews();

  // ---- Model-geometry object: progress ----
  void StartProgress();
  void SetProgressText(std::wstring text, int32_t endsStep);
  void SetProgressPos(int32_t percent);
  void SetProgressState(int32_t state);
  void EndProgress();

  // ---- Model-geometry object: host model traversal ----
  // Appends the host model's bodies (one reference each) and their owner
  // components (null in a part) from `component` down, or from the
  // configuration's root; exclude 1 skips what the project excludes.
  int CollectModelBodies(IHostComponent* component, CIndexList& bodies, CIndexList& owners, int32_t exclude);
  // Appends a copy of every body the project does not exclude (placed by
  // its component's transform in an assembly), then the boundary planes of
  // an internal 2D analysis; 0 when the part cannot be read.
  int GetModelBodyCopies(CHostBodyList* bodies);
  // Sets the transparency of every body and face of the model.
  void SetModelTransparency(double transparency);
  // Appends the fillets of radius up to `threshold`; always 1.
  int CollectSmallFillets(CFilletList& fillets, double threshold);
  // Appends the names of the model's reference planes (features of type
  // "RefPlane"; inside components "name@component").
  void CollectReferencePlaneNames(std::vector<std::wstring>* names);
  // Walks the features of the model document, or of the configuration's
  // components when the document's own walk does not cover them.
  void WalkModelFeatures(int (*visitor)(IHostComponent*, IHostFeature*, void*), void* context);
  // The bodies to display (IHostModelerBody, one reference each; copies
  // placed by their components in an assembly) with the face records of
  // each; 0 when a part's bodies cannot be listed.
  int CollectDisplayBodies(CIndexList& bodies, CFaceDisplayRecordList* opaque, CFaceDisplayRecordList* transparent);

  // ---- Model-geometry object: state ----
  static constexpr int kCommandStateWords = 14;
  // One word per insert command; the fourteenth holds the animation
  // command's automation object while it is open (hence pointer-wide).
  intptr_t m_commandState[kCommandStateWords] = {};
  void* m_commandWindows[5] = {};      // modeless windows of the commands
  // The document's modeless dialogs, null while closed; each dialog
  // empties its slot when it closes.
  enum EModelessDialog : int32_t {
    kGoalsDialog, kGoals2Dialog, kMeshInfoSheet, kSimplifyDialog, kSummaryDialog, kMinMaxDialog,
    kRefTableDialog, kModelessDialogCount
  };
  qv::ui::CDialog* m_dialogs[kModelessDialogCount] = {};
  bool IsDialogOpen(EModelessDialog which) const { return m_dialogs[which] != nullptr; }
  int32_t m_serverProgressMute = 0;    // nonzero: no positions to the post-dialogs object
  IUnknown* m_animationObject = nullptr;
  void* m_meshSheet = nullptr;         // the mesh-information sheet while it is open
  void* m_spare = nullptr;
  void* m_minMaxDialog = nullptr;
  IQVPostControls* m_postControls = nullptr;  // one reference
  double m_modelBox[6] = {};           // x min, x max, y min, y max, z min, z max
  int32_t m_lastProgress = 100;        // the last position shown
  bool m_progressShown = false;

 private:
  CDoc* m_ownerDoc = nullptr;

  // ---- Body tessellation (tess): ComponentTessellation.cpp,
  // ComponentFaceTessellation.cpp, ComponentEdges.cpp ----
 public:
  // Tessellates the host bodies of `bodies` (IHostModelerBody pointers,
  // head to tail) into `tess` by its request fields (layout 0 or 1),
  // appending to what it holds; `flip` turns every triangle over. 1.
  int32_t GetBodyListGeometry2(const qvpost::CIndexList& bodies, CTessData* tess, int32_t flip);
  // The same with one CFaceGeometry per host face (layout 2) for a list of
  // surface-plot body records (CFaceRecord: the body and its index list);
  // 0 when the layout is not 2.
  int32_t GetBodyListGeometryByFace(const qvpost::CIndexList& records, CTessData* tess, int32_t flip);
  // Gives every face of `body` a display record in the opaque or the
  // transparent list and writes the record's identifier into the face. 1.
  int32_t CreateFaceDisplayRecords(IHostModelerBody* body, IUnknown* component, CFaceDisplayRecordList* opaque,
                                   CFaceDisplayRecordList* transparent, uint8_t useOwnerAppearance);
  // Fills the display records named by the faces' identifiers with the
  // body's triangles; 0 without a body, else 1.
  int32_t TessellateDisplayBody(IHostModelerBody* body, CFaceDisplayRecordList* opaque,
                                CFaceDisplayRecordList* transparent);
  // The export's indexed meshes of the body's faces; 0 without a body.
  int32_t TessellateIndexedFaces(IHostModelerBody* body, CFaceDisplayRecordList* records);
  // One CFaceTriangles per face of `body` into `list`; 0 when the host
  // gives no usable tessellation.
  int32_t GetBodyFaceTriangles(IHostModelerBody* body, CFaceTriangleList* list);

  // Appends the body's edges to `*segments` (float[6] per segment) as
  // straight segments; `*count` the segments. 1.
  static int32_t GetBodyEdgeSegments(IHostModelerBody* body, float** segments, int32_t* count);
  // The polyline of an edge (float64 x, y, z per point, tracked allocation
  // the caller frees) and its length; 0 without edge or curve.
  static int32_t GetEdgePolyline(IHostEdge* edge, double factor, double** points, int32_t* count, double* length);
  static int32_t GetEdgePolylineDefault(IHostEdge* edge, double** points, int32_t* count, double* length);
  // Sums the face areas of the bodies and merges their boxes into `box`
  // (x min, x max, y min, y max, z min, z max). 1.
  static int32_t GetBodyListAreaAndBox(const qvpost::CIndexList& bodies, double* area, double box[6]);

  // The per-body triangle buffer lists of the model (ComponentTessBuffers.cpp):
  // list number `list` grows with empty buffers until it has an entry at
  // `index`, and that entry then shares `buffer`'s arrays. The entry, owned
  // here; null for a negative list number or index, which grow nothing.
  CTessData* StoreTessBuffer(const CTessData& buffer, int32_t list, int32_t index);
  // The entry, or null when the lists do not reach it.
  CTessData* GetTessBuffer(int32_t list, int32_t index) const;
  int32_t GetTessBufferCount(int32_t list) const;
  // Lists by number; each entry lives as long as the geometry object.
  std::vector<std::vector<std::unique_ptr<CTessData>>> m_tessBufferLists;

  // The document's tessellation tolerance: mode 0 automatic, 1 measuring
  // (the passes record the largest tolerance accepted), 2 fixed (every
  // body starts from the recorded tolerance). The document's interface
  // sets them; setting mode 1 clears the recorded tolerance.
  int32_t m_tessToleranceMode = 0;
  double m_tessRecordedTolerance = 0.0;
  // --- region bodies and the computational domain (ComponentDomain.cpp) ---
 public:
  // Two-dimensional analyses: the bodies trimmed to the slab between the
  // two domain boundaries normal to the 2D axis (1, or 0 when the blocks
  // cannot be made), and for an internal one the two boundary planes
  // appended as sheets (1, or 0 when a sheet cannot be made).
  int32_t TrimBodiesFor2D(CHostBodyList* bodies);
  int32_t AddInternal2DPlanes(CHostBodyList* bodies);
  // Copies of the porous bodies of faces-database item *item (every item
  // when null), cached in the plot-geometry workshop; 1, or 0 on failure.
  int32_t GetPorousBodies(CHostBodyList* bodies, const int32_t* item);
  // Appends one face record per face of the faces database's solid/fluid
  // interface (its sheet body, identifier and database indexes); 0 without
  // a faces database or when it lists no such face.
  int32_t GetSolidFluidFaceRecords(qvpost::CIndexList* records);
  // The plane's offset range from the domain box's corners; an offset
  // outside it moves to the middle. 1 when it was inside (or did not
  // move), 0 when it moved or there is no reference.
  int32_t CenterPlaneInDomain(CRefItemEx* reference);
  // Keeps every plot, view setting and view inside the domain after a
  // load: 1 when nothing changed, 0 when something was adjusted.
  int32_t ClampPlotsToDomain();
  // The box (x min, x max, ...) clamped to the domain: 1 when it was inside.
  int32_t ClampBoxToDomain(double box[6]);
  // The size of the blocks that trim a 2D analysis: 5 x the diagonal of
  // the union of the domain and model boxes.
  double DomainBlockSize();

  // The plot-geometry workshop of the document.
  CTess m_tess;
  // The model box (x min, x max, ...) that the block size takes with the domain.
  double m_plotModelBox[6] = {};

  // --- cut bodies (CutBodies.cpp) ---
 public:
  // The bodies of faces-database item `item` in the plane of the plot's
  // first reference, clipped to the plot's box: nonzero when the list
  // holds a body (the fluid and porous queries answer 1 on a cancellation,
  // the solid query 1 for a plot without references).
  int32_t GetCutBodies3Fluid(CQVPostPlot* plot, CHostBodyList* bodies, int32_t item);
  int32_t GetCutBodies3Solid(CQVPostPlot* plot, CHostBodyList* bodies, int32_t item);
  int32_t GetCutBodiesPorous(CQVPostPlot* plot, CHostBodyList* bodies, int32_t item);
  // The fluid bodies at one reference (its plane's section, or the fluid at
  // the referenced faces or feature): nonzero when the list holds a body.
  int32_t GetFluidBodiesAtReference(CRefItem* reference, CHostBodyList* bodies);
  // Its face and feature references: the reference bound when it is not,
  // then the fluid bodies' pieces at its sheet bodies appended; 0 when the
  // reference cannot be bound or a query fails.
  int32_t FluidAtEntities(CRefItem* reference, CHostBodyList* bodies);
  // Fills the outside caller's holder: per region one buffer per item of
  // the faces database. 1 on completion, 0 without a faces database or on
  // an exception. `unused` is accepted and not read.
  int32_t GetCutTess(CCutTessHolder* holder, intptr_t unused = 0);

  // --- surface-plot faces (SurfBodies.cpp); record lists hold CFaceRecord
  // pointers their owner deletes ---
 public:
  // The face records of the plot (the faces it references, or every face
  // of its region), clipped to the plot's box: nonzero when the list holds
  // records at the end. `optionWord` is the surface plot's: 0 the
  // referenced faces, any other value the whole region.
  int32_t GetSurfBodies4(CQVPostPlot* plot, qvpost::CIndexList* records, int32_t optionWord);
  // The records of the faces and bodies the plot references: 1 when the
  // list holds records.
  int32_t GetFaceBodies3(CQVPostPlot* plot, qvpost::CIndexList* records);
  // The faces-database indexes of the faces the plot references appended:
  // 1 when the array holds indexes.
  int32_t GetFacesIndexes(CQVPostPlot* plot, qvpost::c_array* indexes);
  // The records the faces database holds for a face item or a post body in
  // the items of `region`: 0 without a faces database, else 1.
  int32_t AddFaceItemRecords(IUnknown* faceItem, int32_t region, qvpost::CIndexList* records);
  int32_t AddBodyFaceRecords(IUnknown* postBody, int32_t region, qvpost::CIndexList* records);
  // ---- references, face attributes and entity lookup (FaceAttributes.cpp,
  //      EntityLookup.cpp, PlotReferences.cpp, ReferenceEntities.cpp) ----
 public:
  // Reads the entity's instance of attribute definition `kind`: kind 0 its
  // "Uuid" into `uuid` and, when `index` is given, its "Index" (1 when
  // all read; `uuid` keeps a text read before a failure); kind 1 removes
  // the instance (nonzero when removed). Other kinds: 0.
  static int GetAttributeUuid(IUnknown* entity, std::wstring& uuid, double* index, int kind);
  // A new instance of definition `kind` (0 or 1) on the entity, named
  // `uuid`, with "Uuid" and "Index" set; 1 created, else 0. The document's
  // host-model edit flag is set meanwhile and cleared on every way out.
  int CreateReferenceAttribute(IUnknown* entity, const std::wstring& uuid, double index, int kind);
  // The largest kind-0 "Index" on any face of the model; 0.0 for none.
  double GetMaxAttributeIndex();
  // Renews the flow-boundary markers (kind 1) on every face of the model:
  // each face loses its marker, and those that meet the fluid region's
  // boundary (less the conditions' faces) get a new one; ends with the
  // summary message. 0 when the bodies or the fluid region cannot be had.
  int PrepareModelAttributes();
  // The named item of the host model (one reference in *out): the
  // document's direct query, then the walk of the features (and of every
  // component's features in an assembly), case-insensitive. Nonzero when
  // found.
  int GetEntityByName(IUnknown** out, const std::wstring& name);
  // Binds a stored reference's id (the name of an attribute instance):
  // the entity it sits on into *entity (one reference), its face suffix or
  // feature name into *name. Nonzero when bound.
  int BindReferenceById(const std::wstring& id, IUnknown** entity, std::wstring* name);
  // " <" + (component name + "@" in an assembly) + feature name + ">".
  std::wstring GetFaceReferenceSuffix(IUnknown* face);
  // The body word, "<", the body's 1-based position in its part (0 when
  // not found), ">", " <", component "@" in an assembly, part name, ">".
  std::wstring GetBodyReferenceName(IUnknown* body, int32_t* position);
  // The feature's name; in an assembly its selection name.
  std::wstring GetFeatureReferenceName(IUnknown* feature);
  // The face of `object` and the body it belongs to; 1 when both exist.
  static int GetFaceAndBody(IUnknown* object, IHostFace** face, IUnknown** body);
  // The face's box (first corner, opposite corner) and the host's point
  // of the face nearest to the first corner (in an assembly on the face of
  // the body's placed copy); 1 when every call answered.
  int GetFaceBoxPoint(IUnknown* face, double point[3], double box[6]);
  // The box centre and (point - centre) / box diagonal; 0 when the box
  // point fails or the box has no extent (the caller then makes the frame
  // another way).
  int GetFaceBoxOffset(IUnknown* face, double centre[3], double offset[3]);
  // The sheet body of the entity's face (placed by its component in an
  // assembly) with the entity and the face (the sheet's first face in an
  // assembly) appended to the lists, which take over one reference each;
  // 0 when the entity is no face or gives no sheet.
  int GetAssemblyFaceEntities(IUnknown* entity, CHostEntityList* entities, CHostFaceList* faces,
                              CHostBodyList* bodies);
  // The same into the caller's body list only; 1 when it grew.
  int GetReferenceFaceBodies(IUnknown* entity, CHostBodyList* bodies);
  // The sheet body of the first face of a feature entity (placed in an
  // assembly), and that face's entity when asked; 1 when a body was found.
  int GetReferenceBody(IUnknown* entity, IHostModelerBody** body, IUnknown** firstFace);
  // Appends the face's sheet body when it gives one; always 1.
  static int AppendFaceObject(IUnknown* face, CHostBodyList* bodies);
  // Hands runs of points to the host model: a run ends at every point
  // whose successor's flag is 0 (point 0's flag is not read). The host-model
  // edit flag is set meanwhile. 0 without a host model document, else 1.
  int SendPointSequences(int32_t count, const float* points, const uint8_t* continues);
  // The index a new face reference of `plot` gets: the larger of
  // GetMaxAttributeIndex() + 1 and the plot's largest reference index + 1.
  double NextFreeFaceIndex(const CQVPostRefPlot* plot);
  // The face's display name: text 338, "<", the index, ">", the suffix.
  std::wstring FaceReferenceName(IUnknown* face, double index);

  // Adds or confirms the reference of a selected host object (types 2, 3
  // and 6 from the entity types 9, 20 and 21; any other type is refused);
  // 1, or 0 when the object is refused. With `extended` a new item is a
  // CRefItemEx, for the plots whose lists hold those.
  int AddSelectedReference(CQVPostRefPlot* plot, IUnknown* selected, int32_t* isNew, bool extended = false);
  // The same for an entity without the exclusion question; type 9.
  int AddEntityReference(CQVPostRefPlot* plot, IUnknown* object, int32_t* isNew);
  // The creators of references from selected faces, planes, bodies and
  // components (types 0/1/5, 1, 0, 4 or 8, 8).
  int AddFaceReferenceEx(CQVPostRefPlot* plot, IUnknown* face, int32_t acceptAnyFace, int32_t wantFrame,
                         int32_t* isNew);
  int AddFaceReference(CQVPostRefPlot* plot, IUnknown* face, int32_t* isNew);
  int AddPlaneReference(CQVPostRefPlot* plot, IUnknown* plane, int32_t* isNew);
  CRefItem* AddBodyReference(CQVPostRefPlot* plot, IUnknown* body, int32_t* isNew);
  CRefItem* AddComponentReference(CQVPostRefPlot* plot, IHostComponent* component, int32_t* isNew);
  // Binds every plot's references again after a model rebuild; 1, or 0
  // without a project or while a rebind runs.
  int RebindAllReferences();
  // The first yes of the host's body (or child component) question; 0.
  int32_t GetModelBodyFlag();
  // Set by the document's rebuild handler; cleared by RebindAllReferences.
  int32_t m_rebindPending = 0;
  int32_t m_rebinding = 0;
  // ---- Plot points on faces, samplers and the view loaders (vsamp):
  // FacePoints.cpp, SamplePoints.cpp, IsoSurfaceLoad.cpp, BCDisplay.cpp ----
 public:
  // 1 when no point of the buffer lies nearer than `distance` to `point`.
  static int IsClearOfPoints(const CFacePointBuffer& buffer, const float point[3], float distance);
  // Points on a host face with the direction of their symbol (two arrays
  // of 3 * count floats, tracked allocator, the caller's). A planar face
  // gets a grid, a curved one points along its triangles' medians; a count
  // below `minimum` or above `maximum` samples again with the spacing times
  // 2/3 or 1.5, five passes at most. With `automatic` the spacing comes
  // from the face's size and *scale receives the arrow scale. 1 (possibly
  // with count 0), or 0 with nothing written.
  int32_t GetFacePoints(IHostModelerFace* face, float spacing, int32_t* count, float** positions,
                        float** directions, float* scale, int32_t minimum, int32_t maximum, uint8_t automatic);
  // Median points of the first vertices / 3 triangles (per-vertex normals). 1.
  int32_t ProcessFaceTriangles(CFacePointBuffer* buffer, int32_t vertices, const float* positions,
                               const float* normals, float spacing);
  // The grid from `origin` along `direction` and its in-plane normal over
  // the box (per-axis pairs), kept where it falls in a triangle; one row
  // in a 2D analysis. The buffer is emptied first. 1.
  int32_t GetPlanarFacePoints2(CFacePointBuffer* buffer, int32_t vertices, const float* positions,
                               const float* normals, const double box[6], float spacing, const float origin[3],
                               const float direction[3]);
  // The grid's origin and unit direction from the first triangle (nine
  // positions, nine normals); 0 when no direction can be found.
  int32_t GetTriangleFrame(const float triangle[9], const float normals[9], float origin[3], float direction[3]);
  // In a 2D analysis: the coordinate along the 2D axis to the middle of the
  // domain, or the vector's component along it to 0.
  void MoveToDomainMidPlane(float point[3]);
  void DropAxisComponent(float vector[3]);
  // One arrow set per face of the post bodies (a VARIANT array), appended
  // to `list`; the number of points appended.
  int32_t AddPostBodyArrows(const VARIANT& bodies, CArrowSetList* list, int32_t minimum, int32_t maximum);

  // Points along a referenced sketch, reference curve or edge, in model
  // coordinates and inside the domain (3 * *count floats, tracked
  // allocator, the caller's; *count in: wanted, out: returned).
  int32_t GetSketchPoints(IUnknown* entity, float** points, int32_t* count);
  int32_t GetCurvePoints(IUnknown* entity, float** points, int32_t* count);
  int32_t GetEdgePoints(IUnknown* entity, float** points, int32_t* count);
  // Arrows on the faces of a kind-25 item's selected bodies; 1 when at
  // least one arrow was made.
  int32_t LoadFaceArrows(CVisualizationObject* object, CArrowSetList* list);

  // The view loaders: isosurfaces built by the results library under the
  // view's results lock, the map view's triangles, the stream lines' start
  // points (by plot or by name). 1, or 0 when cancelled (stream lines: 0
  // also without start points).
  int32_t LoadIsoSurface(const wchar_t* name, CModelView* view);
  int32_t LoadMapView(const wchar_t* name, CModelView* view);
  int32_t LoadStreamLines(CQVPostFlowTrajPlot* plot);
  int32_t LoadStreamLinesByName(const wchar_t* name);
  // Boundary-condition arrows by the item's kind, the domain-face arrows
  // (kind 17) and the self-drawing items (kind 18). 1 when something was
  // made or is ready.
  int32_t LoadBC4(CVisualizationObject* object, CArrowSetList* list);
  int32_t LoadDomainFaceArrows(CVisualizationObject* object, CArrowSetList* list);
  int32_t PrepareOwnDisplay(IQVPorousFeatureItem* item);

  // The geometry of a point plot's references (ReferencePoints.cpp): the
  // bodies a plane or face reference stands for inside the model (a plane
  // cut to the fluid, a face as its own sheet; 0 when none can be made),
  // the length of a sketch, curve or edge reference as the host reports
  // it, and `*count` points placed along such a reference.
  int32_t CutReferenceBody(CRefItem* reference, CHostBodyList* bodies);
  double GetReferenceLength(CRefItem* reference);
  int32_t PlacePointsOnEntity(CRefItem* reference, int32_t* count, float** points);

  // What the view loaders left with each view (the isosurface request, the
  // map view's triangles), read by the drawing; null for a view without.
  const SViewPlotGeometry* FindViewGeometry(const CModelView* view) const { return m_viewGeometry.Find(view); }
  CViewPlotGeometry m_viewGeometry;
  // --- the document's OpenGL scene (render/COpenGL.h) ---
 public:
  COpenGL m_scene;

  // --- document dialogs and model commands (ComponentDialogs.cpp) ---
 public:
  // What a modeless dialog is made with: the document, the application's
  // main window as parent, and per dialog the refinement table and its
  // row count, the results summary text, or the mesh sheet's caption,
  // first page, model view and mode (0 view, 1 spreadsheet, 2 text).
  struct SModelessDialogRequest {
    EModelessDialog which = kGoalsDialog;
    CDoc* doc = nullptr;
    HWND parent = nullptr;
    const SRefinementRow* refinementRows = nullptr;
    int32_t refinementCount = 0;
    std::wstring summaryText;
    std::wstring caption;
    int32_t firstPage = 0;
    CModelView* view = nullptr;
    int32_t mode = 0;
    // The goals dialog's plot being edited; empty for a new plot.
    std::wstring identifier;
  };
  // The maker of one dialog class: a new dialog, not yet created, that the
  // slot then owns; null when it cannot be made.
  using ModelessDialogFactory = qv::ui::CDialog* (*)(const SModelessDialogRequest& request);
  // The makers the dialog classes register; a dialog whose maker is null
  // (its class is not in this build) refuses to open with a journal line,
  // its slot stays empty and no blocking state is pushed.
  static void SetModelessDialogFactory(EModelessDialog which, ModelessDialogFactory factory);
  static ModelessDialogFactory GetModelessDialogFactory(EModelessDialog which);

  // The commands' modeless dialogs. Each keeps an open dialog; else checks
  // its precondition, pushes the host blocking state (popped when the
  // dialog closes), makes the dialog in the resource scope, stores it in
  // its slot and shows it.
  void ShowRefinementTable();
  void ShowMinMaxTable();
  void ShowResultsSummary();
  void ShowSimplifyModel();
  void ShowGoals2();
  // The goals plot dialog, for the goals plot of that identifier or, with
  // none, for a new plot.
  void ShowGoals(const std::wstring& identifier);
  void ShowMeshInfo(int32_t mode);
  // Closes the post-dialogs object's editors, then every open dialog of
  // the slots (hidden, destroyed, slot cleared).
  void CloseDialogs();

  // Results selection through the post-controls object: 1 chosen, 0 not,
  // E_FAIL without the object, E_INVALIDARG for a mode outside 0..2.
  // Modes 0 and 2 offer the latest results file of the path (the project
  // folder when the path does not exist); `chosen` (may be null) receives
  // the selection.
  HRESULT SelectResults(const std::wstring& path, std::wstring* chosen, int32_t mode);
  // The results-to-mesh conversion behind the post-dialogs object's
  // dialog. A target that is the source file (after path resolution) is
  // refused with text 633 and the file name; nothing is written.
  void ConvertFldToCpt();
  // The modal transparency dialog (template 14025, a slider, 0.5 at first);
  // on OK the value goes to the model's bodies and the host view redraws.
  void SetModelTransparency();
  // The value the transparency dialog last applied (0.5 before any).
  double m_modelTransparency = 0.5;
  // Hands a particle-study object to the post-dialogs object's injection
  // editor, unless that editor is open.
  void ShowInjectionEditor(IUnknown* object, LONG argument);
  // --- output files of the spreadsheet exports (ComponentOutputFile.cpp) ---
  // The project's results file path without its extension, "_" and
  // `name`, with the extension then replaced by `extension`; empty
  // without a project folder.
  std::wstring MakeOutputFileName(const std::wstring& name, const std::wstring& extension) const {
    return MakeOutputFileName(1, 1, name, extension);
  }
  // The prefix by the flags (both: the results path without its extension
  // and "_"; folder only: the project folder and "\"; base only: the
  // results file's name without its extension and "_"; neither: none),
  // then `name`, its extension replaced by `extension` (one dot).
  std::wstring MakeOutputFileName(int folderFlag, int baseFlag, const std::wstring& name,
                                  const std::wstring& extension) const;

  // --- point picking and view closing (PointPicking.cpp) ---
 public:
  // Picking modes from the command state words: point mode while the cut
  // plot's or the 3D profile's command is open, ray mode while the point
  // parameters', the flow trajectories' or the twelfth command is open.
  bool IsPointPickMode() const;
  bool IsRayPickMode() const;
  // 1 when ray mode holds and the post-dialogs object wants a ray pick
  // (tracking), else 0.
  int IsRayPickActive();
  int IsPickTrackingActive();
  // Hands one or two points (three doubles each, or null) to the
  // post-dialogs object with the update lock held: its answer, or 0 when
  // no picking mode holds or there is no post-dialogs object.
  int SendPickedPoints(const double* first, const double* second, bool flag);
  // 1 while the animation object plays.
  int IsAnimationPlaying();
  // The view sinks' mouse events at window point (x, y), y downwards;
  // always 1. `event` is passed on by the sink and not read.
  int OnViewButtonDown(intptr_t event, int x, int y, CModelView* view);
  int OnViewButtonUp(intptr_t event, int x, int y, CModelView* view);
  int OnViewMouseMove(intptr_t event, int x, int y, CModelView* view);
  // A model view is being destroyed: its display sheet closes, the
  // post-dialogs object is told now and once more 700 ms later, an
  // animation playing in it stops. Never throws.
  void OnViewClosing(CModelView* view);
  static void PostDialogsTimerProc(HWND window, UINT message, uintptr_t timer, DWORD time);
  // The animation object's play state, set by the animation player while
  // it plays (the view it plays in).
  uint8_t m_animationPlaying = 0;
  CModelView* m_animationView = nullptr;

  // --- names, lookups and goals upkeep (ComponentServices.cpp) ---
 public:
  // The display name of a feature kind (texts 74, 75, 76, 28, 29, 30, 27,
  // 269 for kinds 1 to 8), empty for any other kind.
  static std::wstring GetKindName(int32_t kind);
  // Appends copies (one reference each, placed by their component) of the
  // bodies of every component named `name` (case ignored); always 1.
  int GetNamedComponentBodies(const std::wstring& name, qvpost::CIndexList& bodies);
  // A copy of the first body named `name` (case ignored) in *body (one
  // reference; placed by its component in an assembly); 1 when found.
  int FindBodyByName(IUnknown** body, const std::wstring& name);
  // Drops from every goals plot the goals the loaded results lack, and
  // deletes a plot left without goals; 0 when the results give no usable
  // goal list, else 1.
  int RemoveMissingGoals();

 private:
  // The shared steps of the modeless dialogs once the precondition holds.
  void OpenModelessDialog(SModelessDialogRequest request);
  void OnModelessDialogClosed(qv::ui::CDialog& dialog);
  // Every open dialog of the slots hidden, destroyed and its slot cleared.
  void CloseDialogSlots();
};
