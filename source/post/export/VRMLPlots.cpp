// The plot writers of the VRML scene: cut plots (per region and, on the
// host's geometry, per faces-database item), 3D profiles, the first
// region of a surface plot, and the isosurfaces of the view. They walk the
// plots' display data and ask the results library again for the bands,
// isolines, mesh lines and vectors, inside the view's results lock, with
// the document's progress display and its cancel request.
//
// The plot records' fields take the roles of SectionRequest.h; vectors
// are black.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/runtime/m_alloc.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/export/CVRMLWriter.h"
#include "post/export/SectionRequest.h"
#include "post/geometry/CutSections.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/COpenGL.h"
#include "post/render/CTess.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/section_records.h"

namespace {

// Both vector batches are multiples of 3, and the point totals are cut down to multiples of 3 as
// well, so no triangle is split between two batches.
constexpr int32_t kCutVectorBatch = 600;       // nodes (200 triangles)
constexpr int32_t kSurfaceVectorBatch = 1200;  // points
// BuildVectors3 and WriteVRMLVectors both get this stride for the same sample values, so it must
// be the same in both calls.
constexpr int32_t kVectorStride = 5;
// A multiple of 3 and of 4, so neither triangles nor four-point band faces are split between face
// sets: 300 points are 100 triangles or 75 quads.
constexpr int32_t kIsoChunk = 300;             // points per isosurface face set
constexpr int32_t kIsoMeshSegments = 25;       // segments per isosurface mesh Shape
constexpr uint32_t kVectorColour = 0;          // black

std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The box holds the low and high limit of each axis in turn: {0, 3, 0, 4, 0, 12} gives 13.
double BoxDiagonal(const double b[6]) {
  const double dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
  return std::sqrt(dz * dz + dy * dy + dx * dx);
}

struct SLevels {
  float* table;
  explicit SLevels(int32_t n) : table(MakeLevelTable(n)) {}
  SLevels(const SLevels&) = delete;
  SLevels& operator=(const SLevels&) = delete;
  ~SLevels() { FreeLevelTable(&table); }
};

// The samples of one vector batch, freed with the tracked allocator.
struct SSamples {
  int32_t count = 0;
  float* origins = nullptr;
  double* values = nullptr;
  int32_t* triangles = nullptr;
  SSamples() = default;
  SSamples(const SSamples&) = delete;
  SSamples& operator=(const SSamples&) = delete;
  ~SSamples() {
    m_free(&origins);
    m_free(&values);
    m_free(&triangles);
  }
};

enum class EPlot { kCut, kProfile, kSurface };

// One plot writer's run: what it reads of the plot, the view and the
// document, and the steps the three section plots share.
class CPlotExport {
 public:
  // The settings reference and the plot are used without a check, so the public writers test their
  // pointers before they build this object. The role fields keep their defaults until those
  // writers set them, which has to happen before PlaneItems or Surface runs.
  CPlotExport(CVRMLWriter& writer, CQVPostPlot* source, CQVPostGeomPlot* parts, EPlot plotKind)
      : w(writer),
        doc(writer.document),
        s(*writer.viewSettings),
        link(writer.document->GetFieldLink()),
        plot(source),
        geometry(parts),
        kind(plotKind),
        hostGeometry(source->useSWGeometry != 0) {
    offset = static_cast<float>(0.00025 * BoxDiagonal(doc->m_modelBox));
  }

  // The progress callback; true when the user asked to stop.
  bool Progress(double fraction) {
    int32_t cancel = 0;
    // Naming the base class calls its own version directly, past any override further down.
    doc->CComponent::ProgressCallback(fraction, &cancel);
    return cancel != 0;
  }

  void PlaneItems();
  void PlaneItem(int32_t key, CMediaData& media, int32_t item);
  void Surface();

