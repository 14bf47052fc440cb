// The project slots of the solver's run intake (see project_conditions.h).
#include "host/addin/project_conditions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "host/cad/direction_edge.h"
#include "host/addin/engineering_db.h"
#include "host/cad/geometry_db.h"
#include "host/cad/host_body.h"
#include "host/addin/project_file.h"
#include "host/addin/project_dependency.h"
#include "host/addin/qv_project.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVFeatureObject.h"
#include "hostapi/IQVProjectItem.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// Defaults of the add-in for fluid entering the domain: turbulence by
// intensity (percent) and length (m).
constexpr double kDefaultIntensity = 2.0;
constexpr double kDefaultLength = 0.001;
constexpr int32_t kTurbulenceByIntensity = 200;
constexpr int32_t kGivenPressureTemperature = 0;
constexpr int32_t kGivenVelocity = 100;
constexpr double kRoomTemperature = 293.2;

const std::pair<const char*, int32_t> kBoundaryKinds[] = {
    {"inlet_mass_flow", 0},       {"inlet_volume_flow", 1},  {"inlet_velocity", 2},
    {"inlet_mach", 3},            {"outlet_mass_flow", 100}, {"outlet_volume_flow", 101},
    {"outlet_velocity", 102},     {"outlet_mach", 103},      {"total_pressure", 200},
    {"outlet_environment_pressure", 201}, {"environment_pressure", 201}, {"static_pressure", 202},
    {"real_wall", 301},           {"ideal_wall", 400}};

const std::pair<const char*, int32_t> kSourceKinds[] = {{"temperature", 0},
                                                        {"heat_density", 2},
                                                        {"heat_rate", 4},
                                                        {"volume_heat_generation_rate", 4},
                                                        {"heat_flux", 5}};

// Parameter ids of the values of a condition, by value name.
const std::pair<const char*, int32_t> kValueIds[] = {
    {"mass_flow", 108},  {"volume_flow", 109},   {"velocity", 106},   {"mach", 107},
    {"velocity_x", 100}, {"velocity_y", 101},    {"velocity_z", 102}, {"temperature", 1},
    {"density", 2},      {"turbulence_intensity", 201}, {"turbulence_length", 202},
    {"roughness", 600},  {"wall_temperature", 401}, {"solid_temperature", 400},
    {"heat_transfer_coefficient", 700}, {"external_temperature", 403}};

constexpr int32_t kPidWallSpeed = 1093, kPidWallOmega = 116;

// The pressure parameter of each pressure opening.
int32_t pressure_id(int32_t kind) { return kind == 200 ? 4 : (kind == 201 ? 3 : 7); }

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

HRESULT put_unknowns(VARIANT* v, const std::vector<IUnknown*>& items) {
  if (v == nullptr) return E_POINTER;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(items.size()));
  if (array == nullptr) {
    for (IUnknown* item : items) item->Release();
    return E_OUTOFMEMORY;
  }
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    SafeArrayPutElement(array, &i, items[i]);
    items[i]->Release();
  }
  V_VT(v) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(v) = array;
  return S_OK;
}

template <class T>
HRESULT put_numbers(VARIANT* v, VARTYPE type, const std::vector<T>& items) {
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(items.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  if (!items.empty()) std::memcpy(array->pvData, items.data(), items.size() * sizeof(T));
  V_VT(v) = VT_ARRAY | type;
  V_ARRAY(v) = array;
  return S_OK;
}

HRESULT put_texts(VARIANT* v, const std::vector<std::wstring>& texts) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    qv::Bstr text(texts[static_cast<size_t>(i)]);
    SafeArrayPutElement(array, &i, text.get());
  }
  V_VT(v) = VT_ARRAY | VT_BSTR;
  V_ARRAY(v) = array;
  return S_OK;
}

IQVDependency* constant(int32_t id, double value) {
  SDependencyRecord record;
  record.identifier = id;
  record.constant = value;
  return CreateDependencyObject(record);
}

