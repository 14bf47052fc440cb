// The post document's calls into the host, the document record, the
// application object, the resource texts and the results binding.
#include "post/document/cdoc_host.h"

#include "common/results/fieldviewer_objects.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IQVPostDialogs.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/ui/clipboard.h"
#include "platform/win/wtext.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/DocProjects.h"
#include "post/core/FieldLink.h"
#include "post/core/PostResScope.h"
#include "viewer/particle_study_api.h"

// Wraps calls on the host's configuration and model document, the application object and the
// results link, so that the document's code gets plain values back. The text and pointer getters
// turn a missing object or a failed call into an empty string or null, so their callers cannot
// tell the two apart. A results link is first prepared by FieldLinkStart with no project;
// FieldLinkSetProject supplies one later.
void HostAddRef(IHostConfiguration* configuration) { configuration->AddRef(); }

void HostRelease(IHostConfiguration* configuration) { configuration->Release(); }

std::wstring HostConfigurationName(IHostConfiguration* configuration) {
  if (configuration == nullptr) return {};
  qv::Bstr name;
  if (FAILED(configuration->GetName(name.out()))) return {};
  return name.str();
}

IHostConfiguration* QueryHostConfiguration(IUnknown* object) {
  void* found = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IHostConfiguration, &found))) return nullptr;
  return static_cast<IHostConfiguration*>(found);
}

IHostModelDoc* RecordModelDoc(CDocProjects* record) { return record ? record->GetModelDoc() : nullptr; }

void RecordDetachDoc(CDocProjects* record, CDoc* doc) {
  if (record != nullptr) record->RemoveTemplateDoc(doc);
}

// Takes over one reference to the document that the caller has already added. Without a record
// that reference is released here, so a caller with no other reference must not touch the document
// afterwards.
void RecordAdoptDoc(CDocProjects* record, CDoc* doc, IHostConfiguration* configuration) {
  if (record == nullptr) {
    doc->Release();  // nobody keeps the reference taken for the record
    return;
  }
  record->RegisterDoc(doc, configuration);
  record->SelectActiveConfiguration(1);
  record->SyncViews();
}

std::wstring ModelDocPath(IHostModelDoc* doc) {
  if (doc == nullptr) return {};
  qv::Bstr path;
  if (FAILED(doc->GetPathName(path.out()))) return {};
  return path.str();
}

bool ModelDocSelectByName(IHostModelDoc* doc, const std::wstring& name, const std::wstring& type) {
  if (doc == nullptr) return false;
  qv::Bstr n(name), t(type);
  VARIANT_BOOL selected = 0;
  // The call can succeed without selecting anything, so both the result code and the flag must
  // agree.
  return SUCCEEDED(doc->SelectByName2(n.get(), t.get(), &selected)) && selected != 0;
}

// The pointer comes back without a reference: compare it or use it as a key, but don't release it.
IHostModelView* ModelDocActiveView(IHostModelDoc* doc) {
  if (doc == nullptr) return nullptr;
  IHostModelView* view = nullptr;
  if (FAILED(doc->GetActiveView(&view)) || view == nullptr) return nullptr;
  view->Release();  // the key is the pointer; the document keeps the view
  return view;
}

std::wstring ComponentSelectionName(IHostModelDoc* doc, const std::wstring& name) {
  // The model's title without folder and extension, then the name.
  std::wstring title = ModelDocPath(doc);
  // The folder goes before the extension, so a dot in a folder name cannot cut the title short.
  // For example, "C:\work\valve.asm" becomes "valve.asm", then "valve", and the component "plate"
  // is named "plate@valve".
  if (const auto slash = title.find_last_of(L"\\/"); slash != std::wstring::npos) title.erase(0, slash + 1);
  if (const auto dot = title.rfind(L'.'); dot != std::wstring::npos) title.erase(dot);
  return title.empty() ? name : name + L"@" + title;
}

std::wstring ReadClipboardText() {
  if (!OpenClipboard(nullptr)) return {};
  std::wstring text;
  if (IsClipboardFormatAvailable(CF_TEXT)) text = qv::ui::GetClipboardTextData(CF_TEXT).value_or(L"");
  // Closed on both paths, with or without text, because an open clipboard keeps other programs
  // from using it.
  CloseClipboard();
  return text;
}

