// The plot writers of the 3-D viewer document. The section plots walk
// their display data as the VRML writers do (VRMLPlots.cpp), through the
// same colouring request (SectionRequest.h), and write into one body:
// every colour band a shell list, isolines, outlines and mesh lines curve
// lists, vectors through the plot draw target on the body (line arrows
// into curve lists, glyphs as solid arrows). Vectors are black.
#include "post/export/EDrawingsPlots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "platform/win/clock.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/export/EDrawingsExport.h"
#include "post/export/EDrawingsFacets.h"
#include "post/export/SectionRequest.h"
#include "post/geometry/CutSections.h"
#include "post/geometry/ViewPlotGeometry.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/COpenGL.h"
#include "post/render/CPlotDrawTarget.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"
#include "viewer/fieldviewer_api.h"

namespace {

// Must stay a multiple of three, or a portion would split a triangle between two calls.
constexpr int32_t kCutVectorPortion = 600;       // nodes (200 triangles)
constexpr int32_t kSurfaceVectorPortion = 1200;  // points
// Goes to BuildVectors3 and to both draw calls, which have to agree on it to read the same
// records.
constexpr int32_t kVectorStride = 5;
constexpr uint32_t kVectorColour = 0;  // black
constexpr int32_t kReleaseWorkArrays = 8;
const float kBlack[3] = {0.0f, 0.0f, 0.0f};

// Copies unit by unit, which keeps the text intact where wchar_t has 16 bits, as on Windows.
std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The box holds a low and a high value per axis in turn: {0, 3, 0, 4, 0, 12} gives 13.
double BoxDiagonal(const double b[6]) {
  const double dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
  return std::sqrt(dz * dz + dy * dy + dx * dx);
}

// Owns its table, hence no copying: two owners would free it twice.
struct SPalettePositions {
  float* table = nullptr;
  explicit SPalettePositions(int32_t n) : table(MakeLevelTable(n)) {}
  SPalettePositions(const SPalettePositions&) = delete;
  SPalettePositions& operator=(const SPalettePositions&) = delete;
  ~SPalettePositions() { FreeLevelTable(&table); }
};

// The arrays of one vector portion, freed with the tracked allocator.
struct SOrigins {
  int32_t count = 0;
  float* origins = nullptr;
  double* records = nullptr;
  int32_t* triangles = nullptr;
  SOrigins() = default;
  SOrigins(const SOrigins&) = delete;
  SOrigins& operator=(const SOrigins&) = delete;
  ~SOrigins() {
    m_free(&origins);
    m_free(&records);
    m_free(&triangles);
  }
};

// The buffer takes 256 characters with the terminator, so captions must stay shorter. Wide strings
// are passed as %ls with c_str().
std::wstring Format(const wchar_t* format, auto... values) {
  wchar_t text[256];
  std::swprintf(text, 256, format, values...);
  return text;
}

// One section plot's export into one body.
class CPlotBody {
 public:
  // Uses the document and the view at once, so callers check them with Usable first. `m_link` is
  // read through `m_doc`, which must stay declared before it.
  CPlotBody(EDrawingsExport& record, CQVPostPlot* plot, CQVPostGeomPlot* geometry, ESectionPlot kind)
      : m_record(record), m_doc(record.document), m_view(record.view), m_link(m_doc->GetFieldLink()) {
    s.kind = kind;
    s.plot = plot;
    s.geometry = geometry;
    s.settings = &m_view->Settings();
    s.ranges = ViewRanges(*m_view);
    s.hostGeometry = plot->useSWGeometry != 0;
    // Scales the offset to the domain: a box diagonal of 2 gives 0.0005.
    s.offset = static_cast<float>(0.00025 * BoxDiagonal(m_doc->m_domainBox));
  }

  // Steps of a cut plot or a profile (items by face with the host's
  // geometry) or a surface plot (each region's current item): 1 with the
  // body in the document, 0 when cancelled or nothing was to be written.
  int32_t Run(const wchar_t* caption);

