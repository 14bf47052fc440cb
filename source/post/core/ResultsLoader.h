// CResultsLoader: loads the latest results file of a document's project
// into the document's private results library, either its field or only
// its goals data, falling back to the document's LoadResults method.
//
// The work list is the library's list of the project folder's results
// files (get_FLD_WorkList2 with one entry per iteration); the latest entry
// is the one with the largest iteration, the first of equal ones, and an
// iteration below 1 never wins (a list of iterations 0 gives its first).
// A loader lives for one load: made on the stack, Load called once.
#pragma once

#include <cstdint>
#include <string>

class CDoc;
struct FLD_WORK_LIST;

class CResultsLoader {
 public:
  // What Load loads of the latest entry.
  static constexpr int kTargetField = 0;
  static constexpr int kTargetGoals = 2;
  // How Load may load: through LoadResults only, from the work list only,
  // or from the work list falling back to LoadResults (any other value).
  static constexpr int kModeLoadResults = 1;
  static constexpr int kModeWorkListOnly = 2;
  static constexpr int kModeWithFallBack = 0;

  // Reads the document's results path and project folder and the folder's
  // work list.
  CResultsLoader(CDoc* doc, int target);
  virtual ~CResultsLoader();
  CResultsLoader(const CResultsLoader&) = delete;
  CResultsLoader& operator=(const CResultsLoader&) = delete;

  // 1 on success, 0 on failure.
  int Load(int mode);
  // CDoc::LoadFlowFieldResults of entry `index` with the view refresh.
  int LoadEntry(int index);
  // Loads only the goals data of entry `index`.
  int LoadGoals(int index);
  // The latest entry's index; -1 without entries.
  int FindLatest() const;

  const FLD_WORK_LIST* GetWorkList() const { return m_workList; }
  int GetCount() const { return m_count; }
  const std::wstring& GetResultsPath() const { return m_resultsPath; }
  const std::wstring& GetFolder() const { return m_folder; }

 private:
  int LoadThroughDocument();

  CDoc* m_document;
  std::wstring m_resultsPath;
  FLD_WORK_LIST* m_workList = nullptr;
  int32_t m_count = 0;
  int m_target;
  std::wstring m_folder;
};

// Loads a named results file without the view refresh (animation frames,
// batch runs): its iteration and time from the file's summary. 1 loaded,
// 0 when the summary cannot be read or the load fails.
int LoadResultsFile(CDoc* doc, const std::wstring& path);
