/*
 * Keeps the named attributes that an add-in puts on model entities and answers the COM calls that
 * define, read, change and delete them. A definition takes parameters until it is registered;
 * after that CreateInstance turns an entity into a key, adds a record to that entity's store and
 * returns an object over it. Instance and parameter objects hold the shared store and names, not
 * records, and look the record up again when asked. Changes made through the store rewrite its
 * JSON file, which load reads back.
 */
#include "host/cad/host_attributes.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/cad/host_entities.h"
#include "hostapi/IHostEntity.h"

namespace qv::host {

HostAttributeDef::HostAttributeDef(std::shared_ptr<AttributeDefRecord> record) : record_(std::move(record)) {}

HRESULT HostAttributeDef::AddParameter(BSTR name, LONG type, double defaultValue, LONG options,
                                       VARIANT_BOOL* added) {
  if (!added) return E_POINTER;
  *added = VARIANT_FALSE;
  const std::string text = utf8_of(name);
  const bool known_type = type == kHostAttrParamNumber || type == kHostAttrParamText;
  const bool repeated = std::any_of(record_->params.begin(), record_->params.end(),
                                    [&](const AttributeParamRecord& p) { return p.name == text; });
  // A refusal leaves the list as it was and still returns S_OK, so the caller has to read added.
  // Adding "Index" twice gives VARIANT_TRUE, then VARIANT_FALSE.
  if (text.empty() || repeated || !known_type || record_->registered) return S_OK;
  record_->params.push_back({text, type, defaultValue, options});
  *added = VARIANT_TRUE;
  return S_OK;
}

// Answers VARIANT_TRUE on the first call and VARIANT_FALSE on later ones. Registering closes
// AddParameter and opens CreateInstance, and nothing here undoes it.
HRESULT HostAttributeDef::Register(VARIANT_BOOL* registered) {
  if (!registered) return E_POINTER;
  *registered = record_->registered ? VARIANT_FALSE : VARIANT_TRUE;
  record_->registered = true;
  return S_OK;
}

// ---- attribute instances ----

std::filesystem::path attributes_file_path(const std::filesystem::path& folder) {
  return folder / "post" / "attributes.json";
}

AttributeStore::AttributeStore(std::filesystem::path file) : file_(std::move(file)) {}

namespace {

using nlohmann::json;

// Throws on a missing field or a text where a number belongs. The load that calls it catches this,
// so one bad item rejects the whole file.
AttributeInstanceRecord RecordOf(const json& item) {
  AttributeInstanceRecord r;
  r.definition = item.at("definition").get<std::string>();
  r.name = item.at("name").get<std::string>();
  const json& entity = item.at("entity");
  r.entity.kind = entity.at("kind").get<std::string>();
  r.entity.body = entity.at("body").get<int32_t>();
  r.entity.face = entity.at("face").get<int32_t>();
  if (r.definition.empty() || r.name.empty() ||
      (r.entity.kind != "face" && r.entity.kind != "edge" && r.entity.kind != "body" && r.entity.kind != "plane"))
    throw std::runtime_error("an instance without definition, name or a known entity kind");
  for (const json& p : item.at("params")) {
    AttributeParamValue v;
    v.name = p.at("name").get<std::string>();
    const json& value = p.at("value");
    // The file stores no kind for a parameter; the JSON type decides. A value "7" is read as text,
    // a value 7 as a number.
    v.is_text = value.is_string();
    if (v.is_text) v.text = value.get<std::string>();
    else v.number = value.get<double>();
    r.params.push_back(std::move(v));
  }
  return r;
}

// The inverse of RecordOf. Each value is written as a JSON text or number according to is_text,
// which is what lets the kind survive a reload.
json JsonOf(const AttributeInstanceRecord& r) {
  json params = json::array();
  for (const AttributeParamValue& p : r.params)
    params.push_back({{"name", p.name}, {"value", p.is_text ? json(p.text) : json(p.number)}});
  return {{"definition", r.definition},
          {"name", r.name},
          {"entity", {{"kind", r.entity.kind}, {"body", r.entity.body}, {"face", r.entity.face}}},
          {"params", params}};
}

}  // namespace

bool AttributeStore::load(std::string* message) {
  instances_.clear();
  std::error_code error;
  // No path or no file yet counts as a good load of an empty store.
  if (file_.empty() || !std::filesystem::exists(file_, error)) return true;
  try {
    std::ifstream in(file_, std::ios::binary);
    const json root = json::parse(in);
    // Items gather in a local list first, so a fault in the third one does not leave the first two
    // in the store.
    std::vector<AttributeInstanceRecord> read;
    for (const json& item : root.at("attributes")) read.push_back(RecordOf(item));
    instances_ = std::move(read);
    return true;
  } catch (const std::exception& fault) {
    // The unreadable file is moved aside because the next write would otherwise replace it. The
    // stream was closed when the try block was left, so it does not hold the file during the
    // rename.
    std::filesystem::path kept = file_;
    kept += ".bad";
    std::filesystem::rename(file_, kept, error);
    if (message)
      *message = "the attributes file " + file_.string() + " cannot be read (" + fault.what() + "); it is kept as " +
                 kept.string() + " and the model starts without attributes";
    return false;
  }
}

bool AttributeStore::save(std::string* error) const {
  if (file_.empty()) return true;
  json list = json::array();
  for (const AttributeInstanceRecord& r : instances_) list.push_back(JsonOf(r));
  const std::string text = json{{"attributes", list}}.dump(1) + "\n";
  std::error_code failure;
  // The result is not checked here: if the folder cannot be made, opening the temporary file fails
  // and is reported below.
  std::filesystem::create_directories(file_.parent_path(), failure);
  std::filesystem::path temporary = file_;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes the buffered text out before the check, so that a full disk shows in the stream's
    // state and not first in the destructor, which reports nothing.
    out.flush();
    if (!out) {
      if (error) *error = "cannot write " + temporary.string();
      std::filesystem::remove(temporary, failure);
      return false;
    }
  }
  // The stream's block has ended, so the temporary file is closed and complete before it takes the
  // old one's place. Up to this step the old file is untouched.
  std::filesystem::rename(temporary, file_, failure);
  if (failure) {
    if (error) *error = "cannot rename " + temporary.string() + " to " + file_.string() + ": " + failure.message();
    std::filesystem::remove(temporary, failure);
    return false;
  }
  return true;
}

