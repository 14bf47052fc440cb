// The project object of the stand-in main add-in.
#include "host/addin/qv_project.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <cwctype>
#include <filesystem>

#include "common/settings/run_slots.h"
#include "host/addin/engineering_db.h"
#include "host/addin/fluid_region.h"
#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "host/addin/host_model_interface.h"
#include "host/cad/host_services.h"
#include "host/addin/project_check.h"
#include "host/addin/project_conditions.h"
#include "host/addin/project_material.h"
#include "host/addin/project_units.h"
#include "host/addin/terminal_monitor.h"
#include "hostapi/IGeometryService.h"
#include "hostapi/ILocalMeshSetting.h"
#include "hostapi/IModelFace.h"
#include "host/addin/qv_project_results.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IRayService.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

namespace fs = std::filesystem;

// A face given by a point must lie this close to it, relative to the model
// diagonal.
constexpr double kFacePointRelative = 1e-4;

// Chord tolerance of the tessellation when the project gives none, relative
// to the model diagonal.
constexpr double kTessellationRelative = 1e-3;

int16_t Flag(bool on) { return on ? 1 : 0; }

class CLocalMeshSetting final : public ComObject<ILocalMeshSetting> {
 public:
  CLocalMeshSetting(const SLocalMesh& setting, std::shared_ptr<CHostModel> model, std::vector<int32_t> volumeBodies,
                    std::vector<int32_t> surfaceBodies, std::vector<int32_t> faces)
      : m_setting(setting),
        m_model(std::move(model)),
        m_volumeBodies(std::move(volumeBodies)),
        m_surfaceBodies(std::move(surfaceBodies)),
        m_faces(std::move(faces)) {}

#define QV_GET(method, type, expr)          \
  HRESULT method(type* out) override {      \
    if (!out) return E_POINTER;             \
    *out = (expr);                          \
    return S_OK;                            \
  }
  QV_GET(GetCaptureLevel, int32_t, L().captureLevel)
  QV_GET(GetTriangulationLevel, int32_t, L().triangulationLevel)
  QV_GET(GetTriangulationCriterion, double, L().triangulationCriterion)
  QV_GET(GetRefineAllCells, int16_t, Flag(L().refineCells[0]))
  QV_GET(GetAllCellsLevel, int32_t, L().cellLevels[0])
  QV_GET(GetRefineFluidCells, int16_t, Flag(L().refineCells[1]))
  QV_GET(GetFluidCellsLevel, int32_t, L().cellLevels[1])
  QV_GET(GetRefinePartialCells, int16_t, Flag(L().refineCells[2]))
  QV_GET(GetPartialCellsLevel, int32_t, L().cellLevels[2])
  QV_GET(GetRefineSolidCells, int16_t, Flag(L().refineCells[3]))
  QV_GET(GetSolidCellsLevel, int32_t, L().cellLevels[3])
  QV_GET(GetChannelRefinement, int16_t, Flag(L().channelRefinement))
  QV_GET(GetChannelCellsPerChannel, int32_t, L().channelCellsPerChannel)
  QV_GET(GetChannelLevel, int32_t, L().channelLevel)
  QV_GET(GetChannelMinHeightOn, int16_t, Flag(L().channelMinHeightOn))
  QV_GET(GetChannelMinHeight, double, L().channelMinHeight)
  QV_GET(GetChannelMaxHeightOn, int16_t, Flag(L().channelMaxHeightOn))
  QV_GET(GetChannelMaxHeight, double, L().channelMaxHeight)
  QV_GET(GetToleranceRefLevel, int32_t, L().toleranceRefLevel)
  QV_GET(GetToleranceCriterion, double, L().toleranceCriterion)
  QV_GET(GetAutomatic, int16_t, Flag(m_setting.automatic))
  QV_GET(GetAutoRefinementLevel, int32_t, m_setting.autoRefinementLevel)
  QV_GET(GetAutoGapSize, double, m_setting.autoGapSize)
  QV_GET(GetAutoWallThickness, double, m_setting.autoWallThickness)
  QV_GET(GetAutoAdvancedChannelRefinement, int16_t, Flag(m_setting.autoAdvancedChannelRefinement))
#undef QV_GET

