// CParticleResultsThread: an injection's computed trajectories in a
// workbook, one two-column block (the abscissa and one particle value) per
// trajectory, value and unbroken stretch of the path, and "DisplayData"
// run after the last trajectory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/core/CExcelThread.h"

class CDoc;
class CParticleInjection;
struct PS_TRAJECTORY_TABLE;

class CParticleResultsThread : public CExcelThread {
 public:
  // The resource text naming the template folder.
  static constexpr unsigned kTemplateFolderText = 37;

  CParticleResultsThread(CDoc* doc, CParticleInjection* injection);
  ~CParticleResultsThread() override = default;

  // 0 when every table was written and nothing cancelled, else 1.
  int Run() override;
  // The blocks of trajectory `index` (and "DisplayData" when `last`); 1
  // when every write succeeded, else 0.
  int WriteSeries(bool last, std::wstring& workbookName, const PS_TRAJECTORY_TABLE& table, int32_t index);

  // The unbroken stretches of a trajectory: a run starts at the first
  // point and at every later point whose continuation byte is 0 (points
  // counted from 0).
  struct SRun {
    int32_t first;
    int32_t count;
    bool operator==(const SRun&) const = default;
  };
  static std::vector<SRun> RunsOf(const PS_TRAJECTORY_TABLE& table);
  // "INJECTION_N" for trajectory index N - 1, with "_R" for run R when the
  // trajectory has more than one run.
  static std::wstring BlockTitle(const std::wstring& injection, int32_t index, size_t run, size_t runs);

 private:
  CDoc* m_doc = nullptr;
  CParticleInjection* m_injection = nullptr;
};