  // Filled in by the export functions between construction and Run. Cut plots and profiles need
  // `plane`; a surface plot leaves it alone.
  SSectionSource s;
  // A profile keeps the first two defaults, because its bands take `profileColour` and it draws
  // neither a background nor isolines.
  uint32_t backgroundColour = 0xFFFFFF, isolineColour = 0, profileColour = 0;
  int32_t vectorOption = 1;

 private:
  // Latches: after the first cancel the document is not asked again, so every later test in this
  // export gives the same answer.
  bool Cancelled() {
    if (m_cancelled || m_doc->IsCancelled() == 0) return m_cancelled;
    return m_cancelled = true;
  }
  void Caption(const std::wstring& text, int32_t endsStep = 0) { m_doc->CComponent::SetProgressText(text, endsStep); }
  // Does nothing when the library is absent or lacks this entry, so callers need no test of their
  // own.
  void Mode(int32_t code, void* value) {
    if (m_link != nullptr && m_link->set_mode_and_params != nullptr) m_link->set_mode_and_params(code, value);
  }
  void Items(int32_t key, CMediaData& media);
  void Item(int32_t key, CMediaData& media, int32_t item);
  void SurfaceItem(int32_t key, CMediaData& media);
  // SetCoordinates, then the bands and isolines of every portion, and the
  // mesh lines; false when SetCoordinates failed.
  bool Colour(SSectionRequest* q, const SSectionFlags& f);
  void Bands(const SECTION_PORTION* levels, const SECTION_COORDINATES& r, const SSectionFlags& f,
             const float* positions);
  void Isolines(const ISOLINE_PORTION* levels, const SECTION_COORDINATES& r);
  void CutVectors(int32_t key, const CMediaData& media);
  void Background(const CMediaData& media);
  void Outline(const CMediaData& media) {
    if (media.GetNL() > 0) AddSegmentLines(m_body, 2 * media.GetNL(), media.GetL(), kBlack);
  }
  // Decides whether a colouring request is made at all. A uniform fill needs one too, since its
  // facets also arrive as bands.
  bool Colouring(const SSectionFlags& f) const {
    return f.contours || f.isolines || f.meshOn || f.Uniform(s.hostGeometry);
  }