  CVRMLWriter& w;
  CDoc* doc;
  const CQVPostViewSettings& s;
  CFieldLink* link;
  CQVPostPlot* plot;
  CQVPostGeomPlot* geometry;
  EPlot kind;
  bool hostGeometry;
  const CRefItemEx* plane = nullptr;
  float offset = 0.0f;
  // Plot fields by role.
  bool background = false, outline = false;
  uint32_t backgroundColour = 0xFFFFFF, isolineColour = 0, profileColour = 0;
  int32_t vectorOption = 1, labels = 0;
  double spacing = 0.01;

 private:
  using SFlags = SSectionFlags;
  SSectionSource Source() const;
  SFlags FlagsOf(const CMediaData& media) const { return SectionFlagsOf(Source(), media); }
  // SetCoordinates, then the bands, isolines and mesh lines of every
  // portion; false when SetCoordinates failed.
  bool Evaluate(SSectionRequest* q, const SFlags& f);
  void Isolines(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES& r);
  void CutVectors(int32_t key, const CMediaData& media);
  void SurfaceVectors(int32_t key, const CMediaData& media);
  void SampleAndWrite(int32_t key, int32_t n, const float* points, int32_t planar, const float* normals,
                      int32_t total, int32_t done, const void* trailing, const char* comment);
  // A link without this entry turns the call into nothing, so callers need no test of their own.
  void Mode(int32_t code, void* value) {
    if (link != nullptr && link->set_mode_and_params != nullptr) link->set_mode_and_params(code, value);
  }
};

// Built afresh for each use, because the writers set the role fields after construction; a copy
// kept from the constructor would hold the defaults.
SSectionSource CPlotExport::Source() const {
  SSectionSource source;
  source.kind = kind == EPlot::kCut ? ESectionPlot::kCut : kind == EPlot::kProfile ? ESectionPlot::kProfile
                                                                                  : ESectionPlot::kSurface;
  source.plot = plot;
  source.geometry = geometry;
  source.plane = plane;
  source.settings = &s;
  source.ranges = *w.ranges;
  source.hostGeometry = hostGeometry;
  source.background = background;
  source.outline = outline;
  source.spacing = spacing;
  source.labels = labels;
  source.offset = offset;
  return source;
}

// Off the host's geometry each region has the single item 0; on it, the faces database gives the
// item count and says which items belong to the region. Without a plane, display data or the
// needed database nothing is written.
void CPlotExport::PlaneItems() {
  if (postcut::ReferenceCount(plot) < 1 || plane == nullptr || geometry->medias.entries().empty()) return;
  IGeometryDB* database = hostGeometry ? doc->GetFacesDatabase() : nullptr;
  if (hostGeometry && database == nullptr) return;
  const int32_t count = database != nullptr ? postcut::ItemCount(database) : 1;
  for (const auto& [key, media] : geometry->medias.entries()) {
    if (Progress(0.0)) return;
    if (media == nullptr || (key == postcut::kRegionPorous && !hostGeometry)) continue;
    for (int32_t item = 0; item < count; ++item) {
      if (database != nullptr && !postcut::InRegion(postcut::ItemState(database, item), key)) continue;
      // PlaneItem opens the group, so an item turned down here or by the region test leaves no
      // empty group in the scene.
      if (!media->SetCurrent(item)) continue;
      PlaneItem(key, *media, item);
    }
  }
}

// Writes one item as a group: outlines, background, then the evaluated section and last the
// vectors. There is no return between the opening and the closing Put, and there must be none, or
// the brackets of the scene would no longer match.
void CPlotExport::PlaneItem(int32_t key, CMediaData& media, int32_t item) {
  const bool cut = kind == EPlot::kCut;
  w.Put(cut ? "Group {\t#Cut plot\nchildren [\n" : "Group {\nchildren [\n");
  const SFlags f = FlagsOf(media);
  if (outline && hostGeometry && media.GetNL() > 0) w.WriteVRMLOutlines(media.GetL(), media.GetNL());
  // On the host's geometry the background is the item's own triangles in one colour. Elsewhere
  // Uniform() holds instead, and Evaluate has the library's section filled with the same colour.
  if (cut && f.backgroundOn && hostGeometry && media.GetNX() > 0) {
    w.Put("#Cutplot: background\n");
    float rgb[3];
    ColorRefToRGB(backgroundColour, rgb);
    w.WriteVRMLFaceSet(media.GetX(), media.GetNX(), rgb, 3, 0);
  }
  // Vectors alone need no request: a cut plot with just vectors and no background skips Evaluate
  // and goes on to CutVectors with `evaluated` still true.
  const bool section = cut ? f.contours || f.isolines || f.meshOn || f.Uniform(hostGeometry) : f.contours || f.isolines;
  bool evaluated = true;
  if (!Progress(0.0) && section) {
    // The request lives in this block, so its triangle array is released before the vectors are
    // sampled.
    SSectionRequest q;
    FillPlaneRequest(&q, Source(), media, key, item, f);
    evaluated = Evaluate(&q, f);
  }
  // A failed evaluation ends the item: its group is closed, nothing more.
  if (cut && evaluated && !Progress(0.6) && f.vectors) CutVectors(key, media);
  Progress(1.0);
  w.Put("]}#end of Group\n");
}

// Asks the library for the section and writes what it returns. Once SetCoordinates has been
// called, each way out passes FreeCoordinates, also when the call failed. A stop by the user is no
// failure: the result is still true, and the callers ask Progress again before they go on to
// vectors.
bool CPlotExport::Evaluate(SSectionRequest* q, const SFlags& f) {
  SECTION_COORDINATES& r = q->r;
  if (link == nullptr || link->SetCoordinates == nullptr || link->GetPortion == nullptr ||
      link->FreeCoordinates == nullptr)
    return false;
  if (link->SetCoordinates(&r) == 0) {
    link->FreeCoordinates();
    return false;
  }
  const bool profile = kind == EPlot::kProfile;
  const bool uniform = kind != EPlot::kProfile && f.Uniform(hostGeometry);
  // A profile with its own parameter (profile3DFlag 0) goes out in profileColour and a uniform
  // section in backgroundColour; the other cases use the palette.
  const int32_t byPalette = profile ? (s.profile3DFlag != 0 ? 1 : 0) : (uniform ? 0 : 1);
  const uint32_t colour = profile ? profileColour : backgroundColour;
  {
    const SLevels levels(r.fill_levels);
    // The bands that the request itself holds after SetCoordinates go first; the loop then adds
    // those of each portion.
    w.WriteVRMLFaces(r.band_records, r, byPalette, levels.table, colour);
    for (int32_t last = 0; !last;) {
      double progress = 0.0;
      SECTION_PORTION* bands = nullptr;
      ISOLINE_PORTION* isolines = nullptr;
      // A failing portion may never set its last flag: the portions end
      // at the first failure.
      if (link->GetPortion(&progress, &bands, &isolines, &last) == 0) break;
      // Evaluation fills the first 0.6 of the bar, so a portion at 0.5 shows 0.3. The finite test
      // is needed because clamp would pass a NaN through. A stop leaves just the loop, so the
      // coordinates are still freed below.
      if (Progress(std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * 0.6 : -1.0)) break;
      w.WriteVRMLFaces(bands, r, byPalette, levels.table, colour);
      if (!profile && r.iso_on != 0 && isolines != nullptr) Isolines(isolines, r);
    }
  }
  // A cut plot gets its mesh heading whenever lines are wanted, even if the list turns out null; a
  // surface plot needs the list too. A profile writes its lines whenever there is a list, whatever
  // the mesh switch says.
  const bool lines = kind == EPlot::kCut ? f.meshOn || f.sectionMesh : r.mesh_line_list != nullptr && (profile || f.meshOn);
  if (lines && !Progress(-1.0)) {
    if (!profile) w.Put(kind == EPlot::kCut ? "#Cutplot: mesh\n" : "#Surface: mesh\n");
    if (r.mesh_line_list != nullptr) w.WriteVRMLMeshLines(r.mesh_line_list->first);
  }
  link->FreeCoordinates();
  return true;
}

void CPlotExport::Isolines(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES& r) {
  const int32_t n = r.iso_levels;
  float o[3] = {0.0f, 0.0f, 0.0f};
  const float* shift = nullptr;
  if (kind == EPlot::kCut) {
    w.Put("#Cutplot: isolines\n");
    // Dividing by the length makes the shift `offset` long whatever the normal's size: normal (0,
    // 0, 2) and offset 0.00325 give (0, 0, 0.00325). With a zero normal the loop does not run and
    // the shift stays zero.
    const double length = std::sqrt(plane->normal[0] * plane->normal[0] + plane->normal[1] * plane->normal[1] +
                                    plane->normal[2] * plane->normal[2]);
    for (int a = 0; a < 3 && length > 0.0; ++a) o[a] = static_cast<float>(plane->normal[a] * offset / length);
    shift = o;
  } else {
    w.Put("#Surfplot: isolines\n");
  }
  // The same flag makes FillSectionParameters give the isolines the contours' parameter, levels
  // and range, so here they also take palette colours; otherwise they share one colour.
  if (s.isolinesFlag != 0) {
    w.WriteVRMLColouredIsolines(isolines, n + 1, shift, n, s.contoursOption);
  } else {
    float rgb[3];
    ColorRefToRGB(isolineColour, rgb);
    w.WriteVRMLIsolines(isolines, n + 1, shift, rgb);
  }
}

// Sets the link up for sampling on the plane, samples the item's triangles batch by batch, then
// undoes the set-up. The link gets pointers to locals of this function, which live until after the
// last batch and the closing mode calls.
void CPlotExport::CutVectors(int32_t key, const CMediaData& media) {
  int32_t one = 1, zero = 0;
  float value = static_cast<float>(spacing);
  float point[3], normal[3], axis[3];
  const double* nv = plane->normal;
  const double length = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
  for (int a = 0; a < 3; ++a) {
    // The plane's point is moved along the unit normal by the plane's offset: origin z 1, normal
    // (0, 0, 2) and offset 3 give z 4. The normal itself is passed on unscaled.
    point[a] = static_cast<float>(plane->origin[a] + (length > 0.0 ? nv[a] / length * plane->offset : 0.0));
    normal[a] = static_cast<float>(nv[a]);
    axis[a] = static_cast<float>(plane->axis[a]);
  }
  Mode(2, nullptr);
  if (vectorOption == 0) Mode(11, &one);
  Mode(4, &value);
  Mode(7, point);
  Mode(5, normal);
  Mode(6, axis);
  const int32_t total = media.GetNX() / 3 * 3;
  // With 1500 points the batches are 600, 600 and 300, and the bar stands at 0.76 after the first.
  // A total of 0 never enters the loop, so the division by `total` below is sound.
  for (int32_t done = 0; done < total; done += kCutVectorBatch) {
    const int32_t n = std::min(kCutVectorBatch, total - done);
    SampleAndWrite(key, n, media.GetX() + 3 * static_cast<size_t>(done), 1, normal, total, done, nullptr,
                   "#Cutplot: vectors\n");
    // This must stay a break, not a return: the list still has to be freed and the modes set back
    // below.
    if (Progress(0.6 + 0.4 * (done + n) / total)) break;
  }
  if (link != nullptr && link->Free_List != nullptr) link->Free_List(nullptr, 8);
  Mode(3, nullptr);
  if (vectorOption == 0) Mode(11, &zero);
}

void CPlotExport::SampleAndWrite(int32_t key, int32_t n, const float* points, int32_t planar, const float* normals,
                                 int32_t total, int32_t done, const void* trailing, const char* comment) {
  // The mode call takes a plain void pointer, so the texts are held in writable strings that live
  // through the sampling.
  std::u16string colouring = Utf16(s.contoursParam), vectors = Utf16(s.vectorsParam);
  if (s.vectorsFlag != 0) Mode(14, colouring.data());
  Mode(15, vectors.data());
  SSamples samples;
  // A planar batch shares one normal, so its pointer stays put. Otherwise there are three floats
  // per point, and a batch starting at point 1200 begins 3600 floats in.
  const float* batchNormals = planar != 0 || normals == nullptr ? normals : normals + 3 * static_cast<size_t>(done);
  doc->m_tess.BuildVectors3(n, points, planar, batchNormals, &samples.count, &samples.origins, &samples.values,
                            kVectorStride, &samples.triangles, key, 0, geometry->box, plot->interpolateResults, 0,
                            trailing);
  // Both texts end with this function, so the link's pointers to them are cleared as soon as the
  // sampling is over.
  Mode(14, nullptr);
  Mode(15, nullptr);
  w.Put(comment);
  // `points` is stepped back to the first point of the whole set, because `normals` and `total`
  // also describe the whole set and not the batch.
  w.WriteVRMLVectors(kVectorColour, kVectorStride, samples.values, samples.origins, samples.triangles, samples.count,
                     total - done, offset, planar, normals, total, points - 3 * static_cast<size_t>(done));
  if (kind == EPlot::kCut) w.Put("#end of Vectors\n");
}

// Writes the first region's display data and no other. The early returns all come before the group
// is opened; after that the code runs through to the closing Put, and the porous region off the
// host's geometry yields an empty group.
void CPlotExport::Surface() {
  const auto entries = geometry->medias.entries();
  if (Progress(0.0) || entries.empty()) return;
  const int32_t key = entries.front().first;
  CMediaData* media = entries.front().second;
  if (media == nullptr) return;
  w.Put("Group {\nchildren [\n");
  const SFlags f = FlagsOf(*media);
  if (!(key == postcut::kRegionPorous && !hostGeometry)) {
    if (f.backgroundOn && hostGeometry && media->GetFaceCount() > 0) {
      w.Put("\tGroup {\t#Surface: background\n\t\tchildren [\n");
      float rgb[3];
      ColorRefToRGB(backgroundColour, rgb);
      for (int32_t i = 0; i < media->GetFaceCount(); ++i)
        if (const CFaceGeometry* face = media->GetFace(i); face != nullptr)
          w.WriteVRMLFaceSet(face->positions, face->nVertices, rgb, 3, 0);
      w.Put("\t]}#end of Group Background\n");
    }
    if (outline && media->GetNL() > 0) w.WriteVRMLOutlines(media->GetL(), media->GetNL());
    const bool uniform = f.Uniform(hostGeometry);
    bool evaluated = true;
    if (!Progress(0.0) && (f.contours || f.isolines || f.meshOn || uniform)) {
      SSectionRequest q;
      auto* surface = dynamic_cast<CQVPostSurfacePlot*>(plot);
      // The scene fills the record here in place of FillPlaneRequest, and the && keeps Evaluate
      // from running on a record it could not fill. The request's destructor releases the arrays
      // in either case.
      evaluated = doc->m_scene.FillSurfaceRequest(&q.r, w.view, surface, media, &s, key, uniform ? 1 : 0,
                                                  f.meshOn ? 1 : 0, f.contours || uniform ? 1 : 0, offset) != 0 &&
                  Evaluate(&q, f);
    }
    if (evaluated && !Progress(0.66) && f.vectors && hostGeometry) SurfaceVectors(key, *media);
  }
  Progress(1.0);
  w.Put("]}#end of Group\n");
}

// Samples face by face. PrepareVectors sees all points of a face before its first batch, and the
// list is freed after each face, also when the user stops, which is why the loop ends through
// `stop` and returns only below.
void CPlotExport::SurfaceVectors(int32_t key, const CMediaData& media) {
  for (int32_t i = 0; i < media.GetFaceCount(); ++i) {
    const CFaceGeometry* face = media.GetFace(i);
    if (face == nullptr || face->positions == nullptr) continue;
    // One normal serves the whole face when it has its own, or when there are none per point.
    const int32_t planar = face->hasFaceNormal != 0 || face->normals == nullptr ? 1 : 0;
    const float* normals = planar != 0 ? face->normal : face->normals;
    const int32_t total = face->nVertices / 3 * 3;
    doc->m_tess.PrepareVectors(total, face->positions, planar, normals, key, geometry->box);
    bool stop = false;
    for (int32_t done = 0; done < total && !stop; done += kSurfaceVectorBatch) {
      const int32_t n = std::min(kSurfaceVectorBatch, total - done);
      SampleAndWrite(key, n, face->positions + 3 * static_cast<size_t>(done), planar, normals, total, done,
                     &face->indexes, "#Surface plot: vectors\n");
      // The bar starts again at 0.66 for each face: with 3000 points it stands at 0.796 after the
      // first batch of 1200.
      stop = Progress(0.66 + 0.34 * (done + n) / total);
    }
    if (link != nullptr && link->Free_List != nullptr) link->Free_List(nullptr, 8);
    if (stop) return;
  }
}

}  // namespace

