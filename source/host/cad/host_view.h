// A model view of a stand-in document: a message window of the platform
// layer as its window, and the view events (DIID_DHostViewEvents) that
// its repaint, orientation change and destruction fire.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "host/cad/host_event_object.h"
#include "host/cad/host_view_frame.h"
#include "hostapi/IHostModelView.h"
#include "platform/win/window.h"

namespace qv::host {

class HostView final : public HostEventObject<IHostModelView> {
 public:
  HostView();

  HRESULT GetWindowHandle(HWND* window) override;  // slot 21
  // slot 25: counted; slot 26: the answer a test sets (0 unless set).
  HRESULT HostCall25() override;
  HRESULT HostQuery26(int16_t* answer) override;
  void set_query26_answer(int16_t answer) { query26_answer_ = answer; }
  int host_call25_count() const { return host_call25_count_; }
  HRESULT HostCall30() override;                   // slot 30
  HRESULT HostCall62() override;                   // slot 62: the host's redraw of the view
  // slot 61, the manipulation state: 0 unless a test sets another.
  HRESULT GetInteractionState(LONG* state) override;
  void set_interaction_state(LONG state) { interaction_state_ = state; }
  // --- picture: orientation, scale and translation (the frame's; a view
  //     without a frame answers E_FAIL) ---
  // The scale is the frame's pixels per model unit; the transform's scale
  // (index 12) is 1. The orientation's columns are the screen's right, up
  // and towards-the-viewer directions.
  HRESULT GetScale2(double* scale) override;
  HRESULT GetTransformArray(double* values) override;
  HRESULT GetOrientation3(double* matrix) override;
  HRESULT SetOrientation3(const double* matrix) override;
  HRESULT SetScale2(double scale) override;
  // Kept: the frame always centres the model.
  HRESULT SetTranslation3(const double* translation) override;
  const double* translation() const { return translation_; }

  // The host's display toggles of the view (planes, axes, origins,
  // sketches ... by toggle number), read and set through the
  // application's preference toggles (slots 98 and 99). Toggles 1 to 5
  // start on, every other one off.
  bool display_toggle(LONG toggle) const;
  void set_display_toggle(LONG toggle, bool on) { display_toggles_[toggle] = on; }
  const std::map<LONG, bool>& display_toggles() const { return display_toggles_; }
  int host_call62_count() const { return host_call62_count_; }

  HWND window() const { return window_; }
  int host_call30_count() const { return host_call30_count_; }
  // A repaint as the host runs it: the repaint event (with `paint_type`),
  // the buffer-swap event, then the post-repaint event. With a frame, the
  // host draws its model after the repaint event and swaps after the
  // buffer-swap event, with its context current in between.
  void repaint(LONG paint_type = 0);
  // Gives the view a picture of width x height (false for a size outside
  // 1 .. 8192, or when the surface or context cannot be made).
  bool attach_frame(int width, int height);
  HostViewFrame* frame() const { return frame_.get(); }
  // The document's shading of its model in this view: shaded, or its
  // triangles' edges only.
  void set_model_shaded(bool shaded) { model_shaded_ = shaded; }
  bool model_shaded() const { return model_shaded_; }
  // The orientation-change event, with the view as its argument.
  void change_orientation();
  // The destroy event with `destroy_type`; type 0 (kViewDestroyTypeClose)
  // then ends the view: its window goes and its sinks are let go.
  void destroy(LONG destroy_type);
  bool closed() const { return window_ == nullptr; }

 protected:
  ~HostView() override;
  void* find_extra_interface(REFIID iid) override;

 private:
  HWND window_ = nullptr;
  std::unique_ptr<HostViewFrame> frame_;
  bool model_shaded_ = true;
  int host_call25_count_ = 0;
  int16_t query26_answer_ = 0;
  int host_call30_count_ = 0;
  int host_call62_count_ = 0;
  LONG interaction_state_ = 0;
  double translation_[3] = {0, 0, 0};
  std::map<LONG, bool> display_toggles_{{1, true}, {2, true}, {3, true}, {4, true}, {5, true}};
};

// The enumerator that a document's EnumModelViews hands out: a snapshot
// of the views, each held.
class HostViewEnumerator final : public ComObject<IEnumHostModelViews> {
 public:
  explicit HostViewEnumerator(std::vector<ComPtr<HostView>> views) : views_(std::move(views)) {}

  HRESULT Next(ULONG count, IHostModelView** views, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;

 private:
  std::vector<ComPtr<HostView>> views_;
  size_t next_ = 0;
};

}  // namespace qv::host