// Clears the message first because save sets it only on failure. A failed write does not undo the
// change in memory.
void AttributeStore::write() {
  last_error_.clear();
  save(&last_error_);
}

int AttributeStore::find(const std::string& definition, const AttributeEntityKey& entity) const {
  for (size_t k = 0; k < instances_.size(); ++k)
    if (instances_[k].definition == definition && instances_[k].entity == entity) return static_cast<int>(k);
  return -1;
}

int AttributeStore::find_name(const std::string& name) const {
  for (size_t k = 0; k < instances_.size(); ++k)
    if (instances_[k].name == name) return static_cast<int>(k);
  return -1;
}

// False means that the entity already has this definition, not that the write failed; that shows
// in last_error. Names are not compared here, so the caller checks them first.
bool AttributeStore::add(AttributeInstanceRecord record) {
  if (find(record.definition, record.entity) >= 0) return false;
  instances_.push_back(std::move(record));
  write();
  return true;
}

bool AttributeStore::remove(const std::string& name) {
  const int at = find_name(name);
  if (at < 0) return false;
  // Later records move down by one, so a position from find or find_name must not be kept across a
  // change.
  instances_.erase(instances_.begin() + at);
  write();
  return true;
}

bool AttributeStore::set_param(const std::string& name, AttributeParamValue value) {
  const int at = find_name(name);
  if (at < 0) return false;
  std::vector<AttributeParamValue>& params = instances_[static_cast<size_t>(at)].params;
  auto same = std::find_if(params.begin(), params.end(), [&](const AttributeParamValue& p) { return p.name == value.name; });
  // Replacing in place keeps the order: with Uuid and Index set, a new Uuid stays first. A name
  // not held yet goes to the end.
  if (same != params.end()) *same = std::move(value);
  else params.push_back(std::move(value));
  write();
  return true;
}

namespace {

// One parameter, found by instance and parameter name. It can exist before its value does; the
// getters then return E_FAIL until a setter has stored one. Its kind is fixed at construction.
class CAttributeParam final : public ComObject<IHostAttributeParam> {
 public:
  CAttributeParam(std::shared_ptr<AttributeStore> store, std::string instance, std::string name, bool text)
      : m_store(std::move(store)), m_instance(std::move(instance)), m_name(std::move(name)), m_text(text) {}

  HRESULT GetText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    const AttributeParamValue* v = Value();
    if (!v || !v->is_text) return E_FAIL;
    *text = new_bstr(v->text);
    return S_OK;
  }
  HRESULT SetText(BSTR text, VARIANT_BOOL* done) override {
    return Set(done, m_text, [&](AttributeParamValue& v) { v.text = utf8_of(text); });
  }
  HRESULT GetValue(double* value) override {
    if (!value) return E_POINTER;
    const AttributeParamValue* v = Value();
    if (!v || v->is_text) return E_FAIL;
    *value = v->number;
    return S_OK;
  }
  HRESULT SetValue(double value, VARIANT_BOOL* done) override {
    return Set(done, !m_text, [&](AttributeParamValue& v) { v.number = value; });
  }