  EDrawingsExport& m_record;
  CDoc* m_doc;
  CModelView* m_view;
  CFieldLink* m_link;
  eDBody* m_body = nullptr;
  bool m_cancelled = false;
  int32_t m_portions = 0;  // portions of the current item
};

int32_t CPlotBody::Run(const wchar_t* caption) {
  Caption(caption);
  // Held until Run returns, so all items are written under the one lock.
  const CViewResultsLock lock(m_view);
  const bool plane = s.kind != ESectionPlot::kSurface;
  // Tested before the body is created, so a plot without a plane leaves nothing in the scene.
  if (plane && (postcut::ReferenceCount(s.plot) < 1 || s.plane == nullptr)) return 0;
  if (m_record.scene == nullptr) return 0;
  m_record.scene->CreateBody(eDAppearance{}, &m_body);
  if (m_body == nullptr) return 0;
  for (const auto& [key, media] : s.geometry->medias.entries()) {
    if (Cancelled()) break;
    // The porous region is written only with the host's geometry.
    if (media == nullptr || (key == postcut::kRegionPorous && !s.hostGeometry)) continue;
    if (plane) Items(key, *media);
    else SurfaceItem(key, *media);
  }
  // After a cancel the partly filled body is not handed to AddPlotBody, and the caller sees 0.
  if (Cancelled()) {
    m_doc->CComponent::SetProgressState(1);
    return 0;
  }
  m_record.AddPlotBody(m_body);
  return 1;
}

void CPlotBody::Items(int32_t key, CMediaData& media) {
  // With the host's geometry there is one item per entry of the faces database, and those outside
  // region `key` are skipped. Otherwise the single item 0 stands for the whole region.
  IGeometryDB* database = s.hostGeometry ? m_doc->GetFacesDatabase() : nullptr;
  if (s.hostGeometry && database == nullptr) return;
  const int32_t count = database != nullptr ? postcut::ItemCount(database) : 1;
  for (int32_t item = 0; item < count && !Cancelled(); ++item) {
    if (database != nullptr && !postcut::InRegion(postcut::ItemState(database, item), key)) continue;
    // Item reads whatever the media has as current, so an item that cannot be selected must be
    // skipped, or the previous one would be written again.
    if (!media.SetCurrent(item)) continue;
    Item(key, media, item);
  }
}

// The outline and background need no colouring request and come first, so they are kept even when
// the colouring fails.
void CPlotBody::Item(int32_t key, CMediaData& media, int32_t item) {
  const SSectionFlags f = SectionFlagsOf(s, media);
  if (s.hostGeometry && s.outline) Outline(media);
  if (f.backgroundOn && s.hostGeometry && s.kind == ESectionPlot::kCut) Background(media);
  bool coloured = true;
  if (!Cancelled() && Colouring(f)) {
    SSectionRequest q;
    FillPlaneRequest(&q, s, media, key, item, f);
    coloured = Colour(&q, f);
  }
  // A failed colouring ends the item.
  if (coloured && s.kind == ESectionPlot::kCut && f.vectors && !Cancelled()) CutVectors(key, media);
}

void CPlotBody::SurfaceItem(int32_t key, CMediaData& media) {
  const int64_t start = qv::clock_ms();
  m_portions = 0;
  const SSectionFlags f = SectionFlagsOf(s, media);
  if (f.backgroundOn && s.hostGeometry) Background(media);
  bool coloured = true;
  if (!Cancelled() && Colouring(f)) {
    SSectionRequest q;
    const bool uniform = f.Uniform(s.hostGeometry);
    // The && matters: Colour runs only on a request that was filled successfully. Either failure
    // clears `coloured`, which drops the vectors but not the outline below.
    coloured = m_doc->m_scene.FillSurfaceRequest(&q.r, m_view, dynamic_cast<CQVPostSurfacePlot*>(s.plot), &media,
                                                 s.settings, key, uniform ? 1 : 0, f.meshOn ? 1 : 0,
                                                 f.contours || uniform ? 1 : 0, s.offset) != 0 &&
               Colour(&q, f);
  }
  if (coloured && f.vectors && !Cancelled()) {
    CPlotDrawTarget target(m_doc, m_view);
    target.SetExportTarget(&m_record, m_body);
    const SVectorPlotRecord vectors{1, kVectorColour, s.geometry->box, s.plot->interpolateResults};
    // Set when filled bands are drawn, whether coloured by contours or uniform.
    const int32_t twoSided = f.contours || f.Uniform(s.hostGeometry) ? 1 : 0;
    target.DrawVectorPlot(&media, vectors, key, s.offset, twoSided, kSurfaceVectorPortion, nullptr, 0);
  }
  if (s.outline) Outline(media);
  // The clock counts milliseconds, so 1234 is logged as 1.23 seconds.
  PostJournal("SetSurfPlotCoordinates takes %.2f; Portions count %d\n",
              static_cast<double>(qv::clock_ms() - start) * 0.001, m_portions);
}

void CPlotBody::Background(const CMediaData& media) {
  float rgb[3];
  ColorRefToRGB(backgroundColour, rgb);
  // A surface uses the face pieces with their normals; a cut is written as plain triangles without
  // any.
  if (s.kind == ESectionPlot::kSurface) AddFacePieceFacets(m_body, media, rgb);
  else AddTriangleFacets(m_body, media.GetNX(), media.GetX(), nullptr, rgb, 0, true);
}

// The library's calls come in a fixed order: SetCoordinates, GetPortion until the last one, then
// FreeCoordinates. False means that no colouring could start; a portion that fails or a cancel
// still returns true, so the caller goes on to its vectors, subject to its own cancel test.
bool CPlotBody::Colour(SSectionRequest* q, const SSectionFlags& f) {
  SECTION_COORDINATES& r = q->r;
  if (m_link == nullptr || m_link->SetCoordinates == nullptr || m_link->GetPortion == nullptr ||
      m_link->FreeCoordinates == nullptr)
    return false;
  Caption(L"\tPreparing to color...");
  if (m_link->SetCoordinates(&r) == 0) {
    m_doc->CComponent::EndProgress();
    Caption(L"   failed.", 1);
    // Called after a failed SetCoordinates as well, so both ways out of a started request end with
    // it.
    m_link->FreeCoordinates();
    return false;
  }
  Caption(L"   done.", 1);
  const bool uniform = s.kind != ESectionPlot::kProfile && f.Uniform(s.hostGeometry);
  // A uniform fill takes no colour from the palette, so it asks for a table of 0 levels. The table
  // lives until Colour returns, past the last call of Bands.
  const SPalettePositions positions(uniform ? 0 : r.fill_levels);
  Caption(L"\tColoring...");
  // SetCoordinates can already deliver bands of its own in the request; they are written ahead of
  // the portions.
  Bands(r.band_records, r, f, positions.table);
  int32_t last = 0;
  // Leaving through a cancel or a failing portion keeps `last` at 0, and the caption after the
  // loop then reads "failed".
  while (!last && !Cancelled()) {
    double progress = 0.0;
    SECTION_PORTION* bands = nullptr;
    ISOLINE_PORTION* isolines = nullptr;
    // A failing portion may never set its last flag: the portions end at
    // the first failure.
    if (m_link->GetPortion(&progress, &bands, &isolines, &last) == 0) break;
    ++m_portions;
    Bands(bands, r, f, positions.table);
    if (s.kind != ESectionPlot::kProfile && r.iso_on != 0 && isolines != nullptr) Isolines(isolines, r);
    // Converting a NaN or an infinite value to an integer is undefined, hence the test. The clamp
    // keeps the rest in range: 0.456 shows as 45 and 1.2 as 100.
    if (std::isfinite(progress))
      m_doc->CComponent::SetProgressPos(static_cast<int32_t>(std::clamp(progress, 0.0, 1.0) * 100));
  }
  Caption(last ? L"   done." : L"   failed.", 1);
  Caption(L" ");
  // The mesh lines are reached through the request, so they are written before FreeCoordinates.
  if ((f.meshOn || f.sectionMesh) && r.mesh_line_list != nullptr) AddSegmentListLines(r.mesh_line_list->first, m_body);
  m_link->FreeCoordinates();
  return true;
}

void CPlotBody::Bands(const SECTION_PORTION* levels, const SECTION_COORDINATES& r, const SSectionFlags& f,
                      const float* positions) {
  const CQVPostViewSettings& v = *s.settings;
  const bool profile = s.kind == ESectionPlot::kProfile;
  const bool uniform = !profile && f.Uniform(s.hostGeometry);
  // AddColourBands takes 0 for one fixed colour and 1 for the palette. A profile follows
  // `profile3DFlag`; the other kinds use the fixed colour only for a uniform fill, which then
  // takes `backgroundColour`.
  const int32_t byPalette = profile ? (v.profile3DFlag != 0 ? 1 : 0) : (uniform ? 0 : 1);
  const uint32_t fixed = profile ? profileColour : backgroundColour;
  AddColourBands(m_body, levels, r.fill_on != 0, r.fill_levels, v.contoursOption, byPalette, positions, fixed, 0);
}

void CPlotBody::Isolines(const ISOLINE_PORTION* levels, const SECTION_COORDINATES& r) {
  const CQVPostViewSettings& v = *s.settings;
  const int32_t n = r.iso_levels;
  // Runs to n inclusive, so `levels` must hold n + 1 entries. With n = 4 the palette positions are
  // 0, 0.25, 0.5, 0.75 and 1.
  for (int32_t k = 0; k <= n; ++k) {
    const ISOLINE_PORTION& level = levels[k];
    // Fewer than two points make no segment.
    if (level.points.items == nullptr || level.point_count < 2) continue;
    float rgb[3];
    if (v.isolinesFlag == 0) ColorRefToRGB(isolineColour, rgb);
    else PaletteColorAt(n > 0 ? static_cast<float>(k) / static_cast<float>(n) : 0.0f, v.contoursOption, n, rgb);
    AddSegmentLines(m_body, level.point_count, static_cast<const float*>(level.points.items), rgb);
  }
}

// Puts the library into vector mode, builds and draws the arrows portion by portion, then undoes
// its settings. There is no early return between the first Mode call and the last, so a cancel
// passes through the same clean-up.
void CPlotBody::CutVectors(int32_t key, const CMediaData& media) {
  Caption(L"Vector Plot");
  const CRefItemEx& plane = *s.plane;
  int32_t one = 1, zero = 0;
  float spacing = static_cast<float>(s.spacing);
  float point[3], normal[3], axis[3];
  const double* nv = plane.normal;
  const double length = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
  for (int a = 0; a < 3; ++a) {
    // Moves the origin along the unit normal: origin (0, 0, 0), normal (0, 0, 2) and offset 0.5
    // give (0, 0, 0.5). A zero normal leaves the origin as it is, which avoids dividing by zero.
    point[a] = static_cast<float>(plane.origin[a] + (length > 0.0 ? nv[a] / length * plane.offset : 0.0));
    normal[a] = static_cast<float>(nv[a]);
    axis[a] = static_cast<float>(plane.axis[a]);
  }
  Mode(2, nullptr);
  // Set only for option 0 and taken back under the same test at the end, so the setting does not
  // reach later work.
  if (vectorOption == 0) Mode(11, &one);
  Mode(4, &spacing);
  Mode(7, point);
  Mode(5, normal);
  Mode(6, axis);
  CPlotDrawTarget target(m_doc, m_view);
  target.SetExportTarget(&m_record, m_body);
  // Read once, so a single plot does not mix line arrows with solid glyphs.
  const bool solid = theApp.GetArrowStyle() != 0;
  // Mode takes a plain void pointer, so the names need writable buffers that outlive each
  // BuildVectors3 call.
  std::u16string colouring = Utf16(s.settings->contoursParam), vectors = Utf16(s.settings->vectorsParam);
  // Integer division drops an incomplete last triangle: 1000 nodes become 999, or 333 triangles.
  const int32_t total = media.GetNX() / 3 * 3;
  const float* x = media.GetX();
  // 1500 nodes are done as 600, 600 and 300. `k` only numbers the portions for the caption,
  // starting at 1.
  for (int32_t done = 0, k = 1; done < total && !Cancelled(); done += kCutVectorPortion, ++k) {
    const int32_t n = std::min(kCutVectorPortion, total - done);
    Caption(Format(L"%d: Portion of %d triangles [%d, %d] from %d", k, n / 3, done / 3, (done + n) / 3, total / 3));
    const std::wstring origin = L"\tVectors origin...";
    Caption(origin);
    if (s.settings->vectorsFlag != 0) Mode(14, colouring.data());
    Mode(15, vectors.data());
    // Made anew for each portion, so its arrays are freed at the end of every pass, also when
    // `continue` ends it early.
    SOrigins o;
    m_doc->m_tess.BuildVectors3(n, x + 3 * static_cast<size_t>(done), 1, normal, &o.count, &o.origins, &o.records,
                                kVectorStride, &o.triangles, key, 0, s.geometry->box, s.plot->interpolateResults, 0,
                                nullptr);
    // Cleared before the result is tested, so neither outcome leaves the library with a pointer to
    // these local strings.
    Mode(14, nullptr);
    Mode(15, nullptr);
    // A portion without origins is reported and skipped; the following ones are still tried.
    if (o.count <= 0) {
      Caption(origin + L"   failed.", 1);
      continue;
    }
    Caption(Format(L"%ls   done. %d Origins.", origin.c_str(), o.count), 1);
    if (solid)
      target.DrawArrowGlyphs(kVectorColour, kVectorStride, o.records, o.origins, o.triangles, o.count, total - done,
                             1, normal, total);
    else
      target.DrawLineArrows(kVectorColour, kVectorStride, o.records, o.origins, o.triangles, o.count, total - done,
                            s.offset, 1, normal, 0, total, x);
  }
  // Reached after a cancel too, as the loop then ends by its own condition.
  if (m_link != nullptr && m_link->Free_List != nullptr) m_link->Free_List(nullptr, kReleaseWorkArrays);
  Mode(3, nullptr);
  if (vectorOption == 0) Mode(11, &zero);
}

// Guards the constructor of CPlotBody, which dereferences the document, the view and the plot. The
// scene is not tested here but in Run.
bool Usable(const EDrawingsExport& record, const void* plot) {
  return plot != nullptr && record.document != nullptr && record.view != nullptr;
}

}  // namespace

