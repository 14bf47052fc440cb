// Point picking in the host's model views: while the cut-plot or 3D
// profile command is open a click hands its window point (y turned up) to
// the post-dialogs object, while the point-parameter, flow-trajectory or
// twelfth command is open (and the object wants it) the pick ray under
// the pointer. And what a closing view tells the object.
#include "hostapi/IHostModelView.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/ui/timers.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/render/ModelView.h"
#include "postapi/IQVAnimationCommand.h"

namespace {

// The command state words, counted from 1.
constexpr int kCutPlotWord = 1, kPointParamsWord = 4, kFlowTrajWord = 5, kTwelfthWord = 12, kProfileWord = 13,
              kAnimationWord = 14;
// Gap in milliseconds between ViewClosing, sent during the closing itself, and ViewClosed, sent
// from the timer.
constexpr UINT kViewClosedDelay = 700;  // ms

// Restores a saved value on every way out.
class CSavedValue {
 public:
  // m_saved takes the old value before the body overwrites it. Nested use works: an inner object
  // set over an outer 1 puts 1 back, and only the outer one restores the first value.
  CSavedValue(int32_t& value, int32_t set) : m_value(value), m_saved(value) { value = set; }
  ~CSavedValue() { m_value = m_saved; }
  CSavedValue(const CSavedValue&) = delete;
  CSavedValue& operator=(const CSavedValue&) = delete;

 private:
  // Held by reference, so the guarded variable must outlive this object.
  int32_t& m_value;
  int32_t m_saved;
};

// A one-dimensional SAFEARRAY of three doubles in `v`, left accessed.
double* PutPoint(VARIANT* v, const double point[3]) {
  // On success the variant owns the array, but its data is still locked; the caller has to
  // unaccess it before clearing the variant. On failure `v` is untouched and stays VT_EMPTY, which
  // is how SendPickedPoints knows that there is nothing to unlock.
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 3);
  if (array == nullptr) return nullptr;
  double* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
    // The variant does not own the array yet, so it must be destroyed here.
    SafeArrayDestroy(array);
    return nullptr;
  }
  for (int i = 0; i < 3; ++i) data[i] = point[i];
  v->vt = VT_ARRAY | VT_R8;
  v->parray = array;
  return data;
}

// The host view answers its interaction query, and with 0.
bool HostViewIdle(CModelView* view) {
  IHostModelView* host = view != nullptr ? view->GetHostView() : nullptr;
  // Starts as busy, so a query that succeeds without writing an answer does not count as idle.
  LONG state = 1;
  return host != nullptr && SUCCEEDED(host->GetInteractionState(&state)) && state == 0;
}

}  // namespace

// The words are counted from 1 and the array from 0, hence the - 1 on each index.
bool CComponent::IsPointPickMode() const {
  return m_commandState[kCutPlotWord - 1] != 0 || m_commandState[kProfileWord - 1] != 0;
}

bool CComponent::IsRayPickMode() const {
  return m_commandState[kPointParamsWord - 1] != 0 || m_commandState[kFlowTrajWord - 1] != 0 ||
         m_commandState[kTwelfthWord - 1] != 0;
}

// The open command is tested first, so the post-dialogs object is asked only while a ray-picking
// command is open. A failed call counts as no.
int CComponent::IsRayPickActive() {
  VARIANT_BOOL wanted = 0;
  return IsRayPickMode() && theApp.postDialogs != nullptr && SUCCEEDED(theApp.postDialogs->IsRayPick(&wanted)) &&
                 wanted != 0
             ? 1
             : 0;
}

int CComponent::IsPickTrackingActive() {
  VARIANT_BOOL wanted = 0;
  return IsRayPickMode() && theApp.postDialogs != nullptr && SUCCEEDED(theApp.postDialogs->IsTracking(&wanted)) &&
                 wanted != 0
             ? 1
             : 0;
}

// A null point travels as an empty variant, and that tells the cases apart: button down sends only
// the first point, button up only the second, and a pick ray both its ends. `flag` is true for
// mouse moves and false for clicks.
int CComponent::SendPickedPoints(const double* first, const double* second, bool flag) {
  CSavedValue lock(m_scene.m_updateLock, 1);
  if ((!IsPointPickMode() && !IsRayPickMode()) || theApp.postDialogs == nullptr) return 0;
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  if (first != nullptr) PutPoint(&a, first);
  if (second != nullptr) PutPoint(&b, second);
  VARIANT_BOOL result = 0;
  theApp.postDialogs->PickedPoints(a, b, flag ? 1 : 0, &result);
  // The arrays must be unlocked before VariantClear, because a locked SAFEARRAY cannot be
  // destroyed and would leak.
  if (a.vt == (VT_ARRAY | VT_R8)) SafeArrayUnaccessData(a.parray);
  if (b.vt == (VT_ARRAY | VT_R8)) SafeArrayUnaccessData(b.parray);
  VariantClear(&b);
  VariantClear(&a);
  // A VARIANT_TRUE answer comes back as -1, so callers compare with 0 and not with 1.
  return static_cast<int16_t>(result);
}

