// The frame build of the animation player: the host view, the host
// components and the plots set to the state of the animation's current
// time. See CAnimationPlayer.h.
#include <GL/gl.h>

#include <cmath>
#include <cwctype>
#include <exception>

#include "hostapi/IHostComponent.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "platform/com/bstr.h"
#include "platform/gfx/gfx.h"
#include "post/core/DocMap.h"
#include "post/core/FieldLink.h"
#include "post/core/ResultsLoader.h"
#include "post/document/cdoc.h"
#include "post/export/AnimationQuaternions.h"
#include "post/export/CAnimationPlayer.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/render/COpenGL.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/particle_study_api.h"

namespace {

// Brings the host and the plots to the state that the animation has at its current time.
// ApplyViewKeys and ApplyComponentKeys set camera and components from the two keys around that
// time; BuildFrame does the plots. It loads the wanted results first, since later steps compare
// the loaded path to decide what is out of date. Section plots and animated trajectories are drawn
// from copies cached by name, while the other plots have their hidden and rebuild flags changed.
// The steps that need a rebuild set `regenerate`, and BuildFrame then regenerates the scene once.
constexpr double kSamePosition = 2.220446049250313e-16;
// Root keys in this mode play through results files; section planes and trajectories do not move
// in such a span.
constexpr int32_t kResultsSegment = 1;
// Values of playback.intValue in UpdateTrajectories. Mode 0 has no constant: there the speed comes
// from the length of the trajectory's own key span.
constexpr int32_t kFollowTrajectory = 1;
constexpr int32_t kFixedSpeed = 2;
// The most different values that go into one request; ComputeIsosurfaceBatch ends the batch there,
// and a later frame starts the next one.
constexpr int32_t kMaxBatchValues = 16;
// Mesh and isosurfaces have one track each under these fixed names, while the other plots are
// looked up by their own name.
const wchar_t* const kMeshTrack = L"Mesh";
const wchar_t* const kIsosurfacesTrack = L"Isosurfaces";

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// Saves a flag, sets it and restores it when the scope ends.
template <class T>
class CSetScope {
 public:
  // m_saved copies the flag before the body sets it to 1. If the flag was already set by an outer
  // scope, it therefore stays set when this one ends.
  explicit CSetScope(T& flag) : m_flag(flag), m_saved(flag) { flag = 1; }
  // Runs on exceptions too, which matters because BuildFrame catches them and goes on.
  ~CSetScope() { m_flag = m_saved; }
  // A copy would restore the same flag a second time, possibly after others had changed it.
  CSetScope(const CSetScope&) = delete;
  CSetScope& operator=(const CSetScope&) = delete;

 private:
  T& m_flag;
  T m_saved;
};

TFeatureDisplayRec* FirstRecord(CMapStringToDisplayRec& map) {
  TFeatureDisplayRec* first = nullptr;
  map.ForEach([&](const std::wstring&, TFeatureDisplayRec& rec) {
    if (first == nullptr) first = &rec;
  });
  return first;
}

float Fraction(int32_t t, int32_t a, int32_t b) {
  // a and b must differ. Callers handle a time equal to either key first, which also covers a span
  // of length 0. For t = 1500 between 1000 and 3000 the result is 0.25.
  return static_cast<float>(t - a) / static_cast<float>(b - a);
}

SRigidPose PoseOf(const std::array<double, 9>& rotation, const std::array<double, 3>& translation) {
  SRigidPose pose;
  for (int k = 0; k < 9; ++k) pose.rotation[k] = rotation[static_cast<size_t>(k)];
  for (int k = 0; k < 3; ++k) pose.translation[k] = translation[static_cast<size_t>(k)];
  return pose;
}

// The view's orientation as the host takes it: rows of the rotation in the
// upper-left block, the translation in the fourth row.
void SetHostView(IHostModelView* host, const SRigidPose& pose, double scale, const double second[3]) {
  // Starts at zero, so the fourth column stays 0 apart from the 1 set below. rotation[5] goes to
  // matrix[6], the reverse of what ReadAnimationHostView does.
  double matrix[16] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) matrix[r * 4 + c] = pose.rotation[r * 3 + c];
  for (int k = 0; k < 3; ++k) matrix[12 + k] = pose.translation[k];
  matrix[15] = 1.0;
  host->SetOrientation3(matrix);
  host->SetScale2(scale);
  host->SetTranslation3(second);
}

// The position of a section key's plane in the frame at t.
double SectionPosition(const CAnimSectionPlotCP& a, const CAnimControlPoint* b, int32_t t, bool moving) {
  // A key without a successor, or with one at the same time, cannot sweep and shows its fixed
  // position. The test also keeps the division below from 0.
  if (!moving || b == nullptr || b->time == a.time) return a.position;
  // For bounds 0 and 0.2 and keys at 1000 and 5000, t = 2000 gives 0 + 1000 * 0.2 / 4000 = 0.05.
  return a.lowerBound + (t - a.time) * (a.upperBound - a.lowerBound) / (b->time - a.time);
}

