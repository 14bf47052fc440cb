// Attribute definitions of the stand-in host: what an add-in defined,
// with its parameters, kept as records for the post command's JSON
// (`attribute_defs`); and the instances made of them on the model's faces,
// bodies and planes, kept beside the project (`attributes`).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_event_object.h"
#include "hostapi/IHostAttributeDef.h"
#include "platform/com/unknwn.h"

struct IHostAttribute;

namespace qv::host {

struct AttributeParamRecord {
  std::string name;  // UTF-8
  LONG type = kHostAttrParamNumber;
  double default_value = 0.0;
  LONG options = 0;
};

struct AttributeDefRecord {
  std::string name;  // UTF-8
  std::vector<AttributeParamRecord> params;  // in the order added
  bool registered = false;
};

class HostAttributeDef final : public HostEventObject<IHostAttributeDef> {
 public:
  explicit HostAttributeDef(std::shared_ptr<AttributeDefRecord> record);

  HRESULT AddParameter(BSTR name, LONG type, double defaultValue, LONG options,
                       VARIANT_BOOL* added) override;            // slot 9
  HRESULT Register(VARIANT_BOOL* registered) override;  // slot 13
  HRESULT CreateInstance(IUnknown* entity, IUnknown* document, BSTR name, LONG option1, LONG option2,
                         IHostAttribute** instance) override;

  const AttributeDefRecord& record() const { return *record_; }

 private:
  std::shared_ptr<AttributeDefRecord> record_;  // shared with the application's list
};

// ---- attribute instances on the model's entities ----

// The entity an instance sits on, by the model file's order: kind "face"
// (body index, face position in the body), "edge" (body index, edge
// position in the body), "body" (face -1) or "plane" (body -1, face the
// default plane's number).
struct AttributeEntityKey {
  std::string kind;
  int32_t body = -1;
  int32_t face = -1;
  bool operator==(const AttributeEntityKey&) const = default;
};

struct AttributeParamValue {
  std::string name;
  bool is_text = false;
  std::string text;
  double number = 0.0;
};

struct AttributeInstanceRecord {
  std::string definition;  // the definition's name
  std::string name;        // the instance's name (for references a UUID text)
  AttributeEntityKey entity;
  std::vector<AttributeParamValue> params;  // in the definition's order
};

// The instances of one model, kept in FOLDER/post/attributes.json. Every
// change is written at once, through a temporary name beside the file.
class AttributeStore {
 public:
  // An empty path keeps the instances in memory only.
  explicit AttributeStore(std::filesystem::path file);

  // Reads the file (a missing one reads nothing). A file that cannot be
  // read is renamed to attributes.json.bad and the store starts empty;
  // false then, with the message for the user.
  bool load(std::string* message);
  // Writes the file; false with the reason when it cannot (the old file
  // stays as it was).
  bool save(std::string* error) const;

  const std::vector<AttributeInstanceRecord>& instances() const { return instances_; }
  // The position of the instance of `definition` on `entity`, or -1.
  int find(const std::string& definition, const AttributeEntityKey& entity) const;
  // The position of the instance of that name, or -1.
  int find_name(const std::string& name) const;
  // Adds an instance and writes the file; false when the entity already
  // has one of that definition.
  bool add(AttributeInstanceRecord record);
  bool remove(const std::string& name);
  // Sets a parameter of the named instance (kept in the order first set)
  // and writes the file; false for an unknown instance.
  bool set_param(const std::string& name, AttributeParamValue value);
  const std::filesystem::path& file() const { return file_; }
  // What the last write reported (empty after a good one).
  const std::string& last_error() const { return last_error_; }

 private:
  void write();

  std::filesystem::path file_;
  std::vector<AttributeInstanceRecord> instances_;
  mutable std::string last_error_;
};

// FOLDER/post/attributes.json
std::filesystem::path attributes_file_path(const std::filesystem::path& folder);

// The entity object of a key (one reference), or null.
using EntityResolver = std::function<IUnknown*(const AttributeEntityKey&)>;

// An instance object over the store's record of that name.
IHostAttribute* CreateAttributeInstance(std::shared_ptr<AttributeStore> store, std::string name,
                                        EntityResolver resolver);

}  // namespace qv::host
