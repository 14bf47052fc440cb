// The stand-in host's VRML copy of a model document, which the post
// processor's VRML export names in an Inline node: the bodies of the
// project's model, as tessellated for display, through OpenCASCADE's VRML
// writer (version 2.0), which the host's VRML library (libhostvrml.so,
// loaded from the bin folder when a copy is first written) holds.
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include <algorithm>
#include <cctype>

#include "host/addin/qv_project.h"
#include "host/cad/host_document.h"
#include "host/cad/host_model.h"
#include "platform/com/bstr.h"
#include "platform/win/atomic_file.h"
#include "platform/win/dynlib.h"
#include "platform/win/paths.h"

namespace qv::host {
namespace {

bool HasVrmlExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".wrl";
}

using WriteVrmlFn = int (*)(const TopoDS_Shape*, const char*);

// The VRML library's writer, loaded once; null when the library is missing.
WriteVrmlFn VrmlWriter() {
  static const WriteVrmlFn writer = [] {
    HMODULE module = load_library_from_bin(L"hostvrml");
    return module != nullptr ? reinterpret_cast<WriteVrmlFn>(GetProcAddress(module, "HostWriteVrml")) : nullptr;
  }();
  return writer;
}

// The bodies as one compound written to `target` by way of a temporary
// file beside it; false when the library is missing, or the writer or the
// rename failed.
bool WriteBodies(const qvhost::CHostModel& model, const std::string& target) {
  TopoDS_Compound bodies;
  BRep_Builder builder;
  builder.MakeCompound(bodies);
  for (const qvhost::SHostBody& body : model.Bodies()) builder.Add(bodies, body.solid);
  const WriteVrmlFn write = VrmlWriter();
  CAtomicFile file;
  if (write == nullptr || !file.Reserve(target)) return false;
  if (write(&bodies, file.TempPath().c_str()) != 1) return false;
  return file.Commit();
}

}  // namespace

HRESULT HostDocument::SaveCopyAs(BSTR path, LONG version, LONG options, LONG* errors, LONG* warnings,
                                 VARIANT_BOOL* saved) {
  (void)version;
  (void)options;
  if (errors != nullptr) *errors = 0;
  if (warnings != nullptr) *warnings = 0;
  if (saved != nullptr) *saved = VARIANT_FALSE;
  const std::string target = to_posix_path(bstr_to_wstring(path));
  if (!HasVrmlExtension(target)) return E_NOTIMPL;
  const bool written = project_ != nullptr && project_->Model() && WriteBodies(*project_->Model(), target);
  if (!written && errors != nullptr) *errors = 1;
  if (saved != nullptr) *saved = written ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace qv::host
