/*
 * Measures the host model and the computational domain for a post document, and derives from them
 * the scales its displays use. Everything is reached through the owner document, so SetOwner has
 * to run first; without an owner the two measuring methods change nothing and still return 1.
 * Stored boxes hold a minimum and maximum per axis, while the project's model box arrives as two
 * corners and is reordered on the way in.
 */
#include "post/geometry/Component.h"

#include <algorithm>
#include <cmath>

#include "common/runtime/qvutil_msg.h"
#include "hostapi/IQVPostControls.h"
#include "hostapi/IQVProject.h"
#include "platform/com/class_registry.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/uuid.h"
#include "post/core/DocProjects.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"

namespace {

// The loaded mesh's highest refinement level among its cells.
constexpr int kFinestLevelSetting = 85;
constexpr LONG kInternalProblem = 1;
// The project's box queries: the model box (0), the computational domain (1).
constexpr int32_t kModelBox = 0;

// Needs the paired layout: for {0, 4, 1, 3, 0, 2} axis 1 gives 3 - 1 = 2. A box given as two
// corners would yield wrong lengths.
double Extent(const double box[6], int axis) { return box[2 * axis + 1] - box[2 * axis]; }

// The six doubles of a model-box answer (minimum x, y, z, maximum x, y, z).
bool ReadModelBox(const VARIANT& answer, double box[6]) {
  if (V_VT(&answer) != (VT_ARRAY | VT_R8) || V_ARRAY(&answer) == nullptr) return false;
  SAFEARRAY* values = V_ARRAY(&answer);
  // These starting bounds describe an empty array, so if neither bound can be read the count below
  // is 0 and the answer is refused.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(values, 1, &lo);
  SafeArrayGetUBound(values, 1, &hi);
  if (hi - lo + 1 < 6) return false;
  for (LONG i = 0; i < 6; ++i) {
    LONG at = lo + i;
    if (FAILED(SafeArrayGetElement(values, &at, &box[i]))) return false;
  }
  return true;
}

// Only the active document of its configuration measures the model.
bool MeasuresModel(CDoc* doc) {
  CDocProjects* record = doc->GetRecord();
  if (record == nullptr) return false;
  const bool registered = record->IsDocOfConfiguration(doc, doc->GetConfiguration()) != 0;
  // A document the record does not list under its configuration measures too; only a listed one
  // that is not the active document is turned away.
  return !(registered && record->GetActiveDoc() != doc);
}

}  // namespace

CComponent::~CComponent() {
  if (m_postControls != nullptr) std::exchange(m_postControls, nullptr)->Release();
  // The document part is gone by now: it closed the dialogs and the
  // post-dialogs object's editors first, so what is left here must not
  // reach it.
  m_ownerDoc = nullptr;
  CloseDialogSlots();
  if (m_animationObject != nullptr) std::exchange(m_animationObject, nullptr)->Release();
}

int CComponent::UpdateModelSize() {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr || !MeasuresModel(doc)) return 1;
  IQVProject* project = doc->GetProjectInterface();
  if (project == nullptr) return 1;
  // The project answers the model box itself (its box query 0).
  VARIANT answer;
  VariantInit(&answer);
  double box[6] = {};
  const bool read = SUCCEEDED(project->GetBox(kModelBox, &answer)) && ReadModelBox(answer, box);
  // The six values are already copied into box, so the array can be freed here, whether or not the
  // read succeeded.
  VariantClear(&answer);
  if (!read) return 1;
  double squares = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    m_modelBox[2 * axis] = box[axis];
    m_modelBox[2 * axis + 1] = box[axis + 3];
    squares += (box[axis + 3] - box[axis]) * (box[axis + 3] - box[axis]);
  }
  // A box from (0, 0, 0) to (3, 4, 12) has squares 9 + 16 + 144 = 169 and size 13.
  m_modelSize = std::sqrt(squares);
  return 1;
}

int CComponent::CreatePostControls() {
  if (m_postControls != nullptr) return 1;
  void* object = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_QVPostControls, nullptr, CLSCTX_INPROC_SERVER, IID_IQVPostControls, &object);
  if (hr == CO_E_NOTINITIALIZED) {
    CoInitialize(nullptr);
    hr = CoCreateInstance(CLSID_QVPostControls, nullptr, CLSCTX_INPROC_SERVER, IID_IQVPostControls, &object);
    CoUninitialize();
  }
  if (FAILED(hr) || object == nullptr) {
    MessageBoxFW(L"CoCreateInstance CLSID_QVPostControls FAILED");
    return 0;
  }
  m_postControls = static_cast<IQVPostControls*>(object);
  // The owner is handed over only at creation; a later SetOwner does not reach a controls object
  // that already exists.
  m_postControls->SetPostDoc(m_ownerDoc != nullptr ? static_cast<IPostDoc*>(m_ownerDoc) : nullptr);
  return 1;
}