  HRESULT GetVolumeComponents(IQVCollection** components) override { return Bodies(m_volumeBodies, components); }
  HRESULT GetSurfaceComponents(IQVCollection** components) override { return Bodies(m_surfaceBodies, components); }
  HRESULT GetFaces(IQVCollection** faces) override {
    if (!faces) return E_POINTER;
    std::vector<IUnknown*> items;
    for (int32_t f : m_faces) items.push_back(CreateModelFace(m_model, f));
    *faces = CreateCollection(std::move(items));
    return S_OK;
  }
  HRESULT GetPoints(std::vector<double>* coordinates) override {
    if (!coordinates) return E_POINTER;
    *coordinates = m_setting.points;
    return S_OK;
  }

 private:
  const SMeshLevels& L() const { return m_setting.levels; }
  HRESULT Bodies(const std::vector<int32_t>& bodies, IQVCollection** out) {
    if (!out) return E_POINTER;
    std::vector<IUnknown*> items;
    for (int32_t b : bodies) items.push_back(CreateHostBody(m_model, b));
    *out = CreateCollection(std::move(items));
    return S_OK;
  }

  SLocalMesh m_setting;
  std::shared_ptr<CHostModel> m_model;
  std::vector<int32_t> m_volumeBodies, m_surfaceBodies, m_faces;
};

std::string PointText(const std::array<double, 3>& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", p[0], p[1], p[2]);
  return text;
}

// "model \"PATH\": what" of the model's messages becomes "\"PATH\": what",
// to follow "FILE: FIELD: ".
std::string WithoutModelPrefix(std::string message) {
  if (message.rfind("model ", 0) == 0) message.erase(0, 6);
  return message;
}

// Raw overrides of the settings may move either end of the domain.
bool DomainIsSound(const SSettingsArrays& s) {
  for (int k = 0; k < 3; ++k)
    if (!(s.D[d_slot::kDomain + 2 * k + 1] > s.D[d_slot::kDomain + 2 * k]) ||
        !(s.a[a_slot::kDomain + 2 * k + 1] > s.a[a_slot::kDomain + 2 * k]))
      return false;
  return true;
}

}  // namespace

