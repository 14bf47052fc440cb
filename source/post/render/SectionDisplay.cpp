// The cut plots, surface plots and 3D profiles drawn into the list being
// compiled: per region (and, with the host's geometry, per faces-database
// item) a request to the results library, its portions drawn as they
// arrive, then the vectors, mesh lines and outlines.
//
// The plot records' fields in the roles the drawing gives them:
// background fill = drawSurface, background colour = solidColor, outline
// = extraOption1, isoline colour = extraOption2 (cut and surface plots);
// isoline labels = cutOption2, vector option = cutOption (cut plot);
// surface selection = surfaceOption (surface plot); the double value =
// the plane part's spacing, the profile height = the plane's scale (cut
// plot and 3D profile); the twelve-word block = the plot's box. Vectors
// are drawn black. The 3D profile has no outline switch.
//
// The request's roles in the library's record (viewer/section_records.h):
// source kind = section_kind, item index = body_filter, request mode =
// keep_normals, region key = cell_domain, boundary layer =
// near_wall_profile, relief = profile_mode, relief height =
// profile_scale, library outline = cut_outlines, fill offset =
// line_offset, further value = grid_step, segment list = mesh_line_list,
// first portion = band_records, block = box (clip_to_box set when the box
// is not empty), plane present = has_direction, plane normal = direction,
// uniform fill = geometry_only, offset applies = offset_lines.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <string>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/com/bstr.h"
#include "platform/win/clock.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/CutSections.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/COpenGL.h"
#include "post/render/CPlotDrawTarget.h"
#include "post/render/CTess.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/PlotColours.h"
#include "post/render/SectionPortion.h"
#include "viewer/section_records.h"

namespace {

// Draws cut plots, surface plots and 3D profiles as OpenGL primitives, with one drawing object per
// plot that walks the plot's regions. The public entries reset the plot's statistics, translate
// its record into a style and call Run, which holds the view's results lock while the regions are
// drawn. For a region or item, a request is filled, handed to SetCoordinates, fetched piece by
// piece through GetPortion and closed by FreeCoordinates. The segment list hangs on the request,
// so it has to be drawn before that last call. Cancellation is polled between the steps, and a
// request that was already built is still freed.
constexpr const wchar_t* kDone = L"   done.";
constexpr const wchar_t* kFailed = L"   failed.";
constexpr uint32_t kVectorColour = 0;  // black
constexpr int8_t kThreeNormals = -1;   // the record's normal-kind byte 0xFF
// Both portion sizes are multiples of three, so a portion boundary does not split a triangle.
constexpr int32_t kCutVectorPortion = 600;       // vertices per vector portion of a cut plot
constexpr int32_t kSurfaceVectorPortion = 1200;  // and of a surface plot
constexpr int32_t kVectorRecord = 5;             // doubles per vector record

// The kind picks the branches throughout the drawing: the cut plot and the profile share the plane
// path, the surface plot has its own region method and request filler.
enum class EKind { kSurface, kCut, kProfile };

// What a drawing takes of its plot record.
struct SStyle {
  bool backgroundFill = false;
  uint32_t backgroundColour = 0xFFFFFF;
  bool outline = false;
  uint32_t isolineColour = 0;
  bool isolineLabels = false;
  int32_t vectorOption = 1;
  bool surfaceSelection = false;
  uint32_t profileColour = 0xFF0000;
  double value = 0.0;
  // Borrowed from the plot record, not copied, so the plot has to outlive the drawing. Null means
  // that no clipping box is put into the request.
  const double* block = nullptr;  // six doubles
};

int32_t ResultsSetting(const wchar_t* name, int32_t fallback) {
  int32_t value = fallback;
  if (!GetUserSetting(name, L"\\Results", &value, QV_SETTING_DWORD)) return fallback;
  return value;
}

// A setting that can't be read counts as off. MeshLines asks this for cut and surface plots; the
// profile does without it.
bool AdvancedMesh() {
  int32_t value = 0;
  return GetUserSetting(L"AdvancedMeshSettings", L"", &value, QV_SETTING_DWORD) && value != 0;
}

// A mode is on when its switch is not 0: the plot classes store a switch
// as their callers give it, 1 from the module's own editors and -1
// (VARIANT_TRUE) from automation clients.
bool IsOn(const CMediaData& media, int mode) { return media.PlotMode[mode] != 0; }

// Copies code unit by code unit. With the 16-bit wchar_t of Windows nothing is lost, and surrogate
// pairs pass through unchanged.
std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The unit category of a parameter for its labels; 0 when unknown.
int32_t UnitCategory(CDoc* doc, const std::wstring& param) {
  IVisualizationParameters* set = doc->GetResultsParameters();
  LONG kind = 0;
  if (set == nullptr || FAILED(set->GetUnitKindByGUID(qv::Bstr(param).get(), &kind))) return 0;
  return static_cast<int32_t>(kind);
}

// Copies `count` ids into a c_array of the results library's record,
// with room as the growable arrays make it; false when out of memory.
bool CopyIds(const int32_t* ids, int32_t count, c_array* out) {
  *out = c_array{0, nullptr, 0};
  // Having no ids is a success: the record keeps an empty array and nothing is allocated.
  if (count <= 0) return true;
  const int32_t room = qvpost::GrownCapacity(count, false);
  void* values = nullptr;
  // A capacity below the count is treated like a failed allocation. The output was emptied
  // beforehand, so on this path the record holds no half-made array.
  if (room < count || !qvpost::ReallocValues(&values, room, sizeof(int32_t))) return false;
  std::copy(ids, ids + count, static_cast<int32_t*>(values));
  *out = c_array{count, values, room};
  return true;
}

// A request record with the arrays the drawing allocates in it, released
// on every path.
struct SRequest {
  // Zeroed at once, because the destructor also runs for a request that was never filled and then
  // has to find null arrays and a count of 0. Copying is deleted since two records would free the
  // same arrays.
  SECTION_COORDINATES r{};
  SRequest() = default;
  SRequest(const SRequest&) = delete;
  SRequest& operator=(const SRequest&) = delete;
  ~SRequest() { COpenGL::FreeRequestArrays(&r); }
};

// The level fractions of a request, freed with the tracked allocator.
struct SLevels {
  float* table = nullptr;
  explicit SLevels(float* t) : table(t) {}
  SLevels(const SLevels&) = delete;
  SLevels& operator=(const SLevels&) = delete;
  ~SLevels() { FreeLevelTable(&table); }
};

// One drawing of one plot: the plot's parts, the view, the clocks and the
// progress text shown last.
class CSectionDrawing {
 public:
  // The callers pass the same plot for both pointers, once per base class. The document must not
  // be null, which they check first; m_doc is declared before m_link and so is ready when the link
  // is read from it.
  CSectionDrawing(COpenGL* scene, CModelView* view, EKind kind, CQVPostPlot* plot, CQVPostGeomPlot* geometry,
                  const SStyle& style, COpenGL::SPlotDrawStats* stats)
      : m_scene(scene),
        m_doc(scene->GetDoc()),
        m_view(view),
        m_settings(&view->Settings()),
        m_kind(kind),
        m_plot(plot),
        m_geometry(geometry),
        m_style(style),
        m_stats(stats),
        m_link(m_doc->GetFieldLink()) {
    // The distance that lifts lines and arrows off the fill grows with the model: a box diagonal
    // of 4 gives 0.001.
    m_domainOffset = m_doc->m_boxDiagonal * 0.00025f;
  }

