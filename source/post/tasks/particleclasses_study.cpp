/*
 * Reaches into the study's fields for the particle classes, turning a null study into an empty
 * answer.
 */
#include "post/tasks/particleclasses_study.h"

#include "post/tasks/CParticleStudy.h"

CDoc* StudyDocumentOf(const CParticleStudy* study) { return study != nullptr ? study->document : nullptr; }

HRESULT QueryStudyInterface(CParticleStudy* study, IPostParticleStudy** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // S_OK comes with a null pointer here, so callers must test both.
  if (study == nullptr) return S_OK;
  return static_cast<IPostParticleStudy*>(study)->QueryInterface(IID_IQVPostParticleStudy, reinterpret_cast<void**>(out));
}

std::wstring StudyIdentityOf(const CParticleStudy* study) { return study != nullptr ? study->identifier : std::wstring(); }

std::vector<std::wstring> StudyExportedNames(const CParticleStudy* study) {
  if (study == nullptr) return {};
  std::vector<std::wstring> names = study->arrayC;
  // Duplicates stay: lists {a, b} and {b, c} give a, b, b, c.
  names.insert(names.end(), study->arrayD.begin(), study->arrayD.end());
  return names;
}
