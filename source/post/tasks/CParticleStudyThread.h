// CParticleStudyThread: the run of a particle study. On the calling thread
// it loads every injection's material and computes its start points,
// hands the study's definition to the results library's particle-study
// engine, lets it compute and clears the start points again; the
// document's progress display tells what happened.
#pragma once

#include "post/tasks/CWorkerThread.h"

class CDoc;
class CParticleStudy;

class CParticleStudyThread : public CWorkerThread {
 public:
  // The resource text shown when no injection gives a start point.
  static constexpr unsigned kNoStartPointsText = 686;

  // The study's job (a null study gives a null document).
  explicit CParticleStudyThread(CParticleStudy* study);
  ~CParticleStudyThread() override = default;

  // 0 when the engine ran the study with S_OK, 1 in every other case.
  int Run() override;

 private:
  // Materials and start points of every injection; false (the progress
  // text says why) when a material fails or no start point comes out.
  bool PrepareInjections();
  // The engine's run of the study; true for S_OK.
  bool RunInEngine();

  CDoc* m_doc = nullptr;
  CParticleStudy* m_study = nullptr;
};
