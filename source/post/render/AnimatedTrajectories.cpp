// The animation's trajectories: traced once per animation, then drawn in
// every frame up to the player's time, with heads at the time, repeated
// heads of a periodic emission, or heads running along moving segments.
#include "post/render/AnimatedTrajectories.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "platform/win/qv_rand.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/geometry/VectorMath.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"

namespace {

// An absolute tolerance slightly below the spacing of doubles just above 1, so for times of 1 or
// more it accepts equal values only.
constexpr double kSameTime = 2.22e-16;

// Styles whose drawing needs something before the head: nothing of them
// is drawn at the start time.
bool DrawsBeforeHead(int32_t style) {
  return style == kTrajectoryLines || style == kTrajectoryBands || style == kTrajectoryLinesWithArrows ||
         style == kTrajectoryPipes;
}

// Plain lines belong to the unlit pass and every other style to the lit one, so a frame needs both
// passes to show all styles.
bool InPass(int32_t style, bool litPass) { return litPass ? style != kTrajectoryLines : style == kTrajectoryLines; }

// One trajectory as the animation reads it.
struct SAnimatedPoints {
  int32_t count = 0;
  // The arrays are borrowed and must outlive the drawing. Points and colours take three floats per
  // point; lengths, flags and colours may be null.
  const float* points = nullptr;
  const float* times = nullptr;
  const float* lengths = nullptr;
  const uint8_t* flags = nullptr;
  const float* colours = nullptr;
  bool F(int32_t i) const { return flags == nullptr || flags[i] != 0; }
};

// Swaps whole triples, because reversing the floats one by one would also turn x, y, z into z, y,
// x.
template <class T>
void ReverseTriples(T* values, int32_t n) {
  for (int32_t a = 0, b = n - 1; a < b; ++a, --b)
    for (int c = 0; c < 3; ++c) std::swap(values[3 * a + c], values[3 * b + c]);
}

// The part of the trajectory before the head time T and the head itself,
// interpolated linearly in time; `i` gets the first point at or after T.
struct SHeadCut {
  // The vectors stay parallel, one entry per kept point, with the head as the last entry when
  // there is one. Colours stay empty if the trajectory has none.
  std::vector<float> points, lengths, colours;
  std::vector<uint8_t> flags;
  int32_t i = 0;
  bool head = false;
  float headPoint[3] = {0, 0, 0};
};

// With times 0, 1, 2 and T = 1.5, i is 2, points 0 and 1 are kept and the head lies halfway
// between points 1 and 2. T = 0 keeps nothing, and T = 5 keeps all three points without a head.
SHeadCut CutAtTime(const SAnimatedPoints& t, double T) {
  SHeadCut cut;
  // The search stops at the first time that is not below T, so the times must ascend.
  int32_t i = 0;
  while (i < t.count && t.times[i] < T) ++i;
  cut.i = i;
  auto keep = [&](int32_t k) {
    cut.points.insert(cut.points.end(), t.points + 3 * k, t.points + 3 * k + 3);
    // A zero stands in for a missing length, so that lengths keeps the same size as flags.
    cut.lengths.push_back(t.lengths != nullptr ? t.lengths[k] : 0.0f);
    cut.flags.push_back(t.F(k) ? 1 : 0);
    if (t.colours != nullptr) cut.colours.insert(cut.colours.end(), t.colours + 3 * k, t.colours + 3 * k + 3);
  };
  for (int32_t k = 0; k < i; ++k) keep(k);
  // T is at or before the first point, or past the last one: there is no segment to interpolate
  // on.
  if (i == 0 || i >= t.count) return cut;
  const double span = static_cast<double>(t.times[i]) - t.times[i - 1];
  const float f = span != 0.0 ? static_cast<float>((T - t.times[i - 1]) / span) : 0.0f;
  for (int c = 0; c < 3; ++c)
    cut.headPoint[c] = t.points[3 * (i - 1) + c] + f * (t.points[3 * i + c] - t.points[3 * (i - 1) + c]);
  // A zero flag at point i keeps the head out of the vectors. headPoint is already filled by then,
  // so callers must go by cut.head or test the flag themselves.
  if (static_cast<double>(t.times[i - 1]) != T && t.F(i)) {
    cut.points.insert(cut.points.end(), cut.headPoint, cut.headPoint + 3);
    const float l0 = t.lengths != nullptr ? t.lengths[i - 1] : 0.0f, l1 = t.lengths != nullptr ? t.lengths[i] : 0.0f;
    cut.lengths.push_back(l0 + f * (l1 - l0));
    cut.flags.push_back(1);
    // The head takes the colour of point i unblended, which matches colourHead in DrawUpTo.
    if (t.colours != nullptr) cut.colours.insert(cut.colours.end(), t.colours + 3 * i, t.colours + 3 * i + 3);
    cut.head = true;
  }
  return cut;
}

// The result points into the cut's vectors, so the cut must outlive it and stay unchanged. Its
// count comes from flags, which gets one entry per point.
STrajectoryPoints PointsOf(const SHeadCut& cut) {
  STrajectoryPoints p;
  p.count = static_cast<int32_t>(cut.flags.size());
  p.points = cut.points.data();
  p.lengths = cut.lengths.data();
  p.flags = cut.flags.data();
  p.colours = cut.colours.empty() ? nullptr : cut.colours.data();
  return p;
}

// The trajectory up to the head time T in its style.
void DrawUpTo(const SAnimatedPoints& t, double T, const STrajectoryLook& look) {
  const SHeadCut cut = CutAtTime(t, T);
  const int32_t i = cut.i;
  float direction[3] = {0, 0, 0};
  // The direction of the segment that holds the head, not normalised. It stays zero when T falls
  // outside the trajectory.
  if (i > 0 && i < t.count)
    for (int c = 0; c < 3; ++c) direction[c] = t.points[3 * i + c] - t.points[3 * (i - 1) + c];
  // Without per-point colours the current GL colour, set by the caller, stays in force.
  auto colourHead = [&] {
    if (t.colours != nullptr && i < t.count) glColor3fv(t.colours + 3 * i);
  };
  switch (look.style) {
    case kTrajectoryLines:
    case kTrajectoryBands:
    case kTrajectoryPipes:
      // A single point makes no line, band or pipe.
      if (cut.flags.size() >= 2) DrawTrajectory(PointsOf(cut), look);
      break;
    case kTrajectoryLinesWithArrows:
      DrawTrajectoryLineStrips(PointsOf(cut));
      if (cut.head) {
        colourHead();
        DrawArrowHeads(1, cut.headPoint, direction, static_cast<float>(look.width), 6);
      }
      break;
    case kTrajectoryArrows:
    case kTrajectorySpheres: {
      // These styles draw the head alone, so nothing appears before the first point, past the last
      // one, on a segment whose end flag is 0 or on a segment that takes no time.
      if (i <= 0 || i >= t.count || !t.F(i) || std::fabs(static_cast<double>(t.times[i]) - t.times[i - 1]) <= kSameTime)
        break;
      // The width is the diameter: a width of 2 gives a radius of 1.
      const float r = static_cast<float>(look.width * 0.5);
      colourHead();
      glPushMatrix();
      // GL applies the later matrix to the vertices first, so the arrow is turned about its own
      // origin and then moved to the head.
      glTranslatef(cut.headPoint[0], cut.headPoint[1], cut.headPoint[2]);
      if (look.style == kTrajectoryArrows) {
        MultFrameAlongDirection(direction);
        DrawArrow(look.detail.facets, r, 7.0f * r, 3.0f, 1, 0.25f);
      } else {
        DrawSphere(r, look.detail.sphereDetail);
      }
      glPopMatrix();
      break;
    }
    default: break;
  }
}

// Interpolated time at arc length `at` on the segment from point i.
double TimeAtLength(const float* times, const float* lengths, int32_t i, double at) {
  // Reads point i + 1, so i may be at most count - 2. With lengths 0 to 10 and times 2 to 4, a
  // length of 5 gives time 3. Two equal lengths give the time of point i.
  const double span = static_cast<double>(lengths[i + 1]) - lengths[i];
  const double f = span != 0.0 ? (at - lengths[i]) / span : 0.0;
  return times[i] + (static_cast<double>(times[i + 1]) - times[i]) * f;
}

}  // namespace