void CVRMLWriter::WriteVRMLCutPlots(CQVPostCutPlot* plot) {
  if (!IsOpen() || plot == nullptr || document == nullptr || viewSettings == nullptr || ranges == nullptr) return;
  // Declared before the run, the lock is released after it, on whatever path the run ends. The
  // plot is passed twice because the run uses it through two base types.
  const CViewResultsLock lock(view);
  CPlotExport e(*this, plot, plot, EPlot::kCut);
  e.plane = postcut::FirstPlane(plot);
  e.background = plot->drawSurface != 0;
  e.backgroundColour = plot->solidColor;
  e.outline = plot->extraOption1 != 0;
  e.isolineColour = static_cast<uint32_t>(plot->extraOption2);
  e.vectorOption = plot->cutOption;
  e.labels = plot->cutOption2;
  e.spacing = plot->spacing;
  e.PlaneItems();
}

void CVRMLWriter::WriteVRMLProfile3D(CQVPost3DProfilePlot* plot) {
  if (!IsOpen() || plot == nullptr || document == nullptr || viewSettings == nullptr || ranges == nullptr) return;
  const CViewResultsLock lock(view);
  // Background, outline and labels keep their defaults for a profile, so its flags never ask for a
  // background or a section outline.
  CPlotExport e(*this, plot, plot, EPlot::kProfile);
  e.plane = postcut::FirstPlane(plot);
  e.profileColour = plot->profileColour;
  e.spacing = plot->spacing;
  e.PlaneItems();
}

