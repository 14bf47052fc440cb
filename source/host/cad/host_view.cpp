/*
 * Gives a model view its window, its picture and its events, and hands views out through an
 * enumerator. window_ marks the life of the view: the constructor makes it, and once destroy has
 * cleared it, repaint, attach_frame and change_orientation do nothing. The scale and orientation
 * calls work on frame_, which exists after attach_frame has succeeded. A repaint opens the frame,
 * lets the event sinks draw around the host's model, then swaps.
 */
#include "host/cad/host_view.h"

#include <cmath>

#include "hostapi/IHostEvents.h"

namespace qv::host {
namespace {

// The view's window takes no messages of its own yet.
LRESULT ViewWindowProcedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace

HostView::HostView() : HostEventObject<IHostModelView>({DIID_DHostViewEvents}) {
  window_ = CreateMessageWindow(ViewWindowProcedure, this);
}

HostView::~HostView() {
  // The frame goes first, because its destructor still releases the surface of this window.
  frame_.reset();
  if (window_) DestroyWindow(window_);
}

HRESULT HostView::GetWindowHandle(HWND* window) {
  if (!window) return E_POINTER;
  *window = window_;
  return window_ ? S_OK : E_FAIL;
}

HRESULT HostView::HostCall25() {
  ++host_call25_count_;
  return S_OK;
}

HRESULT HostView::HostQuery26(int16_t* answer) {
  if (answer == nullptr) return E_POINTER;
  *answer = query26_answer_;
  return S_OK;
}

HRESULT HostView::HostCall30() {
  ++host_call30_count_;
  return S_OK;
}

void* HostView::find_extra_interface(REFIID iid) {
  if (iid == IID_IHostModelViewObject) return static_cast<IHostModelView*>(this);
  return HostEventObject<IHostModelView>::find_extra_interface(iid);
}

HRESULT HostView::HostCall62() {
  ++host_call62_count_;
  return S_OK;
}

HRESULT HostView::GetInteractionState(LONG* state) {
  if (state == nullptr) return E_POINTER;
  *state = interaction_state_;
  return S_OK;
}

bool HostView::display_toggle(LONG toggle) const {
  // Looked up with find, so that asking for an unknown toggle answers off without adding it to the
  // map.
  const auto found = display_toggles_.find(toggle);
  return found != display_toggles_.end() && found->second;
}

void HostView::repaint(LONG paint_type) {
  if (closed()) return;
  // Begin leaves the context current, so the sinks of the next two events draw into this frame.
  // Without a frame the three events still fire, in the same order.
  const bool drawing = frame_ != nullptr && frame_->Begin();
  qv::EventArgs type;
  type.add_long(paint_type);
  events().fire(kViewRepaintNotify, type);
  if (drawing) frame_->DrawModel(model_shaded_);
  events().fire(kViewBufferSwapNotify);
  if (drawing) frame_->End();
  events().fire(kViewRepaintPostNotify);
}

bool HostView::attach_frame(int width, int height) {
  if (closed()) return false;
  // A later call resizes the frame in place, which keeps its context, orientation and model.
  if (frame_ != nullptr) return frame_->Resize(width, height);
  auto frame = std::make_unique<HostViewFrame>();
  if (!frame->Create(window_, width, height)) return false;
  // Stored after Create has succeeded, so a failed attempt leaves the view without a frame.
  frame_ = std::move(frame);
  return true;
}

void HostView::change_orientation() {
  if (closed()) return;
  // Each sink gets its own counted copy, which it may clear.
  qv::EventArgs args;
  args.add_dispatch(static_cast<IHostModelView*>(this));
  events().fire(kViewChangeNotify, args);
}

void HostView::destroy(LONG destroy_type) {
  if (closed()) return;
  // The sinks may drop the last reference of the caller's: stay alive
  // until the view is through.
  ComPtr<HostView> self = ComPtr<HostView>::share(this);
  qv::EventArgs type;
  type.add_long(destroy_type);
  events().fire(kViewDestroyNotify, type);
  // Any other type is an announcement: the view keeps its window, frame and sinks.
  if (destroy_type != kViewDestroyTypeClose) return;
  // The frame is released while its window still exists; clearing window_ then makes closed()
  // true, so a second destroy returns at once.
  frame_.reset();
  DestroyWindow(window_);
  window_ = nullptr;
  events().detach();
}

// Each view is handed out with a reference of its own, which the caller releases. With three views
// and next_ at 2, Next(2) gives one view, sets fetched to 1 and returns S_FALSE.
HRESULT HostViewEnumerator::Next(ULONG count, IHostModelView** views, ULONG* fetched) {
  if (!views && count) return E_POINTER;
  ULONG n = 0;
  while (n < count && next_ < views_.size()) views[n++] = ComPtr<IHostModelView>::share(views_[next_++].get()).detach();
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT HostViewEnumerator::Skip(ULONG count) {
  const size_t left = views_.size() - next_;
  // Comparing with what is left keeps next_ within the list however large count is: with 5 views
  // and next_ at 3, Skip(4) stops at 5 and returns S_FALSE.
  next_ += count < left ? count : left;
  return count <= left ? S_OK : S_FALSE;
}

HRESULT HostViewEnumerator::Reset() {
  next_ = 0;
  return S_OK;
}

// --- picture: orientation, scale and translation ---

HRESULT HostView::GetScale2(double* scale) {
  if (scale == nullptr) return E_POINTER;
  if (!frame_) return E_FAIL;
  *scale = frame_->Scale();
  return S_OK;
}

HRESULT HostView::GetTransformArray(double* values) {
  if (values == nullptr) return E_POINTER;
  if (!frame_) return S_FALSE;
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 identity.
  for (int i = 0; i < 16; ++i) values[i] = i % 5 == 0 ? 1.0 : 0.0;
  values[12] = 1.0;
  return S_OK;
}

HRESULT HostView::GetOrientation3(double* matrix) {
  if (matrix == nullptr) return E_POINTER;
  if (!frame_) return E_FAIL;
  const SViewOrientation& o = frame_->Orientation();
  // The third column points at the viewer, hence against the viewing direction. For "front",
  // direction (0, 0, -1) gives z (0, 0, 1), and up (0, 1, 0) crossed with z gives x (1, 0, 0): the
  // identity.
  double z[3] = {-o.direction[0], -o.direction[1], -o.direction[2]};
  const double n = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (double& c : z) c /= n > 0 ? n : 1.0;
  const double* y = o.up;
  const double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
  for (int i = 0; i < 16; ++i) matrix[i] = 0.0;
  for (int r = 0; r < 3; ++r) matrix[r * 4] = x[r], matrix[r * 4 + 1] = y[r], matrix[r * 4 + 2] = z[r];
  matrix[15] = 1.0;
  return S_OK;
}

HRESULT HostView::SetOrientation3(const double* matrix) {
  if (matrix == nullptr) return E_POINTER;
  if (!frame_) return E_FAIL;
  // Reads back the third column, negated, and the second. The first is not needed, since the frame
  // derives screen-right from direction and up.
  const double direction[3] = {-matrix[2], -matrix[6], -matrix[10]};
  const double up[3] = {matrix[1], matrix[5], matrix[9]};
  frame_->SetOrientationFrame(direction, up);
  return S_OK;
}

HRESULT HostView::SetScale2(double scale) {
  if (!frame_) return E_FAIL;
  // A scale of zero or less is accepted and returns the frame to its fitted scale times the zoom.
  frame_->SetScale(scale);
  return S_OK;
}

HRESULT HostView::SetTranslation3(const double* translation) {
  if (translation == nullptr) return E_POINTER;
  for (int i = 0; i < 3; ++i) translation_[i] = translation[i];
  return S_OK;
}

}  // namespace qv::host