template <class T>
HRESULT give(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// One condition, source or initial condition of the project file.
class CConditionItem final
    : public ComObject<IQVBoundaryConditionItem, IQVSourceItem, IQVInitialConditionItem, IQVFanItem,
                       IQVPeltierItem, IQVThermalResistanceItem, IQVRadiationConditionItem, IQVPorousFeatureItem,
                       IQVZoomConditionItem> {
 public:
  std::wstring item;  // the engineering database item
  std::wstring name;
  std::map<int, int32_t> slots;         // integer and boolean slots
  std::map<int32_t, double> parameters;  // parameter values by id
  std::map<int32_t, int32_t> choices;    // slot 37 by group
  std::wstring fluid;                    // the one fluid's identifier (parameter 300)
  std::wstring axisSystem;               // a moving wall's axes (slot 63), empty for none
  std::vector<std::vector<std::array<double, 3>>> axisEdges;  // a porous medium's direction edges
  std::wstring resultsFile;  // a condition from results: the other calculation's results file

  HRESULT GetName(std::wstring* out) override { return give(out, name); }
  HRESULT GetCoordinateSystemName(std::wstring* out) override { return give(out, std::wstring(L"Global")); }
  HRESULT GetIndex(int32_t* out) override { return Slot(16, out); }
  HRESULT GetSlot22Flag(int16_t* out) override { return Flag(22, out, 1); }
  HRESULT GetParameter(int32_t id, const std::wstring& qualifier, IQVDependency** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const auto p = parameters.find(id);
    if (p == parameters.end() || (id == 300 && qualifier != fluid)) return S_OK;
    *out = constant(id, p->second);
    return S_OK;
  }
  HRESULT GetSlot25Flag(int16_t* out) override { return Flag(25, out, 0); }
  HRESULT GetAxis(int32_t* out) override { return Slot(30, out); }
  HRESULT GetSlot32Value(int32_t* out) override { return Slot(32, out); }
  HRESULT GetChoice(int32_t id, int32_t* out) override {
    const auto c = choices.find(id);
    return give(out, c != choices.end() ? c->second : -1);
  }
  HRESULT GetDirectionMode(int32_t* out) override { return Slot(42, out); }
  HRESULT GetSlot50Flag(int16_t* out) override { return Flag(50, out, 0); }
  HRESULT GetSlot51Flag(int16_t* out) override { return Flag(51, out, 0); }
  HRESULT GetSlot52Flag(int16_t* out) override { return Flag(52, out, 0); }
  HRESULT GetSlot53Flag(int16_t* out) override { return Flag(53, out, 0); }
  HRESULT GetMovingWall(int32_t* out) override { return Slot(55, out); }
  HRESULT GetWallVelocityMode(int32_t* out) override { return Slot(57, out); }
  HRESULT GetAxisSource(int32_t* out) override { return Slot(59, out); }
  HRESULT GetAxisNumber(int32_t* out) override { return Slot(61, out); }
  HRESULT GetAxisNames(VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    return axisSystem.empty() ? S_OK : put_texts(out, {axisSystem});
  }
  HRESULT GetSlot64Flag(int16_t* out) override { return Flag(64, out, 0); }
  HRESULT GetSlot65Flag(int16_t* out) override { return Flag(65, out, 0); }
  HRESULT GetSlot69Value(int32_t* out) override { return Slot(69, out); }
  HRESULT GetKind(int32_t* out) override { return Slot(74, out); }
  HRESULT GetSlot79Flag(int16_t* out) override { return Flag(79, out, 0); }
  HRESULT GetSlot9Value(int32_t* out) override { return Slot(9, out); }
  HRESULT GetFanType(int32_t* out) override { return Slot(42, out); }
  HRESULT GetInletMode(int32_t* out) override { return Slot(44, out); }
  HRESULT GetOutletMode(int32_t* out) override { return Slot(46, out); }
  HRESULT GetSlot48Byte(int32_t* out) override { return Slot(48, out); }
  HRESULT GetSecondCoordinateSystemName(std::wstring* out) override { return give(out, std::wstring(L"Global")); }
  HRESULT GetCurveName(std::wstring* out) override { return give(out, item); }
  HRESULT GetFixedTemperature(int16_t* out) override { return Flag(51, out, 0); }
  HRESULT GetFixedTurbulence(int16_t* out) override { return Flag(53, out, 0); }
  HRESULT GetDeviceName(std::wstring* out) override { return give(out, item); }
  HRESULT GetSolidKey(std::wstring* out) override { return give(out, std::wstring()); }
  HRESULT GetMaterialName(std::wstring* out) override { return give(out, item); }
  HRESULT GetSurfaceTypeName(std::wstring* out) override { return give(out, item); }
  HRESULT GetSlot37Value(int32_t* out) override { return Slot(37, out); }
  // A porous medium's direction edges: the curves of its "axis_edges".
  HRESULT GetEdges(VARIANT* edges, int32_t* count) override {
    if (edges == nullptr) return E_POINTER;
    if (axisEdges.empty()) return give(count, 0);
    std::vector<IUnknown*> items;
    for (const auto& line : axisEdges) {
      IQVDirectionEdgeItem* item = CreateDirectionEdge(line);
      if (item == nullptr) {
        for (IUnknown* made : items) made->Release();
        return E_INVALIDARG;
      }
      items.push_back(item);
    }
    const HRESULT put = put_unknowns(edges, items);
    return FAILED(put) ? put : give(count, static_cast<int32_t>(axisEdges.size()));
  }
  HRESULT GetCurveTransforms(VARIANT* transforms) override { return transforms != nullptr ? S_OK : E_POINTER; }
  HRESULT GetResultsFile(std::wstring* out) override { return give(out, resultsFile); }

 private:
  HRESULT Slot(int slot, int32_t* out) const {
    const auto s = slots.find(slot);
    return give(out, s != slots.end() ? s->second : 0);
  }
  HRESULT Flag(int slot, int16_t* out, int16_t fallback) const {
    const auto s = slots.find(slot);
    return give(out, static_cast<int16_t>(s != slots.end() ? s->second : fallback));
  }
};

// The doubles of a one-dimensional VT_R8 array; empty for anything else.
std::vector<double> doubles_of(const VARIANT* v) {
  if (v == nullptr || V_VT(v) != (VT_ARRAY | VT_R8) || V_ARRAY(v) == nullptr) return {};
  const SAFEARRAY* array = V_ARRAY(v);
  if (array->cDims != 1 || array->cbElements != sizeof(double)) return {};
  const double* data = static_cast<const double*>(array->pvData);
  return std::vector<double>(data, data + array->rgsabound[0].cElements);
}

// A feature's surface: its model faces, where the solver matches the
// centres of its mesh faces to the nearest point and the normal there.
class CFeatureSurface final : public ComObject<IQVFeatureSurface> {
 public:
  CFeatureSurface(std::shared_ptr<CHostModel> model, std::vector<int32_t> faces)
      : m_model(std::move(model)), m_faces(std::move(faces)) {}
  // A point that no face answers fails the call: the records are read by
  // position, and without them the mesh faces' own normals stand in.
  HRESULT GetPointNormals(const VARIANT* points, VARIANT* records) override {
    if (points == nullptr || records == nullptr) return E_POINTER;
    VariantInit(records);
    const std::vector<double> in = doubles_of(points);
    if (in.size() % 3 != 0) return E_INVALIDARG;
    std::vector<double> out(2 * in.size(), 0.0);
    if (!m_model->NearestPointsAndNormals(in.data(), in.size() / 3, m_faces, out.data())) return E_FAIL;
    return put_numbers(records, VT_R8, out);
  }

 private:
  std::shared_ptr<CHostModel> m_model;
  std::vector<int32_t> m_faces;
};

// The geometric side of a feature: the faces database knows its faces by
// its id, and its surface gives the normals of its model faces, out of
// their bodies, which is into the fluid that the faces bound.
class CFeatureObject final : public ComObject<IQVFeatureObject> {
 public:
  CFeatureObject(int32_t id, std::shared_ptr<CHostModel> model, std::vector<int32_t> faces)
      : m_id(id), m_model(std::move(model)), m_faces(std::move(faces)) {}
  HRESULT GetNormalMode(double* value, int16_t* reversed) override {
    if (value == nullptr || reversed == nullptr) return E_POINTER;
    *value = 0.0;
    *reversed = 0;
    return S_OK;
  }
  HRESULT GetSurface(IQVFeatureSurface** surface) override {
    return give(surface, static_cast<IQVFeatureSurface*>(new CFeatureSurface(m_model, m_faces)));
  }
  HRESULT GetFeatureId(int32_t* id) override { return give(id, m_id); }

 private:
  int32_t m_id;
  std::shared_ptr<CHostModel> m_model;
  std::vector<int32_t> m_faces;
};

// The faces of one feature with their triangles (float bits in 32-bit
// words, the facet normal at each corner).
class CSurfaceItem final : public ComObject<IQVProjectItem> {
 public:
  CSurfaceItem(int32_t identifier, int32_t featureId, std::vector<int32_t> faces, std::shared_ptr<CHostModel> model)
      : m_identifier(identifier), m_featureId(featureId), m_faces(std::move(faces)), m_model(std::move(model)) {
    for (int32_t f : m_faces) {
      const SFaceMesh mesh = m_model->FaceMesh(f);
      for (int32_t t = 0; t < mesh.count; ++t) {
        for (int k = 0; k < 9; ++k) m_vertices.push_back(bits(mesh.triangles[9 * t + k]));
        for (int corner = 0; corner < 3; ++corner)
          for (int k = 0; k < 3; ++k) m_normals.push_back(bits(mesh.normals[3 * t + k]));
      }
    }
  }
  HRESULT GetSubInterface(IUnknown** object) override {
    return give(object, static_cast<IUnknown*>(new CFeatureObject(m_featureId, m_model, m_faces)));
  }
  HRESULT GetIdentifier(int32_t* identifier) override { return give(identifier, m_identifier); }
  HRESULT GetIndexList(VARIANT* entries, int32_t* count) override {
    if (entries == nullptr || count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_faces.size());
    return put_numbers(entries, VT_I4, m_faces);
  }
  HRESULT GetTriangles(VARIANT* vertices, VARIANT* normals, int32_t* count) override {
    if (vertices == nullptr || normals == nullptr || count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_vertices.size() / 9);
    const HRESULT first = put_numbers(vertices, VT_I4, m_vertices);
    return FAILED(first) ? first : put_numbers(normals, VT_I4, m_normals);
  }

 private:
  static int32_t bits(float value) {
    int32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
  }
  int32_t m_identifier;
  int32_t m_featureId;
  std::vector<int32_t> m_faces;
  std::shared_ptr<CHostModel> m_model;
  std::vector<int32_t> m_vertices, m_normals;
};

// One body and the numbers of the conditions of a kind on it. The flag says
// that the body is a solid geometry of its own, so that the solver looks
// for its cells there rather than in the fluid.
class CBodyListItem final : public ComObject<IQVBodyListItem> {
 public:
  CBodyListItem(IUnknown* body, std::vector<int32_t> ids, bool solid)
      : m_body(body), m_ids(std::move(ids)), m_solid(solid) {}
  ~CBodyListItem() override {
    if (m_body != nullptr) m_body->Release();
  }
  HRESULT GetBody(IUnknown** body) override {
    if (body == nullptr) return E_POINTER;
    *body = m_body;
    if (m_body != nullptr) m_body->AddRef();
    return S_OK;
  }
  HRESULT GetFlag(int16_t* flag) override { return give(flag, static_cast<int16_t>(m_solid ? -1 : 0)); }
  HRESULT GetConditionIds(VARIANT* ids, int32_t* count) override {
    if (ids == nullptr || count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_ids.size());
    return put_numbers(ids, VT_I4, m_ids);
  }
  HRESULT GetValue(int16_t* value) override { return give(value, int16_t{0}); }

 private:
  IUnknown* m_body;
  std::vector<int32_t> m_ids;
  bool m_solid;
};

// What a goal item tells the intake besides its name and formula.
struct SGoalAnswers {
  int32_t parameter = 0;  // the solver's goal type; -1 an equation goal
  int32_t valueKind = 0, unitKind = 0, subIndex = 0, convergence = 1, projectFlag = 0;
};

// A goal; it answers as an equation goal too, whose slots extend a goal's.
class CGoalItem final : public ComObject<IQVEquationGoalItem> {
 protected:
  void* find_extra_interface(REFIID iid) override {
    return iid == IID_IQVGoalItem ? static_cast<IQVGoalItem*>(this) : nullptr;
  }

 public:
  CGoalItem(std::wstring name, const SGoalAnswers& answers, std::wstring formula = std::wstring())
      : m_name(std::move(name)), m_answers(answers), m_formula(std::move(formula)) {}
  HRESULT GetFormula(std::wstring* out) override { return give(out, m_formula); }
  HRESULT GetName(std::wstring* out) override { return give(out, m_name); }
  HRESULT GetSecondName(std::wstring* out) override { return give(out, m_name); }
  HRESULT GetCoordinateSystemName(std::wstring* out) override { return give(out, std::wstring(L"Global")); }
  HRESULT GetParameter(int32_t* out) override { return give(out, m_answers.parameter); }
  HRESULT GetValueKind(int32_t* out) override { return give(out, m_answers.valueKind); }
  HRESULT GetUnitKind(int32_t* out) override { return give(out, m_answers.unitKind); }
  HRESULT GetSubIndex(int32_t* out) override { return give(out, m_answers.subIndex); }
  HRESULT GetConvergenceFlag(int32_t* out) override { return give(out, m_answers.convergence); }
  HRESULT GetProjectFlag(int32_t* out) override { return give(out, m_answers.projectFlag); }

 private:
  std::wstring m_name;
  SGoalAnswers m_answers;
  std::wstring m_formula;
};

class CModelObject final : public ComObject<IQVModelObject> {
 public:
  CModelObject(std::wstring first, std::wstring second, bool details)
      : m_first(std::move(first)), m_second(std::move(second)), m_details(details) {}
  HRESULT GetDetails(IQVModelObject** details) override {
    if (details == nullptr) return E_POINTER;
    *details = m_details ? nullptr : new CModelObject(m_first, m_second, true);
    return S_OK;
  }
  HRESULT GetFirstText(std::wstring* text) override { return give(text, m_first); }
  HRESULT GetSecondText(std::wstring* text) override { return give(text, m_second); }

 private:
  std::wstring m_first, m_second;
  bool m_details;
};

void add_values(const SFeature& feature, CConditionItem* item) {
  for (const auto& [name, id] : kValueIds) {
    const auto v = feature.values.find(name);
    if (v != feature.values.end()) item->parameters[id] = v->second;
  }
}

// The fluid that a condition brings in: its temperature, turbulence and
// composition, with the add-in's defaults.
void add_fluid(CConditionItem* item) {
  item->choices[200] = kTurbulenceByIntensity;
  item->parameters.try_emplace(201, kDefaultIntensity);
  item->parameters.try_emplace(202, kDefaultLength);
  item->parameters.try_emplace(1, kRoomTemperature);
  item->parameters.try_emplace(300, 1.0);
}

// A moving wall: the speed along (1093) and the angular velocity about
// (116) the first axis of its own coordinate system, named by its axes
// (slot 63, taken from a system as slot 59 says, axis 0 as slot 61 says).
void add_motion(const SFeature& feature, CConditionItem* item) {
  const SWallMotion& m = feature.motion;
  if (!m.translates && !m.rotates) return;
  const auto& v = m.velocity;
  item->slots[55] = 1;
  item->slots[57] = 0;
  item->slots[59] = 0;
  item->slots[61] = 0;
  item->parameters[kPidWallSpeed] = m.translates ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : 0.0;
  item->parameters[kPidWallOmega] = m.rotates ? m.omega : 0.0;
  item->axisSystem = WallMotionSystemName(feature.name);
}

// A real wall's exchange with the outside: slot 50 switches the heat-transfer
// coefficient (700) on, slot 53 says the temperature outside is given (403)
// rather than probed off the wall.
void add_wall_exchange(CConditionItem* item) {
  if (!item->parameters.count(700)) return;
  item->slots[50] = 1;
  item->slots[53] = item->parameters.count(403) ? 1 : 0;
}

// An inflow's fully developed profile: slot 65 switches it on; its sizes
// travel as the condition's parameters.
void add_developed_profile(const SFeature& feature, CConditionItem* item) {
  const auto on = feature.values.find("developed_profile");
  item->slots[65] = on != feature.values.end() && on->second != 0.0 ? 1 : 0;
  const std::pair<const char*, int32_t> sizes[] = {{"profile_diameter", kPidProfileDiameter},
                                                   {"profile_width", kPidProfileWidth},
                                                   {"profile_height", kPidProfileHeight}};
  for (const auto& [name, id] : sizes) {
    const auto v = feature.values.find(name);
    if (v != feature.values.end()) item->parameters[id] = v->second;
  }
}

CConditionItem* boundary_item(const SFeature& feature, int32_t number, const std::wstring& fluid) {
  auto* item = new CConditionItem();
  const int32_t kind = BoundaryKindOfType(feature.type);
  item->name = qv::from_utf8(feature.name);
  item->fluid = fluid;
  item->slots = {{16, number}, {74, kind}};
  add_values(feature, item);
  const auto pressure = feature.values.find("pressure");
  if (kind >= 200 && kind <= 202 && pressure != feature.values.end()) item->parameters[pressure_id(kind)] = pressure->second;
  const bool directed = item->parameters.count(100) || item->parameters.count(101) || item->parameters.count(102);
  item->slots[42] = directed ? 1 : 0;
  if (kind == 301) {
    item->slots[51] = item->parameters.count(600) ? 1 : 0;
    item->slots[52] = item->parameters.count(401) ? 1 : 0;
    add_wall_exchange(item);
    add_motion(feature, item);
  }
  if ((kind >= 0 && kind <= 3) || (kind >= 200 && kind <= 202)) add_fluid(item);
  if (kind >= 0 && kind <= 3) add_developed_profile(feature, item);
  return item;
}

int32_t value_or(const SFeature& feature, const char* name, int32_t absent) {
  const auto v = feature.values.find(name);
  return v != feature.values.end() ? static_cast<int32_t>(v->second) : absent;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The statistic that the last words of a goal's type name; a total (0)
// for the rest.
int32_t goal_value_kind(const std::string& type) {
  const std::pair<const char*, int32_t> kinds[] = {
      {"_bulk_average", 1000}, {"_average", 10}, {"_minimum", 1}, {"_maximum", 100}};
  for (const auto& [suffix, kind] : kinds)
    if (ends_with(type, suffix)) return kind;
  return 0;
}

// The unit kind (quantity slot) of the goal types whose quantity is known,
// for goals whose "unit" is not given: pressures 14, temperatures 20,
// density 4, mass 11, mass flows 12, heat flows 8, heat fluxes 18, forces
// 7, torques 39, volume flows 35, velocities 19, fractions 32, Mach number
// 33, and the turbulence quantities. The rest are pure numbers (kind 0).
int32_t goal_unit_kind(int32_t type) {
  struct SRange {
    int32_t first, last, unit;
  };
  static constexpr SRange units[] = {
      {0, 0, 14},   {1, 1, 20},   {2, 2, 4},    {3, 3, 12},   {4, 4, 11},   {5, 5, 18},   {6, 6, 8},
      {7, 10, 7},   {11, 11, 20}, {12, 12, 32}, {13, 13, 12}, {14, 14, 32}, {15, 16, 35}, {17, 18, 14},
      {19, 19, 7},  {20, 20, 19}, {21, 23, 39}, {28, 28, 33}, {33, 34, 8},  {35, 36, 18}, {37, 43, 7},
      {44, 46, 19}, {47, 47, 8},  {48, 51, 19}, {52, 52, 5},  {53, 53, 22}, {54, 54, 25}, {55, 55, 30},
      {56, 56, 24}, {57, 57, 23}, {58, 60, 18}, {61, 63, 8}};
  for (const SRange& r : units)
    if (type >= r.first && type <= r.last) return r.unit;
  return 0;
}

SGoalAnswers goal_answers(const SFeature& goal) {
  SGoalAnswers a;
  const bool equation = GoalKindOfType(goal.type) == 3;
  a.parameter = equation ? -1 : value_or(goal, "parameter", 0);
  a.valueKind = equation ? 0 : goal_value_kind(goal.type);
  a.unitKind = value_or(goal, "unit", goal_unit_kind(a.parameter));
  a.subIndex = value_or(goal, "sub_index", 0);
  a.convergence = value_or(goal, "use_for_convergence", 1);
  return a;
}

CGoalItem* goal_item(const SFeature& goal) {
  return new CGoalItem(qv::from_utf8(goal.name), goal_answers(goal), qv::from_utf8(goal.formula));
}

}  // namespace

std::wstring WallMotionSystemName(const std::string& wall) { return qv::from_utf8(wall) + L" motion"; }

std::vector<double> WallMotionAxes(const SWallMotion& motion) {
  const std::array<double, 3>& d = motion.translates ? motion.velocity : motion.axis;
  double first[3] = {d[0], d[1], d[2]};
  const double length = std::sqrt(first[0] * first[0] + first[1] * first[1] + first[2] * first[2]);
  if (length > 0.0)
    for (double& c : first) c /= length;
  else
    first[0] = 1.0;  // a wall at rest: any axis
  // a second axis across the first, from the global axis least along it
  const int across = std::fabs(first[0]) <= std::fabs(first[1]) && std::fabs(first[0]) <= std::fabs(first[2])
                         ? 0
                         : (std::fabs(first[1]) <= std::fabs(first[2]) ? 1 : 2);
  double second[3] = {0.0, 0.0, 0.0};
  second[across] = 1.0;
  const double along = second[across] * first[across];
  for (int i = 0; i < 3; ++i) second[i] -= along * first[i];
  const double norm = std::sqrt(second[0] * second[0] + second[1] * second[1] + second[2] * second[2]);
  for (double& c : second) c /= norm;
  const double third[3] = {first[1] * second[2] - first[2] * second[1], first[2] * second[0] - first[0] * second[2],
                           first[0] * second[1] - first[1] * second[0]};
  // rows of the block are the global components, columns the axes
  std::vector<double> block(16, 0.0);
  for (int i = 0; i < 3; ++i) {
    block[static_cast<size_t>(3 * i)] = first[i];
    block[static_cast<size_t>(3 * i + 1)] = second[i];
    block[static_cast<size_t>(3 * i + 2)] = third[i];
    block[static_cast<size_t>(9 + i)] = motion.rotates ? motion.axisPoint[static_cast<size_t>(i)] : 0.0;
  }
  return block;
}

int32_t BoundaryKindOfType(const std::string& type) {
  for (const auto& [name, kind] : kBoundaryKinds)
    if (type == name) return kind;
  return -1;
}

// A wall face of the mesh cut across the edge where two conditions' model
// faces meet goes to the higher number. Numbering by precedence rather
// than by list position keeps the result independent of the order of the
// project's conditions: an opening keeps the faces at its rim (its flow
// enters or leaves through the whole face it was given), and a real wall
// takes the faces it shares with an ideal one. Within one precedence the
// later condition stays the higher.
namespace {
int32_t BoundaryPrecedence(int32_t kind) {
  if (kind == 400) return 0;
  if (kind == 301) return 1;
  return 2;
}
}  // namespace

std::vector<int32_t> ConditionNumbers(const std::vector<int32_t>& kinds) {
  std::vector<int32_t> order(kinds.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return BoundaryPrecedence(kinds[static_cast<size_t>(a)]) < BoundaryPrecedence(kinds[static_cast<size_t>(b)]);
  });
  std::vector<int32_t> numbers(kinds.size());
  for (size_t rank = 0; rank < order.size(); ++rank) numbers[static_cast<size_t>(order[rank])] = static_cast<int32_t>(rank);
  return numbers;
}