bool IsOpeningType(const std::string& type) {
  auto starts = [&](const char* prefix) { return type.rfind(prefix, 0) == 0; };
  auto ends = [&](const std::string& suffix) {
    return type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return starts("inlet_") || starts("outlet_") || ends("_pressure");
}

CQVProject* CQVProject::Open(const std::string& folder, IMonitor* monitor, std::string* error) {
  std::error_code ec;
  fs::path dir = fs::absolute(folder, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    *error = folder + ": not a project folder";
    return nullptr;
  }
  auto project = ComPtr<CQVProject>::attach(new CQVProject);
  project->m_folder = dir.lexically_normal().string();
  project->m_fileLabel = (dir / kProjectFileName).string();
  if (!ReadProjectFile(project->m_fileLabel, &project->m_file, error)) return nullptr;
  if (!CheckProjectValues(project->m_file, error)) {
    *error = project->m_fileLabel + ": " + *error;
    return nullptr;
  }
  const fs::path modelPath = (dir / project->m_file.model).lexically_normal();
  // Links are followed only while they stay inside the project folder; a
  // model that leaves it, a dangling link and a missing file all get the
  // one message, which tells nothing about what lies outside.
  const fs::path inside = fs::canonical(dir, ec);
  const fs::path resolved = ec ? fs::path() : fs::canonical(modelPath, ec);
  const auto [end, rest] = std::mismatch(inside.begin(), inside.end(), resolved.begin(), resolved.end());
  if (ec || end != inside.end() || rest == resolved.end()) {
    *error = project->m_fileLabel + ": model: \"" + modelPath.string() + "\": cannot be opened";
    return nullptr;
  }
  auto model = CHostModel::Load(resolved.string(), error);
  if (!model) {
    *error = project->m_fileLabel + ": model: " + WithoutModelPrefix(*error);
    return nullptr;
  }
  double tolerance = project->m_file.mesh.tessellationTolerance;
  if (tolerance == 0.0) tolerance = kTessellationRelative * model->Diagonal();
  if (!model->Tessellate(tolerance, error)) {
    *error = project->m_fileLabel + ": mesh.tessellation_tolerance: " + WithoutModelPrefix(*error);
    return nullptr;
  }
  project->m_model = std::move(model);
  if (!project->Resolve(error)) return nullptr;
  project->m_domain = ComputationalDomain(project->m_file, project->m_model->Box());
  project->m_settings = BuildSettingsArrays(project->m_file, project->m_domain);
  if (!DomainIsSound(project->m_settings)) {
    *error = project->m_fileLabel + ": settings: the computational domain (D[0..5], a[0..5]) must have max above min on every axis";
    return nullptr;
  }
  project->BuildGeometries();
  project->BuildPreviews();
  if (monitor) monitor->AddRef();
  project->m_monitor = monitor;
  SetMonitorPreviews(monitor, project->m_previews.get());
  return project.detach();
}

HRESULT CQVProject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IQVProject) {
    *object = static_cast<IQVProject*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IQVResultsQueries) {
    if (!m_results) m_results = std::make_unique<CProjectResultsQueries>(*this);
    *object = static_cast<IQVResultsQueries*>(m_results.get());
    AddRef();
    return S_OK;
  }
  if (iid == IID_IQVHostModel && m_model) {
    *object = CreateHostModelInterface(m_model);
    return *object != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CQVProject::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

CQVProject::~CQVProject() {
  if (m_previews) SetMonitorPreviews(m_monitor, nullptr);
  if (m_monitor) m_monitor->Release();
}

bool CQVProject::ResolveFace(const SFaceRef& ref, const std::string& field, int32_t* index,
                             std::string* error) const {
  int32_t body = -1;
  if (!ref.body.empty() && !ResolveBody(ref.body, field + ".body", &body, error)) return false;
  if (ref.id) {
    *index = m_model->FaceIndexOfId(ref.id);
    if (*index < 0 || (body >= 0 && m_model->Faces()[*index].body != body)) {
      *error = m_fileLabel + ": " + field + ".id: the model has no face " + std::to_string(ref.id) +
               (body >= 0 ? " in body \"" + ref.body + "\"" : "");
      return false;
    }
    return true;
  }
  double distance = 0.0;
  *index = m_model->NearestFace(ref.at.data(), body, &distance);
  if (*index < 0 || distance > kFacePointRelative * m_model->Diagonal()) {
    *error = m_fileLabel + ": " + field + ".at: no face of the model at " + PointText(ref.at);
    return false;
  }
  return true;
}

bool CQVProject::FaceThrough(const std::array<double, 3>& at, int32_t* index, std::string* error) const {
  SFaceRef ref;
  ref.hasAt = true;
  ref.at = at;
  return ResolveFace(ref, "face", index, error);
}

bool CQVProject::ResolveBody(const std::string& name, const std::string& field, int32_t* index,
                             std::string* error) const {
  *index = m_model->BodyIndexOfName(qv::from_utf8(name));
  if (*index < 0) {
    *error = m_fileLabel + ": " + field + ": the model has no body \"" + name + "\"";
    return false;
  }
  return true;
}

bool CQVProject::ResolveFeatures(const std::vector<SFeature>& list, const std::string& key,
                                 std::vector<SResolvedFeature>* out, std::string* error) {
  for (size_t i = 0; i < list.size(); ++i) {
    std::string field = key + "[" + std::to_string(i) + "]";
    SResolvedFeature r;
    r.feature = &list[i];
    for (size_t k = 0; k < list[i].faces.size(); ++k) {
      int32_t face;
      if (!ResolveFace(list[i].faces[k], field + ".faces[" + std::to_string(k) + "]", &face, error)) return false;
      r.faces.push_back(face);
    }
    for (size_t k = 0; k < list[i].bodies.size(); ++k) {
      int32_t body;
      if (!ResolveBody(list[i].bodies[k], field + ".bodies[" + std::to_string(k) + "]", &body, error)) return false;
      r.bodies.push_back(body);
    }
    out->push_back(std::move(r));
  }
  return true;
}

// A model face takes one boundary condition or fan: two of them on one
// face would leave it to the solver's numbering which of them acts there.
bool CQVProject::CheckFaceClaims(std::string* error) const {
  const auto claims = [](const SFeature& f) {
    return BoundaryKindOfType(f.type) >= 0 || f.type == "external_inlet_fan" || f.type == "external_outlet_fan";
  };
  std::map<int32_t, size_t> claimedBy;
  for (size_t i = 0; i < m_conditions.size(); ++i) {
    if (!claims(*m_conditions[i].feature)) continue;
    for (size_t k = 0; k < m_conditions[i].faces.size(); ++k) {
      const auto [at, fresh] = claimedBy.emplace(m_conditions[i].faces[k], i);
      if (fresh || at->second == i) continue;
      *error = m_fileLabel + ": conditions[" + std::to_string(i) + "].faces[" + std::to_string(k) + "]: \"" +
               m_conditions[i].feature->name + "\" and \"" + m_conditions[at->second].feature->name +
               "\" (conditions[" + std::to_string(at->second) + "]) both claim this face";
      return false;
    }
  }
  return true;
}

bool CQVProject::Resolve(std::string* error) {
  if (!ResolveFeatures(m_file.conditions, "conditions", &m_conditions, error) ||
      !ResolveFeatures(m_file.sources, "sources", &m_sources, error) ||
      !ResolveFeatures(m_file.goals, "goals", &m_goals, error))
    return false;
  if (!CheckFaceClaims(error)) return false;
  // Faces that take their flow from another calculation's results open
  // the fluid as an inlet or outlet does.
  for (const auto& c : m_conditions)
    if (IsOpeningType(c.feature->type) || c.feature->type == kFromResultsType)
      for (int32_t f : c.faces)
        if (std::find(m_openings.begin(), m_openings.end(), f) == m_openings.end()) m_openings.push_back(f);
  const std::vector<int32_t> porous = PorousBodies();
  for (size_t i = 0; i < m_file.solids.size(); ++i) {
    const std::string field = "solids[" + std::to_string(i) + "].body";
    int32_t body;
    if (!ResolveBody(m_file.solids[i].body, field, &body, error)) return false;
    if (std::find(porous.begin(), porous.end(), body) != porous.end()) {
      *error = m_fileLabel + ": " + field + ": \"" + m_file.solids[i].body + "\" is a porous medium's body";
      return false;
    }
  }
  // A rotating region's body is fluid space of its own: it can be neither a
  // solid nor a porous medium.
  for (size_t i = 0; i < m_file.rotatingRegions.size(); ++i) {
    const std::string field = "rotating_regions[" + std::to_string(i) + "].body";
    const std::string& name = m_file.rotatingRegions[i].body;
    int32_t body;
    if (!ResolveBody(name, field, &body, error)) return false;
    const bool isSolid = std::any_of(m_file.solids.begin(), m_file.solids.end(),
                                     [&](const SMaterial& m) { return m.body == name; });
    if (isSolid || std::find(porous.begin(), porous.end(), body) != porous.end()) {
      *error = m_fileLabel + ": " + field + ": \"" + name + "\" is " + (isSolid ? "a solid" : "a porous medium's body");
      return false;
    }
    m_rotatingBodies.push_back(body);
  }
  for (size_t i = 0; i < m_file.localMesh.size(); ++i) {
    const SLocalMesh& l = m_file.localMesh[i];
    std::string field = "local_mesh[" + std::to_string(i) + "]";
    SLocalResolved r;
    for (size_t k = 0; k < l.volumeBodies.size(); ++k) {
      int32_t body;
      if (!ResolveBody(l.volumeBodies[k], field + ".volume_bodies[" + std::to_string(k) + "]", &body, error))
        return false;
      r.volumeBodies.push_back(body);
    }
    for (size_t k = 0; k < l.surfaceBodies.size(); ++k) {
      int32_t body;
      if (!ResolveBody(l.surfaceBodies[k], field + ".surface_bodies[" + std::to_string(k) + "]", &body, error))
        return false;
      r.surfaceBodies.push_back(body);
    }
    for (size_t k = 0; k < l.faces.size(); ++k) {
      int32_t face;
      if (!ResolveFace(l.faces[k], field + ".faces[" + std::to_string(k) + "]", &face, error)) return false;
      r.faces.push_back(face);
    }
    m_local.push_back(std::move(r));
  }
  return true;
}

namespace {

// The engineering database's identifier of a solid material; GUID_NULL
// when the library has no solid of that name.
GUID SolidMaterialGuid(const std::string& name) {
  GUID id = GUID_NULL;
  const std::wstring text = SolidIdOf(name);
  if (text.empty() || UuidFromStringW(text.c_str(), &id) != RPC_S_OK) return GUID_NULL;
  return id;
}

// A box around the computational domain (min x, max x, min y ...) that
// keeps a tenth of the domain's diagonal clear of it: the far side of a
// geometry's solid side, outside every cell of the mesh.
std::array<double, 6> BoundBox(const std::array<double, 6>& domain) {
  double diagonal = 0.0;
  for (int a = 0; a < 3; ++a) diagonal += (domain[2 * a + 1] - domain[2 * a]) * (domain[2 * a + 1] - domain[2 * a]);
  const double margin = 0.1 * std::sqrt(diagonal);
  std::array<double, 6> box{};
  for (int a = 0; a < 3; ++a) {
    box[a] = domain[2 * a] - margin;
    box[a + 3] = domain[2 * a + 1] + margin;
  }
  return box;
}

}  // namespace

// The fluid region (the space the bodies close in for an internal problem,
// the space around them for an external one), then one solid geometry per
// body with a solid material when heat conducts in solids, each one's fluid
// side the fluid and the solids up to it, then the computational domain.
//
// Geometry identifiers are derived from the model's file name and the body
// names, so that they stay the same when the project folder moves; the
// first word of a geometry made from one body is that body's index, the
// body key the model interface gives, so that the results library finds
// the body of a cell from the geometry table a results file keeps. A solid
// carries its material's identifier in the engineering database; the
// domain, the last geometry, would carry the default solid material's, and
// the project file names none.
void CQVProject::BuildGeometries() {
  const std::string base = m_file.model;
  SGeometryDef fluid;
  fluid.kind = GeometryKind::Fluid;
  fluid.name = L"Fluid";
  fluid.id = GeometryIdFromName(base + "|fluid", -1);
  // A porous body is fluid space: it bounds nothing.
  const std::vector<int32_t> porous = PorousBodies();
  for (size_t b = 0; b < m_model->Bodies().size(); ++b)
    if (std::find(porous.begin(), porous.end(), static_cast<int32_t>(b)) == porous.end())
      fluid.bodies.push_back(static_cast<int32_t>(b));
  // Every geometry below is judged against the cavities of the same bodies:
  // they are found once, when first needed.
  std::optional<SCavities> found;
  const auto cavities = [&]() -> const SCavities& {
    if (!found) found = FindCavities(*m_model, fluid.bodies);
    return *found;
  };
  if (m_file.problem != "external") {
    fluid.enclosed = true;
    fluid.boundary = EnclosingFaces(*m_model, fluid.bodies, cavities());
    fluid.bound = m_model->AddBoundFaces(BoundBox(m_domain));
    fluid.regionSolids = [solids = cavities().solids] { return solids; };
  } else {
    fluid.regionSolids = [model = m_model, bodies = fluid.bodies, box = m_domain] {
      return SpaceAroundBodies(*model, bodies, box);
    };
  }
  m_geometries.push_back(fluid);
  // Each rotating region is a fluid geometry of its own, so that its cells
  // form their own subdomains with the geometry's key: the space its body
  // fills, less the bodies inside it, which stay walls (the rotor).
  SClaimedSpace claimed;
  claimed.cavities = fluid.enclosed;
  claimed.around = !fluid.enclosed;
  m_rotatingGeometries.clear();
  for (size_t r = 0; r < m_file.rotatingRegions.size(); ++r) {
    const SRotatingRegion& region = m_file.rotatingRegions[r];
    const int32_t body = m_rotatingBodies[r];
    SGeometryDef rotating;
    rotating.kind = GeometryKind::Fluid;
    rotating.name = qv::from_utf8(region.name.empty() ? region.body : region.name);
    rotating.id = GeometryIdFromName(base + "|rotating|" + region.body, body);
    rotating.bodies.push_back(body);
    claimed.bodies.push_back(body);
    rotating.enclosed = true;
    rotating.boundary = ClaimedSpaceFaces(*m_model, fluid.bodies, claimed, cavities());
    rotating.bound = fluid.bound;
    rotating.claimed = claimed.bodies;
    m_rotatingGeometries.push_back(static_cast<int32_t>(m_geometries.size()));
    m_geometries.push_back(rotating);
  }
  if (m_file.heatConductionInSolids) {
    std::vector<int32_t> beyondDomain;
    // Where the bodies fill the domain out to its box, the space beyond the
    // domain counts as claimed by every solid geometry: the claimed bodies'
    // faces on the box then bound nothing, so that the cells along the
    // domain's sides are neither cut by them nor filed in part under the
    // domain itself.
    const bool filled = fluid.enclosed && BodiesFillBox(*m_model, fluid.bodies, m_domain, cavities());
    for (const auto& s : m_file.solids) {
      int32_t body = m_model->BodyIndexOfName(qv::from_utf8(s.body));
      SGeometryDef solid;
      solid.kind = GeometryKind::Solid;
      solid.name = m_model->Bodies()[body].name;
      solid.id = GeometryIdFromName(base + "|solid|" + s.body, body);
      solid.material = SolidMaterialGuid(s.material);
      solid.bodies.push_back(body);
      claimed.bodies.push_back(body);
      solid.enclosed = true;
      SClaimedSpace space = claimed;
      space.beyondBox = filled;
      space.box = m_domain;
      solid.boundary = ClaimedSpaceFaces(*m_model, fluid.bodies, space, cavities());
      if (!filled) solid.bound = fluid.bound;
      // Once the solids have claimed every body in the domain, no face is
      // left between claimed and unclaimed space: the geometry's solid side
      // lies beyond the domain, closed by a box facing into it.
      if (solid.boundary.empty() && solid.bound.empty()) {
        if (beyondDomain.empty()) beyondDomain = m_model->AddBoundFaces(BoundBox(m_domain), true);
        solid.bound = beyondDomain;
        solid.beyondBound = true;
      }
      solid.claimed = claimed.bodies;
      m_geometries.push_back(solid);
    }
  }
  SGeometryDef domain;
  domain.kind = m_file.problem == "external" ? GeometryKind::Void : GeometryKind::Solid;
  domain.name = L"Computational Domain";
  domain.id = GeometryIdFromName(base + "|domain", -1);
  m_geometries.push_back(domain);
}

bool CQVProject::IsSolidBody(int32_t body) const {
  for (const SGeometryDef& g : m_geometries)
    if (g.kind == GeometryKind::Solid && std::find(g.bodies.begin(), g.bodies.end(), body) != g.bodies.end())
      return true;
  return false;
}

// --- host channel and calculation control ---

HRESULT CQVProject::GetMonitorObject(IUnknown** monitor) {
  if (!monitor) return E_POINTER;
  *monitor = m_monitor;
  if (m_monitor) m_monitor->AddRef();
  return S_OK;
}
HRESULT CQVProject::PreviewBegin() { return S_OK; }
HRESULT CQVProject::RunEnd() { return S_OK; }
// The project's "previews", served to the run once per pass.
HRESULT CQVProject::HasPreviewRequests(int32_t* pending) {
  if (!pending) return E_POINTER;
  *pending = m_previews && m_previews->Pending() ? 1 : 0;
  return S_OK;
}
HRESULT CQVProject::RewindPreviewRequests() {
  if (m_previews) m_previews->Rewind();
  return S_OK;
}
HRESULT CQVProject::NextPreviewRequest(std::vector<uint8_t>* request) {
  if (!request) return E_POINTER;
  request->clear();
  if (m_previews && !m_previews->Next(request)) request->clear();
  return S_OK;
}
HRESULT CQVProject::GetRequestedPicture(int32_t* picture) {
  if (!picture) return E_POINTER;
  *picture = 0;
  return S_OK;
}
HRESULT CQVProject::GetPreviewGeometry(const std::vector<uint8_t>& key, IUnknown** geometry) {
  if (!geometry) return E_POINTER;
  *geometry = m_previews ? m_previews->Geometry(key) : nullptr;
  return *geometry != nullptr ? S_OK : E_INVALIDARG;
}

namespace {

// The twelve triangles of a box's sides (xmin, xmax, ymin, ymax, zmin, zmax).
void add_box_triangles(const std::array<double, 6>& box, std::vector<float>* out) {
  for (int axis = 0; axis < 3; ++axis) {
    const int h = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      double c[4][3];
      const int hs[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
      for (int k = 0; k < 4; ++k) {
        c[k][axis] = box[size_t(2 * axis + side)];
        c[k][h] = box[size_t(2 * h + hs[k])];
        c[k][v] = box[size_t(2 * v + vs[k])];
      }
      const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& t : tris)
        for (int k : t)
          for (int a = 0; a < 3; ++a) out->push_back(static_cast<float>(c[k][a]));
    }
  }
}

void add_face_triangles(const CHostModel& model, int32_t face, std::vector<float>* out) {
  const SFaceMesh mesh = model.FaceMesh(face);
  out->insert(out->end(), mesh.triangles.begin(), mesh.triangles.end());
}

}  // namespace

