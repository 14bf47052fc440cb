/*
 * Presents a model's fillets as a chain of COM feature objects that can be suppressed and
 * restored, and keeps the suppressed names in a JSON file. The constructor filters the features,
 * reads the kept names back and makes one object per fillet. The objects share one State through a
 * weak pointer and an index, so one that outlives the state answers E_FAIL where it needs it.
 * SetSuppression2 changes a flag and saves the list before reporting success, and suppressed_faces
 * turns the flags into face numbers.
 */
#include "host/cad/host_fillets.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "hostapi/IHostModelTree.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/win/wtext.h"

namespace qv::host {

namespace {

// The type the host gives a fillet of one constant radius.
constexpr LONG kConstantRadiusFillet = 0;

}  // namespace

// The three vectors run in parallel: one index names the same fillet in each, so they must keep
// equal length and order. State owns the feature objects while they point back weakly; a strong
// pointer would form a cycle that is never freed.
struct HostFillets::State {
  std::vector<qvhost::SModelFeature> features;
  std::vector<bool> suppressed;
  std::vector<qv::ComPtr<IDispatch>> objects;
  std::filesystem::path file;

  // Writes the names of the suppressed fillets through a temporary file;
  // false when it cannot be written.
  bool save() const {
    // Without a path the suppression lives in memory only, and that counts as saved.
    if (file.empty()) return true;
    // An explicit array makes an empty list come out as [] and not as null, which the reader would
    // reject.
    nlohmann::json names = nlohmann::json::array();
    for (size_t i = 0; i < features.size(); ++i)
      if (suppressed[i]) names.push_back(features[i].name);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // The temporary file sits beside the target, so the rename stays within one folder.
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << nlohmann::json{{"suppressed", names}}.dump(2) << "\n";
      // A stream that failed to open or to write shows up here, before the previous file has been
      // touched. The enclosing block closes the stream ahead of the rename.
      if (!out.flush()) return false;
    }
    std::filesystem::rename(temporary, file, error);
    return !error;
  }
};

namespace {

// A fillet's definition: its type and radius.
class FilletData final : public qv::ComObject<IHostFilletData> {
 public:
  // The radius is copied, so a definition remains usable after the fillets are gone.
  explicit FilletData(double radius) : m_radius(radius) {}
  HRESULT GetFilletType(LONG* type) override {
    if (type == nullptr) return E_POINTER;
    *type = kConstantRadiusFillet;
    return S_OK;
  }
  HRESULT GetDefaultRadius(double* radius) override {
    if (radius == nullptr) return E_POINTER;
    *radius = m_radius;
    return S_OK;
  }