int32_t ExportCutPlotToEDrawings(EDrawingsExport& record, CQVPostCutPlot* plot) {
  if (!Usable(record, plot)) return 0;
  // The same object is passed twice, once as the plot with its settings and once as the geometry
  // with its media.
  CPlotBody e(record, plot, plot, ESectionPlot::kCut);
  e.s.plane = postcut::FirstPlane(plot);
  e.s.background = plot->drawSurface != 0;
  e.s.outline = plot->extraOption1 != 0;
  e.s.spacing = plot->spacing;
  e.s.labels = plot->cutOption2;
  e.backgroundColour = plot->solidColor;
  e.isolineColour = static_cast<uint32_t>(plot->extraOption2);
  // A value of 0 here makes CutVectors switch its extra mode on for the length of the plot.
  e.vectorOption = plot->cutOption;
  return e.Run(L"Cut plot");
}

int32_t ExportSurfacePlotToEDrawings(EDrawingsExport& record, CQVPostSurfacePlot* plot) {
  if (!Usable(record, plot)) return 0;
  // No plane is set, as Run asks for one only when the kind is not a surface.
  CPlotBody e(record, plot, plot, ESectionPlot::kSurface);
  e.s.background = plot->drawSurface != 0;
  e.s.outline = plot->extraOption1 != 0;
  e.backgroundColour = plot->solidColor;
  e.isolineColour = static_cast<uint32_t>(plot->extraOption2);
  return e.Run(L"Surface plot");
}