  // The whole operation in the order of its kind; 1, or 0 when cancelled
  // or (cut plot) failed.
  int Run(const char* journalName, const CRefItemEx* plane);

 private:
  // --- progress ---
  bool Cancelled() { return m_doc->CComponent::IsCancelled() != 0; }
  // The text is kept so that End can append its ending to it: "Coloring..." later becomes
  // "Coloring...   done." Each Show therefore replaces what the next End completes.
  void Show(const std::wstring& text) {
    m_text = text;
    m_doc->CComponent::SetProgressText(text, 0);
  }
  void End(const wchar_t* ending) {
    m_text += ending;
    m_doc->CComponent::SetProgressText(m_text, 1);
  }

  // --- regions and items ---
  bool Regions();
  void PlaneRegion(int32_t key, CMediaData* media, IGeometryDB* database);
  // One item of a cut plot or 3D profile; false when its request failed
  // (the rest of the region is skipped).
  bool PlaneItem(int32_t key, CMediaData* media, int32_t item);
  // The surface plot's region; false when its request failed (the
  // drawing ends).
  bool SurfaceRegion(int32_t key, CMediaData* media);

  // --- requests ---
  bool UniformCandidate(const CMediaData& media) const {
    // True when the plain background is wanted beneath another mode. Fill with isolines gives
    // true; with contours on it is false, because the contour fill takes its place, and with no
    // other mode on it is false too.
    return m_style.backgroundFill && !IsOn(media, CMediaData::kContours) &&
           (IsOn(media, CMediaData::kIsolines) || IsOn(media, CMediaData::kVectors) || IsOn(media, CMediaData::kMesh));
  }
  bool MeshLines(const CMediaData& media) const {
    return IsOn(media, CMediaData::kMesh) && (m_kind == EKind::kProfile || AdvancedMesh());
  }
  void FillCommon(SECTION_COORDINATES* r, const CMediaData& media, int32_t key, bool uniform, bool meshLines);
  bool FillPlaneTriangles(SECTION_COORDINATES* r, const CMediaData& media) const;
  // SetCoordinates and, when it succeeds, the portions; false when it
  // failed.
  bool Request(SECTION_COORDINATES* r, bool uniform);
  bool Failed();
  void Portions(SECTION_COORDINATES* r, bool uniform);
  void DrawPortion(const SECTION_PORTION* bands, const SECTION_COORDINATES& r, bool uniform, const float* levels);
  void DrawIsolines(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES& r);
  void AfterPortions(SECTION_COORDINATES* r, bool requested, bool meshLines);
  void FreeCoordinates();

  // --- vectors ---
  void CutVectors(int32_t key, const CMediaData& media);
  void CutVectorPortion(int32_t key, const CMediaData& media, int32_t done, int32_t n, int32_t k,
                        const float normal[3], bool coloured);
  void SurfaceVectors(int32_t key, const CMediaData& media, bool twoSided, uint8_t* lighting);
  // Uses the statistics without a null test, so callers check m_stats first. Arrow counts add up
  // over portions and regions, while the longest arrow is a maximum.
  void CountArrows(const CPlotDrawTarget& target) {
    m_stats->vectors += target.vectorsDrawn;
    m_stats->longestArrow = std::max(m_stats->longestArrow, target.longestArrow);
  }

  // --- drawing without the library ---
  void FillPlaneDirectly(const CMediaData& media) const;
  void FillFacesDirectly(const CMediaData& media) const;
  void Journal(const char* journalName) const;

