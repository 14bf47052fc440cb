#include "post/export/EDrawingsExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/runtime/qvutil_msg.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/export/EModelToolkitBinding.h"

namespace {

constexpr const char* kMasterName = "Master";
constexpr const wchar_t* kToolkitMissing = L"The 3-D viewer toolkit is not installed: nothing was written";

void ShowCaption(CDoc* doc, const wchar_t* text) {
  if (doc != nullptr) static_cast<CComponent*>(doc)->SetProgressText(text, 0);
}

// The new path with `extension` in place of the old one (the last dot
// after the last separator), or appended when there is none.
std::wstring WithExtension(const std::wstring& path, const wchar_t* extension) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.rfind(L'.');
  const bool has = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  return (has ? path.substr(0, dot) : path) + extension;
}

// The toolkit's document over the target, whole, or nothing when the
// toolkit wrote nothing (copy_file replaces a target only by a rename).
bool CopyDocument(const std::string& from, const std::wstring& to) {
  struct stat written {};
  return ::stat(from.c_str(), &written) == 0 && written.st_size > 0 &&
         qv::copy_file(qv::from_utf8(from), to, false);
}

}  // namespace

eDAppearance FacetAppearance(const float rgb[3]) {
  eDAppearance a;
  a.colors[0] = a.colors[1] = eDColorRGB{rgb[0], rgb[1], rgb[2]};
  a.colors[2] = eDColorRGB{0.0f, 0.0f, 0.0f};
  return a;
}

eDAppearance CurveAppearance(const float rgb[3]) {
  eDAppearance a;
  a.colors[0] = eDColorRGB{rgb[0], rgb[1], rgb[2]};
  return a;
}

EDrawingsExport::~EDrawingsExport() {
  if (application != nullptr) application->Reset();
}

bool EDrawingsExport::InitEDrawingsApplication(EModelToolkitCreateFunction create, CDoc* doc,
                                               CModelView* modelView, const std::wstring& outputPath) {
  document = doc;
  view = modelView;
  path = outputPath;
  if (create == nullptr || create(&application) != 0 || application == nullptr) {
    application = nullptr;
    return false;
  }
  eDApplicationParams params;
  params.words[0] = "Publisher SDK test";
  params.words[1] = "1.0";
  params.words[2] = "1.0.0.1";
  application->Initialize(params);
  application->CreateScene(&scene);
  if (scene == nullptr) return false;
  scene->CreateConfiguration("Default", eDImageByRef(0, 0, nullptr, -1), &configuration);
  return configuration != nullptr;
}

eDPart* EDrawingsExport::EnsureMasterPart() {
  if (part == nullptr && configuration != nullptr) configuration->CreatePart(kMasterName, eDAppearance{}, &part);
  return part;
}

void EDrawingsExport::AddPlotBody(eDBody* body) {
  if (body == nullptr) return;
  if (isPart != 0) {
    if (EnsureMasterPart() != nullptr) part->AddBody(body);
  } else if (assembly != nullptr) {
    assembly->AddBody(body);
  }
}

bool EDrawingsExport::SaveEDrawingsDocument() {
  ShowCaption(document, L"\tSaving eDrawings document...");
  path = WithExtension(path, isPart != 0 ? L".eprt" : L".easm");
  eDSerializer* serializer = nullptr;
  if (scene == nullptr || (scene->CreateSerializer(&serializer), serializer == nullptr)) return false;
  // The toolkit writes into this process's private folder, never a shared
  // place under a fixed name; the result is copied over the target whole.
  std::string temporary;
  const int descriptor = qv::create_private_temp_file("~tmp", ".eprt", temporary);
  if (descriptor < 0) return false;
  // The copy keeps these permission bits: a document others may read.
  (void)::fchmod(descriptor, 0644);
  ::close(descriptor);
  eDSerializerParams params;
  params.fileName = temporary.c_str();
  const int32_t options[8] = {0, 1, 1, 1, 0, 1, 1, 0};
  for (int i = 0; i < 8; ++i) params.options[i] = options[i];
  params.units = 2;
  params.display = 0;
  params.document = isPart != 0 ? 0 : 1;
  params.colors[0] = eDColorRGB{0.8f, 0.0f, 0.8f};
  params.colors[1] = eDColorRGB{0.8f, 0.8f, 0.8f};
  serializer->Serialize(params);
  const bool copied = CopyDocument(temporary, path);
  ::unlink(temporary.c_str());
  if (!copied) PostJournal("The 3-D viewer document %s was not written\n", qv::to_utf8(path).c_str());
  return copied;
}

int32_t ExportPlotToEDrawings(CDoc* doc, CModelView* view, const std::wstring& path, bool includeGeometry,
                              int32_t kind, IUnknown* plot) {
  if (plot == nullptr && kind != 7) return 0;
  const EModelToolkitCreateFunction create = BindEModelToolkit();
  if (create == nullptr) {
    MessageBoxFW(L"%ls", kToolkitMissing);
    return 0;
  }
  EDrawingsExport record;
  if (!record.InitEDrawingsApplication(create, doc, view, path)) return 0;
  // The writers of the model's own geometry and of the plots' bodies come
  // with the rest of this export: until then no document has content, and
  // none is saved.
  if (includeGeometry) PostJournal("ExportPlotToEDrawings: the model geometry writer is not available in this build\n");
  if (kind == 0 || kind == 1 || kind == 7 || kind == 9)
    PostJournal("ExportPlotToEDrawings: the plot body writers are not available in this build\n");
  return 0;
}