SPreviewSurfaces CQVProject::PreviewSurfaces() const {
  SPreviewSurfaces surfaces;
  if (!m_model) return surfaces;
  const std::vector<int32_t> porous = PorousBodies();
  for (const SGeometryDef& g : m_geometries) {
    if (g.kind != GeometryKind::Fluid) continue;
    if (g.enclosed) {
      for (int32_t f : g.boundary) add_face_triangles(*m_model, f, &surfaces.groups[0]);
    } else {
      for (int32_t b : g.bodies)
        for (int32_t f : m_model->Bodies()[size_t(b)].faces) add_face_triangles(*m_model, f, &surfaces.groups[0]);
      add_box_triangles(m_domain, &surfaces.groups[0]);
    }
    break;
  }
  for (size_t b = 0; b < m_model->Bodies().size(); ++b) {
    const int32_t body = static_cast<int32_t>(b);
    const bool isPorous = std::find(porous.begin(), porous.end(), body) != porous.end();
    const int group = isPorous ? 2 : (IsSolidBody(body) ? 1 : -1);
    if (group < 0) continue;
    for (int32_t f : m_model->Bodies()[b].faces) add_face_triangles(*m_model, f, &surfaces.groups[group]);
  }
  return surfaces;
}

void CQVProject::BuildPreviews() {
  if (m_file.previews.empty() || !m_model) return;
  m_previews = std::make_unique<CPreviewHost>(m_model->Path(), m_file.previews, m_domain, PreviewSurfaces());
}