void CVRMLWriter::WriteVRMLSurfacePlots(CQVPostSurfacePlot* plot) {
  if (!IsOpen() || plot == nullptr || document == nullptr || viewSettings == nullptr || ranges == nullptr) return;
  const CViewResultsLock lock(view);
  CPlotExport e(*this, plot, plot, EPlot::kSurface);
  // The plane stays null for a surface plot; Isolines reads it for cut plots only and passes no
  // shift here.
  e.background = plot->drawSurface != 0;
  e.backgroundColour = plot->solidColor;
  e.outline = plot->extraOption1 != 0;
  e.isolineColour = static_cast<uint32_t>(plot->extraOption2);
  e.Surface();
}

// ---- isosurfaces ----

namespace {

// The isosurface request of the view's settings, with the texts it points
// to; released through the results library on every path.
struct SIsoRequest {
  ISO_SURFACE r{};
  std::u16string param, colour;
  CFieldLink* link = nullptr;
  SIsoRequest() = default;
  SIsoRequest(const SIsoRequest&) = delete;
  SIsoRequest& operator=(const SIsoRequest&) = delete;
  ~SIsoRequest() {
    // The destructor body runs before the members are destroyed, so the texts that the record
    // points to still exist during this call.
    if (link != nullptr && link->FREE_isosurface != nullptr) link->FREE_isosurface(&r);
  }
};

void FillIsoRequest(SIsoRequest* q, const CQVPostViewSettings& s, const SVRMLRanges& ranges) {
  ISO_SURFACE& r = q->r;
  q->param = Utf16(s.isosurfaceParam);
  q->colour = Utf16(s.contoursParam);
  r.param_guid = q->param.c_str();
  if (const TIsosurfaceData* values = s.isosurfaceValues.Lookup(s.isosurfaceParam)) {
    // At most 16 levels are copied: 20 stored values give 16 and a negative count gives 0. When
    // the parameter has no entry the count stays 0 and no surface is written.
    r.level_count = std::clamp(values->levelCount, 0, 16);
    std::copy(values->levels, values->levels + r.level_count, r.levels);
  }
  r.colour_per_vertex = s.isosurfaceOption;
  r.clip_to_box = 1;
  for (int i = 0; i < 6; ++i) r.box[i] = static_cast<float>(s.clipBox[i]);
  // On a surface of constant value the same parameter would have just one colour, so bands are
  // asked for only when the two parameters differ.
  r.colour_by_param = s.isosurfaceFlag != 0 && s.isosurfaceParam != s.contoursParam ? 1 : 0;
  r.band_count = s.contoursLevels;
  r.colour_guid = q->colour.c_str();
  r.colour_min = ranges.contours[0];
  r.colour_max = ranges.contours[1];
  r.draw_lines = 1;
  r.lines_by_spacing = 1;
  r.line_spacing = static_cast<float>(s.clipValue);
}

// `t` points as face sets of at most 300 points, with the empty last one
// a multiple of 300 leaves.
void WriteChunks(CVRMLWriter& w, const float* points, int32_t t, const float rgb[3], int32_t perFace) {
  for (int32_t j = 0; j <= t / kIsoChunk; ++j) {
    // 750 points give chunks of 300, 300 and 150.
    const int32_t size = std::min(kIsoChunk, t - kIsoChunk * j);
    w.WriteVRMLFaceSet(points + 3 * static_cast<size_t>(kIsoChunk) * j, size, rgb, perFace, 0);
  }
}

// Writes each segment twice, moved along its normal to either side of the surface, so that the
// mesh shows from both sides. A Shape takes up to 25 accepted segments, that is 50 lines: 60 good
// segments give Shapes of 25, 25 and 10.
void WriteIsoMesh(CVRMLWriter& w, const ISO_LEVEL_RESULT& level, double shift) {
  const float black[3] = {0.0f, 0.0f, 0.0f};
  const int32_t count = level.segment_count;
  int32_t k = 0;
  while (k < count) {
    w.Put("Shape {\n");
    w.WriteVRMLAppearance(kVRMLMeshApp, &w.meshAppDefined, black, nullptr, 1.0f);
    w.Put("geometry IndexedLineSet {\ncoord Coordinate {\npoint [");
    // Collected on the side, because the coordinates go straight to the output and coordIndex can
    // start only after their list is closed.
    std::string indices;
    int64_t next = 0;
    for (int32_t written = 0; k < count && written < kIsoMeshSegments; ++k) {
      const float* p = level.segments + 6 * static_cast<size_t>(k);
      const float* n = level.segment_normals + 3 * static_cast<size_t>(k);
      const float dx = p[3] - p[0], dy = p[4] - p[1], dz = p[5] - p[2];
      // The negated comparison also drops a length that is NaN, which a plain `<=` would let
      // through. Skipped segments move `k` on but do not count towards the 25.
      if (!(dx * dx + dy * dy + dz * dz > 1e-9f) || !std::isfinite(n[0] + n[1] + n[2])) continue;
      for (double side : {shift, -shift}) {
        const float o[3] = {static_cast<float>(side * n[0]), static_cast<float>(side * n[1]),
                            static_cast<float>(side * n[2])};
        w.PutPoint(p[0] + o[0], p[1] + o[1], p[2] + o[2], true);
        w.PutPoint(p[3] + o[0], p[4] + o[1], p[5] + o[2], true);
        // The first segment adds ` 0 1 -1 2 3 -1`; the numbers start again at 0 in each Shape, as
        // each has its own point list.
        indices += ' ' + std::to_string(next) + ' ' + std::to_string(next + 1) + " -1";
        next += 2;
      }
      ++written;
    }
    w.Put("]\n}\n");
    w.Put("coordIndex [");
    w.Put(indices);
    w.Put("]\n");
    w.Put("}\n}\n");
  }
}

}  // namespace

