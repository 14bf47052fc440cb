// The run of a particle study (see CParticleStudyThread.h).
#include "post/tasks/CParticleStudyThread.h"

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/ParticleStudyDefinition.h"
#include "post/tasks/particleclasses.h"
#include "viewer/particle_study_api.h"

namespace {

constexpr const wchar_t* kMaterialFailed = L"Failed to load particle material";
constexpr const wchar_t* kRunning = L"Running Particle Study ...";

}  // namespace

CParticleStudyThread::CParticleStudyThread(CParticleStudy* study)
    : m_doc(study != nullptr ? study->document : nullptr), m_study(study) {
  // The thread object does not delete itself when it ends, so whoever creates it has to free it.
  m_bAutoDelete = FALSE;
}

int CParticleStudyThread::Run() {
  if (m_study == nullptr || m_doc == nullptr) return 1;
  if (m_study->CheckInjectionFiles() == 0) return 1;
  CComponent& progress = *m_doc;
  progress.StartProgress();
  if (!PrepareInjections()) return 1;
  m_study->EnsureResultsFile();
  progress.SetProgressText(kRunning, 0);
  const bool ran = RunInEngine();
  progress.SetProgressState(ran ? 1 : 0);
  // Start points are dropped after success and failure alike, but only once RunInEngine has
  // returned.
  for (CParticleInjection* injection : m_study->Injections()) injection->ClearStartPoints();
  m_doc->RefreshParameterDisplays(1);
  m_doc->Redraw();
  return ran ? 0 : 1;
}

bool CParticleStudyThread::PrepareInjections() {
  CComponent& progress = *m_doc;
  int64_t total = 0;
  for (CParticleInjection* injection : m_study->Injections()) {
    if (injection->LoadMaterial() == 0) {
      progress.SetProgressState(0);
      progress.SetProgressText(kMaterialFailed, 0);
      return false;
    }
    injection->ClearStartPoints();
    injection->ComputeStartPoints();
    total += injection->GetStartPointCount();
  }
  // Only the sum over all injections decides: counts of 0 and 120 give 120 and the run goes on,
  // while 0 and 0 stop it here.
  if (total == 0) {
    std::wstring text;
    {
      // The scope is held just for the resource lookup; the text is copied into a wstring, so it
      // is still valid after the block ends.
      CPostResScope scope;
      text = PostResourceText(kNoStartPointsText);
    }
    progress.SetProgressText(text, 0);
    progress.SetProgressState(0);
    return false;
  }
  return true;
}

bool CParticleStudyThread::RunInEngine() {
  // attach takes over the reference the call hands back, so the ComPtr releases it on every return
  // path.
  qv::ComPtr<IParticleStudy> engine = qv::ComPtr<IParticleStudy>::attach(m_doc->SelectManagerStudy(m_study->identifier));
  if (!engine) return false;
  qv::ComPtr<IUnknown> definition = qv::ComPtr<IUnknown>::attach(CreateStudyDefinition(m_study));
  // Calculate is reached only after SetFeature gave S_OK. Comparing with S_OK makes other success
  // codes such as S_FALSE count as failure.
  const bool ran = engine->SetFeature(definition.get()) == S_OK && engine->Calculate() == S_OK;
  return ran;
}