int32_t GoalKindOfType(const std::string& type) {
  if (starts_with(type, "global_")) return 0;
  if (starts_with(type, "surface_")) return 1;
  if (starts_with(type, "volume_")) return 2;
  if (type == "equation") return 3;
  return -1;
}

int32_t SourceKindOfType(const std::string& type) {
  for (const auto& [name, kind] : kSourceKinds)
    if (type == name) return kind;
  return -1;
}

// ---- the slots ----

int32_t CQVProject::FeatureId(const SResolvedFeature& feature) const {
  const std::vector<SResolvedFeature>* lists[] = {&m_conditions, &m_sources, &m_goals};
  for (int32_t k = 0; k < 3; ++k) {
    const std::vector<SResolvedFeature>& list = *lists[k];
    if (!list.empty() && &feature >= list.data() && &feature < list.data() + list.size())
      return kFeatureIdBlock * k + static_cast<int32_t>(&feature - list.data()) + 1;
  }
  return 0;
}

// A source's or goal's faces that lie on no geometry's surface (a porous
// body's, say) are not the database's: the solver walks them through the
// mesh instead.
std::map<int32_t, std::vector<int32_t>> CQVProject::FeatureFaceIds() const {
  std::map<int32_t, std::vector<int32_t>> table;
  for (const auto* list : {&m_conditions, &m_sources, &m_goals})
    for (const SResolvedFeature& feature : *list) {
      std::vector<int32_t>& ids = table[FeatureId(feature)];
      for (int32_t face : feature.faces)
        if (list == &m_conditions || IsGeometryFace(*m_model, m_geometries, face))
          ids.push_back(m_model->Faces()[static_cast<size_t>(face)].id);
    }
  // A rotating region's surface is where its fluid meets the rest.
  const auto& faces = m_model->Faces();
  for (size_t r = 0; r < m_rotatingBodies.size(); ++r) {
    std::vector<int32_t>& ids = table[RotatingRegionFeatureId(r)];
    for (const auto& face : faces)
      if (face.body == m_rotatingBodies[r]) ids.push_back(face.id);
  }
  return table;
}