void CVRMLWriter::WriteVRMLIsoSurfaces() {
  if (!IsOpen() || document == nullptr || viewSettings == nullptr || ranges == nullptr) return;
  CFieldLink* link = document->GetFieldLink();
  if (link == nullptr || link->get_isosurface_prepare == nullptr || link->get_isosurface_loop == nullptr) return;
  const CQVPostViewSettings& s = *viewSettings;
  const CViewResultsLock lock(view);
  // Declared after the lock, the request is destroyed before it, so the release through the
  // library still happens with the results locked.
  SIsoRequest q;
  FillIsoRequest(&q, s, *ranges);
  // Set before the library is first called, so each return from here on gives the request back.
  q.link = link;
  auto progress = [&](double fraction) {
    int32_t cancel = 0;
    document->CComponent::ProgressCallback(fraction, &cancel);
    return cancel != 0;
  };
  const int32_t pieces = link->get_isosurface_prepare(&q.r);
  if (pieces < 1) return;
  for (int32_t i = 0; i < pieces; ++i) {
    link->get_isosurface_loop(i);
    if (progress(0.6 * (i + 1) / pieces)) return;
  }
  if (q.r.results == nullptr) return;
  const bool ownColour = s.isosurfaceFlag != 0 && s.isosurfaceParam == s.contoursParam;
  const int32_t levels = q.r.band_count;
  const SLevels table(levels);
  const double shift = 0.0001 * BoxDiagonal(document->m_modelBox);
  // The library has had the record since the count was clamped, so the limit is applied again
  // before `levels` and `results` are indexed.
  const int32_t count = std::min(q.r.level_count, 16);
  for (int32_t k = 0; k < count; ++k) {
    if (progress(0.6 * k / count)) break;
    const ISO_LEVEL_RESULT& level = q.r.results[k];
    Put("#IsoSurface: faces\n");
    if (level.triangles != nullptr && level.triangle_count > 0) {
      float rgb[3];
      // Surfaces of the contours' own parameter get the palette colour of their level's value
      // within the contours range; others take the fixed colour from the settings.
      if (ownColour) {
        float out[1][3];
        ColorsFromValues(1, levels, 1, &q.r.levels[k], ranges->contours[0], ranges->contours[1], out);
        std::copy(out[0], out[0] + 3, rgb);
      } else {
        ColorRefToRGB(static_cast<uint32_t>(s.isosurfaceOption), rgb);
      }
      WriteChunks(*this, level.triangles, 3 * level.triangle_count, rgb, 3);
    }
    if (q.r.colour_by_param != 0 && level.bands != nullptr && levels >= 1) {
      // There is one band more than levels, so 10 levels give bands 0 to 10, and the last is
      // painted grey in place of its palette colour.
      for (int32_t j = 0; j <= levels; ++j) {
        const ISO_BAND_LIST& band = level.bands[j];
        if (band.points == nullptr || band.point_count <= 0) continue;
        float rgb[3];
        LevelColor(j, levels, table.table, s.contoursOption, rgb);
        if (j == levels) rgb[0] = rgb[1] = rgb[2] = 0.7f;
        // The points come in fours, one face each, and an incomplete last group is dropped: 10
        // points are written as 8.
        WriteChunks(*this, band.points, band.point_count / 4 * 4, rgb, 4);
      }
    }
    if (level.segment_count > 0 && level.segments != nullptr && level.segment_normals != nullptr) {
      Put("#IsoSurface: mesh\n");
      WriteIsoMesh(*this, level, shift);
    }
  }
}
