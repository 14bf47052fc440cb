/*
 * Lets automation clients turn the host's view to one of three axis-aligned frames, and tells
 * event sinks about picked points. A call by name runs through GetIDsOfNames and Invoke into
 * SetStandardView, which measures the model box in the new frame, then sets the host view's
 * orientation, scale and translation and asks for a redraw. Create enters the object in the
 * document and the destructor takes it out again, so the document keeps no pointer to a destroyed
 * object.
 */
#include "post/render/CPostViewAutomation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

namespace {

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The extent of the box's corners across the frame's x and y: min x',
// max x', min y', max y'.
void FrameExtent(const double box[6], const double x[3], const double y[3], double extent[4]) {
  extent[0] = extent[2] = HUGE_VAL;
  extent[1] = extent[3] = -HUGE_VAL;
  for (int corner = 0; corner < 8; ++corner) {
    const double p[3] = {box[corner & 1], box[2 + ((corner >> 1) & 1)], box[4 + ((corner >> 2) & 1)]};
    const double px = Dot(p, x), py = Dot(p, y);
    extent[0] = std::min(extent[0], px), extent[1] = std::max(extent[1], px);
    extent[2] = std::min(extent[2], py), extent[3] = std::max(extent[3], py);
  }
}

// The frame M by rows x, y, z (4 x 4, row by row).
void FrameMatrix(const double x[3], const double y[3], const double z[3], double m[16]) {
  std::fill(m, m + 16, 0.0);
  for (int i = 0; i < 3; ++i) m[i] = x[i], m[4 + i] = y[i], m[8 + i] = z[i];
  m[15] = 1.0;
}

// The host keeps the frame's axes as columns, so current is transposed before it is compared with
// the rows of frame.
bool SameOrientation(const double current[16], const double frame[16]) {
  double transposed[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) transposed[r * 4 + c] = current[c * 4 + r];
  for (int i : {0, 1, 2, 5, 6, 10})
    if (std::fabs(transposed[i] - frame[i]) > DBL_EPSILON) return false;
  return true;
}

}  // namespace