int32_t ExportProfile3DToEDrawings(EDrawingsExport& record, CQVPost3DProfilePlot* plot) {
  if (!Usable(record, plot)) return 0;
  CPlotBody e(record, plot, plot, ESectionPlot::kProfile);
  // May be null when the plot has no plane; Run then returns 0 before making a body.
  e.s.plane = postcut::FirstPlane(plot);
  e.s.spacing = plot->spacing;
  e.profileColour = plot->profileColour;
  return e.Run(L"3D-profile plot");
}

// ---- isosurfaces ----

namespace {

// The colour of surface i: its value's palette colour within the contours
// range when the surfaces are coloured by their own parameter, else the
// view's isosurface colour (as the view draws them).
void SurfaceColour(CModelView& view, const TIsosurfaceData& values, int32_t i, float rgb[3]) {
  const CQVPostViewSettings& s = view.Settings();
  if (s.isosurfaceFlag == 0 || s.contoursParam != s.isosurfaceParam) {
    ColorRefToRGB(static_cast<uint32_t>(s.isosurfaceOption), rgb);
    return;
  }
  // A surface beyond the stored levels is coloured as if its value were 0.0.
  const double value = i < values.levelCount ? values.levels[i] : 0.0;
  float out[1][3];
  ColorsFromValues(1, s.contoursLevels, s.contoursOption, &value, view.GetContoursMin(), view.GetContoursMax(), out);
  std::copy(out[0], out[0] + 3, rgb);
}

// Reads bandCount + 1 lists, the last index included. The caller passes 0 for surfaces not
// coloured by a parameter, which ends the function at once.
void WriteBands(eDBody* body, const ISO_LEVEL_RESULT& surface, int32_t bandCount, int32_t paletteKind) {
  if (surface.bands == nullptr || bandCount < 1) return;
  const SPalettePositions positions(bandCount);
  for (int32_t k = 0; k <= bandCount; ++k) {
    const ISO_BAND_LIST& band = surface.bands[k];
    if (band.points == nullptr || band.point_count < 4) continue;
    float rgb[3];
    LevelColor(k, bandCount, positions.table, paletteKind, rgb);
    // Four points make one facet, and a remainder is cut off: 10 points give 8, or two
    // quadrilaterals.
    AddQuadFacets(body, band.point_count / 4 * 4, band.points, nullptr, rgb, 0, true);
  }
}

// Each segment lifted off the surface along its normal; segments of no
// length are dropped.
void WriteLines(eDBody* body, const ISO_LEVEL_RESULT& surface, double lift) {
  if (surface.segments == nullptr || surface.segment_normals == nullptr || surface.segment_count <= 0) return;
  std::vector<eDPt3d> points;
  points.reserve(2 * static_cast<size_t>(surface.segment_count));
  for (int32_t k = 0; k < surface.segment_count; ++k) {
    // Six floats per segment for its two end points, but only one normal of three floats for both.
    const float* p = surface.segments + 6 * static_cast<size_t>(k);
    const float* n = surface.segment_normals + 3 * static_cast<size_t>(k);
    const double dx = p[3] - p[0], dy = p[4] - p[1], dz = p[5] - p[2];
    // Compares the squared length, so segments under about 0.00003 are dropped. Written as a
    // negated >=, it drops those with NaN coordinates too.
    if (!(dx * dx + dy * dy + dz * dz >= 1e-9)) continue;
    // Both ends move by the same vector, which keeps the line parallel to the surface segment.
    points.push_back(eDPt3d{p[0] + lift * n[0], p[1] + lift * n[1], p[2] + lift * n[2]});
    points.push_back(eDPt3d{p[3] + lift * n[0], p[4] + lift * n[1], p[5] + lift * n[2]});
  }
  AddPointPairLines(body, points, kBlack);
}

}  // namespace