std::map<int32_t, std::vector<int32_t>> CQVProject::UnlistedFeatureFaces() const {
  std::map<int32_t, std::vector<int32_t>> table;
  for (const auto* list : {&m_sources, &m_goals})
    for (const SResolvedFeature& feature : *list)
      for (int32_t face : feature.faces)
        if (!IsGeometryFace(*m_model, m_geometries, face)) table[FeatureId(feature)].push_back(face);
  return table;
}

HRESULT CQVProject::GetModelObject(IQVModelObject** model) {
  if (model == nullptr) return E_POINTER;
  *model = new CModelObject(qv::from_utf8(m_file.name), qv::from_utf8(m_file.model), false);
  return S_OK;
}

HRESULT CQVProject::GetModelText(std::wstring* text) { return give(text, std::wstring(L"Default")); }

HRESULT CQVProject::GetBoundaryConditions(VARIANT* conditions, VARIANT* surfaces) {
  if (conditions == nullptr || surfaces == nullptr) return E_POINTER;
  std::vector<const SResolvedFeature*> listed;
  for (const SResolvedFeature& c : m_conditions)
    if (BoundaryKindOfType(c.feature->type) >= 0) listed.push_back(&c);
  std::vector<int32_t> kinds;
  for (const SResolvedFeature* c : listed) kinds.push_back(BoundaryKindOfType(c->feature->type));
  const std::vector<int32_t> numbers = ConditionNumbers(kinds);
  std::vector<IUnknown*> items, faces;
  const std::wstring fluid = FluidIdOf(m_file.fluid);
  for (size_t i = 0; i < listed.size(); ++i) {
    const int32_t position = static_cast<int32_t>(i);
    items.push_back(static_cast<IQVBoundaryConditionItem*>(boundary_item(*listed[i]->feature, numbers[i], fluid)));
    faces.push_back(new CSurfaceItem(position, FeatureId(*listed[i]), listed[i]->faces, m_model));
  }
  if (items.empty()) return S_OK;
  const HRESULT first = put_unknowns(conditions, items);
  return FAILED(first) ? first : put_unknowns(surfaces, faces);
}

