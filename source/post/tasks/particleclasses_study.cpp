#include "post/tasks/particleclasses_study.h"

// Until the study feature is part of the build the classes have no study
// to read: each answer is the one for a null study.
CDoc* StudyDocumentOf(const CParticleStudy*) { return nullptr; }

HRESULT QueryStudyInterface(CParticleStudy*, IPostParticleStudy** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

std::wstring StudyIdentityOf(const CParticleStudy*) { return {}; }

std::vector<std::wstring> StudyExportedNames(const CParticleStudy*) { return {}; }
