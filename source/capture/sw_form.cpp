// The mesh settings records of a capture run.
#include "capture/sw_form.h"

#include <algorithm>

#include "common/services/c_solver_log.h"
#include "hostapi/IGeometryService.h"
#include "hostapi/IHostBody.h"
#include "hostapi/ILocalMeshSetting.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVProject.h"
#include "platform/com/comobj.h"

// Reads the mesh settings of a run into two parallel vectors, where index i in both stands for the
// same local setting and index 0 for the project. read_local_mesh_settings clears and sizes them
// first, then fills record 0 and walks the project's collection. A local item goes through either
// the automatic reader or the reader shared with the project, and then its components, faces and
// points fill the region of the same index. Body triangles come from the host's tessellation and
// are kept as doubles. Failed host calls are passed over, so the zeroed or empty start values show
// through.
std::vector<SCaptureMeshSettings> MeshSettings;
std::vector<MeshRegion> MeshRegions;

namespace {

const char kModule[] = "sw_form";

uint8_t flag(int16_t value) { return value != 0 ? 1 : 0; }

// The fields shared by the project (record 0) and a local setting: both
// name the same methods, so one reader serves both, each field read only
// under its condition.
template <class Source>
void read_record(Source* s, SCaptureMeshSettings* r) {
  int16_t on = 0;
  HRESULT (Source::*refine[4])(int16_t*) = {&Source::GetRefineAllCells, &Source::GetRefineFluidCells,
                                             &Source::GetRefinePartialCells, &Source::GetRefineSolidCells};
  HRESULT (Source::*level[4])(int32_t*) = {&Source::GetAllCellsLevel, &Source::GetFluidCellsLevel,
                                            &Source::GetPartialCellsLevel, &Source::GetSolidCellsLevel};
  // A flag whose call fails counts as off, which also keeps its level from being read further
  // down.
  for (int i = 0; i < 4; ++i) r->refine_cells[i] = (s->*refine[i])(&on) == S_OK ? flag(on) : 0;
  r->ncr_on = s->GetChannelRefinement(&on) == S_OK ? flag(on) : 0;
  if (r->ncr_on) {
    r->ncr_min_height_on = s->GetChannelMinHeightOn(&on) == S_OK ? flag(on) : 0;
    r->ncr_max_height_on = s->GetChannelMaxHeightOn(&on) == S_OK ? flag(on) : 0;
  }
  // These levels must be read before the criteria below, because a zero level means that its
  // criterion is not fetched.
  s->GetCaptureLevel(&r->capture_level);
  s->GetTriangulationLevel(&r->triangulation_level);
  if (r->ncr_on) s->GetChannelLevel(&r->ncr_level);
  s->GetToleranceRefLevel(&r->tolerance_ref_level);
  for (int i = 0; i < 4; ++i) {
    if (r->refine_cells[i]) (s->*level[i])(&r->cell_level[i]);
  }
  if (r->ncr_on) s->GetChannelCellsPerChannel(&r->ncr_cells_per_channel);
  if (r->triangulation_level != 0) s->GetTriangulationCriterion(&r->triangulation_criterion);
  if (r->tolerance_ref_level != 0) s->GetToleranceCriterion(&r->tolerance_crit);
  if (r->ncr_on) {
    s->GetChannelMinHeight(&r->ncr_min_height);
    s->GetChannelMaxHeight(&r->ncr_max_height);
  }
}

void read_automatic(ILocalMeshSetting* s, SCaptureMeshSettings* r) {
  int16_t on = 0;
  // The fields that read_record would fill stay zero in an automatic record, so readers have to
  // look at this mark first.
  r->automatic = 1;
  s->GetAutoRefinementLevel(&r->rrl);
  s->GetAutoWallThickness(&r->wall_thickness);
  s->GetAutoGapSize(&r->gap_size);
  r->advanced_ncr = s->GetAutoAdvancedChannelRefinement(&on) == S_OK ? flag(on) : 0;
}

// The items of a collection that answer interface I (one reference each).
template <class I>
std::vector<qv::ComPtr<I>> items_of(IQVCollection* collection) {
  std::vector<qv::ComPtr<I>> out;
  int32_t count = 0;
  if (collection == nullptr || collection->GetCount(&count) != S_OK) return out;
  // The collection counts from 1. Items that cannot be fetched or lack the interface are dropped,
  // so a position in the result need not match the collection's index.
  for (int32_t i = 1; i <= count; ++i) {
    qv::ComPtr<IUnknown> item;
    if (collection->GetItem(i, item.out()) != S_OK || !item) continue;
    qv::ComPtr<I> typed = item.as<I>();
    if (typed) out.push_back(typed);
  }
  return out;
}

void collect_components(IQVProject* project, IQVCollection* components, TriangleSet* set) {
  std::vector<IUnknown*> bodies;
  // items owns the references while bodies carries bare pointers to the same objects, so it has to
  // live until the triangles are collected.
  const auto items = items_of<IHostBody>(components);
  for (const auto& body : items) bodies.push_back(body.get());
  collect_body_triangles(project, set, bodies);
}

void read_faces(IQVProject* project, IQVCollection* faces, MeshRegion* region) {
  qv::ComPtr<IGeometryService> service;
  if (project->GetGeometryService(service.out()) != S_OK || !service) return;
  for (const auto& face : items_of<IModelFace>(faces)) {
    // The entry is added before the host is asked, so a face that fails still keeps its place and
    // later faces do not move up.
    region->faces.emplace_back();
    qv::ComPtr<IPointSet> points;
    int32_t count = 0;
    std::vector<double> coordinates;
    // The count is tested for a negative value before the conversion to size_t, which would turn
    // it into a huge number. Four points must come with exactly 12 coordinates.
    if (service->GetFacePoints(face.get(), points.out()) != S_OK || !points ||
        points->GetPoints(&coordinates, &count) != S_OK || count < 0 ||
        coordinates.size() != 3 * static_cast<size_t>(count)) {
      continue;  // the face's entry stays empty
    }
    region->faces.back() = std::move(coordinates);
  }
}

// A point list whose length is not a multiple of 3 keeps its whole points.
void read_points(ILocalMeshSetting* s, int32_t item, MeshRegion* region) {
  if (s->GetPoints(&region->points) != S_OK) {
    region->points.clear();
    return;
  }
  if (region->points.size() % 3 != 0) {
    // Logged before the cut because the message needs the original length: of 10 coordinates, 9
    // are kept and the last 1 is reported as unused.
    slv_printf("WARNING: %s(%d): local mesh setting %d gives %zu point coordinates; the last %zu are not used\n",
               kModule, __LINE__, item, region->points.size(), region->points.size() % 3);
    region->points.resize(region->points.size() - region->points.size() % 3);
  }
}

void read_local_item(IQVProject* project, ILocalMeshSetting* s, int32_t item) {
  int16_t automatic = 0;
  // A setting that fails to answer is read as a manual one.
  if (s->GetAutomatic(&automatic) == S_OK && automatic != 0) {
    read_automatic(s, &MeshSettings[item]);
  } else {
    read_record(s, &MeshSettings[item]);
  }
  // The reference stays valid because both vectors got their final size before the first item is
  // read.
  MeshRegion& region = MeshRegions[item];
  qv::ComPtr<IQVCollection> collection;
  if (s->GetVolumeComponents(collection.out()) == S_OK) collect_components(project, collection.get(), &region.volume_triangles);
  if (s->GetSurfaceComponents(collection.out()) == S_OK) {
    collect_components(project, collection.get(), &region.surface_triangles);
  }
  if (s->GetFaces(collection.out()) == S_OK) read_faces(project, collection.get(), &region);
  read_points(s, item, &region);
}

}  // namespace