HRESULT CQVProject::GetSurfaceGoals(VARIANT* goals, VARIANT* surfaces) {
  if (goals == nullptr || surfaces == nullptr) return E_POINTER;
  std::vector<IUnknown*> items, faces;
  for (const SResolvedFeature& g : m_goals) {
    if (GoalKindOfType(g.feature->type) != 1) continue;
    faces.push_back(new CSurfaceItem(static_cast<int32_t>(items.size()), FeatureId(g), g.faces, m_model));
    items.push_back(goal_item(*g.feature));
  }
  if (items.empty()) return S_OK;
  const HRESULT first = put_unknowns(goals, items);
  return FAILED(first) ? first : put_unknowns(surfaces, faces);
}

HRESULT CQVProject::GetPlainGoals(VARIANT* goals) {
  if (goals == nullptr) return E_POINTER;
  std::vector<IUnknown*> items;
  for (const SResolvedFeature& g : m_goals) {
    if (GoalKindOfType(g.feature->type) != 0) continue;
    items.push_back(goal_item(*g.feature));
  }
  return items.empty() ? S_OK : put_unknowns(goals, items);
}

// Volume initial conditions: one item per condition and one body list per
// body that any of them names. What a condition does not give comes from
// the project's initial state, so that its solid cells never start at 0 K.
HRESULT CQVProject::GetInitialConditionItems(VARIANT* conditions, VARIANT* bodies) {
  const std::wstring fluid = FluidIdOf(m_file.fluid);
  const std::map<int32_t, double> initial = InitialStateValues(m_file);
  return GiveVolumeFeatures(
      m_conditions, [](const SFeature& f) { return f.type == kInitialConditionType; },
      [&fluid, &initial](const SFeature& f, int32_t number) -> IUnknown* {
        auto* item = new CConditionItem();
        item->name = qv::from_utf8(f.name);
        item->fluid = fluid;
        item->slots[16] = number;
        // Its velocity is given in the tank's frame: in a rotating region
        // the solver adds the frame's own.
        item->slots[22] = 0;
        item->choices = {{0, kGivenPressureTemperature}, {100, kGivenVelocity}};
        add_values(f, item);
        for (const auto& [id, value] : initial) item->parameters.try_emplace(id, value);
        add_fluid(item);
        return static_cast<IQVInitialConditionItem*>(item);
      },
      conditions, bodies);
}