// The plane position of a plane plot (its first plane's offset).
bool PlanePosition(CQVPostPlanePlot* plot, double* position) {
  CRefItemEx* plane = plot != nullptr ? plot->GetPlaneReference(0) : nullptr;
  // False for a null plot as well, so callers can tell an unknown position from a plane at 0.
  if (plane == nullptr) return false;
  *position = plane->offset;
  return true;
}

void SetPlanePosition(CQVPostPlanePlot* plot, double position) {
  if (CRefItemEx* plane = plot != nullptr ? plot->GetPlaneReference(0) : nullptr) plane->offset = position;
}

}  // namespace

// --- the host view and components ---

int CAnimationPlayer::ApplyViewKeys() {
  if (m_animation == nullptr || m_doc == nullptr) return 0;
  const int32_t t = m_animation->CurrentTime();
  const SAnimSpan span = m_animation->FindViewSpan(t);
  auto* a = dynamic_cast<CAnimModelCP*>(span.first);
  auto* b = dynamic_cast<CAnimModelCP*>(span.second);
  // Both ends of the span must be model keys; 0 tells the caller that no view was applied.
  if (a == nullptr || b == nullptr) return 0;
  IHostModelView* host = m_view != nullptr ? m_view->GetHostView() : nullptr;
  // There are keys but no host view to set, which is still reported as 1.
  if (host == nullptr) return 1;
  // Exactly on a key its stored values are used as they are. This avoids rounding and keeps
  // Fraction from a span of length 0.
  const CAnimModelCP* at = t == a->time ? a : (t == b->time ? b : nullptr);
  if (at != nullptr) {
    SetHostView(host, PoseOf(at->rotation, at->translation), at->scale, at->secondVector.data());
    return 1;
  }
  const float u = Fraction(t, a->time, b->time);
  const double* box = m_doc->m_modelBox;
  // The model box is stored as low and high pairs per axis, unlike the component box further down,
  // which has one corner and then the other.
  const double centre[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
  const SRigidPose pose =
      InterpolateViewPose(PoseOf(a->rotation, a->translation), PoseOf(b->rotation, b->translation), u, centre);
  double second[3];
  // The second vector and the scale go linearly: a scale from 1 to 3 at u = 0.25 becomes 1.5. The
  // pose is left to InterpolateViewPose.
  for (size_t k = 0; k < 3; ++k) second[k] = a->secondVector[k] + (b->secondVector[k] - a->secondVector[k]) * u;
  SetHostView(host, pose, a->scale + (b->scale - a->scale) * u, second);
  return 1;
}

// Looks among the direct children of the root component, in the module's active document. The
// component returned carries a reference that the caller must release.
IHostComponent* CAnimationPlayer::FindTopComponent(const std::wstring& name) {
  CDocMap* map = CDocMap::Module();
  CDoc* doc = map != nullptr ? map->GetActiveDoc() : nullptr;
  IHostConfiguration* configuration = doc != nullptr ? doc->GetConfiguration() : nullptr;
  IHostComponent* root = nullptr;
  if (configuration == nullptr || configuration->GetRootComponent(&root) != S_OK || root == nullptr) return nullptr;
  // Cuts the name at the first '@': "Part-1@Top" becomes "Part-1". Without an '@' find gives npos,
  // and substr then keeps the whole name.
  const std::wstring wanted = name.substr(0, name.find(L'@'));
  LONG count = 0;
  IHostComponent* found = nullptr;
  if (root->GetChildCount(&count) == S_OK && count > 0) {
    std::vector<IHostComponent*> children(static_cast<size_t>(count), nullptr);
    if (root->GetChildren(count, children.data()) == S_OK)
      for (IHostComponent* child : children) {
        if (child == nullptr) continue;
        qv::Bstr childName;
        if (found == nullptr && child->GetName(childName.out()) == S_OK &&
            SameNoCase(qv::bstr_to_wstring(childName.get()), wanted)) {
          found = child;
          // Skips the release below, so the match keeps its reference for the caller. The loop
          // goes on after a match because the remaining children must still be released.
          continue;
        }
        child->Release();
      }
  }
  root->Release();
  return found;
}

bool CAnimationPlayer::ApplyComponentKeys() {
  if (m_animation == nullptr || m_animation->componentTracks == nullptr) return false;
  const int32_t t = m_animation->CurrentTime();
  bool moved = false;
  for (const auto& [name, track] : m_animation->componentTracks->Entries()) {
    const SAnimSpan span = track->FindSpan(t);
    auto* a = dynamic_cast<CAnimComponentCP*>(span.first);
    auto* b = dynamic_cast<CAnimComponentCP*>(span.second);
    // A component moves just between two component keys; outside them it is left where it is.
    if (a == nullptr || b == nullptr) continue;
    IHostComponent* component = FindTopComponent(name);
    if (component == nullptr) continue;
    // Starts as a transform without rotation or shift. GetTransform overwrites it, and the
    // elements after the first 12 go back to the host as they were read.
    double data[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    double box[6] = {};
    if (component->GetTransform(data) == S_OK) {
      SRigidPose pose;
      // On a key its own pose is taken, so Fraction is not called with equal times.
      if (t == a->time || t == b->time) {
        const CAnimComponentCP* at = t == a->time ? a : b;
        pose = PoseOf(at->rotation, at->translation);
      } else {
        SComponentSpin spin{a->spin, a->spinDirection, a->spinSpeed, {a->spinAxis[0], a->spinAxis[1], a->spinAxis[2]}};
        const bool boxed = component->GetBox(box) == S_OK;
        // The box gives one corner in elements 0 to 2 and the opposite one in 3 to 5: -1 and 3
        // along the first axis give a centre of 1. Without a box the component's current
        // translation stands in.
        const double centre[3] = {boxed ? (box[0] + box[3]) / 2 : data[9], boxed ? (box[1] + box[4]) / 2 : data[10],
                                  boxed ? (box[2] + box[5]) / 2 : data[11]};
        // data + 9 passes the component's present translation, so the call must come before the
        // loops below overwrite it.
        pose = ComponentFramePose(PoseOf(a->rotation, a->translation), spin, PoseOf(b->rotation, b->translation),
                                  t - a->time, Fraction(t, a->time, b->time), centre, data + 9);
      }
      for (int k = 0; k < 9; ++k) data[k] = pose.rotation[k];
      for (int k = 0; k < 3; ++k) data[9 + k] = pose.translation[k];
      // The |= evaluates SetTransform whatever `moved` holds; a short-circuit || would stop moving
      // components after the first.
      moved |= component->SetTransform(data) == S_OK;
    }
    component->Release();
  }
  // One redraw after all tracks, and none when no transform was accepted.
  if (moved && m_doc != nullptr)
    if (IHostModelDoc* model = m_doc->GetModelDoc()) model->GraphicsRedraw();
  return moved;
}

// --- the plots ---

void CAnimationPlayer::DeleteCopyLists(CMapStringToDisplayRec& map) {
  // Display lists can be deleted just while their GL context is current. If that fails the records
  // are removed all the same.
  const bool current = m_view != nullptr && m_view->m_glContext != nullptr &&
                       wglMakeCurrent(static_cast<HDC>(m_view->m_glDeviceContext),
                                      static_cast<HGLRC>(m_view->m_glContext));
  map.ForEach([&](const std::wstring&, TFeatureDisplayRec& rec) {
    // Checked with glIsList because a record may hold a number that no longer names a list.
    if (current && rec.list != 0 && glIsList(rec.list)) glDeleteLists(rec.list, 1);
  });
  if (current) wglMakeCurrent(nullptr, nullptr);
  map.RemoveAll();
}

bool CAnimationPlayer::CompileCopy(CMapStringToDisplayRec& map, const std::wstring& name,
                                   const COpenGL::CompileCallback& draw) {
  if (m_view == nullptr || m_view->m_glContext == nullptr ||
      !wglMakeCurrent(static_cast<HDC>(m_view->m_glDeviceContext), static_cast<HGLRC>(m_view->m_glContext)))
    return false;
  TFeatureDisplayRec rec;
  // The old list is deleted first, since the fresh record below replaces the one place where its
  // number is kept.
  if (const TFeatureDisplayRec* old = map.Lookup(name); old != nullptr && old->list != 0 && glIsList(old->list))
    glDeleteLists(old->list, 1);
  rec.hidden = 0;
  rec.rebuild = 0;
  rec.list = 0;
  // GLRender receives the map and the name, so the record has to be in the map before the call.
  map.SetAt(name, rec);
  const bool done = m_doc->m_scene.GLRender(&map, name, m_view, draw) != 0;
  // Releases the context whether or not the drawing worked.
  wglMakeCurrent(nullptr, nullptr);
  return done;
}

void CAnimationPlayer::UpdateResults(int32_t t, bool resultsSpan) {
  // Valid for one frame: UpdateSectionCopies reads it to rebuild planes whose position has not
  // changed.
  resultsChanged = false;
  const std::wstring loaded = m_doc->GetResultsFilePath();
  std::wstring wanted;
  if (resultsSpan) {
    CAnimResultsCP* at = nullptr;
    // Leaves the last key in track order whose time is not after t: with keys at 0, 1000 and 2000
    // and t = 1500 it is the one at 1000.
    if (m_animation->resultsTrack != nullptr)
      for (int i = 0; i < m_animation->resultsTrack->GetCount(); ++i)
        if (auto* key = dynamic_cast<CAnimResultsCP*>(m_animation->resultsTrack->At(i)); key != nullptr && key->time <= t)
          at = key;
    // Before the first results key the loaded file stays.
    if (at == nullptr) return;
    wanted = OutputPath(at->resultsFile);
  } else {
    // Outside a results segment the file that was loaded at Play is wanted again.
    wanted = startResults;
  }
  // Loading is skipped when the file is already loaded, as this runs for every frame built.
  if (wanted.empty() || SameNoCase(wanted, loaded)) return;
  LoadResultsFile(m_doc, wanted);
  resultsChanged = true;
}

void CAnimationPlayer::UpdateMesh(int32_t t) {
  TFeatureDisplayRec* mesh = FirstRecord(m_view->DisplayMap(kMeshMap));
  const SAnimSpan span = m_animation->FindPlotSpan(t, kMeshTrack);
  auto* a = dynamic_cast<CAnimPlotCP*>(span.first);
  if (mesh != nullptr && a != nullptr && a->visible != 0) {
    mesh->hidden = 0;
    const std::wstring loaded = m_doc->GetResultsFilePath();
    // meshResults remembers the file the mesh was last built for, so a rebuild is asked for once
    // per change of results and not for each frame.
    if (mesh->list == 0 || !SameNoCase(loaded, meshResults)) {
      mesh->rebuild = 1;
      meshResults = loaded;
      regenerate = true;
    }
  } else if (mesh != nullptr && mesh->hidden == 0) {
    mesh->hidden = 1;
  }
}

// Works on a private copy of each cut plot or profile, so the position of the user's own plot is
// not changed by the animation. `copies` holds the plots and `records` their display lists, both
// under the plot's name. `changed` is set when there is a copy to show.
template <class Plot>
void CAnimationPlayer::UpdateSectionCopies(int32_t kind, std::map<std::wstring, Plot*>& copies,
                                           CMapStringToDisplayRec& records, bool* changed, int32_t t,
                                           bool resultsSpan) {
  CMapStringToFeature* plots = m_doc->MapOfKind(kind);
  if (plots == nullptr) return;
  for (const std::wstring& name : plots->Keys()) {
    CQVPostPlot* plot = nullptr;
    if (!plots->Lookup(name, &plot) || plot == nullptr) continue;
    const SAnimSpan span = m_animation->FindPlotSpan(t, name);
    auto* a = dynamic_cast<CAnimSectionPlotCP*>(span.first);
    auto found = copies.find(name);
    if (a == nullptr || a->visible == 0) {
      if (found != copies.end()) {
        // The copy stays in the map and its record is just hidden, so a later visible key can use
        // it again without CreateCopy.
        found->second->ResetMedias();
        if (TFeatureDisplayRec* rec = records.Lookup(name)) rec->hidden = 1;
      }
      continue;
    }
    if (found == copies.end()) {
      auto* copy = dynamic_cast<Plot*>(plot->CreateCopy());
      if (copy == nullptr) continue;
      // The map now holds the copy's reference; ClearFrameCaches releases it.
      found = copies.emplace(name, copy).first;
    }
    Plot* copy = found->second;
    copy->hidden = 0;
    // In a results segment the plane stands still at the key's position, even for an animated key.
    const bool moving = a->animated != 0 && !resultsSpan;
    const double position = SectionPosition(*a, span.second, t, moving);
    double before = 0.0;
    const bool known = PlanePosition(copy, &before);
    const TFeatureDisplayRec* rec = records.Lookup(name);
    const bool drawn = rec != nullptr && rec->list != 0;
    // The costly load is skipped when the plane is where it should be, the results are the same
    // and a list exists. The tolerance is so small that in practice the positions must be equal. A
    // moving plane is rebuilt in each frame.
    if (!moving && known && std::fabs(before - position) < kSamePosition && !resultsChanged && drawn) {
      if (rec->hidden != 0) records.Lookup(name)->hidden = 0;
      *changed = true;
      continue;
    }
    // The new offset has to be set before loading, which computes the section from it.
    SetPlanePosition(copy, position);
    copy->MarkAllForRebuild();
    int32_t built = 0;
    {
      // The flag is set just for the load, and the inner block restores it before the list is
      // compiled.
      CSetScope<int32_t> capture(m_doc->m_capturingImage);
      // Plot is known at compile time, so each instantiation contains its own loader and its own
      // drawing call.
      if constexpr (std::is_same_v<Plot, CQVPostCutPlot>) built = m_doc->LoadCutPlot4(copy);
      else built = m_doc->LoadProfile3D(copy, m_view);
    }
    // With nothing loaded the earlier list is kept and this plot does not set `changed`.
    if (built == 0) continue;
    COpenGL& scene3d = m_doc->m_scene;
    const bool compiled = CompileCopy(records, name, [&scene3d, copy](const std::wstring&, CModelView* view) {
      if constexpr (std::is_same_v<Plot, CQVPostCutPlot>) return scene3d.SetCutPlotCoordinates(copy, view);
      else return scene3d.SetProfile3DCoordinates(copy, view);
    });
    if (compiled) *changed = true;
  }
}

void CAnimationPlayer::UpdateSurfacePlots(int32_t t) {
  CMapStringToFeature* plots = m_doc->MapOfKind(1);
  if (plots == nullptr) return;
  const std::wstring loaded = m_doc->GetResultsFilePath();
  CMapStringToDisplayRec& records = m_view->DisplayMap(kSurfacePlotMap);
  for (const std::wstring& name : plots->Keys()) {
    CQVPostPlot* plot = nullptr;
    if (!plots->Lookup(name, &plot) || plot == nullptr) continue;
    TFeatureDisplayRec* rec = records.Lookup(name);
    const SAnimSpan span = m_animation->FindPlotSpan(t, name);
    auto* a = dynamic_cast<CAnimPlotCP*>(span.first);
    if (a != nullptr && a->visible != 0) {
      // Surface plots have no copies: the document's own flags are changed here, which is why
      // SaveDisplayState keeps them for Stop.
      plot->hidden = 0;
      if (rec == nullptr) continue;
      auto saved = savedSurfaces.find(name);
      // The results file the plot was last drawn with; a plot with no saved entry is taken to have
      // been drawn with the file loaded at Play.
      const std::wstring shownWith = saved != savedSurfaces.end() ? saved->second.results : startResults;
      rec->hidden = 0;
      if (rec->list == 0 || !SameNoCase(loaded, shownWith)) {
        rec->rebuild = 1;
        regenerate = true;
        // Noted so that the next frame with the same file does not rebuild again; RestoreRecords
        // uses the same value to find stale plots.
        if (saved != savedSurfaces.end()) saved->second.results = loaded;
      }
    } else {
      plot->hidden = 1;
      if (rec != nullptr && rec->hidden == 0) rec->hidden = 1;
    }
  }
}

void CAnimationPlayer::UpdateIsosurfaces(int32_t t) {
  const auto inBatch = isoBatchMap.find(t);
  // The map goes from a frame's time in milliseconds to the index of its value. A time that is in
  // it was computed ahead, so choosing the surface is enough.
  if (inBatch != isoBatchMap.end() && inBatch->second >= 0) {
    isosurfacesChanged = true;
    scene.isoIndex = inBatch->second;
    return;
  }
  const SAnimSpan span = m_animation->FindPlotSpan(t, kIsosurfacesTrack);
  auto* a = dynamic_cast<CAnimPlotCP*>(span.first);
  if (a != nullptr && a->visible != 0) {
    // A time outside the batch starts a new one at the current frame.
    if (ComputeIsosurfaceBatch() != 0) {
      isoBatchResults = m_doc->GetResultsFilePath();
      const auto shown = isoBatchMap.find(t);
      scene.isoIndex = shown != isoBatchMap.end() ? shown->second : -1;
      isosurfacesChanged = scene.isoIndex >= 0;
    }
    return;
  }
  // Hidden isosurfaces drop the batch, so the next visible frame computes afresh.
  isoBatchMap.clear();
  ReleaseIsosurfaceBatch();
}

void CAnimationPlayer::ReleaseIsosurfaceBatch() {
  // The request belongs to isoBatchTexts and is freed through it. The two pointers below refer to
  // the same request and must be cleared with it.
  CViewPlotGeometry::ReleaseIsoRequest(isoBatchTexts, m_doc != nullptr ? m_doc->GetFieldLink() : nullptr);
  isoBatch = nullptr;
  scene.isoBatch = nullptr;
  // -1 stands for no surface; UpdateIsosurfaces sets the changed flag just for 0 and above.
  scene.isoIndex = -1;
}

int CAnimationPlayer::ComputeIsosurfaceBatch() {
  if (m_animation == nullptr || m_view == nullptr || m_doc == nullptr) return 0;
  const int32_t t = m_animation->CurrentTime();
  const SAnimSpan root = m_animation->FindRootSpan(t);
  auto* rootA = dynamic_cast<CAnimRootCP*>(root.first);
  if (rootA == nullptr || root.second == nullptr) return 0;
  const bool resultsSpan = rootA->segmentMode == kResultsSegment;
  const SAnimSpan results = resultsSpan ? m_animation->FindResultsSpan(t) : SAnimSpan{};
  // In a results segment the batch needs to know where the current results end, so both results
  // keys are required.
  if (resultsSpan && (results.first == nullptr || results.second == nullptr)) return 0;
  if (m_animation->plotTracks == nullptr || m_animation->plotTracks->Lookup(kIsosurfacesTrack) == nullptr) return 0;
  // Milliseconds per frame: a rate of 25 gives 40. A rate of 0 or less counts as 1, which avoids
  // dividing by 0.
  const double step = 1000.0 / (m_animation->frameRate > 0 ? m_animation->frameRate : 1);
  SAnimSpan span = m_animation->FindPlotSpan(t, kIsosurfacesTrack);
  auto* first = dynamic_cast<CAnimIsosurfaceCP*>(span.first);
  if (first == nullptr) return 0;
  // Binds the key to the view's settings and fills in missing sweep ends before ValueAt reads
  // them.
  first->AttachPlot(&m_view->Settings());
  isoBatchMap.clear();
  const std::wstring loaded = m_doc->GetResultsFilePath();
  const int32_t end = m_animation->GetDurationMs();
  std::vector<double> values;
  // The time is kept as a double and cut to whole milliseconds just for the key: at 30 frames a
  // second from t = 0 it gives 0, 33, 66. Adding a rounded step instead would drift away from the
  // player's times.
  for (double tau = t;;) {
    const int32_t f = static_cast<int32_t>(tau);
    if (f > end) break;
    if (span.second != nullptr && f > span.second->time) {
      span = m_animation->FindPlotSpan(f, kIsosurfacesTrack);
      if (span.second == nullptr) break;
      // Tries the same time again in the new span, as tau has not been advanced.
      continue;
    }
    // The end of the root segment or of the current results span, where other results may apply.
    // The batch goes beyond it just when the loaded file is the one the previous batch was made
    // with.
    const bool atEdge = f >= root.second->time || (resultsSpan && f >= results.second->time);
    if (atEdge && !SameNoCase(loaded, isoBatchResults)) break;
    auto* a = dynamic_cast<CAnimIsosurfaceCP*>(span.first);
    if (a == nullptr) break;
    // Hidden frames get no entry in the map, but the walk goes on past them.
    if (a->visible != 0) {
      // The first visible frame adds a value; later ones add their own just while an animated key
      // sweeps towards a next key. Other frames share the last index, so a still surface costs one
      // value however long it lasts.
      if (values.empty() || (a->animated != 0 && span.second != nullptr)) {
        // The request is full. Frames from here on are not in the map, and reaching one makes
        // UpdateIsosurfaces start another batch.
        if (static_cast<int32_t>(values.size()) == kMaxBatchValues) break;
        values.push_back(a->ValueAt(f));
      }
      isoBatchMap[f] = static_cast<int32_t>(values.size()) - 1;
    }
    tau += step;
  }
  // The old request must go before MakeIsoRequest fills isoBatchTexts again.
  ReleaseIsosurfaceBatch();
  ISO_SURFACE* request = MakeIsoRequest(m_view, &isoBatchTexts);
  request->level_count = static_cast<int32_t>(values.size());
  for (size_t i = 0; i < values.size(); ++i) request->levels[i] = values[i];
  // Hands the request to isoBatchTexts, through which ReleaseIsosurfaceBatch frees it later.
  isoBatchTexts.isoRequest = request;
  CFieldLink* link = m_doc->GetFieldLink();
  // The results stay locked over prepare, the loop and the freeing, as these calls work on the
  // loaded data.
  m_view->LockResults();
  // Prepare returns how many steps the loop has to run; without the link, its function or any
  // values there are none.
  const int32_t n = link != nullptr && link->get_isosurface_prepare != nullptr && !values.empty()
                        ? link->get_isosurface_prepare(request)
                        : 0;
  if (n < 1) {
    if (link != nullptr && link->FREE_isosurface != nullptr) link->FREE_isosurface(request);
  } else {
    for (int32_t i = 0; i < n; ++i)
      if (link->get_isosurface_loop != nullptr) link->get_isosurface_loop(i);
  }
  m_view->UnlockResults();
  isoBatch = request;
  scene.isoBatch = request;
  return 1;
}

// --- flow trajectories ---

CTrajectoryAnimation* CAnimationPlayer::EnsureTrajectoryCopy(const std::wstring& name, CQVPostPlot* plot) {
  auto found = trajectoryRecords.find(name);
  // Built once per name. Later frames just change speed and time in the record, without loading
  // the streamlines again.
  if (found != trajectoryRecords.end()) return &found->second;
  auto* copy = dynamic_cast<CQVPostFlowTrajPlot*>(plot->CreateCopy());
  if (copy == nullptr) return nullptr;
  trajectoryCopies[name] = copy;
  CTrajectoryAnimation& record = trajectoryRecords[name];
  // The record keeps a pointer to this entry of scene.records, so the entry must not be erased
  // before the record has been cleared.
  SAnimatedTrajectoryRecord& polylines = scene.records[name];
  scene.trajectoryPlots[name] = copy;
  {
    CSetScope<int32_t> capture(m_doc->m_capturingImage);
    m_doc->LoadStreamLines(copy);
  }
  // If building fails the record is still returned, with polylines unset, and callers have to
  // allow for that.
  if (m_doc->m_scene.BuildAnimationTrajectories(copy, &polylines.requests, m_view) != 0) {
    record.polylines = &polylines;
    // Reads the times through record.polylines, so the pointer must be set first.
    record.UpdateRange();
  }
  return &record;
}

void CAnimationPlayer::ReleaseTrajectoryCopy(const std::wstring& name) {
  if (auto found = trajectoryRecords.find(name); found != trajectoryRecords.end()) {
    // Clear writes through the pointer into scene.records, so it has to come before the erase
    // below.
    found->second.Clear();
    trajectoryRecords.erase(found);
  }
  scene.records.erase(name);
  scene.trajectoryPlots.erase(name);
  if (auto found = trajectoryCopies.find(name); found != trajectoryCopies.end()) {
    // The scene's own pointer to the copy has been erased above, so nothing there refers to it
    // once the reference is given up.
    found->second->GetMainUnknown()->Release();
    trajectoryCopies.erase(found);
  }
}

void CAnimationPlayer::FollowTrajectory(const CAnimRootCP& rootA) {
  const std::wstring& name = rootA.playback.textValue;
  CMapStringToFeature* plots = m_doc->MapOfKind(4);
  CQVPostPlot* plot = nullptr;
  // Does nothing once the trajectory has a record: its speed is set up here a single time, before
  // UpdateTrajectories reads it for the plots that follow it.
  if (plots == nullptr || !plots->Lookup(name, &plot) || plot == nullptr || trajectoryRecords.count(name) != 0) return;
  CAnimTrack* track = m_animation->plotTracks != nullptr ? m_animation->plotTracks->Lookup(name) : nullptr;
  if (track == nullptr || track->GetCount() < 2) return;
  auto* k1 = dynamic_cast<CAnimFlowTrajCP*>(track->At(0));
  auto* k2 = dynamic_cast<CAnimFlowTrajCP*>(track->At(1));
  // Equal times would divide by 0 in the speed.
  if (k1 == nullptr || k2 == nullptr || k2->time == k1->time) return;
  CTrajectoryAnimation* record = EnsureTrajectoryCopy(name, plot);
  if (record == nullptr) return;
  // Speed in trajectory time per second of animation. A range of 0 to 4 between keys at 0 and 2000
  // with a factor of 1 gives 4 * 1000 / 2000 = 2.
  record->speed = (record->largest - record->smallest) * 1000.0 / (k2->time - k1->time) * rootA.playback.secondValue;
  // A key value of 0.5 seconds at speed 2 gives an offset of 1.
  record->startOffset = k1->value * record->speed;
  // The advance per frame: speed 2 at 25 frames a second is 0.08.
  record->step = static_cast<float>(record->speed / (m_animation->frameRate > 0 ? m_animation->frameRate : 1));
}

void CAnimationPlayer::UpdateTrajectories(int32_t t, const CAnimRootCP& rootA, bool resultsSpan) {
  CMapStringToFeature* plots = m_doc->MapOfKind(4);
  if (plots == nullptr) return;
  const std::wstring loaded = m_doc->GetResultsFilePath();
  CMapStringToDisplayRec& records = m_view->DisplayMap(kTrajectoryMap);
  for (const std::wstring& name : plots->Keys()) {
    CQVPostPlot* plot = nullptr;
    if (!plots->Lookup(name, &plot) || plot == nullptr) continue;
    const SAnimSpan span = m_animation->FindPlotSpan(t, name);
    auto* a = dynamic_cast<CAnimFlowTrajCP*>(span.first);
    TFeatureDisplayRec* rec = records.Lookup(name);
    if (a == nullptr) {
      // No trajectory key covers this time, so the copy and its polylines are given up and would
      // be built anew later.
      ReleaseTrajectoryCopy(name);
      continue;
    }
    // Animated trajectories are drawn as moving polylines from a copy; the others fall through to
    // the document's own plot below.
    if (a->animated != 0 && !resultsSpan && span.second != nullptr) {
      CTrajectoryAnimation* record = EnsureTrajectoryCopy(name, plot);
      if (record == nullptr) continue;
      const int32_t mode = rootA.playback.intValue;
      if (mode == 0 && span.second->time != a->time) {
        record->speed = (record->largest - record->smallest) * 1000.0 / (span.second->time - a->time);
      } else if (mode == kFollowTrajectory) {
        // FollowTrajectory has run before this, so the followed plot normally has its record. If
        // the name is no trajectory with a record, the particle record's speed is used, and
        // without either the speed stays as it was.
        const auto followed = trajectoryRecords.find(rootA.playback.textValue);
        if (followed != trajectoryRecords.end()) record->speed = followed->second.speed;
        else if (particleRecord != nullptr) record->speed = particleRecord->speed;
      } else if (mode == kFixedSpeed) {
        record->speed = rootA.playback.firstValue;
      }
      record->step = static_cast<float>(record->speed / (m_animation->frameRate > 0 ? m_animation->frameRate : 1));
      record->startOffset = a->value * record->speed;
      // t counts milliseconds and the speed is per second, hence 0.001: from smallest = 0 at speed
      // 2, 500 ms after the key gives 1.
      record->current = static_cast<float>(record->smallest + (t - a->time) * record->speed * 0.001);
      // Null when the polylines could not be built. Otherwise the scene gets the three times it
      // draws from.
      if (SAnimatedTrajectoryRecord* polylines = record->polylines) {
        polylines->startTime = record->smallest;
        polylines->currentTime = record->current;
        polylines->timeStep = record->step;
      }
      trajectoryCopies[name]->hidden = 0;
      trajectoryFollowing = true;
      scene.trajectoriesPlaying = 1;
      // The still plot and its record are hidden so that the trajectory is not drawn twice.
      plot->hidden = 1;
      if (rec != nullptr) rec->hidden = 1;
      continue;
    }
    // Here the document's own plot follows the key's Visible flag, with the same rebuild rule as
    // the surface plots.
    plot->hidden = a->visible != 0 ? 0 : 1;
    if (rec == nullptr) continue;
    if (a->visible != 0) {
      auto saved = savedTrajectories.find(name);
      const std::wstring shownWith = saved != savedTrajectories.end() ? saved->second.results : startResults;
      rec->hidden = 0;
      if (rec->list == 0 || !SameNoCase(loaded, shownWith)) {
        rec->rebuild = 1;
        regenerate = true;
        if (saved != savedTrajectories.end()) saved->second.results = loaded;
      }
    } else if (rec->hidden == 0) {
      rec->hidden = 1;
    }
  }
}

// --- the frame ---

int CAnimationPlayer::BuildFrame() {
  if (stopRequested || m_animation == nullptr || m_doc == nullptr || m_view == nullptr) return 0;
  // Held for the whole frame and put back on each way out, including the early returns.
  CSetScope<int16_t> quiet(m_doc->m_quiet);
  const int32_t t = m_animation->CurrentTime();
  const SAnimSpan root = m_animation->FindRootSpan(t);
  auto* rootA = dynamic_cast<CAnimRootCP*>(root.first);
  if (rootA == nullptr) return 0;
  const bool resultsSpan = rootA->segmentMode == kResultsSegment;
  // Collects the wishes of this frame's updates, so it must be cleared before they run.
  regenerate = false;
  try {
    // Must come first: it sets resultsChanged and may change the loaded path, and the updates
    // below depend on both.
    UpdateResults(t, resultsSpan);
    UpdateMesh(t);
    UpdateSectionCopies<CQVPostCutPlot>(0, cutCopies, cutCopyRecords, &cutPlotsChanged, t, resultsSpan);
    UpdateSectionCopies<CQVPost3DProfilePlot>(9, profileCopies, profileCopyRecords, &profilesChanged, t,
                                              resultsSpan);
    UpdateSurfacePlots(t);
    UpdateIsosurfaces(t);
    // Needs to run before UpdateTrajectories, which takes the followed trajectory's speed for the
    // others.
    if (!resultsSpan && rootA->playback.intValue == kFollowTrajectory) FollowTrajectory(*rootA);
    UpdateTrajectories(t, *rootA, resultsSpan);
  } catch (const std::exception&) {
    // A plot that cannot be rebuilt keeps its change flag clear.
  }
  // Asked again because a stop may have been requested while the plots were being rebuilt.
  if (stopRequested) return 0;
  // Also reached after a caught exception, so rebuilds noted before it are still carried out.
  if (regenerate) m_doc->m_scene.GLRegenerate6(m_view);
  m_view->RebuildPlots();
  // 1 when one of the change flags is set. The updates above set them, and this method does not
  // clear them first.
  return cutPlotsChanged || profilesChanged || isosurfacesChanged || trajectoryFollowing || particleFollowing ? 1 : 0;
}

// --- particle studies ---

int CAnimationPlayer::PrepareParticleTracks() {
  if (particleRecord == nullptr) return 0;
  // Prepares nothing itself: it reports whether a particle record exists and has been marked as
  // prepared.
  return particleRecord->prepared ? 1 : 0;
}

void CParticleAnimation::Clear() {
  // Empties the texts but keeps the entries themselves.
  for (std::wstring& name : parameterNames) name.clear();
  // Gives up the record's reference; the pointer is cleared next, so a second Clear does not
  // release it again.
  if (studyInterface != nullptr) studyInterface->Release();
  studyInterface = nullptr;
  prepared = false;
}
