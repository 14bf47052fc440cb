// A model document of the stand-in host: a part (or, made by tests, an
// assembly or a drawing) with its configurations, views, selection,
// change value and blocking state. Its state changes fire the document
// events of IHostEvents.h on its default outgoing interface (part,
// assembly or drawing events by its type).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/cad/host_configuration.h"
#include "host/cad/host_entities.h"
#include "host/cad/host_event_object.h"
#include "host/cad/host_fillets.h"
#include "host/cad/host_selection.h"
#include "host/cad/host_view.h"
#include "hostapi/IHostEvents.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"

namespace qvhost {
class CQVProject;
}

namespace qv::host {

// The configuration of a document that project.json does not name.
inline constexpr const char* kDefaultConfigurationName = "Default";

// A part document also answers its part side (IHostPartDoc): the bodies of
// the project's model.
class HostDocument final : public HostEventObject<IHostModelDoc>, public IHostPartDoc {
 public:
  // A document of `type` for the file `path_name` (UTF-8) with the named
  // configurations (none: one "Default"), the first active, and one view.
  // `project` (may be null) is the project the model was opened with; the
  // document holds a reference on it.
  HostDocument(LONG type, std::string path_name, const std::vector<std::string>& configurations,
               qvhost::CQVProject* project);

  HRESULT GetActiveView(IHostModelView** view) override;                              // slot 11
  HRESULT GetPathName(BSTR* path) override;                                           // slot 91
  HRESULT GetType(LONG* type) override;                                               // slot 92
  HRESULT HostCall100() override;                                                     // slot 100
  HRESULT HostCall102() override;                                                     // slot 102
  HRESULT HostCall46(LONG first, LONG second) override;                               // slot 46
  HRESULT SelectByName2(BSTR name, BSTR type, VARIANT_BOOL* selected) override;       // slot 194
  HRESULT GetChangeValue(LONG* value) override;                                       // slot 344
  HRESULT HostCall349() override;                                                     // slot 349
  HRESULT SetBlockingState(LONG state) override;                                      // slot 389
  HRESULT ResetBlockingState() override;                                              // slot 390
  HRESULT ShowConfiguration(BSTR name, VARIANT_BOOL* shown) override;                 // slot 573
  HRESULT GetBlockingState(LONG* state) override;                                     // slot 611
  HRESULT GetConfigurationCount(LONG* count) override;
  HRESULT GetConfigurationNames(LONG* count, BSTR* names) override;
  HRESULT GetConfigurationByName(BSTR name, IHostConfiguration** configuration) override;
  HRESULT GetActiveConfiguration(IHostConfiguration** configuration) override;
  HRESULT EnumModelViews(IEnumHostModelViews** views) override;
  HRESULT GraphicsRedraw() override;
  HRESULT GetSelectionManager(IHostSelectionMgr** manager) override;
  HRESULT GetTitle(BSTR* title) override;
  HRESULT GetExtension(IUnknown** extension) override;
  // The feature tree: the default planes ("Front Plane", "Top Plane",
  // "Right Plane"), the first of them.
  HRESULT GetFirstFeature(IUnknown** feature) override;
  // Selects a fillet of the tree by its name with the type "BODYFEATURE"
  // (selection type 22), alone or added; other types select nothing.
  HRESULT SelectByID2(BSTR name, BSTR type, double x, double y, double z, VARIANT_BOOL append,
                      VARIANT_BOOL* selected) override;
  HRESULT ClearSelection2(VARIANT_BOOL all) override;
  // --- picture: the lights and the model box of the exports ---
  // One ambient light of 0.2 and two directional lights, from (1, 1, 1)
  // and from (-1, 0.5, 0.2), all white.
  HRESULT GetLightSourceCount(LONG* count) override;
  HRESULT GetLightSourceProperties(LONG index, SHostLightProperties* light) override;
  // The project model's box; E_FAIL without a model.
  HRESULT GetModelBox(double* box) override;
  // --- the post-processor's shading switch ---
  // Keeps the state (shown shaded at first).
  HRESULT SetShadedDisplay(VARIANT_BOOL shaded) override;
  bool shaded_display() const { return shaded_display_; }

  // One identity for both interfaces; the model's look (IHostAppearance,
  // kPartLook of host_body.h) is a separate object.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return HostEventObject::AddRef(); }
  ULONG Release() override { return HostEventObject::Release(); }
  // The model's bodies (every kind is a solid body here), one reference
  // each as the enumeration hands them out; E_FAIL without a model.
  HRESULT EnumBodies(LONG kind, LONG visibility, IEnumHostBodies** bodies) override;

  LONG type() const { return type_; }
  const std::string& path_name() const { return path_name_; }
  std::string title() const;  // the file name without its folder
  // The project the model was opened with (not AddRef'ed), or null.
  qvhost::CQVProject* project() const { return project_; }