namespace {

// A source: its kind in slot 32 and its one value ("value") under the
// kind's parameter.
CConditionItem* source_item(const SFeature& feature, int32_t number) {
  static const std::map<int32_t, int32_t> kValueOfKind = {{0, 1}, {2, 503}, {4, 504}, {5, 505}};
  auto* item = new CConditionItem();
  const int32_t kind = SourceKindOfType(feature.type);
  item->name = qv::from_utf8(feature.name);
  item->slots = {{16, number}, {32, kind}};
  // A heat generation rate may give its value as "power".
  auto value = feature.values.find("value");
  if (value == feature.values.end()) value = feature.values.find("power");
  if (value != feature.values.end()) item->parameters[kValueOfKind.at(kind)] = value->second;
  return item;
}

// A real wall's heat flux (W/m^2 into what the wall bounds) is the heat
// flux source of its faces; none for a wall without one.
CConditionItem* wall_heat_flux_item(const SFeature& wall, int32_t number) {
  const auto flux = wall.values.find("heat_flux");
  if (wall.type != "real_wall" || flux == wall.values.end()) return nullptr;
  SFeature source;
  source.name = wall.name;
  source.type = "heat_flux";
  source.values["value"] = flux->second;
  return source_item(source, number);
}

}  // namespace

HRESULT CQVProject::GetSurfaceSources(VARIANT* sources, VARIANT* surfaces) {
  if (sources == nullptr || surfaces == nullptr) return E_POINTER;
  std::vector<IUnknown*> items, faces;
  for (const SResolvedFeature& s : m_sources) {
    if (SourceKindOfType(s.feature->type) < 0 || s.faces.empty()) continue;
    const int32_t number = static_cast<int32_t>(items.size());
    items.push_back(static_cast<IQVSourceItem*>(source_item(*s.feature, number)));
    faces.push_back(new CSurfaceItem(number, FeatureId(s), s.faces, m_model));
  }
  // The walls' heat fluxes follow, on the walls' own faces.
  for (const SResolvedFeature& c : m_conditions) {
    if (c.faces.empty()) continue;
    const int32_t number = static_cast<int32_t>(items.size());
    CConditionItem* flux = wall_heat_flux_item(*c.feature, number);
    if (flux == nullptr) continue;
    items.push_back(static_cast<IQVSourceItem*>(flux));
    faces.push_back(new CSurfaceItem(number, FeatureId(c), c.faces, m_model));
  }
  if (items.empty()) return S_OK;
  const HRESULT first = put_unknowns(sources, items);
  return FAILED(first) ? first : put_unknowns(surfaces, faces);
}

// Volume features of a kind: one item each and one body list per body.
template <class MakeItem>
HRESULT CQVProject::GiveVolumeFeatures(const std::vector<SResolvedFeature>& list, bool (*wanted)(const SFeature&),
                                       MakeItem make, VARIANT* features, VARIANT* bodies) {
  if (features == nullptr || bodies == nullptr) return E_POINTER;
  std::vector<IUnknown*> items;
  std::map<int32_t, std::vector<int32_t>> onBody;
  for (const SResolvedFeature& f : list) {
    if (!wanted(*f.feature) || f.bodies.empty()) continue;
    const int32_t number = static_cast<int32_t>(items.size());
    for (int32_t b : f.bodies) onBody[b].push_back(number);
    items.push_back(make(*f.feature, number));
  }
  if (items.empty()) return S_OK;
  std::vector<IUnknown*> lists;
  for (const auto& [body, ids] : onBody)
    lists.push_back(new CBodyListItem(CreateHostBody(m_model, body), ids, IsSolidBody(body)));
  const HRESULT first = put_unknowns(features, items);
  return FAILED(first) ? first : put_unknowns(bodies, lists);
}

HRESULT CQVProject::GetVolumeSources(VARIANT* sources, VARIANT* bodies) {
  return GiveVolumeFeatures(
      m_sources, [](const SFeature& f) { return SourceKindOfType(f.type) >= 0; },
      [](const SFeature& f, int32_t number) -> IUnknown* { return static_cast<IQVSourceItem*>(source_item(f, number)); },
      sources, bodies);
}

HRESULT CQVProject::GetVolumeGoals(VARIANT* goals, VARIANT* bodies) {
  return GiveVolumeFeatures(
      m_goals, [](const SFeature& f) { return GoalKindOfType(f.type) == 2; },
      [](const SFeature& f, int32_t) -> IUnknown* { return goal_item(f); },
      goals, bodies);
}

namespace {

// Fan types of the project file: the side of the fan that the faces are.
const std::pair<const char*, int32_t> kFanTypes[] = {{"external_inlet_fan", 0}, {"external_outlet_fan", 1}};

int32_t fan_type(const std::string& type) {
  for (const auto& [name, kind] : kFanTypes)
    if (type == name) return kind;
  return -1;
}


CConditionItem* item_of(const SFeature& feature, int32_t number) {
  auto* item = new CConditionItem();
  item->name = qv::from_utf8(feature.name);
  item->item = qv::from_utf8(feature.item);
  item->slots[16] = number;
  return item;
}

}  // namespace

// Fans by the faces of their one side, and the names of their curves.
HRESULT CQVProject::GetFans(VARIANT* fans, VARIANT* curveNames, VARIANT* surfacesA, VARIANT*) {
  if (fans == nullptr || curveNames == nullptr || surfacesA == nullptr) return E_POINTER;
  std::vector<IUnknown*> items, faces;
  std::vector<std::wstring> curves;
  const std::wstring fluid = FluidIdOf(m_file.fluid);
  for (const SResolvedFeature& c : m_conditions) {
    const int32_t type = fan_type(c.feature->type);
    if (type < 0) continue;
    const int32_t number = static_cast<int32_t>(items.size());
    CConditionItem* fan = item_of(*c.feature, number);
    fan->fluid = fluid;
    fan->slots[42] = type;
    add_values(*c.feature, fan);
    add_fluid(fan);
    if (std::find(curves.begin(), curves.end(), fan->item) == curves.end()) curves.push_back(fan->item);
    items.push_back(static_cast<IQVFanItem*>(fan));
    faces.push_back(new CSurfaceItem(number, FeatureId(c), c.faces, m_model));
  }
  if (items.empty()) return S_OK;
  HRESULT first = put_texts(curveNames, curves);
  if (SUCCEEDED(first)) first = put_unknowns(fans, items);
  return FAILED(first) ? first : put_unknowns(surfacesA, faces);
}

// Thermal resistances: a material of the engineering database ("item"),
// or a resistance value (m^2 K/W).
HRESULT CQVProject::GetThermalResistances(VARIANT* conditions, VARIANT* surfaces) {
  if (conditions == nullptr || surfaces == nullptr) return E_POINTER;
  std::vector<IUnknown*> items, faces;
  for (const SResolvedFeature& c : m_conditions) {
    if (c.feature->type != "thermal_resistance") continue;
    const int32_t number = static_cast<int32_t>(items.size());
    CConditionItem* resistance = item_of(*c.feature, number);
    resistance->slots[32] = c.feature->item.empty() ? 0 : 1;
    const auto value = c.feature->values.find("resistance");
    if (value != c.feature->values.end()) resistance->parameters[1089] = value->second;
    items.push_back(static_cast<IQVThermalResistanceItem*>(resistance));
    faces.push_back(new CSurfaceItem(number, FeatureId(c), c.faces, m_model));
  }
  if (items.empty()) return S_OK;
  const HRESULT first = put_unknowns(conditions, items);
  return FAILED(first) ? first : put_unknowns(surfaces, faces);
}