 private:
  // The pointer leads into the store's own vectors and is good only until the next change, so
  // callers read it at once.
  const AttributeParamValue* Value() const {
    const int at = m_store->find_name(m_instance);
    if (at < 0) return nullptr;
    for (const AttributeParamValue& p : m_store->instances()[static_cast<size_t>(at)].params)
      if (p.name == m_name) return &p;
    return nullptr;
  }
  // Shared by both setters. A setter of the wrong kind stores nothing and returns S_OK with done
  // at VARIANT_FALSE.
  template <class Fill>
  HRESULT Set(VARIANT_BOOL* done, bool kind_matches, Fill fill) {
    if (!done) return E_POINTER;
    *done = VARIANT_FALSE;
    if (!kind_matches) return S_OK;
    AttributeParamValue v;
    v.name = m_name;
    v.is_text = m_text;
    fill(v);
    // Success needs both the instance still in the store and a good write. After a failed write
    // the new value is in memory although done stays VARIANT_FALSE.
    if (m_store->set_param(m_instance, std::move(v)) && m_store->last_error().empty()) *done = VARIANT_TRUE;
    return S_OK;
  }
  std::shared_ptr<AttributeStore> m_store;
  std::string m_instance, m_name;
  bool m_text;
};

// A handle by name. Once the record is deleted, GetParameter and GetEntity return E_FAIL, while
// GetName still answers from its own copy.
class CAttributeInstance final : public HostEventObject<IHostAttribute> {
 public:
  CAttributeInstance(std::shared_ptr<AttributeStore> store, std::string name, EntityResolver resolver)
      : m_store(std::move(store)), m_name(std::move(name)), m_resolver(std::move(resolver)) {}

  HRESULT GetParameter(BSTR name, IHostAttributeParam** parameter) override {
    if (!parameter) return E_POINTER;
    *parameter = nullptr;
    const std::string text = utf8_of(name);
    // The two parameters every definition of the post-processor has: a
    // text "Uuid" and a number "Index"; others by what the instance holds.
    bool is_text = text == "Uuid";
    const int at = m_store->find_name(m_name);
    if (at < 0) return E_FAIL;
    bool known = text == "Uuid" || text == "Index";
    // A value already held overrides the kind assumed from the name.
    for (const AttributeParamValue& p : m_store->instances()[static_cast<size_t>(at)].params)
      if (p.name == text) known = true, is_text = p.is_text;
    // S_FALSE passes a SUCCEEDED test, so the caller must check the pointer, which is null here.
    if (!known) return S_FALSE;
    *parameter = new CAttributeParam(m_store, m_name, text, is_text);
    return S_OK;
  }
  HRESULT GetEntity(IUnknown** entity) override {
    if (!entity) return E_POINTER;
    const int at = m_store->find_name(m_name);
    *entity = at >= 0 && m_resolver ? m_resolver(m_store->instances()[static_cast<size_t>(at)].entity) : nullptr;
    return *entity ? S_OK : E_FAIL;
  }
  HRESULT Delete(LONG, VARIANT_BOOL* removed) override {
    if (!removed) return E_POINTER;
    *removed = m_store->remove(m_name) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = new_bstr(m_name);
    return S_OK;
  }

 private:
  std::shared_ptr<AttributeStore> m_store;
  std::string m_name;
  EntityResolver m_resolver;
};

}  // namespace

IHostAttribute* CreateAttributeInstance(std::shared_ptr<AttributeStore> store, std::string name,
                                        EntityResolver resolver) {
  return new CAttributeInstance(std::move(store), std::move(name), std::move(resolver));
}

HRESULT HostAttributeDef::CreateInstance(IUnknown* entity, IUnknown*, BSTR name, LONG, LONG,
                                         IHostAttribute** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  std::shared_ptr<AttributeStore> store;
  AttributeEntityKey key;
  const std::string text = utf8_of(name);
  // EntityKeyOf also supplies the store, so the entity decides where the instance is kept.
  if (!record_->registered || text.empty() || !EntityKeyOf(entity, &store, &key)) return E_INVALIDARG;
  AttributeInstanceRecord record{record_->name, text, key, {}};
  // The name must be unique in the whole store because the returned object finds its record by
  // name alone; add then refuses a second instance of the definition on the same entity.
  if (store->find_name(text) >= 0 || !store->add(std::move(record))) return E_FAIL;
  // The instance object keeps the entity alive through the resolver. AddRef comes first because
  // attach takes over a reference without adding one.
  IUnknown* held = entity;
  held->AddRef();
  ComPtr<IUnknown> keep = ComPtr<IUnknown>::attach(held);
  *instance = CreateAttributeInstance(store, text, [keep](const AttributeEntityKey&) {
    // This reference belongs to the caller of GetEntity; the captured one stays with the resolver.
    keep->AddRef();
    return keep.get();
  });
  return S_OK;
}

}  // namespace qv::host