  COpenGL* m_scene;
  CDoc* m_doc;
  CModelView* m_view;
  const CQVPostViewSettings* m_settings;
  EKind m_kind;
  CQVPostPlot* m_plot;
  CQVPostGeomPlot* m_geometry;
  SStyle m_style;
  // Points at the scene's entry for this plot; tested against null before each use in the drawing.
  COpenGL::SPlotDrawStats* m_stats;
  CFieldLink* m_link;
  // Stays null for a surface plot. A cut plot can't run without it; a profile can, and then keeps
  // a zero normal and the default relief height.
  const CRefItemEx* m_plane = nullptr;
  double m_normal[3] = {0.0, 0.0, 0.0};
  float m_domainOffset = 0.0f;
  // Read for cut plots only: 0 draws line arrows, other values arrow glyphs.
  int32_t m_arrowStyle = 0;
  bool m_fillOn = false;  // the current request's fill role
  int32_t m_unitCategory = 0;
  // Runs on over all regions of the drawing; SurfaceRegion takes the difference for its own count.
  int32_t m_portions = 0;
  // Handed into DrawVectorPlot and replaced by its result from region to region, then reported as
  // the progress state if the drawing was cancelled.
  int32_t m_resultFlag = 1;
  // Sums the time in SetCoordinates, GetPortion and the closing FreeCoordinates, whereas m_setMs
  // holds the SetCoordinates share alone.
  int64_t m_libraryMs = 0;
  int64_t m_setMs = 0;
  std::wstring m_text;
  // The request record holds bare pointers into these strings, so they must not be changed or
  // moved while a request is in use.
  std::u16string m_fillParam, m_isoParam;
};

int CSectionDrawing::Run(const char* journalName, const CRefItemEx* plane) {
  const int64_t start = qv::clock_ms();
  // The returns of Run go through here so that the journal gets the elapsed seconds: 1500 ms is
  // written as 1.50. An exception passed on to the caller skips it.
  auto finish = [&](int result) {
    PostJournal("%s %.2f\n", journalName, static_cast<double>(qv::clock_ms() - start) * 0.001);
    return result;
  };
  if (m_kind != EKind::kCut) m_scene->m_advancedLighting = ResultsSetting(L"AdvancedLighting", 1);
  if (m_kind == EKind::kCut) m_arrowStyle = theApp.GetArrowStyle();
  // Tested before the results lock is taken, so this return has nothing to unlock. A profile
  // without the database goes on and skips its regions instead.
  if (m_kind == EKind::kCut && m_plot->useSWGeometry != 0 && m_doc->GetFacesDatabase() == nullptr) return finish(0);
  m_view->LockResults();
  if (m_kind != EKind::kSurface) {
    m_plane = plane;
    if (m_plane != nullptr)
      for (int a = 0; a < 3; ++a) m_normal[a] = m_plane->normal[a];
  }
  // Here the lock is already held, so it has to be released before leaving.
  if (m_kind == EKind::kCut && m_plane == nullptr) {
    m_view->UnlockResults();
    return finish(0);
  }
  try {
    // The normal is OpenGL state and stays current for later vertices; FillPlaneDirectly sends
    // none of its own and relies on this one.
    if (m_kind == EKind::kCut) glNormal3dv(m_normal);
    if (m_kind != EKind::kProfile) {
      const GLfloat specular[4] = {0.9f, 0.9f, 0.9f, 1.0f};
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    }
    // The return value is dropped: a surface request that failed has ended the loop, but Run's own
    // result below depends on cancellation alone.
    Regions();
  } catch (...) {
    // The results lock is released on every path; only the cut plot turns
    // the failure into its result.
    m_view->UnlockResults();
    // The lock is already released at this point, so the surface plot and the profile can pass the
    // exception on to their caller.
    if (m_kind != EKind::kCut) throw;
    PostJournal("ERROR in COpenGL::SetCutPlotCoordinates\n");
    return finish(0);
  }
  Journal(m_kind == EKind::kSurface ? "SetSurfPlotCoordinates" : "SetCutPlotCoordinates");
  m_view->UnlockResults();
  if (Cancelled()) {
    m_doc->CComponent::SetProgressState(m_resultFlag);
    return finish(0);
  }
  return finish(1);
}

// The clocks count milliseconds and the journal gets seconds. Called before the results lock is
// released and left out for the profile.
void CSectionDrawing::Journal(const char* prefix) const {
  if (m_kind == EKind::kProfile) return;
  PostJournal("%s FIELD takes %.2f;\n", prefix, static_cast<double>(m_libraryMs) * 0.001);
  PostJournal("%s FIELD->SetCoordinates takes %.2f;\n", prefix, static_cast<double>(m_setMs) * 0.001);
}

// False comes from the surface plot alone, at its first failed request. For cut plots and profiles
// a failure stays within its region and the walk goes on.
bool CSectionDrawing::Regions() {
  for (const auto& [key, media] : m_geometry->medias.entries()) {
    // After a cancellation the cut plot skips the remaining regions here. The other kinds still
    // enter theirs and test for it before their requests.
    if (m_kind == EKind::kCut && Cancelled()) continue;
    // The porous region is drawn with the host's geometry only; the library path leaves it out, as
    // it does a region without media.
    if (media == nullptr || (key == postcut::kRegionPorous && m_plot->useSWGeometry == 0)) continue;
    if (m_kind == EKind::kSurface) {
      if (!SurfaceRegion(key, media)) return false;
      continue;
    }
    // Stays null without the host's geometry, which tells PlaneRegion to treat the region as a
    // single item.
    IGeometryDB* database = nullptr;
    if (m_plot->useSWGeometry != 0) {
      database = m_doc->GetFacesDatabase();
      if (database == nullptr) continue;  // the 3D profile skips the region
    }
    PlaneRegion(key, media, database);
  }
  return true;
}

// With a database, walks its items and takes those whose state belongs to the region; without one,
// makes a single pass with item 0.
void CSectionDrawing::PlaneRegion(int32_t key, CMediaData* media, IGeometryDB* database) {
  const int32_t count = database != nullptr ? postcut::ItemCount(database) : 1;
  for (int32_t item = 0; item < count; ++item) {
    if (database != nullptr && !postcut::InRegion(postcut::ItemState(database, item), key)) continue;
    // Must come before PlaneItem, which reads the triangles and modes from the media without
    // naming an item. An item that can't be selected is skipped, not counted as a failure.
    if (!media->SetCurrent(item)) continue;
    if (!PlaneItem(key, media, item)) return;
  }
}

// Draws in a fixed order: host outlines, direct background, library portions, mesh lines, then
// vectors. Parts that need no library request are drawn even if no mode asks for one.
bool CSectionDrawing::PlaneItem(int32_t key, CMediaData* media, int32_t item) {
  const bool hostGeometry = m_plot->useSWGeometry != 0;
  if (m_style.outline && hostGeometry && !Cancelled()) DrawLineSegments(media);
  const bool candidate = m_kind == EKind::kCut && UniformCandidate(*media);
  // The background has one source: with the host's geometry it is drawn here from the triangles,
  // otherwise the library is asked for it through `uniform`. Both together would paint it twice.
  if (candidate && hostGeometry && !Cancelled()) FillPlaneDirectly(*media);
  const bool uniform = candidate && !hostGeometry;
  const bool meshLines = MeshLines(*media);
  const bool contours = IsOn(*media, CMediaData::kContours), isolines = IsOn(*media, CMediaData::kIsolines);
  // For the profile, mesh lines alone do not start a request; they come along with contours or
  // isolines. A cut plot also asks for mesh lines or a uniform fill by themselves.
  const bool wanted = m_kind == EKind::kProfile ? contours || isolines : contours || isolines || meshLines || uniform;
  // Declared outside the block because AfterPortions still reads its segment list; its arrays are
  // released when the item ends, on failure too.
  SRequest request;
  bool made = false;
  // Reset per item, since an item without a request would otherwise hand the previous item's fill
  // state to its line arrows.
  m_fillOn = false;
  if (wanted && !Cancelled()) {
    Show(L"\tPreparing to color...");
    FillCommon(&request.r, *media, key, uniform, meshLines);
    request.r.body_filter = hostGeometry ? item : 0;
    // False here means out of memory. SetCoordinates has not been called yet, so there is nothing
    // for FreeCoordinates to close.
    if (!FillPlaneTriangles(&request.r, *media)) return Failed();
    if (!Request(&request.r, uniform)) return false;
    made = true;
  }
  AfterPortions(&request.r, made, meshLines);
  if (m_kind == EKind::kCut) CutVectors(key, *media);
  return true;
}

// Fills everything but the item index and the triangles. The parameter names are stored in members
// first, because the record keeps only pointers to them.
void CSectionDrawing::FillCommon(SECTION_COORDINATES* r, const CMediaData& media, int32_t key, bool uniform,
                                 bool meshLines) {
  const CQVPostViewSettings& s = *m_settings;
  const bool contours = IsOn(media, CMediaData::kContours), isolines = IsOn(media, CMediaData::kIsolines);
  const bool profile = m_kind == EKind::kProfile, surface = m_kind == EKind::kSurface;
  const bool hostGeometry = m_plot->useSWGeometry != 0;
  // With the flag at 0 the profile takes its own parameter, level count and range; otherwise it
  // follows the contour settings.
  const bool profileOwn = profile && s.profile3DFlag == 0;
  // The host's geometry gives 0 whatever the kind; a plane cut without it gives 1.
  r->section_kind = hostGeometry ? 0 : surface ? (m_style.surfaceSelection ? 3 : 2) : 1;
  r->keep_normals = m_kind == EKind::kCut ? 0 : 1;
  r->cell_domain = key;
  r->interpolate = profile ? 1 : m_plot->interpolateResults;
  r->near_wall_profile = surface ? 0 : m_plot->showBoundaryLayer;
  r->profile_mode = profile ? 1 : 0;
  r->profile_scale = 0.1;
  // Plane scale times view scale: 0.5 and 2 give a relief height of 1.0. Without a plane the 0.1
  // set above stays.
  if (profile && m_plane != nullptr) r->profile_scale = m_plane->scale * s.profile3DScale;
  // A uniform fill counts as a fill too, but with 0 levels; geometry_only below marks it.
  r->fill_on = contours || uniform ? 1 : 0;
  r->fill_levels = uniform ? 0 : profileOwn ? s.profile3DLevels : s.contoursLevels;
  m_fillParam = Utf16(profileOwn ? s.profile3DParam : s.contoursParam);
  r->fill_param = m_fillParam.c_str();
  r->fill_min = profileOwn ? m_view->GetProfile3DMin() : m_view->GetContoursMin();
  r->fill_max = profileOwn ? m_view->GetProfile3DMax() : m_view->GetContoursMax();
  // Cut plots draw isolines from interpolated results only; the profile, whose request has
  // interpolation on, needs no such test.
  r->iso_on = isolines && (profile || m_plot->interpolateResults != 0) ? 1 : 0;
  // Isolines that follow the fill take its parameter, levels and range, so these assignments have
  // to come after the fill's own.
  if (profile || s.isolinesFlag != 0) {
    r->iso_levels = r->fill_levels;
    m_isoParam = m_fillParam;
    r->iso_min = r->fill_min;
    r->iso_max = r->fill_max;
  } else {
    r->iso_levels = s.isolinesCount;
    m_isoParam = Utf16(s.isolinesParam);
    r->iso_min = m_view->GetIsolinesMin();
    r->iso_max = m_view->GetIsolinesMax();
  }
  r->iso_param = m_isoParam.c_str();
  r->iso_labels = m_kind == EKind::kCut && m_style.isolineLabels ? 1 : 0;
  r->mesh_lines = meshLines ? 1 : 0;
  // With the host's geometry PlaneItem has already drawn the outline from the media's segments, so
  // asking the library as well would draw it twice.
  r->cut_outlines = !surface && m_style.outline && !hostGeometry ? 1 : 0;
  // Lines need lifting only where there is a surface to hide them: over a fill, or on a profile.
  // Otherwise the offset is 0 and they stay in the plane.
  const bool offsetApplies = profile || r->fill_on != 0;
  r->line_offset = offsetApplies ? m_domainOffset : 0.0f;
  if (profile) r->grid_step = static_cast<float>(m_style.value);
  r->mesh_line_list = nullptr;
  r->band_records = nullptr;
  if (m_style.block != nullptr) {
    std::copy(m_style.block, m_style.block + 6, r->box);
    // Clipping needs a positive extent on all three axes. A box of 0..1, 0..1, 2..2 fails at 2 < 2
    // and leaves clipping off.
    r->clip_to_box = r->box[0] < r->box[1] && r->box[2] < r->box[3] && r->box[4] < r->box[5] ? 1 : 0;
  }
  r->has_direction = surface ? 0 : 1;
  if (!surface) std::copy(m_normal, m_normal + 3, r->direction);
  r->geometry_only = !profile && uniform ? 1 : 0;
  r->offset_lines = offsetApplies ? 1 : 0;
  // Kept beyond the request because the vector drawing later asks whether there is a fill beneath
  // the arrows.
  m_fillOn = r->fill_on != 0;
  if (m_kind == EKind::kCut) m_unitCategory = UnitCategory(m_doc, std::wstring(m_isoParam.begin(), m_isoParam.end()));
}

bool CSectionDrawing::FillPlaneTriangles(SECTION_COORDINATES* r, const CMediaData& media) const {
  // The media counts vertices, three to a triangle and three floats each; a remainder is dropped,
  // so 7 vertices give 2 triangles.
  const int32_t n = media.GetNX() / 3;
  const float* x = media.GetX();
  const float* normals = media.GetN();
  if (n <= 0 || x == nullptr) return true;
  // The trailing parentheses zero the records, so their id arrays start out empty and can go
  // through FreeRequestArrays. Without exceptions, lack of memory becomes a plain false.
  auto* triangles = new (std::nothrow) PLOT_TRIANGLE[static_cast<size_t>(n)]();
  if (triangles == nullptr) return false;
  for (int32_t t = 0; t < n; ++t) {
    PLOT_TRIANGLE& e = triangles[t];
    std::copy(x + 9 * t, x + 9 * t + 9, e.corners);
    if (normals != nullptr) {
      // A cut is flat, so one normal of three floats is enough and the mode is 1. The profile gets
      // a normal for each corner, nine floats, with its own mode.
      const int32_t count = m_kind == EKind::kCut ? 3 : 9;
      std::copy(normals + 9 * t, normals + 9 * t + count, e.vertex_normals);
    }
    e.normal_mode = m_kind == EKind::kCut ? 1 : kThreeNormals;
  }
  // From here the record owns the array. Count and pointer are set together, since
  // FreeRequestArrays walks the one by the other.
  r->triangle_count = n;
  r->plot_triangles = triangles;
  return true;
}

// A false return leaves nothing open: the library's coordinates are then either not built or
// already freed. After true the caller has to free them, even if the drawing was cancelled
// meanwhile.
bool CSectionDrawing::Request(SECTION_COORDINATES* r, bool uniform) {
  // All three entry points are required before the first call, because a request once built must
  // also be fetched and closed.
  if (m_link == nullptr || m_link->SetCoordinates == nullptr || m_link->GetPortion == nullptr ||
      m_link->FreeCoordinates == nullptr)
    return Failed();
  const int64_t start = qv::clock_ms();
  const int32_t built = m_link->SetCoordinates(r);
  const int64_t spent = qv::clock_ms() - start;
  m_libraryMs += spent;
  m_setMs += spent;
  if (built == 0) {
    Failed();
    // Freed here because the callers return at once on false and do not reach their own
    // FreeCoordinates.
    m_link->FreeCoordinates();
    return false;
  }
  End(kDone);
  // A cancelled drawing skips the portions but still reports success, so that the caller goes on
  // to free the coordinates.
  if (!Cancelled()) Portions(r, uniform);
  return true;
}

// The result is a constant false, so that callers can end the progress and leave in one statement.
bool CSectionDrawing::Failed() {
  m_doc->CComponent::EndProgress();
  End(kFailed);
  return false;
}

void CSectionDrawing::Portions(SECTION_COORDINATES* r, bool uniform) {
  // A uniform cut has no levels to tabulate and goes without a table. Otherwise the table serves
  // all portions of the request and is freed on leaving.
  const SLevels levels(m_kind == EKind::kCut && uniform ? nullptr : MakeLevelTable(r->fill_levels));
  Show(L"\tColoring...");
  // SetCoordinates may already have left a first portion in the record; it is drawn before any is
  // fetched.
  DrawPortion(r->band_records, *r, uniform, levels.table);
  int32_t last = 0;
  // The flag is tested after drawing, so the portion that arrives together with it is still shown.
  while (!last && !Cancelled()) {
    double progress = 0.0;
    SECTION_PORTION* bands = nullptr;
    ISOLINE_PORTION* isolines = nullptr;
    const int64_t start = qv::clock_ms();
    const int32_t got = m_link->GetPortion(&progress, &bands, &isolines, &last);
    m_libraryMs += qv::clock_ms() - start;
    // A failing GetPortion may never set its last flag: the request's
    // portions end at the first failure.
    if (got == 0) break;
    ++m_portions;
    if (m_stats != nullptr) ++m_stats->portions;
    DrawPortion(bands, *r, uniform, levels.table);
    if (m_kind != EKind::kProfile) DrawIsolines(isolines, *r);
    // Keeps the bar within 0 to 100 whatever the library reports: 0.256 gives 25, 1.7 gives 100,
    // and a value that is not a number gives 0.
    const double percent = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * 100.0 : 0.0;
    m_doc->CComponent::SetProgressPos(static_cast<int32_t>(percent));
  }
  // The flag is still 0 after a cancellation or a failed fetch, so both end the text as failed.
  End(last ? kDone : kFailed);
  m_doc->CComponent::SetProgressText(L" ", 0);
}

// Turns the kind into the drawing's switches. A uniform fill and a profile with its flag at 0 go
// without the palette; the normals argument is 0 for a cut, 1 for a surface and 2 for a profile.
void CSectionDrawing::DrawPortion(const SECTION_PORTION* bands, const SECTION_COORDINATES& r, bool uniform,
                                  const float* levels) {
  const bool profile = m_kind == EKind::kProfile;
  const int usePalette = profile ? (m_settings->profile3DFlag != 0 ? 1 : 0) : (uniform ? 0 : 1);
  const uint32_t colour = profile ? m_style.profileColour : m_style.backgroundColour;
  const int normals = m_kind == EKind::kSurface ? 1 : profile ? 2 : 0;
  m_scene->DrawSectionPortion(bands, &r, m_settings, usePalette, levels, colour, normals);
}

void CSectionDrawing::DrawIsolines(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES& r) {
  if (r.iso_on == 0 || isolines == nullptr) return;
  // Only a cut with a fill lifts its isolines along the plane's normal, as lines in the same plane
  // would compete with the fill in the depth test.
  const bool offset = m_kind == EKind::kCut && r.fill_on != 0;
  m_scene->DrawSectionIsolines(isolines, &r, m_settings, m_style.isolineColour, offset ? m_normal : nullptr,
                               offset ? m_domainOffset : 0.0f);
  // Labels need the same portion as the lines, so they are drawn here before the next one is
  // fetched.
  if (m_kind == EKind::kCut && r.iso_labels != 0)
    m_scene->DrawIsolineLabels(isolines, &r, m_normal, m_doc->m_modelSize, m_view, m_unitCategory);
}

// Closes what Request opened. Without a request there is neither a list to draw nor anything to
// free, so both steps test `requested`.
void CSectionDrawing::AfterPortions(SECTION_COORDINATES* r, bool requested, bool meshLines) {
  const bool lines = m_kind == EKind::kProfile || meshLines || (m_kind == EKind::kCut && r->cut_outlines != 0);
  // Drawn before FreeCoordinates, while the request that supplied the list is still open.
  if (requested && r->mesh_line_list != nullptr && lines) DrawSegmentList(r->mesh_line_list->first);
  if (requested) FreeCoordinates();
}

void CSectionDrawing::FreeCoordinates() {
  const int64_t start = qv::clock_ms();
  m_link->FreeCoordinates();
  m_libraryMs += qv::clock_ms() - start;
}

// Follows the plane path for one region, but with several faces instead of one triangle array, and
// draws the vectors before the lines. A false return ends the whole drawing.
bool CSectionDrawing::SurfaceRegion(int32_t key, CMediaData* media) {
  const int64_t start = qv::clock_ms();
  const int32_t portionsBefore = m_portions;
  media->SetCurrent(0);
  const bool hostGeometry = m_plot->useSWGeometry != 0;
  const bool candidate = UniformCandidate(*media);
  if (candidate && hostGeometry && !Cancelled()) FillFacesDirectly(*media);
  const bool uniform = candidate && !hostGeometry;
  const bool meshLines = MeshLines(*media);
  const bool contours = IsOn(*media, CMediaData::kContours);
  const bool wanted = contours || IsOn(*media, CMediaData::kIsolines) || meshLines || uniform;
  SRequest request;
  bool made = false;
  if (wanted && !Cancelled()) {
    Show(L"\tPreparing to color...");
    const bool offsetApplies = contours || uniform;
    // A plot of another class becomes null in the cast, which the filler rejects, so it ends as a
    // failed request.
    if (!m_scene->FillSurfaceRequest(&request.r, m_view, dynamic_cast<CQVPostSurfacePlot*>(m_plot), media,
                                     m_settings, key, uniform, meshLines, offsetApplies, m_domainOffset))
      return Failed();
    if (!Request(&request.r, uniform)) return false;
    made = true;
  }
  // A local copy whose address goes to the vector drawing; what is left in it decides below
  // whether lighting has to be switched off for the lines.
  uint8_t lighting = m_scene->m_advancedLighting != 0 ? 1 : 0;
  SurfaceVectors(key, *media, contours || uniform, &lighting);
  const bool segments = made && request.r.mesh_line_list != nullptr;
  const bool outline = m_style.outline && media->GetNL() > 0;
  // Lines carry no normals of their own here, so lighting is turned off before mesh lines or an
  // outline are drawn. With the host's geometry the mesh mode alone is enough, even without a
  // segment list.
  if (lighting != 0 && ((meshLines && (segments || hostGeometry)) || outline)) {
    glDisable(GL_LIGHTING);
    lighting = 0;
  }
  if (segments && meshLines) DrawSegmentList(request.r.mesh_line_list->first);
  // The outline after this comes from the media, not from the request, so it may follow the
  // release.
  if (made) FreeCoordinates();
  if (outline) DrawLineSegments(media);
  PostJournal("SetSurfPlotCoordinates takes %.2f; Portions count %d\n",
              static_cast<double>(qv::clock_ms() - start) * 0.001, m_portions - portionsBefore);
  return true;
}

// Sets the library's vector mode for the whole plane, draws the triangles portion by portion, then
// undoes the setting. No return lies between set-up and undoing, so a cancelled loop also restores
// it.
void CSectionDrawing::CutVectors(int32_t key, const CMediaData& media) {
  auto* mode = m_link != nullptr ? m_link->set_mode_and_params : nullptr;
  if (!IsOn(media, CMediaData::kVectors) || Cancelled() || mode == nullptr || m_plane == nullptr) return;
  Show(L"Vector Plot");
  int32_t one = 1, zero = 0;
  float value = static_cast<float>(m_style.value);
  float origin[3], normal[3], axis[3];
  const double length = std::sqrt(m_normal[0] * m_normal[0] + m_normal[1] * m_normal[1] + m_normal[2] * m_normal[2]);
  for (int a = 0; a < 3; ++a) {
    // The plane's offset is a distance, so it is applied along the unit normal: offset 3 with
    // normal (0, 0, 2) moves the origin by 3 in z. A zero normal leaves the origin where it is
    // instead of dividing by zero.
    origin[a] = static_cast<float>(m_plane->origin[a] + (length > 0.0 ? m_plane->offset * m_normal[a] / length : 0.0));
    normal[a] = static_cast<float>(m_normal[a]);
    axis[a] = static_cast<float>(m_plane->axis[a]);
  }
  mode(2, nullptr);
  // This switch is set and reset under the same condition; the two tests have to stay alike, or
  // the setting would carry over into later plots.
  if (m_style.vectorOption == 0) mode(11, &one);
  mode(4, &value);
  mode(7, origin);
  mode(5, normal);
  mode(6, axis);
  const bool coloured = m_settings->vectorsFlag != 0;
  // One colour for all arrows is set once here; coloured arrows name their parameter in each
  // portion instead.
  if (!coloured) GLColorRef(kVectorColour);
  const int32_t total = media.GetNX();
  // With 1500 vertices the portions hold 600, 600 and 300, numbered 1 to 3. Cancellation is tested
  // between them.
  for (int32_t done = 0, k = 1; done < total && !Cancelled(); done += kCutVectorPortion, ++k)
    CutVectorPortion(key, media, done, std::min(kCutVectorPortion, total - done), k, normal, coloured);
  if (m_link->Free_List != nullptr) m_link->Free_List(nullptr, 8);
  mode(3, nullptr);
  if (m_style.vectorOption == 0) mode(11, &zero);
}

void CSectionDrawing::CutVectorPortion(int32_t key, const CMediaData& media, int32_t done, int32_t n, int32_t k,
                                       const float normal[3], bool coloured) {
  const int32_t total = media.GetNX();
  wchar_t text[128];
  // For the second portion of 1500 vertices this reads "2: Portion of 200 triangles [200, 400]
  // from 500".
  std::swprintf(text, 128, L"%d: Portion of %d triangles [%d, %d] from %d", k, n / 3, done / 3, (done + n) / 3,
                total / 3);
  Show(text);
  Show(L"\tVectors origin...");
  auto* mode = m_link->set_mode_and_params;
  // Local writable copies, because the library takes non-const pointers. They live only as long as
  // this call, which is why both parameters are set back to null after the build.
  std::u16string colouring = Utf16(m_settings->contoursParam), vectors = Utf16(m_settings->vectorsParam);
  if (coloured) mode(14, colouring.data());
  mode(15, vectors.data());
  int32_t count = 0;
  float* origins = nullptr;
  double* records = nullptr;
  int32_t* triangles = nullptr;
  const float* x = media.GetX();
  // Three floats per vertex, so the portion starts at x + 3 * done: 1800 floats in for the second
  // one.
  const int32_t built = m_doc->m_tess.BuildVectors3(n, x + 3 * done, 1, normal, &count, &origins, &records,
                                                    kVectorRecord, &triangles, key, 0, m_style.block,
                                                    m_plot->interpolateResults, 0, nullptr);
  mode(14, nullptr);
  mode(15, nullptr);
  if (built != 0) {
    m_text += L"   done. " + std::to_wstring(count) + L" Origins.";
    m_doc->CComponent::SetProgressText(m_text, 1);
  } else {
    End(kFailed);
  }
  // Success alone is not enough: a portion may yield no origins, and the arrows need all three
  // arrays.
  if (count > 0 && origins != nullptr && records != nullptr && triangles != nullptr) {
    CPlotDrawTarget target(m_doc, m_view);
    target.mode = CPlotDrawTarget::kModeOpenGL;
    // Counts this portion and all after it: at vertex 1200 of 1500 it is 300.
    const int32_t remaining = total - done;
    if (m_arrowStyle == 0)
      target.DrawLineArrows(kVectorColour, kVectorRecord, records, origins, triangles, count, remaining, m_domainOffset,
                            1, normal, m_fillOn ? 1 : 0, total, x);
    else
      target.DrawArrowGlyphs(kVectorColour, kVectorRecord, records, origins, triangles, count, remaining, 1, normal,
                             total);
    if (m_stats != nullptr) CountArrows(target);
  }
  // Released for each portion, also when the build failed or nothing was drawn, since the next
  // portion starts with new null pointers.
  m_free(&origins);
  m_free(&records);
  m_free(&triangles);
}

// Called for each region even with the vectors mode off: DrawVectorPlot decides that from the
// media, and its result and the lighting byte are used either way.
void CSectionDrawing::SurfaceVectors(int32_t key, const CMediaData& media, bool twoSided, uint8_t* lighting) {
  CPlotDrawTarget target(m_doc, m_view);
  target.mode = CPlotDrawTarget::kModeOpenGL;
  SVectorPlotRecord record;
  record.vectorsShown = 1;  // the region's vectors mode decides
  record.arrowColour = kVectorColour;
  record.settings = m_style.block;
  record.settingsSwitch = m_plot->interpolateResults;
  const bool shown = IsOn(media, CMediaData::kVectors);
  m_resultFlag = target.DrawVectorPlot(&media, record, key, m_domainOffset, twoSided ? 1 : 0, kSurfaceVectorPortion,
                                       lighting, m_resultFlag);
  // Tested separately, so that a region without vectors adds nothing to the arrow statistics.
  if (shown && m_stats != nullptr) CountArrows(target);
}

void CSectionDrawing::FillPlaneDirectly(const CMediaData& media) const {
  const float* x = media.GetX();
  // Rounded down to whole triangles: 8 vertices give 6.
  const int32_t n = media.GetNX() / 3 * 3;
  if (x == nullptr || n <= 0) return;
  GLColorRef(m_style.backgroundColour);
  glBegin(GL_TRIANGLES);
  for (int32_t v = 0; v < n; ++v) glVertex3fv(x + 3 * v);
  glEnd();
}

// Fills all faces within one glBegin and glEnd pair; unusable faces are skipped inside it, so the
// pair stays balanced.
void CSectionDrawing::FillFacesDirectly(const CMediaData& media) const {
  GLColorRef(m_style.backgroundColour);
  glBegin(GL_TRIANGLES);
  for (int32_t f = 0; f < media.GetFaceCount(); ++f) {
    const CFaceGeometry* face = media.GetFace(f);
    if (face == nullptr || face->nVertices < 3 || face->positions == nullptr) continue;
    // A face without vertex normals counts as planar even if not flagged so, which keeps the null
    // array from being read below.
    const bool planar = face->hasFaceNormal != 0 || face->normals == nullptr;
    for (int32_t t = 0; t < face->nVertices / 3; ++t) {
      // One call serves the three vertices that follow, because the normal stays current until the
      // next one is set.
      if (planar) glNormal3fv(face->normal);
      for (int32_t v = 3 * t; v < 3 * t + 3; ++v) {
        if (!planar) glNormal3fv(face->normals + 3 * v);
        glVertex3fv(face->positions + 3 * v);
      }
    }
  }
  glEnd();
}

// The plot's record in the drawing's roles.
SStyle CutStyle(const CQVPostCutPlot& plot) {
  // Fields not set here keep the defaults of the style. The three style functions differ in what
  // they leave out: the surface has no isoline labels or vector option.
  SStyle s;
  s.backgroundFill = plot.drawSurface != 0;
  s.backgroundColour = plot.solidColor;
  s.outline = plot.extraOption1 != 0;
  s.isolineColour = static_cast<uint32_t>(plot.extraOption2);
  s.isolineLabels = plot.cutOption2 != 0;
  s.vectorOption = plot.cutOption;
  s.value = plot.spacing;
  s.block = plot.box;
  return s;
}

SStyle SurfaceStyle(const CQVPostSurfacePlot& plot) {
  SStyle s;
  s.backgroundFill = plot.drawSurface != 0;
  s.backgroundColour = plot.solidColor;
  s.outline = plot.extraOption1 != 0;
  s.isolineColour = static_cast<uint32_t>(plot.extraOption2);
  s.surfaceSelection = plot.surfaceOption != 0;
  s.block = plot.box;
  return s;
}

SStyle ProfileStyle(const CQVPost3DProfilePlot& plot) {
  // Background fill and outline stay false, so a profile asks for neither an outline nor a uniform
  // fill.
  SStyle s;
  s.profileColour = plot.profileColour;
  s.value = plot.spacing;
  s.block = plot.box;
  return s;
}

template <class Plot>
Plot* PlotByName(CDoc* doc, int kind, const std::wstring& name) {
  // A missing document, map, name or entry gives null, and so does an entry of another class,
  // which the cast at the end catches.
  CMapStringToFeature* map = doc != nullptr ? doc->MapOfKind(kind) : nullptr;
  CQVPostPlot* plot = nullptr;
  if (map == nullptr || !map->Lookup(name, &plot) || plot == nullptr) return nullptr;
  return dynamic_cast<Plot*>(plot);
}

}  // namespace

