/*
 * Traces the trajectories of a flow trajectory plot in batches and delivers them either to a
 * workbook (mode 2) or to the plot's output file (mode 3). RunTrajectoryOutput lends the plot the
 * caller's mode and file, starts the thread and waits for it, then puts the plot's own settings
 * back. On the thread, RunSteps locks the results, fills and traces one request per batch of start
 * points, and in mode 2 passes each traced trajectory to WriteTrajectory. The outcome reaches the
 * caller in two ways: the exit code, and the end callback that reports whether the text file was
 * written.
 */
#include "post/tasks/CTrajectoryOutputThread.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include "common/results/fieldviewer_objects.h"
#include "common/results/flowpath_records.h"
#include "common/runtime/qvutil_reg.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"
#include "platform/win/qv_rand.h"
#include "platform/win/shell_open.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/TrajectoryDisplay.h"

namespace {

// Resource texts: the template folder.
constexpr unsigned kTemplateFolderText = 37;
// Unit categories: time and length.
constexpr int32_t kTimeCategory = 22;
constexpr int32_t kLengthCategory = 10;
// The abscissa choices of trajectory blocks.
enum : int32_t { kAbscissaX = 4, kAbscissaY, kAbscissaZ, kAbscissaLength, kAbscissaTime, kAbscissaAxis };

std::wstring PostText(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

std::wstring Formatted(const wchar_t* format, const std::wstring& text) {
  // The text is inserted literally at the first %s, so percent signs in a file name are not taken
  // as format directives.
  std::wstring out(format);
  const size_t at = out.find(L"%s");
  if (at != std::wstring::npos) out.replace(at, 2, text);
  return out;
}

// The resource texts of the abscissa names, choices 1 to 8.
constexpr unsigned kAbscissaTexts[8] = {74, 75, 76, 28, 29, 30, 27, 269};

// The model file name with " [project text]" and the project folder.
void ProjectTitle(CDoc* doc, std::wstring* title, std::wstring* folder) {
  void* files = nullptr;
  // On failure both outputs keep what they held, which is empty strings for the caller here.
  if (doc->GetProjectFiles(&files) != S_OK || files == nullptr) return;
  // attach takes over the reference that GetProjectFiles handed out, without adding another, so it
  // is released once on return.
  const auto set = qv::ComPtr<IQVProjectFiles>::attach(static_cast<IQVProjectFiles*>(files));
  qv::Bstr model, text, project;
  if (SUCCEEDED(set->GetModelFileName(model.out()))) *title = model.str();
  if (SUCCEEDED(set->GetProjectText(text.out())) && !text.str().empty()) *title += L" [" + text.str() + L"]";
  if (SUCCEEDED(set->GetProjectFolder(project.out()))) *folder = project.str();
}

}  // namespace

CTrajectoryOutputThread::CTrajectoryOutputThread(CDoc* document, CModelView* view, CQVPostFlowTrajPlot* plot)
    : m_doc(document), m_view(view), m_plot(plot) {}

CTrajectoryOutputThread::~CTrajectoryOutputThread() = default;

void CTrajectoryOutputThread::Status(const std::wstring& text) {
  m_status.push_back(text);
  m_doc->CComponent::SetProgressText(text, 0);
  // The text goes in as an argument and not as the format, because it can hold a file name with
  // percent signs.
  PostJournal("%s\n", qv::to_utf8(text).c_str());
}

bool CTrajectoryOutputThread::TargetWritable() const {
  const std::string target = qv::to_posix_path(m_plot->outputFile);
  if (m_plot->outputFile.empty() || std::filesystem::is_directory(target)) return false;
  // The probe is a temporary name beside the target, so the test concerns the target's folder and
  // leaves an existing target file alone. The probe is removed at once.
  const std::string probe = qv::MakeTempSibling(target);
  if (probe.empty()) return false;
  std::remove(probe.c_str());
  return true;
}

std::wstring CTrajectoryOutputThread::AbscissaHeader() const {
  const int32_t choice = m_plot->trajAbscissa;
  // Choices count from 1 and the table from 0: choice 8, the time, reads entry 7, which is text
  // 269. A choice outside 1 to 8 gets an empty name instead of reading past the table.
  const std::wstring name = choice >= 1 && choice <= 8 ? PostText(kAbscissaTexts[choice - 1]) : std::wstring();
  const int32_t category = choice == kAbscissaTime ? kTimeCategory : kLengthCategory;
  return name + L" (" + m_doc->GetUnitNameText(category) + L")";
}

double CTrajectoryOutputThread::Abscissa(const FP_TRAJECTORY& t, int32_t i) const {
  switch (m_plot->trajAbscissa) {
    case kAbscissaX:
    case kAbscissaY:
    case kAbscissaZ:
      // Positions are stored as x, y, z per point. For choice 5 and point 2 the index is 3 * 2 +
      // (5 - 4) = 7, the y of the third point.
      return m_doc->FromSIValue(t.positions.data[3 * i + (m_plot->trajAbscissa - kAbscissaX)], kLengthCategory);
    case kAbscissaLength: return m_doc->FromSIValue(t.lengths.data[i], kLengthCategory);
    case kAbscissaTime: return m_doc->FromSIValue(t.times.data[i], kTimeCategory);
    // The results library of this build reports no axis for trajectories.
    case kAbscissaAxis:
    default: return 0.0;
  }
}

int CTrajectoryOutputThread::WriteTrajectory(bool last, std::wstring& workbook, const CTrajectoryRequest& request,
                                             int32_t index, int32_t number) {
  const std::wstring templatePath = GetResDir() + L"\\" + PostText(kTemplateFolderText) + L"\\" + kTemplate;
  std::wstring title, folder;
  ProjectTitle(m_doc, &title, &folder);
  const FP_TRAJECTORY& t = request.At(static_cast<size_t>(index));
  // The number of values recorded per point, and so the step between the same parameter of two
  // neighbouring points. The loop below also stops at it, which keeps p inside a point's values.
  const int32_t stride = request.path.options.recorded_count;
  IVisualizationParameters* set = m_doc->GetResultsParameters();
  int result = 1;
  for (size_t p = 0; p < request.parameterNames.size() && static_cast<int32_t>(p) < stride; ++p) {
    if (t.values.data == nullptr || t.point_count < 1 || t.positions.data == nullptr) break;
    const qv::Bstr id(request.parameterNames[p]);
    qv::Bstr name;
    LONG unit = 0;
    // A parameter that the results set can't name is skipped, and the others are still written.
    if (set == nullptr || FAILED(set->GetNameByGUID(id.get(), name.out()))) continue;
    set->GetUnitKindByGUID(id.get(), &unit);
    // Each parameter starts again from the first row and column; the piece loop below then moves
    // s_row down.
    s_row = 1;
    s_column = 1;
    if (OpenWorkbook(templatePath, workbook) == 0) return 0;
    const std::wstring heading = name.str() + L" (" + m_doc->GetUnitNameText(unit) + L")";
    // The steps run in this order and stop at the first that answers 0. That leaves the method at
    // once, so the closing macro isn't run either.
    if (FindHeadingColumn(heading, 2) == 0 || MeasureRegion() == 0 || PutProjectLine(title, 2) == 0 ||
        PutHeading(heading) == 0)
      return 0;
    const std::wstring trajectoryName = m_plot->name + L"_" + std::to_wstring(number);
    int32_t piece = 0;
    for (int32_t begin = 0; begin < t.point_count; ++piece) {
      // A zero flag starts a new piece at its point. Flags 1, 1, 0, 1 give points 0 to 1 and
      // points 2 to 3. The flag of a piece's first point isn't tested here, so each piece has at
      // least one point and the loop always advances; without flags the whole trajectory is one
      // piece.
      int32_t end = begin + 1;
      while (end < t.point_count && (t.flags.data == nullptr || t.flags.data[end] != 0)) ++end;
      const int32_t n = end - begin;
      const std::wstring header[2] = {
          AbscissaHeader(), n < t.point_count ? trajectoryName + L"_" + std::to_wstring(piece) : trajectoryName};
      if (PutRow(2, header, false) == 0) {
        result = 0;
        break;
      }
      VARIANT matrix;
      VariantInit(&matrix);
      double* cells = CreateVariantMatrix(&matrix, n, 2);
      if (cells == nullptr) return 0;
      // The matrix is filled column by column, as automation arrays are laid out. With n = 3,
      // cells 0 to 2 hold the abscissa and cells 3 to 5 the parameter, both converted from SI to
      // the document's units.
      for (int32_t k = 0; k < n; ++k) {
        cells[k] = Abscissa(t, begin + k);
        cells[n + k] = m_doc->FromSIValue(t.values.data[static_cast<size_t>(begin + k) * stride + p], unit);
      }
      // The array must be unlocked before it is passed on and cleared, since a locked safe array
      // can't be destroyed.
      SafeArrayUnaccessData(matrix.parray);
      result &= PutTable(2, n, s_row + 1, &matrix, nullptr);
      VariantClear(&matrix);
      // The table begins one row below the header and takes n rows, so the step of n + 2 leaves
      // one row between pieces. With s_row 10 and n = 3, the data fill rows 11 to 13 and the next
      // header goes to row 15.
      s_row += n + 2;
      begin = end;
    }
  }
  // The macro belongs after the last trajectory's tables, when all the data is in place.
  if (last) result &= RunMacro(workbook, L"DisplayData", folder, 0);
  return result;
}

int CTrajectoryOutputThread::Run() {
  const int code = RunSteps();
  // Called here so that the callback sees the final state on every return of RunSteps, including a
  // caught exception, while this object still exists.
  if (m_onEnd) m_onEnd(*this);
  return code;
}

int CTrajectoryOutputThread::RunSteps() {
  try {
    const int32_t mode = m_plot->trajMode;
    if (mode == 2 && Connect() == 0) return 0;
    if (mode == 3 && !TargetWritable()) {
      Status(Formatted(L"Can't open %s.", m_plot->outputFile));
      return 1;
    }
    // Held from before the start points are read until the batches are finished. A return added in
    // between has to unlock first, as the one for a failed GetPoints does.
    m_view->LockResults();
    int count = 0;
    float* points = nullptr;
    if (m_plot->GetPoints(&count, &points) == 0) {
      m_view->UnlockResults();
      return 1;
    }
    const std::wstring header = L"\tPlot " + std::to_wstring(count) + L" trajectories...";
    Status(header);
    // A constant seed restarts the pseudo-random sequence, so each run draws the same numbers.
    qv_srand(0);
    CFieldLink* link = m_doc->GetFieldLink();
    bool stopped = false, traceFailed = false;
    std::wstring workbook;
    int32_t number = 0;
    for (int32_t remaining = count; remaining > 0;) {
      if (m_doc->IsCancelled() != 0) {
        stopped = true;
        break;
      }
      const int32_t batch = std::min(kTrajectoryBatch, remaining);
      // The index of the batch's first start point. If the batch size were 100, a count of 250
      // would give batches starting at 0, 100 and 200, the last with 50 points.
      const int32_t first = count - remaining;
      m_doc->SetProgressPosition(static_cast<int32_t>(static_cast<double>(first) / count * 100.0));
      CTrajectoryRequest request;
      InitTrajectoryRequest(&request);
      // Start points are three floats each, so the batch's data begins at 3 * first.
      request.SetStarts(points + 3 * first, batch);
      // The batch at start point 0 carries 0 and the later ones 1, marking them as continuing the
      // same run.
      request.path.append = first > 0 ? 1 : 0;
      m_doc->m_scene.FillTrajectoryRequest(m_plot, &request, m_view, batch, true);
      if (link == nullptr || request.Trace(link->FlowPath_mt, link->FREE_FlowPath_mt) == 0) {
        m_doc->CComponent::EndProgress();
        traceFailed = true;
        break;
      }
      // k restarts with every batch, while number runs on through all of them. It names the
      // trajectory and tells WriteTrajectory which one is the last, at count - 1.
      for (size_t k = 0; mode == 2 && k < request.Count(); ++k, ++number) {
        if (m_doc->IsCancelled() != 0) {
          stopped = true;
          break;
        }
        WriteTrajectory(number == count - 1, workbook, request, static_cast<int32_t>(k), number);
      }
      // The inner break leaves only the trajectory loop, so a cancellation has to be passed on
      // here.
      if (stopped) break;
      remaining -= batch;
    }
    Status(header + (stopped ? L"   Failed" : L"   Done"));
    m_view->UnlockResults();
    if (stopped) m_doc->CComponent::SetProgressState(1);
    if (mode == 3) {
      // A failed batch leaves the file as it was before the run.
      m_textWritten = !traceFailed && std::filesystem::exists(qv::to_posix_path(m_plot->outputFile));
      if (!m_textWritten) PostJournal("Can't write %s\n", qv::to_utf8(m_plot->outputFile).c_str());
    }
    if (m_doc->m_quiet == 0) {
      if (mode == 3 && m_textWritten) qv::ShellOpenDocument(m_plot->outputFile);
      if (mode == 2) Show();
    }
    return stopped ? 1 : 0;
  } catch (const std::exception&) {
    return 1;
  }
}

namespace {

CQVPostFlowTrajPlot* TrajectoryPlotOf(IUnknown* object) {
  if (object == nullptr) return nullptr;
  IQVPostFeature* primary = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || primary == nullptr)
    return nullptr;
  // The interface pointer is cast down through the dispatch base it belongs to, which relies on
  // objects answering this interface being CQVPostPlot. The dynamic cast then gives null for other
  // kinds of plot.
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  // The returned pointer carries no reference of its own; it is valid only as long as the caller
  // holds the object.
  primary->Release();
  return dynamic_cast<CQVPostFlowTrajPlot*>(plot);
}

}  // namespace