int CComponent::IsAnimationPlaying() { return m_animationObject != nullptr && m_animationPlaying != 0 ? 1 : 0; }

int CComponent::OnViewButtonDown(intptr_t, int x, int y, CModelView* view) {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr || view == nullptr) return 1;
  const bool busy = theApp.IsHostBusy();
  bool sent = false;
  if (IsPointPickMode() && theApp.postDialogs != nullptr && !busy) {
    // Window y counts down from the top and is turned here: with m_viewport[3] at 600, a click at
    // y = 100 is sent as 500.
    const double point[3] = {static_cast<double>(x), static_cast<double>(view->m_viewport[3] - y), 0.0};
    SendPickedPoints(point, nullptr, false);
    sent = true;
  }
  // The ray is tried even after a window point was sent. If it is not taken, `sent` still brings
  // the redraw below.
  if (IsRayPickActive() == 1 && !busy && HostViewIdle(view)) {
    double nearPoint[3], farPoint[3];
    if (view->ScreenToModel(x, y, nearPoint, farPoint) != 0 && SendPickedPoints(nearPoint, farPoint, false) != 0) {
      // IsPickTrackingActive answers 1 only when postDialogs is set, so the pointer can be used
      // here.
      if (IsPickTrackingActive() == 1 && IsRayPickMode()) theApp.postDialogs->PickDone();
      if (doc->m_busy == 0) doc->Redraw();
      return 1;
    }
  }
  if (sent && doc->m_busy == 0) doc->Redraw();
  return 1;
}

int CComponent::OnViewButtonUp(intptr_t, int x, int y, CModelView* view) {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr || view == nullptr) return 1;
  if (IsPointPickMode() && theApp.postDialogs != nullptr && !theApp.IsHostBusy()) {
    const double point[3] = {static_cast<double>(x), static_cast<double>(view->m_viewport[3] - y), 0.0};
    // The release point goes in the second place, with the first left empty.
    SendPickedPoints(nullptr, point, false);
    if (doc->m_busy == 0) doc->Redraw();
  }
  return 1;
}

int CComponent::OnViewMouseMove(intptr_t, int x, int y, CModelView* view) {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr || view == nullptr || doc->m_busy != 0) return 1;
  if (IsRayPickActive() == 0 || IsPickTrackingActive() == 0 || theApp.IsHostBusy()) return 1;
  if (!HostViewIdle(view)) return 1;
  // Marks the document busy during the call; a mouse move that arrives in the meantime returns at
  // the m_busy test above.
  CSavedValue busy(doc->m_busy, 1);
  double nearPoint[3], farPoint[3];
  if (view->ScreenToModel(x, y, nearPoint, farPoint) != 0) SendPickedPoints(nearPoint, farPoint, true);
  return 1;
}

void CComponent::OnViewClosing(CModelView* view) {
  if (view == nullptr) return;
  if (view->IsPalSheetOpen()) view->ClosePalSheet();
  // The delayed notice goes only to a post-dialogs object; without one no
  // timer is left waiting.
  if (theApp.postDialogs != nullptr) {
    theApp.postDialogs->ViewClosing();
    // Without a window the system picks the timer's id and passes it to the procedure, which needs
    // it to stop the timer.
    SetTimer(nullptr, 0, kViewClosedDelay, &CComponent::PostDialogsTimerProc);
  }
  // An animation that plays in another view goes on.
  if (IsAnimationPlaying() == 0 || m_animationView != view) return;
  // This state word holds the command's interface pointer itself, not just a flag.
  auto* command = reinterpret_cast<IUnknown*>(m_commandState[kAnimationWord - 1]);
  if (command == nullptr) return;
  // Cleared before Stop, so IsAnimationPlaying already answers 0 during that call, and stays 0 if
  // it fails.
  m_animationPlaying = 0;
  IQVAnimationCommand* animation = nullptr;
  HRESULT hr = command->QueryInterface(IID_IQVAnimationCommand, reinterpret_cast<void**>(&animation));
  if (SUCCEEDED(hr) && animation != nullptr) {
    hr = animation->Stop();
    animation->Release();
  }
  // The caller is the view's destructor: a failure is logged, not thrown.
  if (FAILED(hr)) PostJournal("ERROR in CComponent::OnViewClosing: the animation command failed (0x%08X)\n",
                              static_cast<unsigned>(hr));
}

void CComponent::PostDialogsTimerProc(HWND, UINT, uintptr_t timer, DWORD) {
  // A timer repeats until it is killed, so it is stopped first and ViewClosed is sent once. The
  // object is tested again because it may have gone during the delay.
  KillTimer(nullptr, timer);
  if (theApp.postDialogs != nullptr) theApp.postDialogs->ViewClosed();
}
