// The fillets of a stand-in model document: the features that the project
// declares in project.json "features" (the model file holds bodies only).
// They follow the three default planes in the document's feature tree, in
// the project's order, each a feature of type "Fillet" whose definition
// gives its radius. A fillet can be suppressed and restored; the host
// marks its faces as the faces of a suppressed feature (the model keeps
// them) and keeps the names of the suppressed fillets in
// FOLDER/post/suppressed_features.json, so that later runs and `tevlor
// info` see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/addin/project_file.h"
#include "platform/com/dispatch.h"

namespace qv::host {

// Where a project keeps its suppressed features.
std::filesystem::path suppressed_features_path(const std::filesystem::path& folder);
// The names kept there, in the file's order; none when there is no file or
// it cannot be read.
std::vector<std::string> read_suppressed_features(const std::filesystem::path& folder);

class HostFillets {
 public:
  // `state_file` empty: suppression is kept in memory only.
  HostFillets(std::vector<qvhost::SModelFeature> features, std::filesystem::path state_file);
  ~HostFillets();
  HostFillets(const HostFillets&) = delete;
  HostFillets& operator=(const HostFillets&) = delete;

  size_t size() const;
  // The feature object at `index` in tree order (IDispatch, answering
  // IHostFeature; not AddRef'ed), null past the last.
  IDispatch* feature(size_t index) const;
  // The fillet of that name; null for none.
  IDispatch* find(const std::string& name) const;
  bool suppressed(size_t index) const;
  // The ids of the faces of the suppressed fillets, ascending, each once.
  std::vector<int32_t> suppressed_faces() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv::host