// --- model intake, mesh capture and the mesh core ---

#define QV_GET(method, type, expr)   \
  HRESULT CQVProject::method(type* out) { \
    if (!out) return E_POINTER;      \
    *out = (expr);                   \
    return S_OK;                     \
  }
QV_GET(GetPlaneSetting, int32_t, m_file.plane)
QV_GET(GetThinWallsPermission, int16_t, Flag(m_file.mesh.thinWallsPermission))
QV_GET(GetCaptureLevel, int32_t, m_file.mesh.levels.captureLevel)
QV_GET(GetTriangulationLevel, int32_t, m_file.mesh.levels.triangulationLevel)
QV_GET(GetTriangulationCriterion, double, m_file.mesh.levels.triangulationCriterion)
QV_GET(GetChannelRefinement, int16_t, Flag(m_file.mesh.levels.channelRefinement))
QV_GET(GetChannelCellsPerChannel, int32_t, m_file.mesh.levels.channelCellsPerChannel)
QV_GET(GetChannelLevel, int32_t, m_file.mesh.levels.channelLevel)
QV_GET(GetChannelMinHeightOn, int16_t, Flag(m_file.mesh.levels.channelMinHeightOn))
QV_GET(GetChannelMinHeight, double, m_file.mesh.levels.channelMinHeight)
QV_GET(GetChannelMaxHeightOn, int16_t, Flag(m_file.mesh.levels.channelMaxHeightOn))
QV_GET(GetChannelMaxHeight, double, m_file.mesh.levels.channelMaxHeight)
QV_GET(GetToleranceRefLevel, int32_t, m_file.mesh.levels.toleranceRefLevel)
QV_GET(GetToleranceCriterion, double, m_file.mesh.levels.toleranceCriterion)
QV_GET(GetRefineAllCells, int16_t, Flag(m_file.mesh.levels.refineCells[0]))
QV_GET(GetAllCellsLevel, int32_t, m_file.mesh.levels.cellLevels[0])
QV_GET(GetRefineFluidCells, int16_t, Flag(m_file.mesh.levels.refineCells[1]))
QV_GET(GetFluidCellsLevel, int32_t, m_file.mesh.levels.cellLevels[1])
QV_GET(GetRefinePartialCells, int16_t, Flag(m_file.mesh.levels.refineCells[2]))
QV_GET(GetPartialCellsLevel, int32_t, m_file.mesh.levels.cellLevels[2])
QV_GET(GetRefineSolidCells, int16_t, Flag(m_file.mesh.levels.refineCells[3]))
QV_GET(GetSolidCellsLevel, int32_t, m_file.mesh.levels.cellLevels[3])
QV_GET(GetRunFlag, int16_t, 0)
QV_GET(GetOptimizeThinWalls, int16_t, Flag(m_file.mesh.optimizeThinWalls))
QV_GET(GetDocumentPath, std::wstring, qv::from_utf8(m_model->Path()))
QV_GET(GetProjectFolder, std::wstring, qv::to_stored_path(m_folder))
QV_GET(GetIntegerSettings, std::vector<int32_t>, m_settings.I)
QV_GET(GetRunSettings, std::vector<double>, m_settings.D)
QV_GET(GetRealSettings, std::vector<double>, m_settings.a)
#undef QV_GET