int32_t ExportIsoSurfacesToEDrawings(EDrawingsExport& record) {
  CDoc* doc = record.document;
  CModelView* view = record.view;
  // The view's geometry is looked up first, so Of is called only for a view that has one.
  if (doc == nullptr || view == nullptr || record.scene == nullptr || doc->FindViewGeometry(view) == nullptr) return 0;
  SViewPlotGeometry& geometry = doc->m_viewGeometry.Of(view);
  // Borrowed from the view's geometry and released near the end of this function; neither it nor
  // its results may be read after that.
  ISO_SURFACE* surfaces = geometry.isoRequest;
  if (surfaces == nullptr || surfaces->results == nullptr || surfaces->level_count < 1) return 0;
  eDBody* body = nullptr;
  record.scene->CreateBody(eDAppearance{}, &body);
  if (body == nullptr) return 0;
  // At most 16 surfaces are written, whatever the request holds.
  const int32_t count = std::min(surfaces->level_count, 16);
  const std::wstring caption = Format(L"\tColoring %d Isosurface...", count);
  doc->CComponent::SetProgressText(caption, 0);
  const CQVPostViewSettings& s = view->Settings();
  TIsosurfaceData values;
  if (const TIsosurfaceData* stored = s.isosurfaceValues.Lookup(s.isosurfaceParam)) values = *stored;
  // A count of 0 turns WriteBands off, leaving each surface in its single colour.
  const int32_t bandCount = surfaces->colour_by_param != 0 ? surfaces->band_count : 0;
  // Lifts the lines clear of the facets in proportion to the model: a size of 50 gives 0.005.
  const double lift = doc->m_modelSize * 0.0001;
  for (int32_t i = 0; i < count; ++i) {
    const ISO_LEVEL_RESULT& surface = surfaces->results[i];
    float rgb[3];
    SurfaceColour(*view, values, i, rgb);
    // The count is in triangles while AddTriangleFacets expects vertices, so 10 triangles are
    // passed as 30. This layer is written whether or not bands follow.
    if (surface.triangles != nullptr && surface.triangle_count > 0)
      AddTriangleFacets(body, 3 * surface.triangle_count, surface.triangles, nullptr, rgb, 0, true);
    WriteBands(body, surface, bandCount, s.contoursOption);
    WriteLines(body, surface, lift);
  }
  doc->CComponent::SetProgressText(caption + L"   Done", 1);
  // Released: the view builds its isosurfaces again when next drawn.
  CViewPlotGeometry::ReleaseIsoRequest(geometry, doc->GetFieldLink());
  record.AddPlotBody(body);
  return 1;
}