// Works in place and keeps the time values themselves: 0, -1, -2 becomes -2, -1, 0, the ascending
// order that CutAtTime needs. Null arrays are passed over, and fewer than two points need no
// change.
void ReverseTrajectory(FP_TRAJECTORY* t) {
  const int32_t n = t->point_count;
  if (n < 2) return;
  if (t->times.data != nullptr) std::reverse(t->times.data, t->times.data + n);
  if (t->lengths.data != nullptr) std::reverse(t->lengths.data, t->lengths.data + n);
  if (t->positions.data != nullptr) ReverseTriples(t->positions.data, n);
}

// Takes the piece of trajectory that begins at arc length *start, finds its time window tA to tB
// and returns a time that cycles through that window as elapsed grows. *start moves on to the
// piece's end, so repeated calls walk along the trajectory. *last is set but never cleared here,
// so the caller must start it as false. At least two points are needed.
double SegmentHeadTime(const float* times, const float* lengths, int32_t n, float segment, float timeStep,
                       double phase, double elapsed, double* start, bool* last) {
  const double s = *start;
  int32_t i = 0;
  while (i < n - 2 && lengths[i] < s) ++i;
  const double tA = TimeAtLength(times, lengths, i, s);
  double e = s + segment, tB = 0.0;
  while (i < n - 2 && (lengths[i] < e || times[i] - tA < 3.0 * timeStep)) ++i;
  if (lengths[i] < e) {
    tB = TimeAtLength(times, lengths, i, e);
  } else {
    // The piece ends on a point, and e moves with it so that the next call starts at that same
    // point.
    tB = times[i + 1];
    e = lengths[i + 1];
  }
  // A remainder shorter than three time steps is joined to this piece instead of becoming one of
  // its own.
  if (times[n - 1] - tB < 3.0 * timeStep || i >= n - 2) {
    tB = times[n - 1];
    e = lengths[n - 1];
    *last = true;
  }
  *start = e;
  const double D = tB - tA;
  // Keeps a zero window, and NaN too, away from the divisions by D.
  if (!(D > 0.0)) return tA;
  // The phase shifts the head by a fraction of the window. With tA = 2, tB = 4, phase 0.25 and
  // elapsed 3, x is 3.5; one whole window of 2 is taken off, and the result is 2 + 1.5 = 3.5.
  const double x = D * phase + elapsed;
  return tA + (x - std::floor(x / D) * D);
}