HRESULT CQVProject::GetGeometryService(IGeometryService** service) {
  if (!service) return E_POINTER;
  *service = CreateGeometryService(m_model);
  return S_OK;
}

HRESULT CQVProject::GetRayService(IRayService** service) {
  if (!service) return E_POINTER;
  *service = CreateRayService(m_model);
  return S_OK;
}

HRESULT CQVProject::SetState(int32_t state) {
  if (CHostJobs::IsJob(state)) return m_jobs.Run(state);
  m_state = state;
  m_jobs.Wake();
  return S_OK;
}

HRESULT CQVProject::GetLocalMeshSettings(IQVCollection** settings) {
  if (!settings) return E_POINTER;
  std::vector<IUnknown*> items;
  for (size_t i = 0; i < m_file.localMesh.size(); ++i)
    items.push_back(new CLocalMeshSetting(m_file.localMesh[i], m_model, m_local[i].volumeBodies,
                                          m_local[i].surfaceBodies, m_local[i].faces));
  *settings = CreateCollection(std::move(items));
  return S_OK;
}

HRESULT CQVProject::GetOpenings(IQVCollection** openings) {
  if (!openings) return E_POINTER;
  std::vector<IUnknown*> items;
  for (int32_t f : m_openings) items.push_back(CreateModelFace(m_model, f));
  *openings = CreateCollection(std::move(items));
  return S_OK;
}

