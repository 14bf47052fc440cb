// The document archive: the feature set as one stream (SerializeFeatures),
// the view settings alone, the image attributes and the wall reference
// temperatures as sections of their own, the copy of another document's
// features and the release of all of them.
#include <utility>

#include "post/core/BatchTaskList.h"
#include "post/document/cdoc.h"

namespace {

// Every exception of an archive section becomes S_FALSE.
template <class Fn>
HRESULT CatchAll(Fn&& fn) {
  try {
    fn();
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}

}  // namespace

void CDoc::CreateArchiveMembers() {}

void CDoc::ReleaseArchiveMembers() { delete std::exchange(m_batchProcessor, nullptr); }

CBatchTaskList& CDoc::GetBatchTasks() {
  if (m_batchProcessor == nullptr) m_batchProcessor = new CBatchTaskList;
  return *m_batchProcessor;
}

void CDoc::ResetArchivedState() {}

void CDoc::SerializeFeatureSections(CArchive&, int32_t) {}

HRESULT CDoc::SerializeFeatures(CArchive* archive, LONG version) {  // slot 141
  if (archive == nullptr) return E_POINTER;
  return NotAvailable("SerializeFeatures");
}

HRESULT CDoc::CopyFeatures(IPostDoc* source) {  // slot 142
  if (source != nullptr) source->Release();
  return NotAvailable("CopyFeatures");
}

HRESULT CDoc::ReleaseAllFeatures() {  // slot 143
  return NotAvailable("ReleaseAllFeatures");
}

HRESULT CDoc::SerializeViewSettings(CArchive* archive, LONG version) {  // slot 145
  if (archive == nullptr) return E_POINTER;
  return NotAvailable("SerializeViewSettings");
}

HRESULT CDoc::SerializeViewSettings2(CArchive* archive, LONG version) {  // slot 146
  return SerializeViewSettings(archive, version);
}

HRESULT CDoc::GetActiveParticleStudy(IQVPostParticleStudy** study) {  // slot 170 (clash)
  if (study == nullptr) return E_POINTER;
  *study = nullptr;
  return S_FALSE;
}

HRESULT CDoc::SerializeMeshSettings(CArchive* archive, LONG version) {  // slot 199
  if (archive == nullptr) return E_POINTER;
  return NotAvailable("SerializeMeshSettings");
}

// Loading reads into a copy, so a failed read leaves the attributes as
// they were.
HRESULT CDoc::SerializeImageAttributes(CArchive* archive, LONG version) {  // slot 199 (clash)
  if (archive == nullptr) return E_POINTER;
  return CatchAll([&] {
    if (version <= 34) return;
    if (archive->IsStoring()) {
      m_imageAttributes.Serialize(*archive);
      return;
    }
    TImageAttributesData read;
    read.Serialize(*archive);
    m_imageAttributes = std::move(read);
  });
}

HRESULT CDoc::SerializeWallTrefs(CArchive* archive, LONG version) {  // slot 209
  if (archive == nullptr) return E_POINTER;
  return NotAvailable("SerializeWallTrefs");
}