// --- the three drawings ---

int COpenGL::SetCutPlotCoordinates(CQVPostCutPlot* plot, CModelView* view) {
  if (plot == nullptr || view == nullptr || m_doc == nullptr) return 0;
  // Assigning a fresh record clears the figures of the plot's previous drawing, so they do not add
  // up from one redraw to the next.
  SPlotDrawStats* stats = &(m_drawStats[plot->name] = SPlotDrawStats{});
  m_statsTarget = stats;
  CSectionDrawing drawing(this, view, EKind::kCut, plot, plot, CutStyle(*plot), stats);
  // A plot without a plane gives null here, which Run answers with 0.
  const int result = drawing.Run("SetCutPlotCoordinates", postcut::FirstPlane(plot));
  m_statsTarget = nullptr;
  return result;
}

int COpenGL::SetSurfPlotCoordinates(CQVPostSurfacePlot* plot, CModelView* view) {
  if (plot == nullptr || view == nullptr || m_doc == nullptr) return 0;
  SPlotDrawStats* stats = &(m_drawStats[plot->name] = SPlotDrawStats{});
  m_statsTarget = stats;
  CSectionDrawing drawing(this, view, EKind::kSurface, plot, plot, SurfaceStyle(*plot), stats);
  // No plane is passed, since the surface request carries no direction.
  const int result = drawing.Run("COpenGL::SetSurfPlotCoordinates", nullptr);
  m_statsTarget = nullptr;
  return result;
}