HRESULT CQVProject::GetGeometryName(const std::wstring& idText, std::wstring* name) {
  if (!name) return E_POINTER;
  for (const auto& g : m_geometries) {
    std::wstring text = GuidText(g.id);
    if (text.size() == idText.size() &&
        std::equal(text.begin(), text.end(), idText.begin(), [](wchar_t a, wchar_t b) {
          return std::towupper(a) == std::towupper(b);
        })) {
      *name = g.name;
      return S_OK;
    }
  }
  name->clear();
  return E_INVALIDARG;
}

HRESULT CQVProject::GetSubdomainKeys(std::vector<uint8_t>* records, int32_t* count) {
  if (!records || !count) return E_POINTER;
  records->clear();
  for (const auto& g : m_geometries) {
    if (g.kind != GeometryKind::Fluid) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&g.id);
    records->insert(records->end(), bytes, bytes + sizeof(GUID));
  }
  *count = static_cast<int32_t>(records->size() / sizeof(GUID));
  return S_OK;
}

HRESULT CQVProject::GetGeometryDatabase(IGeometryDB** database, int32_t* reserved) {
  if (!database) return E_POINTER;
  if (reserved) *reserved = 0;
  *database = CreateGeometryDB(m_model, m_geometries, FeatureFaceIds(), UnlistedFeatureFaces());
  return S_OK;
}