namespace {

// The host model document's blocking state, asked of the document of the
// calling thread at each call.
class HostBlocking final : public BlockingHost {
 public:
  // Keeps a plain pointer and no reference, so the document must outlive this object.
  explicit HostBlocking(CDoc* doc) : m_doc(doc) {}
  int32_t GetState() override {
    // Stays 0 when there is no model document to ask.
    LONG state = 0;
    if (IHostModelDoc* doc = m_doc->GetModelDoc()) doc->GetBlockingState(&state);
    return state;
  }
  void SetState(int32_t state) override {
    if (IHostModelDoc* doc = m_doc->GetModelDoc()) doc->SetBlockingState(state);
  }
  void ResetState() override {
    if (IHostModelDoc* doc = m_doc->GetModelDoc()) doc->ResetBlockingState();
  }

 private:
  CDoc* m_doc;
};

}  // namespace

// A document without a record gets no blocking object, so callers must be ready for null.
std::unique_ptr<BlockingHost> MakeHostBlocking(CDoc* doc) {
  if (doc->GetRecord() == nullptr) return nullptr;
  return std::make_unique<HostBlocking>(doc);
}

void AddInSetBlocking() {
  if (CAddInLink* link = theApp.addInLink()) link->SetBlockingstate(0);
}

void AddInResetBlocking() {
  if (CAddInLink* link = theApp.addInLink()) link->ResetBlockingstate();
}

std::wstring PostResourceText(uint32_t id) {
  // The scope must last until the text is loaded; as a local it is destroyed only after the return
  // value has been built.
  CPostResScope scope;
  return LoadPostString(id);
}

// The dialog server has no busy query; it is never busy for the document.
int32_t PostDialogsBusy() { return 0; }

void PostDialogsViewChanged() {
  if (theApp.postDialogs == nullptr) return;
  qv::ComPtr<IQVPostDialogs> dialogs =
      qv::ComPtr<IUnknown>::share(theApp.postDialogs).as<IQVPostDialogs>();
  if (dialogs) dialogs->ViewsChanged();
}

void MarkFieldLinksPending() { fieldLinksPending = 1; }

bool FieldLinkBound(CFieldLink* link) { return link->ok(); }

int32_t FieldLinkError(const CFieldLink* link) { return link->error(); }

// All four outputs are required, and nothing is written if one is missing. Without a link, the
// error comes from the code kept in the document, and the copy path is empty. The caller frees the
// returned string.
HRESULT CDoc::GetFieldLinkState(LONG* ok, LONG* error, LONG* bound, BSTR* copy) {
  if (ok == nullptr || error == nullptr || bound == nullptr || copy == nullptr) return E_POINTER;
  *ok = m_fieldLink != nullptr ? 1 : 0;
  *error = m_fieldLink != nullptr ? m_fieldLink->error() : m_fieldLinkError;
  *bound = m_fieldLink != nullptr ? m_fieldLink->bound() : 0;
  *copy = qv::bstr_from_wstring(m_fieldLink != nullptr ? qv::from_utf8(m_fieldLink->copy_path()) : std::wstring());
  return S_OK;
}

void FieldLinkStart(CFieldLink* link, CDoc* doc, IVisualizationParameters** parameters,
                    IParticleStudyManager** studies) {
  link->SetProjectData(nullptr);
  link->InitParamsList(1);
  // The document travels as a plain integer and is not referenced, so it must stay alive for as
  // long as the link may report progress.
  link->set_Progress_CB(&CDoc::ProgressCallback, reinterpret_cast<intptr_t>(doc));
  *parameters = nullptr;
  *studies = nullptr;
  IUnknown* object = nullptr;
  if (link->IGetVisualizationParameters(&object) && object != nullptr) {
    // The query adds a reference of its own, which passes to the caller; the temporary one is
    // released right after. The output stays null when the library offers no such object.
    object->QueryInterface(IID_IVisualizationParameters, reinterpret_cast<void**>(parameters));
    object->Release();
  }
  // Cleared because it still holds the pointer just released, which would otherwise pass the null
  // test below.
  object = nullptr;
  if (link->GetParticleStudyManager(&object) && object != nullptr) {
    object->QueryInterface(IID_IParticleStudyManager, reinterpret_cast<void**>(studies));
    object->Release();
  }
}

void FieldLinkFreeMemory(CFieldLink* link) {
  // FreeMemory is a function pointer that may be empty, hence the test before the call.
  if (link->FreeMemory != nullptr) link->FreeMemory();
}

void FieldLinkSetProject(CFieldLink* link, IQVProject* project, bool rebuildParameters) {
  // The project goes in before the parameter list is rebuilt, so the list is initialised with the
  // new project already set.
  link->SetProjectData(project);
  if (rebuildParameters) link->InitParamsList(1);
}