int COpenGL::SetProfile3DCoordinates(CQVPost3DProfilePlot* plot, CModelView* view) {
  if (plot == nullptr || view == nullptr || m_doc == nullptr) return 0;
  SPlotDrawStats* stats = &(m_drawStats[plot->name] = SPlotDrawStats{});
  m_statsTarget = stats;
  CSectionDrawing drawing(this, view, EKind::kProfile, plot, plot, ProfileStyle(*plot), stats);
  // A null plane does not stop the profile; it is then drawn with the default relief height.
  const int result = drawing.Run("COpenGL::SetProfile3DCoordinates", postcut::FirstPlane(plot));
  m_statsTarget = nullptr;
  return result;
}

int COpenGL::SetCutPlotCoordinates(std::wstring name, CModelView* view) {
  CQVPostCutPlot* plot = PlotByName<CQVPostCutPlot>(m_doc, CQVPostCutPlot::kKind, name);
  // An unknown name gives 0, the same result as a drawing that failed or was cancelled.
  return plot != nullptr ? SetCutPlotCoordinates(plot, view) : 0;
}

int COpenGL::SetSurfPlotCoordinates(std::wstring name, CModelView* view) {
  CQVPostSurfacePlot* plot = PlotByName<CQVPostSurfacePlot>(m_doc, CQVPostSurfacePlot::kKind, name);
  return plot != nullptr ? SetSurfPlotCoordinates(plot, view) : 0;
}