// Peltier devices by their module in the engineering database.
HRESULT CQVProject::GetPeltierDevices(VARIANT* devices) {
  if (devices == nullptr) return E_POINTER;
  std::vector<IUnknown*> items;
  for (const SResolvedFeature& c : m_conditions)
    if (c.feature->type == "peltier")
      items.push_back(static_cast<IQVPeltierItem*>(item_of(*c.feature, static_cast<int32_t>(items.size()))));
  return items.empty() ? S_OK : put_unknowns(devices, items);
}

// The global system, and the axes of each moving wall.
HRESULT CQVProject::GetCoordinateSystem(const std::wstring& name, VARIANT* block) {
  if (block == nullptr) return E_POINTER;
  if (name == L"Global") {
    const std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    return put_numbers(block, VT_R8, identity);
  }
  for (const SResolvedFeature& c : m_conditions) {
    const SWallMotion& m = c.feature->motion;
    if ((m.translates || m.rotates) && WallMotionSystemName(c.feature->name) == name)
      return put_numbers(block, VT_R8, WallMotionAxes(m));
  }
  return E_INVALIDARG;
}

HRESULT CQVProject::GetGoalIndex(const std::wstring& name, int32_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = -1;
  for (size_t i = 0; i < m_goals.size(); ++i)
    if (qv::from_utf8(m_goals[i].feature->name) == name) *index = static_cast<int32_t>(i);
  return S_OK;
}

HRESULT CQVProject::GetDefaultRadiativeSurface(std::wstring* name) {
  return give(name, qv::from_utf8(m_file.radiation.defaultSurface));
}
HRESULT CQVProject::GetDefaultExternalRadiativeSurface(std::wstring* name) {
  return give(name, qv::from_utf8(m_file.radiation.defaultExternalSurface));
}
// The goals workbook's collections: 190 global goals, 191 surface goals,
// 192 volume goals, 193 equation goals (the goal kinds 0 to 3).
HRESULT CQVProject::GetGoalCollection(int32_t slot, IQVCollection** goals) {
  if (goals == nullptr) return E_POINTER;
  *goals = nullptr;
  if (slot < 190 || slot > 193) return E_INVALIDARG;
  std::vector<IUnknown*> items;
  for (const SResolvedFeature& g : m_goals)
    if (GoalKindOfType(g.feature->type) == slot - 190)
      items.push_back(static_cast<IQVGoalItem*>(goal_item(*g.feature)));
  if (!items.empty()) *goals = CreateCollection(std::move(items));
  return S_OK;
}

HRESULT CQVProject::GetGoalKindName(int32_t kind, std::wstring* name) {
  if (name == nullptr) return E_POINTER;
  *name = GoalQuantityName(kind);
  return S_OK;
}

// A goal's identifier is its name (the goal item's second name).
HRESULT CQVProject::GetGoalIndexOf(const std::wstring& identifier, int32_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = -1;
  for (size_t i = 0; i < m_goals.size(); ++i)
    if (qv::from_utf8(m_goals[i].feature->name) == identifier) *index = static_cast<int32_t>(i);
  return S_OK;
}

// Equation goals: a collection of their items (null when the project has
// none).
HRESULT CQVProject::GetEquationGoals(IQVCollection** goals) {
  if (goals == nullptr) return E_POINTER;
  *goals = nullptr;
  std::vector<IUnknown*> items;
  for (const SResolvedFeature& g : m_goals)
    if (GoalKindOfType(g.feature->type) == 3)
      items.push_back(static_cast<IQVGoalItem*>(goal_item(*g.feature)));
  if (!items.empty()) *goals = CreateCollection(std::move(items));
  return S_OK;
}
namespace {

constexpr const char* kRadiativeSurfaceType = "radiative_surface";
constexpr int32_t kRadiationTemperature = 402;

CConditionItem* radiation_item(const std::string& name, const std::string& surface, int32_t number) {
  auto* item = new CConditionItem();
  item->name = qv::from_utf8(name);
  item->item = qv::from_utf8(surface);
  item->slots = {{16, number}};
  return item;
}

// The radiative surfaces the project names, each once, in the order the
// defaults, the environment and the conditions name them.
std::vector<std::wstring> radiative_surface_names(const SProjectFile& file) {
  std::vector<std::wstring> names;
  const auto add = [&names](const std::string& name) {
    const std::wstring w = qv::from_utf8(name);
    if (!w.empty() && std::find(names.begin(), names.end(), w) == names.end()) names.push_back(w);
  };
  add(file.radiation.defaultSurface);
  add(file.radiation.defaultExternalSurface);
  if (file.radiation.environment) add(file.radiation.environmentSurface);
  for (const SFeature& c : file.conditions)
    if (c.type == kRadiativeSurfaceType) add(c.item);
  return names;
}


}  // namespace

// The radiative surface names, the "radiative_surface" conditions with
// their faces, and the default condition: the environment's surface and
// temperature (none: no temperature, a void environment).
HRESULT CQVProject::GetRadiationConditions(VARIANT* typeNames, VARIANT* conditions, VARIANT* defaultCondition,
                                           VARIANT* surfaces) {
  if (typeNames == nullptr || conditions == nullptr || defaultCondition == nullptr || surfaces == nullptr)
    return E_POINTER;
  const SRadiationSettings& r = m_file.radiation;
  const std::vector<std::wstring> names = radiative_surface_names(m_file);
  if (!r.on || names.empty()) return S_OK;
  HRESULT hr = put_texts(typeNames, names);
  CConditionItem* environment = radiation_item("Environment", r.environmentSurface, 0);
  if (r.environment) environment->parameters[kRadiationTemperature] = r.environmentTemperature;
  if (SUCCEEDED(hr)) hr = put_unknowns(defaultCondition, {static_cast<IQVRadiationConditionItem*>(environment)});
  std::vector<IUnknown*> items, faces;
  for (const SResolvedFeature& c : m_conditions) {
    if (c.feature->type != kRadiativeSurfaceType || c.faces.empty()) continue;
    const int32_t number = static_cast<int32_t>(items.size());
    items.push_back(static_cast<IQVRadiationConditionItem*>(radiation_item(c.feature->name, c.feature->item, number)));
    faces.push_back(new CSurfaceItem(number, FeatureId(c), c.faces, m_model));
  }
  if (FAILED(hr) || items.empty()) return hr;
  hr = put_unknowns(conditions, items);
  return FAILED(hr) ? hr : put_unknowns(surfaces, faces);
}
namespace {

// One text per entry of "solids", as an array (empty when there are none).
HRESULT SolidTexts(const std::vector<SMaterial>& solids, std::wstring (*text_of)(const SMaterial&), VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  std::vector<std::wstring> texts;
  for (const SMaterial& m : solids) texts.push_back(text_of(m));
  return put_texts(out, texts);
}

}  // namespace

