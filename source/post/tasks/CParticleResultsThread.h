// CParticleResultsThread: an injection's computed trajectories in a
// workbook, one two-column block (the abscissa and one particle value) per
// trajectory, value and unbroken stretch of the path, and "DisplayData"
// run after the last trajectory.
#pragma once

#include <cstdint>
#include <string>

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

 private:
  CDoc* m_doc = nullptr;
  CParticleInjection* m_injection = nullptr;
};
