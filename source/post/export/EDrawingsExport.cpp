#include "post/export/EDrawingsExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/runtime/qvutil_msg.h"
#include "hostapi/IHostAppearance.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/export/EDrawingsGeometry.h"
#include "post/export/EDrawingsPlots.h"
#include "post/export/EModelToolkitBinding.h"
#include "post/geometry/Component.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"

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

// An existing file without its owner's write permission: the exports
// never replace one, whoever runs them.
bool IsReadOnlyFile(const std::wstring& path) {
  struct stat info {};
  return ::stat(qv::to_posix_path(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & S_IWUSR) == 0;
}

// The toolkit's document over the target, whole, or nothing when the
// toolkit wrote nothing (copy_file replaces a target only by a rename).
bool CopyDocument(const std::string& from, const std::wstring& to) {
  struct stat written {};
  return ::stat(from.c_str(), &written) == 0 && written.st_size > 0 &&
         qv::copy_file(qv::from_utf8(from), to, false);
}

// The material appearance of the host's model document, or the default.
eDAppearance ModelAppearance(CDoc* doc) {
  IHostModelDoc* model = doc != nullptr ? doc->GetModelDoc() : nullptr;
  IHostAppearance* look = nullptr;
  double values[9] = {};
  bool read = false;
  if (model != nullptr && model->QueryInterface(IID_IHostAppearance, reinterpret_cast<void**>(&look)) == S_OK &&
      look != nullptr) {
    read = look->GetAppearance(values) == S_OK;
    look->Release();
  }
  return read ? MaterialAppearance(values) : eDAppearance{};
}

// The plot writer of the kind; -1 for a kind without one.
int32_t ExportPlot(EDrawingsExport& record, int32_t kind, CQVPostPlot* plot) {
  switch (kind) {
    case 0: return ExportCutPlotToEDrawings(record, dynamic_cast<CQVPostCutPlot*>(plot));
    case 1: return ExportSurfacePlotToEDrawings(record, dynamic_cast<CQVPostSurfacePlot*>(plot));
    case 7: return ExportIsoSurfacesToEDrawings(record);
    case 9: return ExportProfile3DToEDrawings(record, dynamic_cast<CQVPost3DProfilePlot*>(plot));
    default: return -1;
  }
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
  if (part != nullptr || configuration == nullptr) return part;
  configuration->CreatePart(kMasterName, ModelAppearance(document), &part);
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
  if (IsReadOnlyFile(path)) {
    PostJournal("The 3-D viewer document %s is read-only: it was not replaced\n", qv::to_utf8(path).c_str());
    return false;
  }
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
                              int32_t kind, CQVPostPlot* plot) {
  if (plot == nullptr && kind != 7) return 0;
  const EModelToolkitCreateFunction create = BindEModelToolkit();
  if (create == nullptr) {
    MessageBoxFW(L"%ls", kToolkitMissing);
    return 0;
  }
  try {
    EDrawingsExport record;
    if (!record.InitEDrawingsApplication(create, doc, view, path)) return 0;
    int32_t result = includeGeometry ? ExportCADGeometryToEDrawings(record) : 0;
    if (const int32_t plotted = ExportPlot(record, kind, plot); plotted >= 0) result = plotted;
    return result != 0 && record.SaveEDrawingsDocument() ? 1 : 0;
  } catch (...) {
    // Whatever was made goes with the record: nothing is saved.
    PostJournal("ExportPlotToEDrawings failed: nothing was written\n");
    return 0;
  }
}
