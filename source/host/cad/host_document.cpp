/*
 * Holds the state of one open model and turns its changes into events on the document's outgoing
 * interface. Selecting, switching the configuration or regenerating a changed model raises the
 * change value before the event that reports the result, so a sink that reads the value there sees
 * the new one. The entity objects and the fillets are built from the project on first use and then
 * kept. Closing ends the views first, then the document; after that the methods that change state
 * and fire events return early.
 */
#include "host/cad/host_document.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "host/addin/qv_project.h"
#include "host/cad/animation_control_server.h"
#include "host/cad/host_body.h"
#include "hostapi/IHostModelTree.h"
#include "platform/win/prompt.h"

namespace qv::host {
namespace {

// Any type other than an assembly or a drawing gets the part events, so an unknown number still
// yields a usable interface.
const IID& DocumentEvents(LONG type) {
  switch (type) {
    case kHostDocAssembly: return DIID_DHostAssemblyEvents;
    case kHostDocDrawing: return DIID_DHostDrawingEvents;
    default: return DIID_DHostPartEvents;
  }
}

// The reference planes every stand-in model has, selectable by name.
constexpr const char* kDefaultPlanes[] = {"Front Plane", "Top Plane", "Right Plane"};

// The comparison is exact, including case and the space: "front plane" is not a default plane.
bool is_default_plane(const std::string& name) {
  return std::find(std::begin(kDefaultPlanes), std::end(kDefaultPlanes), name) != std::end(kDefaultPlanes);
}

}  // namespace

HostDocument::HostDocument(LONG type, std::string path_name, const std::vector<std::string>& configurations,
                           qvhost::CQVProject* project)
    : HostEventObject<IHostModelDoc>({DocumentEvents(type)}),
      type_(type),
      path_name_(std::move(path_name)),
      project_(project),
      selection_(ComPtr<HostSelectionMgr>::attach(new HostSelectionMgr)) {
  // The document takes its own reference here and gives it back in the destructor, so the caller
  // keeps the one it came with.
  if (project_) project_->AddRef();
  for (const std::string& name : configurations)
    configurations_.push_back(ComPtr<HostConfiguration>::attach(new HostConfiguration(name)));
  // The list is never left empty, because the next step takes its first element as the active
  // configuration.
  if (configurations_.empty())
    configurations_.push_back(ComPtr<HostConfiguration>::attach(new HostConfiguration(kDefaultConfigurationName)));
  // active_ and active_view_ are plain pointers into lists that own the objects; whoever removes
  // an element must move the pointer too, as destroy_view does.
  active_ = configurations_.front().get();
  views_.push_back(ComPtr<HostView>::attach(new HostView));
  active_view_ = views_.front().get();
  // The attributes are read as the model opens, so that a file that cannot
  // be read is reported then.
  if (project_) entities();
}

// The entities were given a plain pointer to this document, so they are detached before it goes
// away. After close() this detaches them a second time.
HostDocument::~HostDocument() {
  if (entities_) entities_->detach();
  if (project_) project_->Release();
}

// Builds the entities once. Without a project the model is null and the attribute path empty, yet
// an object is still made, so callers can use the reference without a check.
HostEntities& HostDocument::entities() {
  if (!entities_) {
    std::shared_ptr<qvhost::CHostModel> model = project_ ? project_->Model() : nullptr;
    auto store = std::make_shared<AttributeStore>(
        project_ ? attributes_file_path(project_->Folder()) : std::filesystem::path());
    // A failed load warns the user but does not stop the document: the entities are created with
    // the store as the load left it, and the message stays readable through attributes_message().
    if (!store->load(&attributes_message_))
      MessageBoxW(nullptr, qv::from_utf8(attributes_message_).c_str(), L"Attributes", MB_OK | MB_ICONWARNING);
    entities_ = std::make_unique<HostEntities>(this, std::move(model), std::move(store));
  }
  return *entities_;
}

// The change value rises only when the selection really changed, whereas the event fires on each
// call, even for the same items again.
void HostDocument::select_items(const std::vector<SelectionItem>& items, bool append) {
  if (closed_) return;
  if (selection_->select_items(items, append)) raise_change_value();
  events().fire(event_id(kPartNewSelectionNotify));
}

// After closing the entities are detached, so the request fails with a null pointer instead of
// reaching them.
HRESULT HostDocument::GetExtension(IUnknown** extension) {
  if (!extension) return E_POINTER;
  *extension = closed_ ? nullptr : entities().extension();
  return *extension ? S_OK : E_FAIL;
}

std::string HostDocument::title() const {
  // Both separators count, and the last one wins: "a\b/valve.prt" gives "valve.prt". A path
  // without any is returned whole.
  const size_t slash = path_name_.find_last_of("/\\");
  return slash == std::string::npos ? path_name_ : path_name_.substr(slash + 1);
}

// share() followed by detach() leaves the caller with a reference of its own, which it must
// release; the document's reference is untouched. The other getters that hand out objects this way
// follow the same rule.
HRESULT HostDocument::GetActiveView(IHostModelView** view) {
  if (!view) return E_POINTER;
  *view = active_view_ ? ComPtr<IHostModelView>::share(active_view_).detach() : nullptr;
  return active_view_ ? S_OK : S_FALSE;
}

HRESULT HostDocument::GetPathName(BSTR* path) {
  if (!path) return E_POINTER;
  *path = new_bstr(path_name_);
  return S_OK;
}

HRESULT HostDocument::GetType(LONG* type) {
  if (!type) return E_POINTER;
  *type = type_;
  return S_OK;
}

HRESULT HostDocument::HostCall102() {
  ++host_call102_count_;
  return S_OK;
}

HRESULT HostDocument::HostCall46(LONG first, LONG second) {
  host_call46_calls_.push_back({first, second});
  return S_OK;
}

HRESULT HostDocument::HostCall100() {
  ++host_call100_count_;
  return S_OK;
}

// A wrong type or an unknown plane is not an error: the call returns S_OK and only *selected tells
// that nothing was selected.
HRESULT HostDocument::SelectByName2(BSTR name, BSTR type, VARIANT_BOOL* selected) {
  if (!selected) return E_POINTER;
  *selected = VARIANT_FALSE;
  const std::string text = utf8_of(name);
  if (utf8_of(type) != "PLANE" || !is_default_plane(text)) return S_OK;
  select(text, kHostSelPlane);
  *selected = VARIANT_TRUE;
  return S_OK;
}

// The value starts at 1 and goes up by one per change, so a caller detects changes by comparing it
// with the number it kept.
HRESULT HostDocument::GetChangeValue(LONG* value) {
  if (!value) return E_POINTER;
  *value = change_value_;
  return S_OK;
}

HRESULT HostDocument::HostCall349() {
  ++host_call349_count_;
  return S_OK;
}

HRESULT HostDocument::SetBlockingState(LONG state) {
  blocking_state_ = state;
  return S_OK;
}

HRESULT HostDocument::ResetBlockingState() {
  blocking_state_ = 0;
  return S_OK;
}

// An unknown name yields S_OK with VARIANT_FALSE; the configuration that is already active yields
// VARIANT_TRUE without firing events.
HRESULT HostDocument::ShowConfiguration(BSTR name, VARIANT_BOOL* shown) {
  if (!shown) return E_POINTER;
  *shown = activate_configuration(utf8_of(name)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostDocument::GetBlockingState(LONG* state) {
  if (!state) return E_POINTER;
  *state = blocking_state_;
  return S_OK;
}

HRESULT HostDocument::GetConfigurationCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(configurations_.size());
  return S_OK;
}

// *count carries the room in `names` on entry and the number written on return. With two
// configurations, a count of 1 gives E_INVALIDARG and writes nothing, while 5 writes two names and
// sets the count to 2.
HRESULT HostDocument::GetConfigurationNames(LONG* count, BSTR* names) {
  if (!count || !names) return E_POINTER;
  if (*count < static_cast<LONG>(configurations_.size())) return E_INVALIDARG;
  for (size_t i = 0; i < configurations_.size(); ++i) names[i] = new_bstr(configurations_[i]->name());
  *count = static_cast<LONG>(configurations_.size());
  return S_OK;
}

HRESULT HostDocument::GetConfigurationByName(BSTR name, IHostConfiguration** configuration) {
  if (!configuration) return E_POINTER;
  HostConfiguration* found = find_configuration(utf8_of(name));
  *configuration = found ? ComPtr<IHostConfiguration>::share(found).detach() : nullptr;
  return found ? S_OK : S_FALSE;
}

HRESULT HostDocument::GetActiveConfiguration(IHostConfiguration** configuration) {
  if (!configuration) return E_POINTER;
  *configuration = active_ ? ComPtr<IHostConfiguration>::share(active_).detach() : nullptr;
  return active_ ? S_OK : S_FALSE;
}

HRESULT HostDocument::EnumModelViews(IEnumHostModelViews** views) {
  if (!views) return E_POINTER;
  *views = new HostViewEnumerator(views_);
  return S_OK;
}

HRESULT HostDocument::GraphicsRedraw() {
  ++redraw_count_;
  return S_OK;
}

// The plane pointer is only borrowed; the reference the caller receives comes from QueryInterface,
// whose result is passed on unchanged.
HRESULT HostDocument::GetFirstFeature(IUnknown** feature) {
  if (!feature) return E_POINTER;
  *feature = nullptr;
  IDispatch* plane = entities().plane(0);
  if (!plane) return S_FALSE;
  return plane->QueryInterface(IID_IHostFeature, reinterpret_cast<void**>(feature));
}

// The project's feature list is read once, on the first call. Without a project both the list and
// the path of the suppression state stay empty.
HostFillets& HostDocument::fillets() {
  if (!fillets_) {
    std::vector<qvhost::SModelFeature> features;
    std::filesystem::path state;
    if (project_) {
      features = project_->File().modelFeatures;
      state = suppressed_features_path(project_->Folder());
    }
    fillets_ = std::make_unique<HostFillets>(std::move(features), std::move(state));
  }
  return *fillets_;
}

// The lookup goes by name alone and the three coordinates are ignored. An unknown fillet leaves
// the present selection as it was, even when `append` is false.
HRESULT HostDocument::SelectByID2(BSTR name, BSTR type, double, double, double, VARIANT_BOOL append,
                                  VARIANT_BOOL* selected) {
  if (!selected) return E_POINTER;
  *selected = VARIANT_FALSE;
  if (utf8_of(type) != "BODYFEATURE") return S_OK;
  const std::string text = utf8_of(name);
  IDispatch* fillet = fillets().find(text);
  if (!fillet) return S_OK;
  select_items({SelectionItem{kHostSelBodyFeature, text, ComPtr<IDispatch>::share(fillet)}}, append != VARIANT_FALSE);
  *selected = VARIANT_TRUE;
  return S_OK;
}

// Going through select_items with an empty list gives clearing the same change value and event
// handling as any other selection.
HRESULT HostDocument::ClearSelection2(VARIANT_BOOL) {
  select_items({}, false);
  return S_OK;
}

HRESULT HostDocument::GetSelectionManager(IHostSelectionMgr** manager) {
  if (!manager) return E_POINTER;
  *manager = ComPtr<IHostSelectionMgr>::share(selection_.get()).detach();
  return S_OK;
}

namespace {

// The bodies of a model in model order.
class CBodyEnumeration final : public ComObject<IEnumHostBodies> {
 public:
  // Sharing the model keeps it alive for an enumeration that outlasts its document.
  explicit CBodyEnumeration(std::shared_ptr<qvhost::CHostModel> model) : model_(std::move(model)) {}
  // S_OK means that the full count was delivered. With three bodies and a count of 2, the first
  // call returns two and S_OK, the second one and S_FALSE. Each body carries a reference for the
  // caller.
  HRESULT Next(ULONG count, IUnknown** bodies, ULONG* fetched) override {
    if (bodies == nullptr || fetched == nullptr) return E_POINTER;
    *fetched = 0;
    while (*fetched < count && next_ < static_cast<int32_t>(model_->Bodies().size())) {
      IHostBody* body = qvhost::CreateHostBody(model_, next_++);
      if (body == nullptr) break;
      bodies[(*fetched)++] = body;
    }
    return *fetched == count ? S_OK : S_FALSE;
  }

 private:
  std::shared_ptr<qvhost::CHostModel> model_;
  int32_t next_ = 0;
};

}  // namespace

// The look and the view-control service are separate objects made anew per request, so they are
// answered before the base class looks for interfaces of the document itself. The look is given
// for parts only, the service only until closing.
HRESULT HostDocument::QueryInterface(REFIID iid, void** object) {
  // ---- the model's look (the 3-D viewer document's "Master" part) ----
  if (object != nullptr && iid == IID_IHostAppearance && type_ == kHostDocPart) {
    *object = qvhost::CreateHostLook(qvhost::kPartLook);
    return S_OK;
  }
  // ---- the view-control service (the animation control) ----
  if (object != nullptr && iid == IID_IHostViewControlService && !closed_) {
    *object = create_view_control_service(static_cast<IHostModelDoc*>(this));
    return S_OK;
  }
  return HostEventObject::QueryInterface(iid, object);
}

void* HostDocument::find_extra_interface(REFIID iid) {
  // The cast is needed because IHostPartDoc is a second base with its own address inside the
  // object; a bare `this` turned into void* would point at the wrong one.
  if (iid == IID_IHostPartDoc && type_ == kHostDocPart) return static_cast<IHostPartDoc*>(this);
  return HostEventObject<IHostModelDoc>::find_extra_interface(iid);
}

HRESULT HostDocument::EnumBodies(LONG kind, LONG visibility, IEnumHostBodies** bodies) {
  (void)kind;
  (void)visibility;
  if (bodies == nullptr) return E_POINTER;
  *bodies = nullptr;
  // A missing model is a failure here, to be told apart from a model without bodies, which gives
  // an empty enumeration.
  if (project_ == nullptr || !project_->Model()) return E_FAIL;
  *bodies = new CBodyEnumeration(project_->Model());
  return S_OK;
}

// The parameter hides the method of the same name, hence the explicit this->title().
HRESULT HostDocument::GetTitle(BSTR* title) {
  if (!title) return E_POINTER;
  *title = new_bstr(this->title());
  return S_OK;
}

// The result is borrowed from the list; with duplicate names the first one is found.
HostConfiguration* HostDocument::find_configuration(const std::string& name) const {
  for (const auto& c : configurations_)
    if (c->name() == name) return c.get();
  return nullptr;
}

DISPID HostDocument::event_id(HostPartEvent part_event) const {
  // Part and drawing events share their numbers; an assembly's differ in
  // the view event that passes the view.
  if (type_ == kHostDocAssembly && part_event == kPartViewNewNotify2) return kAsmViewNewNotify2;
  return part_event;
}

bool HostDocument::activate_configuration(const std::string& name) {
  HostConfiguration* next = find_configuration(name);
  if (!next || closed_) return false;
  if (next == active_) return true;
  // A sink may release the last outside reference while an event runs, so the document holds one
  // on itself until the method ends. add_view and close do the same.
  ComPtr<HostDocument> self = ComPtr<HostDocument>::share(this);
  // Fired before active_ moves, so sinks that ask for the active configuration still get the old
  // one.
  events().fire(event_id(kPartActiveConfigChangeNotify));
  active_ = next;
  raise_change_value();
  events().fire(event_id(kPartRegenPostNotify));  // the rebuild of the switch
  events().fire(event_id(kPartActiveConfigChangePostNotify));
  events().fire(event_id(kPartRegenPostNotify));
  return true;
}

void HostDocument::select(const std::string& name, LONG type) {
  if (closed_) return;
  // Only a selection without a type is turned into a plane; an explicit type is kept even for a
  // name such as "Top Plane".
  if (type == kHostSelNothing && is_default_plane(name)) type = kHostSelPlane;
  if (selection_->select_only({type, name, {}})) raise_change_value();
  events().fire(event_id(kPartNewSelectionNotify));
}

void HostDocument::regenerate(bool model_changed) {
  if (closed_) return;
  if (model_changed) raise_change_value();
  events().fire(event_id(kPartRegenPostNotify));
}

// Announces the save and writes no file itself.
void HostDocument::save() {
  if (closed_) return;
  qv::EventArgs args;
  args.add_bstr(qv::from_utf8(path_name_));
  events().fire(event_id(kPartFileSaveNotify), args);
}

// The new name travels only in the event; path_name_ and the title stay as they were.
void HostDocument::save_as(const std::string& name) {
  if (closed_) return;
  qv::EventArgs args;
  args.add_bstr(qv::from_utf8(name));
  events().fire(event_id(kPartFileSaveAsNotify), args);
}

HostView* HostDocument::add_view() {
  if (closed_) return nullptr;
  ComPtr<HostDocument> self = ComPtr<HostDocument>::share(this);
  ComPtr<HostView> view = ComPtr<HostView>::attach(new HostView);
  // The view takes over the current shading before sinks first see it, since SetShadedDisplay
  // reaches only the views already listed.
  view->set_model_shaded(shaded_display_);
  views_.push_back(view);
  active_view_ = view.get();
  events().fire(event_id(kPartViewNewNotify));
  qv::EventArgs args;
  args.add_dispatch(static_cast<IHostModelView*>(view.get()));
  events().fire(event_id(kPartViewNewNotify2), args);
  return view.get();
}

bool HostDocument::destroy_view(HostView* view, LONG destroy_type) {
  auto it = std::find_if(views_.begin(), views_.end(), [&](const ComPtr<HostView>& v) { return v.get() == view; });
  if (it == views_.end()) return false;
  // This reference keeps the view valid while its sinks run and after the list has dropped it.
  ComPtr<HostView> held = *it;
  held->destroy(destroy_type);
  // Other destroy types only fire the view's event; the view stays listed and, if it was active,
  // active.
  if (destroy_type != kViewDestroyTypeClose) return true;
  // The sinks may have changed the list: look the view up again.
  views_.erase(std::remove_if(views_.begin(), views_.end(), [&](const ComPtr<HostView>& v) { return v.get() == view; }),
               views_.end());
  if (active_view_ == view) active_view_ = views_.empty() ? nullptr : views_.front().get();
  return true;
}

void HostDocument::close() {
  if (closed_) return;
  ComPtr<HostDocument> self = ComPtr<HostDocument>::share(this);
  while (!views_.empty()) destroy_view(views_.back().get());
  // closed_ is still false here, so sinks of the destroy event can query the document as an open
  // one.
  events().fire(event_id(kPartDestroyNotify));
  closed_ = true;
  // Cleared directly on the manager, so closing fires no selection event and leaves the change
  // value alone.
  selection_->clear();
  if (entities_) entities_->detach();
  // Sinks are dropped last, because the events above still have to reach them.
  events().detach();
}

// --- picture: the lights and the model box of the exports ---

HRESULT HostDocument::GetLightSourceCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 3;
  return S_OK;
}

HRESULT HostDocument::GetLightSourceProperties(LONG index, SHostLightProperties* light) {
  if (light == nullptr) return E_POINTER;
  if (index < 0 || index > 2) return E_INVALIDARG;
  *light = SHostLightProperties{};
  for (double& c : light->colour) c = 1.0;
  if (index == 0) {
    light->type = 1;
    light->ambient = 0.2;
    return S_OK;
  }
  static constexpr double kFrom[2][3] = {{1.0, 1.0, 1.0}, {-1.0, 0.5, 0.2}};
  light->type = 4;
  light->diffuse = index == 1 ? 0.7 : 0.3;
  light->specular = index == 1 ? 0.2 : 0.0;
  // kFrom holds only the directional lights, so index 2 reads row 1: position (-1, 0.5, 0.2), with
  // diffuse 0.3 and no specular part.
  for (int i = 0; i < 3; ++i) light->position[i] = kFrom[index - 1][i];
  return S_OK;
}

// The caller provides room for six doubles. A box from (0, 0, 0) to (4, 2, 1) comes out as 0, 4,
// 0, 2, 0, 1.
HRESULT HostDocument::GetModelBox(double* box) {
  if (box == nullptr) return E_POINTER;
  if (project_ == nullptr || !project_->Model()) return E_FAIL;
  const std::array<double, 6>& b = project_->Model()->Box();
  // min x, y, z, max x, y, z into x min, x max, y min, y max, z min, z max
  const double ordered[6] = {b[0], b[3], b[1], b[4], b[2], b[5]};
  for (int i = 0; i < 6; ++i) box[i] = ordered[i];
  return S_OK;
}

// The state is stored as well as passed on, so that views added later start with it.
HRESULT HostDocument::SetShadedDisplay(VARIANT_BOOL shaded) {
  shaded_display_ = shaded != VARIANT_FALSE;
  for (const auto& view : views_) view->set_model_shaded(shaded_display_);
  return S_OK;
}

}  // namespace qv::host