void TriangleSet::Store(int32_t n, const float* corners, const float* unit_normals) {
  // Widens the floats to doubles and replaces what the set held. For n = 2 it takes 18 corner
  // values here and 6 normal values below; both arrays must be that long.
  triangles.assign(corners, corners + 9 * static_cast<size_t>(n));
  normals.assign(unit_normals, unit_normals + 3 * static_cast<size_t>(n));
  count = n;
}

void TriangleSet::Clear() {
  triangles.clear();
  normals.clear();
  count = 0;
}

// Returns 0 without touching the set on every failure, so whatever the set held before remains;
// Store runs only after the checks have passed.
int collect_body_triangles(IQVProject* project, TriangleSet* set, const std::vector<IUnknown*>& bodies) {
  if (bodies.empty() || project == nullptr) return 0;
  qv::ComPtr<IGeometryService> service;
  if (project->GetGeometryService(service.out()) != S_OK || !service) return 0;
  qv::ComPtr<IHostTessellation> tessellation;
  if (service->Tessellate(bodies, static_cast<int32_t>(bodies.size()), tessellation.out()) != S_OK || !tessellation) {
    return 0;
  }
  int32_t n = 0;
  tessellation->SetOptions(1, 1);
  if (tessellation->GetTriangleCount(&n) != S_OK || n <= 0) return 0;
  std::vector<float> corners, normals;
  // The arrays must hold the count the host gave, or the set would read
  // beyond them.
  if (tessellation->GetTriangles(&corners, &normals) != S_OK || corners.size() != 9 * static_cast<size_t>(n) ||
      normals.size() != 3 * static_cast<size_t>(n)) {
    return 0;
  }
  set->Store(n, corners.data(), normals.data());
  return 1;
}

void read_local_mesh_settings(IQVProject* project) {
  // Clearing comes before the null test, so without a project both vectors end up empty and not
  // even record 0 exists.
  clear_mesh_settings();
  qv::ComPtr<IQVCollection> settings;
  int32_t n = 0;
  if (project == nullptr) return;
  if (project->GetLocalMeshSettings(settings.out()) != S_OK || !settings || settings->GetCount(&n) != S_OK || n < 0) {
    // A failed or negative count still leaves room for record 0, so the project's global settings
    // are read in any case.
    n = 0;
  }
  MeshSettings.assign(static_cast<size_t>(n) + 1, SCaptureMeshSettings{});
  MeshRegions.assign(static_cast<size_t>(n) + 1, MeshRegion{});
  read_record(project, &MeshSettings[0]);
  for (int32_t i = 1; i <= n; ++i) {
    qv::ComPtr<IUnknown> item;
    // A skipped item keeps its zeroed record and empty region, so record i goes on matching
    // setting i for the items after it.
    if (settings->GetItem(i, item.out()) != S_OK || !item) continue;
    qv::ComPtr<ILocalMeshSetting> setting = item.as<ILocalMeshSetting>();
    if (setting) read_local_item(project, setting.get(), i);
  }
}

void clear_mesh_settings() {
  MeshSettings.clear();
  MeshRegions.clear();
}