bool StandardViewFrame(int code, double x[3], double y[3], double z[3]) {
  static constexpr double kZ[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  static constexpr double kY[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  if (code < 0 || code > 2) return false;
  for (int i = 0; i < 3; ++i) z[i] = kZ[code][i], y[i] = kY[code][i];
  // x = y × z keeps the frame right-handed: code 1 has z = (1, 0, 0) and y = (0, 0, 1), giving x =
  // (0, 1, 0).
  x[0] = y[1] * z[2] - y[2] * z[1];
  x[1] = y[2] * z[0] - y[0] * z[2];
  x[2] = y[0] * z[1] - y[1] * z[0];
  return true;
}

// Pixels per model unit at which w by h fills 90 % of the tighter viewport side. 2 by 1 in 800 by
// 600 is limited by its width, as 2 > 1.33, and gives 360. A side of 0 leaves the choice to the
// other; two of them give 0.
double StandardViewZoom(double w, double h, double vw, double vh) {
  if (w <= 0.0 && h <= 0.0) return 0.0;
  if (h <= 0.0 || (w > 0.0 && w / h > vw / vh)) return 0.9 * vw / w;
  return 0.9 * vh / h;
}

CPostViewAutomation* CPostViewAutomation::Create(CDoc* doc) {
  auto* object = new CPostViewAutomation(doc);  // one reference
  if (doc != nullptr) {
    doc->m_viewAutomation = object;
    doc->m_liveViewAutomations.push_back(object);
  }
  return object;
}

CPostViewAutomation::CPostViewAutomation(CDoc* doc)
    : m_doc(doc), m_events(static_cast<IConnectionPointContainer*>(this), {DIID_DPostViewEvents}) {}

CPostViewAutomation::~CPostViewAutomation() {
  if (m_doc != nullptr) {
    // A later Create may have put its own object here, and that one must stay. m_doc is
    // dereferenced, so a document that goes first has to clear it.
    if (m_doc->m_viewAutomation == this) m_doc->m_viewAutomation = nullptr;
    std::erase(m_doc->m_liveViewAutomations, this);
  }
  m_events.detach();
}

void* CPostViewAutomation::find_extra_interface(REFIID iid) {
  // A void pointer loses its type, so it must already point at the exact base; the way through
  // IProvideClassInfo2 names which one.
  if (iid == IID_IProvideClassInfo) return static_cast<IProvideClassInfo*>(static_cast<IProvideClassInfo2*>(this));
  return nullptr;
}

HRESULT CPostViewAutomation::SetStandardView(LONG code) {
  double x[3], y[3], z[3];
  if (!StandardViewFrame(code, x, y, z)) return E_INVALIDARG;
  CModelView* view = m_doc != nullptr ? m_doc->GetModelView() : nullptr;
  IHostModelView* host = view != nullptr ? view->GetHostView() : nullptr;
  IHostModelDoc* model = m_doc != nullptr ? m_doc->GetModelDoc() : nullptr;
  if (host == nullptr || model == nullptr) return S_FALSE;
  double frame[16], box[6] = {0, 0, 0, 0, 0, 0};
  FrameMatrix(x, y, z, frame);
  model->GetModelBox(box);
  double extent[4];
  FrameExtent(box, x, y, extent);
  const double w = extent[1] - extent[0], h = extent[3] - extent[2];
  double scale = 1.0, transform[16] = {}, current[16] = {};
  host->GetScale2(&scale);
  if (host->GetTransformArray(transform) != S_OK) return E_POINTER;
  host->GetOrientation3(current);
  // Leaving before the first change means that a view already in this frame keeps its scale and
  // translation too.
  if (SameOrientation(current, frame)) return S_OK;
  // The new scale is the old one times wanted over present pixels per unit: zoom 360 with
  // transform[12] = 180 doubles it. That is why transform is read before the view is changed.
  const double zoom = StandardViewZoom(w, h, view->m_viewport[2], view->m_viewport[3]);
  double transposed[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) transposed[r * 4 + c] = frame[c * 4 + r];
  host->SetOrientation3(transposed);
  // A model flat across both sides of the frame keeps its scale.
  if (zoom > 0.0 && transform[12] != 0.0) host->SetScale2(zoom / transform[12] * scale);
  // Brings the middle of the extent to the origin, in the frame's coordinates: x' from 2 to 6
  // gives -4.
  const double translation[3] = {-(extent[0] + extent[1]) / 2.0, -(extent[2] + extent[3]) / 2.0, 0.0};
  host->SetTranslation3(translation);
  m_doc->m_scene.RedrawHostView();
  return S_OK;
}

void CPostViewAutomation::FirePointPicked(int x, int y) {
  CModelView* view = m_doc != nullptr ? m_doc->GetModelView() : nullptr;
  if (view == nullptr || m_events.sink_count() == 0) return;
  double nearPoint[3] = {}, farPoint[3] = {};
  view->ScreenToModel(x, y, nearPoint, farPoint);
  qv::EventArgs args;
  args.add_double(nearPoint[0]).add_double(nearPoint[1]).add_double(nearPoint[2]);
  m_events.fire(kDispidPointPicked, args);
}

HRESULT CPostViewAutomation::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CPostViewAutomation::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

// Only the first name can be the method, compared case-sensitively; further ones would be argument
// names, and none is known. SetStandardView with one argument name gives ids {1, DISPID_UNKNOWN}
// and DISP_E_UNKNOWNNAME.
HRESULT CPostViewAutomation::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_POINTER;
  const bool known = qv::bstr_to_wstring(reinterpret_cast<BSTR>(names[0])) == L"SetStandardView";
  ids[0] = known ? 1 : DISPID_UNKNOWN;
  for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return known && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT CPostViewAutomation::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                    UINT*) {
  if (id != 1) return DISP_E_MEMBERNOTFOUND;
  if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  VARIANT code;
  VariantInit(&code);
  const VARIANT& given = params->rgvarg[0];
  // Types are not converted: a double or a by-reference integer is a mismatch.
  if (given.vt == VT_I4) code.lVal = given.lVal;
  else if (given.vt == VT_I2) code.lVal = given.iVal;
  else return DISP_E_TYPEMISMATCH;
  if (result != nullptr) VariantInit(result);
  return SetStandardView(code.lVal);
}

HRESULT CPostViewAutomation::GetClassInfo(ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CPostViewAutomation::GetGUID(DWORD kind, GUID* guid) { return m_events.GetGUID(kind, guid); }

// Clients cannot list the event interfaces and have to ask FindConnectionPoint for one by its IID.
HRESULT CPostViewAutomation::EnumConnectionPoints(IEnumConnectionPoints**) { return E_NOTIMPL; }

HRESULT CPostViewAutomation::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  return m_events.FindConnectionPoint(iid, point);
}

// Each call makes a new object, whose one reference passes to the caller to release.
HRESULT CDoc::GetViewAutomation(IDispatch** automation) {
  if (automation == nullptr) return E_POINTER;
  *automation = CPostViewAutomation::Create(this);
  return S_OK;
}