int COpenGL::SetProfile3DCoordinates(std::wstring name, CModelView* view) {
  CQVPost3DProfilePlot* plot = PlotByName<CQVPost3DProfilePlot>(m_doc, CQVPost3DProfilePlot::kKind, name);
  return plot != nullptr ? SetProfile3DCoordinates(plot, view) : 0;
}

// --- the surface plot's request ---

int COpenGL::FillSurfaceRequest(SECTION_COORDINATES* request, CModelView* view, CQVPostSurfacePlot* plot,
                                CMediaData* media, const CQVPostViewSettings* settings, int32_t regionKey,
                                int uniformFill, int meshLines, int offsetApplies, float domainOffset) {
  // Checked before the request is touched, so a 0 from here leaves the caller's record as it was.
  if (request == nullptr || view == nullptr || plot == nullptr || media == nullptr || settings == nullptr) return 0;
  int32_t count = 0;
  // First of two passes: the triangles are counted so that one array can hold them. Faces of 6 and
  // 4 vertices give 2 + 1 = 3. The filling pass must skip the same faces, or it would write past
  // the end.
  for (int32_t f = 0; f < media->GetFaceCount(); ++f)
    if (const CFaceGeometry* face = media->GetFace(f); face != nullptr && face->positions != nullptr)
      count += face->nVertices / 3;
  PLOT_TRIANGLE* triangles = count > 0 ? new (std::nothrow) PLOT_TRIANGLE[static_cast<size_t>(count)]() : nullptr;
  if (count > 0 && triangles == nullptr) return 0;
  // Attached before it is filled, so that FreeRequestArrays can clean up after a failure halfway;
  // entries not reached yet are still zero.
  request->triangle_count = count;
  request->plot_triangles = triangles;
  int32_t t = 0;
  bool ok = true;
  for (int32_t f = 0; f < media->GetFaceCount() && ok; ++f) {
    const CFaceGeometry* face = media->GetFace(f);
    if (face == nullptr || face->positions == nullptr) continue;
    const bool planar = face->hasFaceNormal != 0 || face->normals == nullptr;
    for (int32_t k = 0; k < face->nVertices / 3 && ok; ++k, ++t) {
      PLOT_TRIANGLE& e = triangles[t];
      std::copy(face->positions + 9 * k, face->positions + 9 * k + 9, e.corners);
      // A planar face repeats its single normal for the three corners, so one normal mode fits all
      // triangles of the request.
      for (int v = 0; v < 3; ++v)
        std::copy(planar ? face->normal : face->normals + 9 * k + 3 * v,
                  (planar ? face->normal : face->normals + 9 * k + 3 * v) + 3, e.vertex_normals + 3 * v);
      e.normal_mode = kThreeNormals;
      // Each triangle gets a copy of its own, because FreeRequestArrays frees the ids triangle by
      // triangle; a shared array would be freed more than once.
      ok = CopyIds(face->indexes.GetData(), face->indexes.GetCount(), &e.face_ids);
    }
  }
  ok = ok && CopyIds(media->values.GetData(), media->values.GetCount(), &request->face_ids);
  if (!ok) {
    FreeRequestArrays(request);
    return 0;
  }
  const bool contours = IsOn(*media, CMediaData::kContours);
  const bool isolines = IsOn(*media, CMediaData::kIsolines);
  request->section_kind = plot->useSWGeometry != 0 ? 0 : plot->surfaceOption != 0 ? 3 : 2;
  // The faces go in as one request, so no single item is named here, unlike in the plane path.
  request->body_filter = -1;
  request->keep_normals = 1;
  request->cell_domain = regionKey;
  request->interpolate = plot->interpolateResults;
  request->near_wall_profile = 0;
  request->profile_mode = 0;
  request->profile_scale = 0.1;
  request->fill_on = contours || uniformFill != 0 ? 1 : 0;
  request->fill_levels = uniformFill != 0 ? 0 : settings->contoursLevels;
  // Stored in the scene because the record keeps a bare pointer that is used after this method
  // returns. Another call overwrites it, so one such request can be in use at a time.
  m_requestFillParam.assign(settings->contoursParam.begin(), settings->contoursParam.end());
  request->fill_param = m_requestFillParam.c_str();
  request->fill_min = view->GetContoursMin();
  request->fill_max = view->GetContoursMax();
  request->iso_on = isolines && plot->interpolateResults != 0 ? 1 : 0;
  // Isolines that follow the contours copy the request's fill values, which therefore have to be
  // set before this.
  const bool follow = settings->isolinesFlag != 0;
  request->iso_levels = follow ? request->fill_levels : settings->isolinesCount;
  request->iso_min = follow ? request->fill_min : view->GetIsolinesMin();
  request->iso_max = follow ? request->fill_max : view->GetIsolinesMax();
  const std::wstring& isoParam = follow ? settings->contoursParam : settings->isolinesParam;
  m_requestIsoParam.assign(isoParam.begin(), isoParam.end());
  request->iso_param = m_requestIsoParam.c_str();
  request->iso_labels = 0;
  request->mesh_lines = meshLines != 0 ? 1 : 0;
  request->cut_outlines = 0;
  // Tied to the fill, while offset_lines below comes from the caller; SurfaceRegion derives both
  // from the same condition, contours or a uniform fill.
  request->line_offset = request->fill_on != 0 ? domainOffset : 0.0f;
  request->mesh_line_list = nullptr;
  request->band_records = nullptr;
  std::copy(plot->box, plot->box + 6, request->box);
  request->clip_to_box = plot->box[0] < plot->box[1] && plot->box[2] < plot->box[3] && plot->box[4] < plot->box[5];
  request->has_direction = 0;
  request->geometry_only = uniformFill != 0 ? 1 : 0;
  request->offset_lines = offsetApplies != 0 ? 1 : 0;
  return 1;
}

// Leaves an empty record behind, so a second call has nothing to free. That happens when
// FillSurfaceRequest fails and the request's destructor runs afterwards.
void COpenGL::FreeRequestArrays(SECTION_COORDINATES* request) {
  if (request == nullptr) return;
  // The id arrays hang on the triangles, so they go first. They come from the reallocating helper
  // and the triangles from new[], hence the two ways of freeing.
  for (int32_t t = 0; request->plot_triangles != nullptr && t < request->triangle_count; ++t)
    qvpost::FreeValues(&request->plot_triangles[t].face_ids.items);
  delete[] request->plot_triangles;
  request->plot_triangles = nullptr;
  request->triangle_count = 0;
  qvpost::FreeValues(&request->face_ids.items);
  request->face_ids = c_array{0, nullptr, 0};
}
