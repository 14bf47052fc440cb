// CTrajectoryOutputThread: a flow-trajectories plot's output. On a thread
// of its own it traces the plot's trajectories in batches of at most ten
// (progress between batches, a stop request honoured there and while a
// workbook is written) and, by the plot's output mode, writes each
// trajectory into a workbook made from the kind's template (mode 2: one
// two-column block per piece of trajectory and parameter, "DisplayData"
// after the last) or has the results library write the trajectories into
// the plot's text file (mode 3), which the host's open service shows at
// the end. The document waits for it while dispatching messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/unknwn.h"
#include "post/core/CExcelThread.h"

class CDoc;
class CModelView;
class CQVPostFlowTrajPlot;
class CTrajectoryRequest;
struct FP_TRAJECTORY;

class CTrajectoryOutputThread : public CExcelThread {
 public:
  // The kind's workbook template.
  static constexpr const wchar_t* kTemplate = L"trajectories.xlt";

  CTrajectoryOutputThread(CDoc* document, CModelView* view, CQVPostFlowTrajPlot* plot);
  ~CTrajectoryOutputThread() override;

  // 0 after a completed run, 1 when it was stopped or could not start.
  int Run() override;
  // One trajectory of the batch into the workbook (its name shared by the
  // whole run); `last` runs "DisplayData" after it. Nonzero when every
  // write succeeded.
  int WriteTrajectory(bool last, std::wstring& workbook, const CTrajectoryRequest& request, int32_t index,
                      int32_t number);

  // The status texts shown, in order.
  const std::vector<std::wstring>& StatusTexts() const { return m_status; }
  // Whether the run wrote the text file (mode 3).
  bool TextWritten() const { return m_textWritten; }
  // Called at the end of Run, on the task's thread: a self-deleting task
  // is gone when its creator's wait returns.
  std::function<void(const CTrajectoryOutputThread&)> m_onEnd;

 private:
  int RunSteps();
  // Mode 3: whether a file can be made beside the target (nothing is
  // touched there).
  bool TargetWritable() const;
  void Status(const std::wstring& text);
  // The abscissa of a point by the plot's choice, in project units.
  double Abscissa(const FP_TRAJECTORY& trajectory, int32_t point) const;
  std::wstring AbscissaHeader() const;

  CDoc* m_doc;
  CModelView* m_view;
  CQVPostFlowTrajPlot* m_plot;
  std::vector<std::wstring> m_status;
  bool m_textWritten = false;
};

// A plot's output run for a caller that waits (the document's output
// command and the `Table` line): mode 2 into a new workbook (left open for
// the caller to save), mode 3 into `file` (empty: the plot's own path). 1
// when the run completed and wrote, 0 otherwise.
int RunTrajectoryOutput(CDoc* doc, IUnknown* plot, int32_t mode, const std::wstring& file);