 private:
  double m_radius;
};

// One fillet feature of the tree.
class FilletFeature final : public qv::ComObject<IDispatch, IHostFeature> {
 public:
  FilletFeature(std::weak_ptr<HostFillets::State> state, size_t index) : m_state(std::move(state)), m_index(index) {}

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT GetTypeName(BSTR* type) override {
    if (type == nullptr) return E_POINTER;
    *type = qv::bstr_from_wstring(L"Fillet");
    return S_OK;
  }
  HRESULT GetName(BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    auto state = m_state.lock();
    if (!state) return E_FAIL;
    *name = qv::bstr_from_wstring(qv::from_utf8(state->features[m_index].name));
    return S_OK;
  }
  HRESULT GetDefinition(IUnknown** definition) override {
    if (definition == nullptr) return E_POINTER;
    *definition = nullptr;
    auto state = m_state.lock();
    if (!state) return E_FAIL;
    *definition = static_cast<IHostFilletData*>(new FilletData(state->features[m_index].radius));
    return S_OK;
  }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override {
    if (suppressed == nullptr) return E_POINTER;
    auto state = m_state.lock();
    if (!state) return E_FAIL;
    *suppressed = state->suppressed[m_index] ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetNextFeature(IHostFeature** next) override {
    if (next == nullptr) return E_POINTER;
    *next = nullptr;
    auto state = m_state.lock();
    if (!state) return E_FAIL;
    // The last fillet answers S_FALSE with a null pointer: of three, index 2 has no successor
    // because 2 + 1 reaches the size.
    if (m_index + 1 >= state->objects.size()) return S_FALSE;
    return state->objects[m_index + 1]->QueryInterface(IID_IHostFeature, reinterpret_cast<void**>(next));
  }
  HRESULT GetFirstSubFeature(IHostFeature** sub) override {
    if (sub == nullptr) return E_POINTER;
    *sub = nullptr;
    return S_FALSE;
  }
  HRESULT SetSuppression2(LONG action, VARIANT_BOOL* done) override {
    if (done == nullptr) return E_POINTER;
    *done = VARIANT_FALSE;
    if (action != kHostSuppressFeature && action != kHostRestoreFeature) return E_INVALIDARG;
    auto state = m_state.lock();
    if (!state) return E_FAIL;
    const bool wanted = action == kHostSuppressFeature;
    // Already in the wanted state: the call succeeds, done stays false and no file is written.
    if (state->suppressed[m_index] == wanted) return S_OK;
    // The flag must change before the save, because save() builds its list from the flags. If
    // writing fails it is put back, so memory and file still agree.
    state->suppressed[m_index] = wanted;
    if (!state->save()) {
      state->suppressed[m_index] = !wanted;
      return E_FAIL;
    }
    *done = VARIANT_TRUE;
    return S_OK;
  }

 private:
  std::weak_ptr<HostFillets::State> m_state;
  size_t m_index;
};

}  // namespace

std::filesystem::path suppressed_features_path(const std::filesystem::path& folder) {
  return folder / "post" / "suppressed_features.json";
}

std::vector<std::string> read_suppressed_features(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::ifstream in(suppressed_features_path(folder), std::ios::binary);
  if (!in) return names;
  // Parsing with exceptions turned off gives a discarded value for malformed text. That is not an
  // object, so a damaged file reads as no suppressed fillets, just like an absent one.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object() || !j.contains("suppressed") || !j["suppressed"].is_array()) return names;
  for (const auto& name : j["suppressed"])
    if (name.is_string()) names.push_back(name.get<std::string>());
  return names;
}

HostFillets::HostFillets(std::vector<qvhost::SModelFeature> features, std::filesystem::path state_file)
    : state_(std::make_shared<State>()) {
  for (qvhost::SModelFeature& f : features)
    if (f.type == "fillet") state_->features.push_back(std::move(f));
  state_->file = std::move(state_file);
  state_->suppressed.assign(state_->features.size(), false);
  if (!state_->file.empty()) {
    // The reader takes the folder and appends post/suppressed_features.json itself, so two levels
    // are stripped from the path. The state file therefore has to be the one
    // suppressed_features_path gives, or a different file is read than is written.
    const std::vector<std::string> kept = read_suppressed_features(state_->file.parent_path().parent_path());
    // Fillets are matched by name. A kept name that the model no longer has is ignored here and
    // disappears from the file at the next save.
    for (size_t i = 0; i < state_->features.size(); ++i)
      state_->suppressed[i] = std::find(kept.begin(), kept.end(), state_->features[i].name) != kept.end();
  }
  // Objects are made last, when the features and flags they index are complete. attach takes over
  // the reference that each new object starts with.
  for (size_t i = 0; i < state_->features.size(); ++i)
    state_->objects.push_back(qv::ComPtr<IDispatch>::attach(static_cast<IDispatch*>(new FilletFeature(state_, i))));
}

HostFillets::~HostFillets() = default;

size_t HostFillets::size() const { return state_->objects.size(); }

// The pointer is lent without an added reference; an index past the end gives null.
IDispatch* HostFillets::feature(size_t index) const {
  return index < state_->objects.size() ? state_->objects[index].get() : nullptr;
}

// If several fillets share a name, the first one is returned.
IDispatch* HostFillets::find(const std::string& name) const {
  for (size_t i = 0; i < state_->features.size(); ++i)
    if (state_->features[i].name == name) return state_->objects[i].get();
  return nullptr;
}

bool HostFillets::suppressed(size_t index) const {
  return index < state_->suppressed.size() && state_->suppressed[index];
}

std::vector<int32_t> HostFillets::suppressed_faces() const {
  // The set removes duplicates and sorts: suppressed fillets with faces 5, 2 and 2, 9 give 2, 5,
  // 9.
  std::set<int32_t> faces;
  for (size_t i = 0; i < state_->features.size(); ++i)
    if (state_->suppressed[i]) faces.insert(state_->features[i].faces.begin(), state_->features[i].faces.end());
  return {faces.begin(), faces.end()};
}

}  // namespace qv::host