void CComponent::ReleaseResultsInterfaces() { m_tess.ReleaseAll(); }

int CComponent::IsPointInDomain(const double point[3]) const {
  if (m_ownerDoc == nullptr) return 0;
  double box[6] = {};
  m_ownerDoc->GetDomainBox(box);
  // Written as a negated inside test so that a NaN coordinate counts as outside; points on the
  // box's faces are inside.
  for (int axis = 0; axis < 3; ++axis)
    if (!(point[axis] >= box[2 * axis] && point[axis] <= box[2 * axis + 1])) return 0;
  return 1;
}

int CComponent::CreateUuid(std::wstring& text) {
  UUID uuid{};
  // An identifier unique only to this computer (RPC_S_UUID_LOCAL_ONLY) is still accepted.
  if (UuidCreate(&uuid) == RPC_S_UUID_NO_ADDRESS) return 0;
  wchar_t* made = nullptr;
  if (UuidToStringW(&uuid, &made) == RPC_S_UUID_NO_ADDRESS) return 0;
  text = made != nullptr ? std::wstring(made) : std::wstring();
  RpcStringFreeW(&made);
  return 1;
}

int CComponent::ComputeDisplayScales() {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr) return 1;
  CFieldLink* link = doc->GetFieldLink();
  const bool loaded = doc->AreResultsLoaded() && link != nullptr;
  if (loaded && link->get_a_arr != nullptr) {
    const double* settings = link->get_a_arr();
    if (settings != nullptr) std::copy(settings, settings + 6, m_domainBox);
  } else if (!loaded) {
    // Read into a local box so that a failed query leaves the earlier domain box in place.
    double box[6] = {};
    if (doc->GetDomainBox(box) == S_OK) std::copy(box, box + 6, m_domainBox);
  }
  double squares = 0.0;
  for (int axis = 0; axis < 3; ++axis) squares += Extent(m_domainBox, axis) * Extent(m_domainBox, axis);
  m_boxDiagonal = static_cast<float>(std::sqrt(squares));
  // The model diagonal that new features scale by (IPostDoc slot 161) is
  // this domain diagonal.
  m_modelDiagonal = m_boxDiagonal;

  int32_t counts[3] = {0, 0, 0};
  int32_t level = 0;
  if (loaded && link->get_MESH_DIM != nullptr) link->get_MESH_DIM(&counts[0], &counts[1], &counts[2]);
  if (loaded && link->get_v_int_arr != nullptr) level = link->get_v_int_arr(kFinestLevelSetting);
  float largestCell = 0.0f;
  for (int axis = 0; axis < 3; ++axis)
    if (counts[axis] > 0) largestCell = std::max(largestCell, static_cast<float>(Extent(m_domainBox, axis) / counts[axis]));
  // With a largest cell of 0.2 and level 1 this is 0.1 / 2^1.8, about 0.029; at level 0 it is 0.1.
  // Without mesh counts the scale becomes 0.
  m_cellSizeScale = static_cast<float>(0.5 * largestCell / std::pow(static_cast<double>(level + 1), 1.8f));

  LONG problem = 0;
  if (FAILED(doc->GetProblemType(&problem))) problem = 0;
  double length = 0.0;
  IQVProject* project = doc->GetProjectInterface();
  if (project == nullptr || FAILED(project->GetReferenceLength(&length))) length = 0.0;
  const double factor = problem == kInternalProblem ? 0.2f : 0.1f;
  double vector = std::min(10.0 * m_cellSizeScale, factor * std::fabs(length));
  double smallestExtent = Extent(m_domainBox, 0);
  for (int axis = 1; axis < 3; ++axis) smallestExtent = std::min(smallestExtent, Extent(m_domainBox, axis));
  // Keeps arrows at 4% of the smallest extent or more. This floor decides when the cell scale or
  // reference length is 0, since the minimum above is then 0.
  vector = std::max(vector, 0.04 * smallestExtent);
  m_defaultVectorLength = static_cast<float>(vector);
  return 1;
}