HRESULT CQVProject::GetControlPlanes(int32_t axis, SControlPlanes* planes) {
  if (!planes) return E_POINTER;
  if (axis < 0 || axis > 2) return E_INVALIDARG;
  const SPlaneAxis& a = m_file.mesh.controlPlanes[axis];
  planes->planes = a.planes;
  planes->cellCounts = a.cells;
  planes->ratios = a.ratios;
  planes->fixed = a.fixed;
  if (!planes->planes.empty()) return S_OK;
  // without control planes an axis spans the domain with the base cells
  planes->planes = {m_domain[2 * axis], m_domain[2 * axis + 1]};
  planes->cellCounts = {m_file.mesh.baseCells[axis]};
  planes->ratios = {1.0};
  planes->fixed = {0};
  return S_OK;
}

HRESULT CQVProject::GetUnitSettings(VARIANT* codes, VARIANT* digits, VARIANT* names, VARIANT* siToUnit,
                                    VARIANT* unitToSi) {
  return FillUnitSettings(m_file.units, codes, digits, names, siToUnit, unitToSi);
}

// Geometry g of a solid material is the solid of the same body.
HRESULT CQVProject::GetMaterialCondition(int32_t geometry, IQVMaterialCondition** condition) {
  if (!condition) return E_POINTER;
  *condition = nullptr;
  if (geometry < 0 || geometry >= static_cast<int32_t>(m_geometries.size())) return S_OK;
  const SGeometryDef& g = m_geometries[size_t(geometry)];
  if (g.kind != GeometryKind::Solid) return S_OK;
  for (const SMaterial& m : m_file.solids)
    if (qv::from_utf8(m.body) == g.name) *condition = CreateMaterialCondition(m);
  return S_OK;
}

HRESULT CQVProject::GetReferenceParams(IQVRefParams** object) {
  if (!object) return E_POINTER;
  *object = NewReferenceParams(m_file.reference);
  return S_OK;
}

}  // namespace qvhost
