// The flow-trajectory plot's drawing: its start points traced in batches
// of at most ten through the results library, each batch appended to the
// plot's trajectory table, every trajectory coloured and drawn in the
// plot's style; and the request options filled from the plot and the view.
#include <GL/gl.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "common/results/flowpath_records.h"
#include "platform/win/paths.h"
#include "platform/win/qv_rand.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"
#include "post/render/TrajectoryDisplay.h"
#include "post/render/TrajectoryTable.h"
#include "platform/com/bstr.h"
#include "common/results/fieldviewer_objects.h"
#include "viewer/particle_study_api.h"
#include "post/tasks/particleclasses.h"
#include "post/tasks/ParticleStudyDefinition.h"
#include "post/tasks/CParticleStudy.h"

namespace {

// The request's direction bits of a plot's direction code.
int32_t DirectionBits(int32_t code) {
  switch (code) {
    case 0: return FP_FLAG_BOTH;
    case 1: return FP_FLAG_FORWARD;
    case 2: return FP_FLAG_BACKWARD;
    // An unknown code yields no direction bit.
    default: return 0;
  }
}

// A missing document, map or name and a plot of another class all come back as null, so callers
// need a single test.
CQVPostFlowTrajPlot* TrajectoryPlot(CDoc* doc, const std::wstring& name) {
  CMapStringToFeature* map = doc != nullptr ? doc->MapOfKind(CQVPostFlowTrajPlot::kKind) : nullptr;
  CQVPostPlot* plot = nullptr;
  if (map == nullptr || !map->Lookup(name, &plot)) return nullptr;
  return dynamic_cast<CQVPostFlowTrajPlot*>(plot);
}

double Seconds(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

}  // namespace

// Expects a request fresh from InitTrajectoryRequest, since some branches leave its defaults in
// place. The names it adds reach the library's record later, when Trace binds them.
void COpenGL::FillTrajectoryRequest(CQVPostFlowTrajPlot* plot, CTrajectoryRequest* request, CModelView* view,
                                    int32_t count, bool forDisplay) {
  FP_OPTIONS& o = request->path.options;
  // The first reference, a plane or a planar face, gives the plane the
  // trajectories keep to.
  CRefItemEx* plane = nullptr;
  // The list is tested for emptiness before its first entry is read. Any other reference type, or
  // an object of another class, leaves plane null and so plane_mode zero.
  if (!plot->references.IsEmpty() && plot->references[0] != nullptr &&
      (plot->references[0]->refType == 0 || plot->references[0]->refType == 5))
    plane = dynamic_cast<CRefItemEx*>(plot->references[0]);
  request->segments = plot->trajFlag == 1 ? 1 : 0;
  // Without a plane the normal is (0, 1, 0).
  for (int c = 0; c < 3; ++c)
    o.plane_normal[c] = plane != nullptr ? static_cast<double>(static_cast<float>(plane->normal[c])) : (c == 1 ? 1 : 0);
  o.plane_mode = plane != nullptr ? 1 : 0;
  // The pair of further values: the maximum length and time.
  o.max_length = plot->trajValue1;
  o.max_time = plot->trajValue2;
  o.flags = DirectionBits(plot->trajOption) | FP_FLAG_THIN;
  // Must not exceed the number of records that SetStarts stored, because the library is given this
  // count with that array.
  request->path.start_count = count;
  o.mesh_walls = plot->UsesSWGeometry() == 0 ? 1 : 0;
  const bool colouring = view != nullptr && view->m_colourTrajectories != 0;
  if (!colouring) {
    // DrawTrajectoryBatch takes a negative index to mean one flat colour.
    o.colour_param = -1;
    o.colour_min = o.colour_max = 0.0;
    o.colour_levels = 0;
  } else if (plot->trajMode == 0 || plot->trajMode == 1) {
    // The index is read before the name is appended, so it is the new name's position: with two
    // names already listed it is 2. Modes other than 0 and 1 keep the -1 set by
    // InitTrajectoryRequest.
    o.colour_param = static_cast<int32_t>(request->parameterNames.size());
    request->parameterNames.push_back(view->Settings().contoursParam);
    o.colour_min = view->GetContoursMin(nullptr);
    o.colour_max = view->GetContoursMax(nullptr);
    o.colour_levels = view->Settings().contoursLevels;
  }
  // The library opens the path file by its POSIX name.
  request->pathFile = qv::from_utf8(qv::to_posix_path(plot->outputFile));
  // Callers that do not draw stop here and keep the list and index as built above.
  if (!forDisplay) return;
  request->path.write_file = plot->trajMode == 3 ? 1 : 0;
  STrajParameterRecord record;
  record.names = request->parameterNames;
  // The plot may change the list, so the names and the colour index are both read back from the
  // record. An index from before the call could point at another name.
  plot->SyncParameterList(record);
  request->parameterNames = record.names;
  // Skipped when nothing is coloured, so that -1 survives.
  if (o.colour_param >= 0) o.colour_param = record.index;
}

void COpenGL::DrawTrajectoryBatch(CQVPostFlowTrajPlot* plot, CTrajectoryRequest* request, CModelView* view) {
  const FP_OPTIONS& o = request->path.options;
  // The index selects a value within each point's row of recorded_count values. One beyond the row
  // would pick up the next point's values, so colouring is dropped instead.
  const bool colouring = view->m_colourTrajectories != 0 && o.colour_param >= 0 && o.colour_param < o.recorded_count;
  STrajectoryLook look;
  look.style = plot->drawStyle;
  look.width = plot->scale;
  look.lineWidth = plot->lineWidth;
  // Code 2 is the backward direction, where the arrows are turned to point from each point to the
  // one before.
  look.reversed = plot->trajOption == 2;
  look.detail = UserTrajectoryGlyphDetail();
  // Output mode 1 selects the host entities at the trajectory points.
  if (plot->trajMode == 1)
    PostJournal("COpenGL::SetStreamCoordinates4: the host entity selection is not available in this build\n");
  for (size_t k = 0; k < request->Count(); ++k) {
    const FP_TRAJECTORY& t = request->At(k);
    // Fewer than two points make no segment to draw.
    if (t.point_count < 2 || t.positions.data == nullptr) continue;
    // Lives until the end of the pass because points borrows its data. Left empty, it becomes a
    // null pointer below and the current GL colour applies.
    std::vector<float> colours;
    if (colouring && t.values.data != nullptr)
      colours = TrajectoryColours(t.point_count, t.values.data, o.recorded_count, o.colour_param, o.colour_levels,
                                  view->Settings().contoursOption, o.colour_min, o.colour_max);
    STrajectoryPoints points;
    points.count = t.point_count;
    // This and the other arrays belong to the library's results and are valid until the request is
    // released.
    points.points = t.positions.data;
    points.lengths = t.lengths.data;
    points.flags = t.flags.data;
    points.colours = colours.empty() ? nullptr : colours.data();
    DrawTrajectory(points, look);
  }
}

int COpenGL::SetStreamCoordinates4(std::wstring plotName, CModelView* view) {
  const std::clock_t start = std::clock();
  int result = 0;
  // From here on a null plot marks failure: the drawing block is skipped, the elapsed time is
  // still logged and the result stays 0.
  CQVPostFlowTrajPlot* plot = view != nullptr ? TrajectoryPlot(m_doc, plotName) : nullptr;
  int count = 0;
  float* points = nullptr;
  if (plot != nullptr) {
    view->LockResults();
    if (plot->GetPoints(&count, &points) == 0) {
      // The lock is given back here because clearing plot skips the block that would otherwise do
      // it.
      view->UnlockResults();
      plot = nullptr;
    }
  }
  if (plot != nullptr) {
    CFieldLink* link = m_doc->GetFieldLink();
    m_doc->CComponent::SetProgressText(L"\tColoring " + std::to_wstring(count) + L" trajectories...", 0);
    // Seeded once for the whole plot, so a redraw puts the arrows of style 2 in the same places
    // while the batches continue one sequence.
    qv_srand(0);
    // With colouring off no point carries a colour, so the one set here holds for all batches.
    if (view->m_colourTrajectories == 0) GLColorRef(plot->colour);
    const float material[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    const std::wstring tablePath = TrajectoryTablePath(m_doc->GetProjectFolder(), plot->name);
    std::string table;
    int32_t remaining = count;
    // Cancellation is noticed between batches; a running trace is not interrupted by this test.
    while (m_doc->IsCancelled() == 0 && remaining > 0) {
      // With 23 start points the batches hold 10, 10 and 3, first is 0, 10 and 20, and the
      // progress below reads 0, 43 and 86.
      const int32_t batch = std::min(kTrajectoryBatch, remaining);
      const int32_t first = count - remaining;
      const int32_t position = static_cast<int32_t>(static_cast<double>(first) / count * 100.0);
      m_doc->CComponent::SetProgressPos(position);
      // Created anew in each pass, so its destructor returns the library's results before the next
      // batch and also on the break below.
      CTrajectoryRequest request;
      InitTrajectoryRequest(&request);
      request.SetStarts(points + 3 * first, batch);
      // Zero for the first batch and one for those that follow, as they all share the plot's path
      // file.
      request.path.append = first > 0 ? 1 : 0;
      FillTrajectoryRequest(plot, &request, view, batch, true);
      // A missing link or a failed trace ends the loop, but the batches already drawn stay and
      // their rows are still written to the table.
      if (link == nullptr || request.Trace(link->FlowPath_mt, link->FREE_FlowPath_mt) == 0) {
        m_doc->CComponent::EndProgress();
        break;
      }
      // The text is built while the request still holds its results; first tells it how many start
      // points came before this batch.
      table += TrajectoryTableText(request, first);
      DrawTrajectoryBatch(plot, &request, view);
      remaining -= batch;
    }
    // The batches' rows in one replacement of the table file.
    if (!table.empty()) WriteTrajectoryTableText(tablePath, table, false);
    m_doc->CComponent::SetProgressText(L"   Done", 1);
    view->UnlockResults();
    if (m_doc->IsCancelled() != 0) m_doc->CComponent::SetProgressState(1);
    else result = 1;
  }
  PostJournal("%s %.2f\n", "COpenGL::SetStreamCoordinates4", Seconds(start));
  return result;
}

namespace {

// The particle values the study records by their visualization
// parameters' ids: X, Y and Z coordinates and the length.
constexpr LONG kParticleX = 150, kParticleY = 151, kParticleZ = 152, kParticleLength = 154;

// The key of a particle value (its parameter's GUID text) in the loaded
// results; empty when the results lack it.
std::wstring ParticleKey(CDoc* doc, LONG id) {
  IVisualizationParameters* set = doc->GetResultsParameters();
  IVisualizationParameter* parameter = nullptr;
  if (set == nullptr || FAILED(set->GetParameterByID(id, &parameter)) || parameter == nullptr) return {};
  qv::Bstr guid;
  parameter->GetGUID(guid.out());
  // The parameter's reference is given up once its GUID has been fetched; the text lives on in
  // guid.
  parameter->Release();
  return guid.str();
}

// A ready trajectory of the study as the drawing reads it.
STrajectoryTable TableOf(const PS_TRAJECTORY_TABLE& ready) {
  // Copies everything, so the result stays valid after the engine frees its own table.
  STrajectoryTable table;
  table.rows = ready.row_count;
  for (const std::u16string& column : ready.columns) table.columns.push_back(qv::from_utf16(column));
  table.values = ready.values;
  table.flags = ready.flags;
  return table;
}

}  // namespace

// The injection's trajectories as the active particle study computed
// them, drawn in the injection's style, size and colour.
int COpenGL::SetParticleStudyCoordinates(std::wstring studyName, CModelView* view) {
  CParticleStudy* study = m_doc != nullptr ? m_doc->ActiveParticleStudy() : nullptr;
  CParticleInjection* injection = study != nullptr ? study->FindInjection(studyName) : nullptr;
  if (view == nullptr || injection == nullptr) {
    PostJournal("COpenGL::SetParticleStudyCoordinates: no injection %ls in the active particle study\n",
                studyName.c_str());
    return 0;
  }
  // The smart pointer takes over the reference it is given without adding one, and releases it on
  // every return.
  const qv::ComPtr<IParticleStudy> engine = qv::ComPtr<IParticleStudy>::attach(m_doc->SelectManagerStudy(study->identifier));
  if (!engine) return 0;
  SStudyTrajectoryDraw draw;
  draw.look.style = injection->m_nStyleIndex;
  draw.look.width = injection->m_dSizeValue;
  draw.look.lineWidth = static_cast<float>(injection->m_nSwitch1);
  draw.look.detail = UserTrajectoryGlyphDetail();
  draw.xName = ParticleKey(m_doc, kParticleX);
  draw.yName = ParticleKey(m_doc, kParticleY);
  draw.zName = ParticleKey(m_doc, kParticleZ);
  std::vector<std::wstring> keys{draw.xName, draw.yName, draw.zName};
  // Must cover the same styles as needsLength in DrawStudyTrajectories, which skips tables without
  // this column.
  if (draw.look.style >= kTrajectoryLinesWithArrows && draw.look.style <= kTrajectorySpheres) {
    draw.lengthName = ParticleKey(m_doc, kParticleLength);
    keys.push_back(draw.lengthName);
  }
  draw.colourByParameter = view->m_colourTrajectories != 0;
  draw.colourParameter = view->Settings().contoursParam;
  // Requested even when colouring is off; colourByParameter alone decides whether the column is
  // used.
  keys.push_back(draw.colourParameter);
  draw.levels = view->Settings().contoursLevels;
  draw.paletteKind = view->Settings().contoursOption;
  draw.minimum = view->GetContoursMin(nullptr);
  draw.maximum = view->GetContoursMax(nullptr);
  // The engine takes over the key list's reference once it finds the
  // injection.
  engine->SelectInjection(qv::bstr_from_wstring(injection->identifier), CreateStudyKeyList(keys));
  if (!draw.colourByParameter) GLColorRef(injection->m_crColor);
  const float material[4] = {0.9f, 0.9f, 0.9f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
  int32_t count = 0;
  // Any answer other than S_OK, including other success codes, counts as no trajectories.
  if (engine->GetTrajectoryCount(&count) != S_OK) count = 0;
  std::vector<STrajectoryTable> tables;
  for (int32_t t = 0; t < count; ++t) {
    PS_TRAJECTORY_TABLE* ready = nullptr;
    if (engine->GetTrajectory(t, &ready) == S_OK && ready != nullptr) tables.push_back(TableOf(*ready));
    // Called in every pass, also when no table came back. The copy made above does not depend on
    // it.
    engine->FreeTrajectory(ready);
  }
  DrawStudyTrajectories(tables, draw);
  // Says that the injection and its study were found, not that any table was drawn.
  return 1;
}