int RunTrajectoryOutput(CDoc* doc, IUnknown* plotObject, int32_t mode, const std::wstring& file) {
  CQVPostFlowTrajPlot* plot = TrajectoryPlotOf(plotObject);
  CModelView* view = doc != nullptr ? doc->GetModelView() : nullptr;
  if (plot == nullptr || view == nullptr || (mode != 2 && mode != 3)) return 0;
  plot->SetDoc(doc);
  // The run's mode and file are the caller's: the plot keeps its own.
  const int32_t ownMode = std::exchange(plot->trajMode, mode);
  const std::wstring ownFile = plot->outputFile;
  // An empty file name means that the plot's own output file is used.
  if (mode == 3 && !file.empty()) plot->outputFile = file;
  auto* thread = new (std::nothrow) CTrajectoryOutputThread(doc, view, plot);
  if (thread == nullptr) return 0;
  thread->SetQuiet(doc->m_quiet != 0);
  thread->SetAutoClose(0);
  const int32_t busy = std::exchange(doc->m_busy, 1);
  // Stays 1 when the thread can't be started, so the function then answers 0.
  DWORD code = 1;
  bool written = false;
  // Writes to a local of this function, which is sound because the function waits for the thread
  // before it returns. The thread object itself isn't used after the wait.
  thread->m_onEnd = [&written](const CTrajectoryOutputThread& run) { written = run.TextWritten(); };
  if (thread->CreateThread()) {
    code = thread->WaitForEndPumping();
  } else {
    // Only a thread that never started is deleted here.
    delete thread;
  }
  doc->m_busy = busy;
  plot->trajMode = ownMode;
  plot->outputFile = ownFile;
  // Mode 3 needs the written file as well as a zero exit code; in mode 2 the exit code decides
  // alone.
  return code == 0 && (mode == 2 || written) ? 1 : 0;
}