int COpenGL::BuildAnimationTrajectories(CQVPostFlowTrajPlot* plot, CTrajectoryRequestList* list, CModelView* view) {
  if (plot == nullptr || list == nullptr || view == nullptr || m_doc == nullptr) return 0;
  // Every path from here on must unlock the results: the failed GetPoints does so itself, and a
  // break from the loop reaches the unlock below.
  view->LockResults();
  int count = 0;
  float* points = nullptr;
  if (plot->GetPoints(&count, &points) == 0) {
    view->UnlockResults();
    return 0;
  }
  CFieldLink* link = m_doc->GetFieldLink();
  m_doc->CComponent::SetProgressText(L"\tColoring " + std::to_wstring(count) + L" trajectories...", 0);
  qv_srand(0);
  int32_t remaining = count;
  // Cancelling takes effect between batches; a batch already being traced is finished first.
  while (m_doc->IsCancelled() == 0 && remaining > 0) {
    const int32_t batch = std::min(kTrajectoryBatch, remaining);
    const int32_t first = count - remaining;
    m_doc->CComponent::SetProgressPos(static_cast<int32_t>(static_cast<double>(first) / count * 100.0));
    auto request = std::make_unique<CTrajectoryRequest>();
    InitTrajectoryRequest(request.get());
    // Each start is three floats, hence the factor on first.
    request->SetStarts(points + 3 * first, batch);
    FillTrajectoryRequest(plot, request.get(), view, batch, false);
    // A missing link or failed trace ends the loop, but batches already in the list stay there and
    // the result is still 1 unless the user cancelled.
    if (link == nullptr || request->Trace(link->FlowPath_mt, link->FREE_FlowPath_mt) == 0) {
      m_doc->CComponent::EndProgress();
      break;
    }
    // Done before the request is stored, since the drawing code searches each trajectory from its
    // first point onwards.
    if (plot->trajOption == 2)
      for (size_t k = 0; k < request->Count(); ++k) ReverseTrajectory(&request->At(k));
    // Sized after tracing, when Count() is known. A phaseSet of 0 lets DrawAnimatedTrajectories
    // choose the phase; another value makes it use phases[k] as it stands.
    request->phases.assign(request->Count(), 0.0f);
    request->phaseSet.assign(request->Count(), 0);
    // The list takes ownership, and request is null afterwards.
    list->push_back(std::move(request));
    remaining -= batch;
  }
  m_doc->CComponent::SetProgressText(L"   Done", 1);
  view->UnlockResults();
  // Returns 0 on cancelling but does not empty the list, which may hold finished batches.
  if (m_doc->IsCancelled() != 0) {
    m_doc->CComponent::SetProgressState(1);
    return 0;
  }
  return 1;
}