// The keys of the project's solids: their materials' names, in the order
// of "solids".
HRESULT CQVProject::GetSolidKeys(VARIANT* keys) {
  return SolidTexts(m_file.solids, [](const SMaterial& m) { return qv::from_utf8(m.material); }, keys);
}
// Their identifiers in the engineering database (empty for a material the
// library lacks).
HRESULT CQVProject::GetSolidIds(VARIANT* ids) {
  return SolidTexts(m_file.solids, [](const SMaterial& m) { return SolidIdOf(m.material); }, ids);
}
HRESULT CQVProject::GetDefaultSolidKey(std::wstring* key) { return give(key, std::wstring()); }
// Porous media: one feature item per "porous_medium" condition with its
// bodies, the names of their media in the engineering database ("item"),
// and one body list per body.
HRESULT CQVProject::GetPorousMedia(VARIANT* features, VARIANT* materialNames, VARIANT* bodies) {
  if (materialNames == nullptr) return E_POINTER;
  std::vector<std::wstring> media;
  const HRESULT first = GiveVolumeFeatures(
      m_conditions, [](const SFeature& f) { return f.type == kPorousMediumType; },
      [&media](const SFeature& f, int32_t number) -> IUnknown* {
        CConditionItem* medium = item_of(f, number);
        medium->axisEdges = f.axisEdges;
        if (std::find(media.begin(), media.end(), medium->item) == media.end()) media.push_back(medium->item);
        return static_cast<IQVPorousFeatureItem*>(medium);
      },
      features, bodies);
  return FAILED(first) || media.empty() ? first : put_texts(materialNames, media);
}

HRESULT CQVProject::GetPorousBodies(VARIANT* bodies) {
  if (bodies == nullptr) return E_POINTER;
  const std::vector<int32_t> porous = PorousBodies();
  if (porous.empty()) return S_OK;
  std::vector<IUnknown*> items;
  for (int32_t b : porous) items.push_back(CreateHostBody(m_model, b));
  return put_unknowns(bodies, items);
}

std::vector<int32_t> CQVProject::PorousBodies() const {
  std::vector<int32_t> bodies;
  for (const SResolvedFeature& c : m_conditions)
    if (c.feature->type == kPorousMediumType)
      for (int32_t b : c.bodies)
        if (std::find(bodies.begin(), bodies.end(), b) == bodies.end()) bodies.push_back(b);
  return bodies;
}
HRESULT CQVProject::GetTransferResultsFile(std::wstring* path) { return give(path, std::wstring()); }
HRESULT CQVProject::GetNamedItem(const std::wstring&, IUnknown** item) { return give(item, static_cast<IUnknown*>(nullptr)); }
namespace {

// The sides of the computational domain a condition holds, as a mask: bit
// 2k the lower, bit 2k+1 the upper side of axis k.
int32_t side_mask(const std::vector<std::string>& sides) {
  int32_t mask = 0;
  for (const std::string& side : sides)
    for (int32_t bit = 0; bit < 6; ++bit)
      if (side == kDomainSideNames[bit]) mask |= 1 << bit;
  return mask;
}

}  // namespace

// Conditions from another calculation's results: the results file (a
// relative path lies in the project folder), the kind of values taken
// (slot 25, 1 unless given) and the domain sides held (slot 22); the faces
// they name, when any, in the surface list.
HRESULT CQVProject::GetZoomConditions(VARIANT* conditions, VARIANT* surfaces) {
  if (conditions == nullptr || surfaces == nullptr) return E_POINTER;
  std::vector<IUnknown*> items, faces;
  for (const SResolvedFeature& c : m_conditions) {
    if (c.feature->type != kFromResultsType) continue;
    const int32_t number = static_cast<int32_t>(items.size());
    CConditionItem* zoom = item_of(*c.feature, number);
    std::filesystem::path file(c.feature->resultsFile);
    if (file.is_relative()) file = std::filesystem::path(m_folder) / file;
    zoom->resultsFile = qv::from_utf8(file.lexically_normal().string());
    zoom->slots[25] = value_or(*c.feature, "kind", 1);
    zoom->slots[22] = side_mask(c.feature->sides);
    items.push_back(static_cast<IQVZoomConditionItem*>(zoom));
    if (!c.faces.empty()) faces.push_back(new CSurfaceItem(number, FeatureId(c), c.faces, m_model));
  }
  if (items.empty()) return S_OK;
  const HRESULT first = put_unknowns(conditions, items);
  return FAILED(first) || faces.empty() ? first : put_unknowns(surfaces, faces);
}
// The sun: its direction components and its intensity.
HRESULT CQVProject::GetSolarRadiation(int16_t* on, IQVDependency** x, IQVDependency** y, IQVDependency** z,
                                      IQVDependency** intensity) {
  const SRadiationSettings& r = m_file.radiation;
  const HRESULT hr = give(on, static_cast<int16_t>(r.on && r.sun ? 1 : 0));
  if (FAILED(hr) || *on == 0) return hr;
  IQVDependency** parts[4] = {x, y, z, intensity};
  const double values[4] = {r.sunDirection[0], r.sunDirection[1], r.sunDirection[2], r.sunIntensity};
  for (int k = 0; k < 4; ++k)
    if (parts[k] != nullptr) *parts[k] = constant(0, values[k]);
  return S_OK;
}
HRESULT CQVProject::GetSlot371Items(VARIANT*) { return S_OK; }
// One record per rotating region: the four-word key of its fluid geometry,
// and its frame as origin x, y, z, unit axis x, y, z and angular velocity.
HRESULT CQVProject::GetSubdomainRecords(VARIANT* records, VARIANT* values, int32_t* count) {
  const HRESULT hr = give(count, static_cast<int32_t>(m_rotatingGeometries.size()));
  if (FAILED(hr) || *count == 0) return hr;
  if (records == nullptr || values == nullptr) return E_POINTER;
  std::vector<int32_t> words;
  std::vector<double> frames;
  for (size_t r = 0; r < m_rotatingGeometries.size(); ++r) {
    int32_t key[4];
    std::memcpy(key, &m_geometries[static_cast<size_t>(m_rotatingGeometries[r])].id, sizeof key);
    words.insert(words.end(), key, key + 4);
    const SRotatingRegion& region = m_file.rotatingRegions[r];
    const auto& a = region.axis;
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    frames.insert(frames.end(), region.axisPoint.begin(), region.axisPoint.end());
    for (double c : a) frames.push_back(c / length);
    frames.push_back(region.omega);
  }
  const HRESULT put = put_numbers(records, VT_I4, words);
  return FAILED(put) ? put : put_numbers(values, VT_R8, frames);
}
HRESULT CQVProject::GetSlot380Flag(int16_t* on) { return give(on, int16_t{1}); }
// The fluid/fluid features are the surfaces of the rotating regions.
HRESULT CQVProject::GetFluidFluidFeatureIds(VARIANT* ids) {
  if (ids == nullptr) return E_POINTER;
  std::vector<int32_t> list;
  for (size_t r = 0; r < m_rotatingBodies.size(); ++r) list.push_back(RotatingRegionFeatureId(r));
  return put_numbers(ids, VT_I4, list);
}
HRESULT CQVProject::GetFluidRegions(VARIANT*) { return S_OK; }

}  // namespace qvhost