  const std::vector<ComPtr<HostConfiguration>>& configurations() const { return configurations_; }
  HostConfiguration* active_configuration() const { return active_; }
  HostConfiguration* find_configuration(const std::string& name) const;  // exact name
  // Switches to the named configuration as the host does: the
  // before-change event, the switch (the change value rises), a
  // regeneration while switching, the after-change event, then the
  // regeneration after the switch. False for an unknown name; an already
  // active one changes nothing and fires nothing.
  bool activate_configuration(const std::string& name);
  // Replaces the selection with `name` (the change value rises when that
  // changed it) and fires the selection event. A default plane's name
  // ("Front Plane", "Top Plane", "Right Plane") selects it as a plane.
  void select(const std::string& name, LONG type = kHostSelNothing);
  // The regeneration event; with `model_changed` the change value rises
  // first.
  void regenerate(bool model_changed);
  // The save events: saving under its own name, or under `name`.
  void save();
  void save_as(const std::string& name);

  const std::vector<ComPtr<HostView>>& views() const { return views_; }
  HostView* active_view() const { return active_view_; }
  // A further view, made active: the view-new event, then the view-new
  // event that passes the view.
  HostView* add_view();
  // The view's destroy event with `destroy_type`; type 0 ends the view
  // and the document forgets it (the next one becomes active). False for
  // a view of another document.
  bool destroy_view(HostView* view, LONG destroy_type = kViewDestroyTypeClose);

  LONG change_value() const { return change_value_; }
  LONG blocking_state() const { return blocking_state_; }
  // How often the parameterless calls and the redraw request came.
  int host_call100_count() const { return host_call100_count_; }
  int host_call102_count() const { return host_call102_count_; }
  // The arguments of every slot-46 call, in order.
  const std::vector<std::pair<LONG, LONG>>& host_call46_calls() const { return host_call46_calls_; }
  int host_call349_count() const { return host_call349_count_; }
  int redraw_count() const { return redraw_count_; }
  HostSelectionMgr& selection() { return *selection_.get(); }
  // ---- entities and their attributes ----
  // Replaces the selection with the items (adds them with `append`); the
  // change value rises when that changed it, and the selection event fires.
  void select_items(const std::vector<SelectionItem>& items, bool append);
  // The model's entity objects and the attribute instances on them (kept
  // in FOLDER/post/attributes.json when the document has a project).
  HostEntities& entities();
  // The fillets of the feature tree, after the default planes (from the
  // project's "features"; none without a project).
  HostFillets& fillets();
  // What reading the attributes file said when it refused the file (empty
  // when it read, or there was none).
  const std::string& attributes_message() const { return attributes_message_; }
  // The runs of points handed to the model, in order (x, y, z each).
  std::vector<std::vector<std::array<double, 3>>>& point_sequences() { return point_sequences_; }

  // Closing as the host does it (HostApp::close_document): every view's
  // destroy event (type 0), then the document's destroy event; afterwards
  // the document fires nothing.
  void close();
  bool closed() const { return closed_; }

 protected:
  ~HostDocument() override;
  void* find_extra_interface(REFIID iid) override;

 private:
  DISPID event_id(HostPartEvent part_event) const;
  void raise_change_value() { ++change_value_; }

  LONG type_;
  std::string path_name_;
  qvhost::CQVProject* project_;  // one reference, released by the destructor
  std::vector<ComPtr<HostConfiguration>> configurations_;
  HostConfiguration* active_ = nullptr;
  std::vector<ComPtr<HostView>> views_;
  HostView* active_view_ = nullptr;
  ComPtr<HostSelectionMgr> selection_;
  std::unique_ptr<HostEntities> entities_;
  std::unique_ptr<HostFillets> fillets_;
  std::string attributes_message_;
  std::vector<std::vector<std::array<double, 3>>> point_sequences_;
  LONG change_value_ = 1;
  LONG blocking_state_ = 0;
  int host_call100_count_ = 0;
  int host_call102_count_ = 0;
  std::vector<std::pair<LONG, LONG>> host_call46_calls_;
  int host_call349_count_ = 0;
  int redraw_count_ = 0;
  bool closed_ = false;

  // ---- the VRML copy of the model (host_document_vrml.cpp) ----
 public:
  // slot 787: for a ".wrl" path, the model's tessellated bodies written as
  // one VRML 2.0 scene (replacing the file only when it was written
  // whole); *saved tells whether it was. Another extension: E_NOTIMPL.
  HRESULT SaveCopyAs(BSTR path, LONG version, LONG options, LONG* errors, LONG* warnings,
                     VARIANT_BOOL* saved) override;

  // ---- the post-processor's shading switch ----
 private:
  bool shaded_display_ = true;
};

}  // namespace qv::host