void COpenGL::DrawAnimatedTrajectories(CModelView* view, bool litPass) {
  SAnimationPlayer* player = m_animationPlayer;
  if (player == nullptr || !player->hasAnimation || player->trajectoriesPlaying == 0 || player->view != view ||
      view == nullptr || player->trajectoryPlots.empty())
    return;
  const bool colouring = view->m_colourTrajectories != 0;
  for (const auto& [name, plot] : player->trajectoryPlots) {
    if (plot == nullptr || !InPass(plot->drawStyle, litPass)) continue;
    const auto found = player->records.find(name);
    if (found == player->records.end()) continue;
    const SAnimatedTrajectoryRecord& record = found->second;
    const double t = record.currentTime, t0 = record.startTime;
    if (DrawsBeforeHead(plot->drawStyle) && std::fabs(t - t0) < kSameTime) return;
    STrajectoryLook look;
    look.style = plot->drawStyle;
    look.width = plot->scale;
    look.lineWidth = plot->lineWidth;
    look.detail = UserTrajectoryGlyphDetail();
    // With colouring on, colours come per point from TrajectoryColours, so the plot's own colour
    // is not set.
    if (!colouring) GLColorRef(plot->colour);
    const float material[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    for (const std::unique_ptr<CTrajectoryRequest>& request : record.requests) {
      bool segments = request->segments != 0;
      const bool periodic = record.period > 0.0;
      int32_t passes = 1;
      // A periodic emission replaces the running segments for arrows and spheres: one head per
      // emission so far. With a start time of 0, t = 2.5 and a period of 1, passes is 3 and the
      // heads stand at times 2.5, 1.5 and 0.5.
      if ((look.style == kTrajectoryArrows || look.style == kTrajectorySpheres) && periodic) {
        segments = false;
        passes = std::max(1, static_cast<int32_t>((t - t0) / record.period + 1.0));
      }
      // Restarting the sequence for every request in every frame gives each trajectory the same
      // random phase each time; otherwise the running heads would jump between frames.
      qv_srand(0);
      const FP_OPTIONS& o = request->path.options;
      for (size_t k = 0; k < request->Count(); ++k) {
        const FP_TRAJECTORY& traj = request->At(k);
        const int32_t n = traj.point_count;
        if (n < 2 || traj.times.data == nullptr || traj.lengths.data == nullptr) continue;
        // The trajectory has not begun yet. Segment heads are exempt, because they cycle within
        // their own time windows whatever t is.
        if (!segments && traj.times.data[0] > t) continue;
        std::vector<float> colours;
        // The chosen parameter must be one of the recorded columns, since values holds
        // recorded_count numbers per point.
        if (colouring && o.colour_param >= 0 && o.colour_param < o.recorded_count && traj.values.data != nullptr)
          colours = TrajectoryColours(n, traj.values.data, o.recorded_count, o.colour_param, o.colour_levels,
                                      view->Settings().contoursOption, o.colour_min, o.colour_max);
        const SAnimatedPoints points{n, traj.positions.data, traj.times.data, traj.lengths.data, traj.flags.data,
                                     colours.empty() ? nullptr : colours.data()};
        const float segment = static_cast<float>(5.0 * look.width);
        if (segments) {
          // An upper limit: a length of 100 with a width of 2 gives segments of 10 and at most 10
          // passes. Pieces can come out longer, and then lastSegment ends the loop sooner. A
          // trajectory shorter than one segment still gets one pass.
          passes = std::max(1, static_cast<int32_t>((traj.lengths.data[n - 1] - traj.lengths.data[0]) / segment));
          // The phase lies between 0 and 1, a fraction of the piece's time window.
          if (k < request->phaseSet.size() && request->phaseSet[k] == 0)
            request->phases[k] = static_cast<float>(qv_rand()) / QV_RAND_MAX;
        }
        double start = traj.lengths.data[0];
        bool lastSegment = false;
        for (int32_t pass = 0; pass < passes; ++pass) {
          double T = t;
          if (segments) {
            if (lastSegment) break;
            const double phase = k < request->phases.size() ? request->phases[k] : 0.0;
            T = SegmentHeadTime(traj.times.data, traj.lengths.data, n, segment, record.timeStep, phase, t - t0, &start,
                                &lastSegment);
            if (T > traj.times.data[n - 1]) break;
          } else if (periodic) {
            // Each further pass shows the emission one period earlier. For the other styles passes
            // is 1, so T is simply t.
            T = t - pass * record.period;
          }
          DrawUpTo(points, T, look);
        }
      }
    }
  }
}

void COpenGL::DrawAnimatedParticleStudies(CModelView* view, bool litPass) {
  SAnimationPlayer* player = m_animationPlayer;
  if (player == nullptr || !player->hasAnimation || player->studiesPlaying == 0 || player->view != view ||
      view == nullptr || player->studyItem == nullptr)
    return;
  const SAnimatedStudyItem& item = *player->studyItem;
  const bool colouring = view->m_colourTrajectories != 0;
  const float t = static_cast<float>(item.currentTime), t0 = static_cast<float>(item.startTime);
  for (const auto& [name, study] : item.studies) {
    const auto admitted = item.admitted.find(name);
    // A study is drawn only if its entry exists and is 0; a missing entry skips it as well.
    if (admitted == item.admitted.end() || admitted->second != 0) continue;
    if (!InPass(study.style, litPass)) continue;
    if (DrawsBeforeHead(study.style) && std::fabs(t - t0) < kSameTime) return;
    STrajectoryLook look;
    look.style = study.style;
    look.width = study.width;
    look.lineWidth = static_cast<float>(study.lineWidth);
    look.detail = UserTrajectoryGlyphDetail();
    if (!colouring) GLColorRef(study.colour);
    const bool periodic = item.period > 0.0;
    int32_t passes = 1;
    // Counts the emissions as DrawAnimatedTrajectories does, but the study tables have no running
    // segments.
    if ((look.style == kTrajectoryArrows || look.style == kTrajectorySpheres) && periodic)
      passes = std::max(1, static_cast<int32_t>((t - t0) / item.period + 1.0));
    for (const STrajectoryTable& table : study.tables) {
      const int32_t time = table.FindColumn(item.timeColumn), x = table.FindColumn(item.xColumn),
                    y = table.FindColumn(item.yColumn), z = table.FindColumn(item.zColumn);
      // A table needs all four columns, two rows to form a segment and a flag for every row.
      if (time < 0 || x < 0 || y < 0 || z < 0 || table.rows < 2 || table.flags.size() < size_t(table.rows)) continue;
      if (table.Column(time)[0] > t) continue;
      const size_t n = static_cast<size_t>(table.rows);
      // Gathers separate columns into the xyz triples that SAnimatedPoints expects. The vectors
      // must live until the passes below are drawn, as only pointers are handed on.
      std::vector<float> points(3 * n), times(n);
      for (size_t r = 0; r < n; ++r) {
        points[3 * r] = static_cast<float>(table.Column(x)[r]);
        points[3 * r + 1] = static_cast<float>(table.Column(y)[r]);
        points[3 * r + 2] = static_cast<float>(table.Column(z)[r]);
        times[r] = static_cast<float>(table.Column(time)[r]);
      }
      std::vector<float> colours;
      const int32_t c = colouring ? table.FindColumn(view->Settings().contoursParam) : -1;
      // The column holds one value per row, hence one recorded parameter at index 0. A parameter
      // that the table lacks leaves the study in the current GL colour.
      if (c >= 0)
        colours = TrajectoryColours(table.rows, table.Column(c), 1, 0, view->Settings().contoursLevels,
                                    view->Settings().contoursOption, view->GetContoursMin(nullptr),
                                    view->GetContoursMax(nullptr));
      // No lengths are given, so CutAtTime fills in zeros.
      const SAnimatedPoints trajectory{table.rows, points.data(), times.data(), nullptr, table.flags.data(),
                                       colours.empty() ? nullptr : colours.data()};
      for (int32_t pass = 0; pass < passes; ++pass)
        DrawUpTo(trajectory, periodic ? t - pass * item.period : static_cast<double>(t), look);
    }
  }
}
