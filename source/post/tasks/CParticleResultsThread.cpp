// An injection's trajectories in a workbook (see CParticleResultsThread.h).
#include "post/tasks/CParticleResultsThread.h"

#include <exception>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/plots/CVariantArray.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/ParticleStudyDefinition.h"
#include "post/tasks/particleclasses.h"
#include "viewer/particle_study_api.h"

namespace {

// The study's workbook template in the template folder.
constexpr const wchar_t* kTemplateName = L"particles.xlt";

std::wstring ResourceText(unsigned id) {
  // The scope object must exist while the text is loaded; it ends only after the returned string
  // has been made.
  CPostResScope scope;
  return PostResourceText(id);
}

// The last column of the table named `name` (case ignored); -1 when none.
int32_t ColumnOf(const PS_TRAJECTORY_TABLE& table, const std::wstring& name) {
  int32_t found = -1;
  for (size_t c = 0; c < table.columns.size(); ++c)
    if (qv::wcsicmp_qv(qv::from_utf16(table.columns[c]), name) == 0) found = static_cast<int32_t>(c);
  return found;
}

// A parameter of the loaded results by its GUID text: its name and unit
// kind; false when the results have none of that text.
bool DescribeParameter(CDoc* doc, const std::wstring& guid, std::wstring* name, int32_t* unit) {
  IVisualizationParameters* set = doc->GetResultsParameters();
  if (set == nullptr) return false;
  IVisualizationParameter* parameter = nullptr;
  qv::Bstr key(guid);
  if (FAILED(set->GetParameterByGUID(key.get(), &parameter)) || parameter == nullptr) return false;
  qv::Bstr text;
  LONG kind = 0;
  parameter->GetName(text.out());
  parameter->GetUnitKind(&kind);
  // The parameter's reference is given back here; the name and unit are already copied into
  // locals. The outputs are set only on success, so after false the caller's values are unchanged.
  parameter->Release();
  *name = text.str();
  *unit = static_cast<int32_t>(kind);
  return true;
}

// The model file name with " [project text]" when the project has one.
std::wstring ProjectTitle(CDoc* doc) {
  void* files = nullptr;
  if (doc->GetProjectFiles(&files) != S_OK || files == nullptr) return std::wstring();
  // Attaching takes over the reference that GetProjectFiles gave, without adding one, and releases
  // it on return.
  const auto set = qv::ComPtr<IQVProjectFiles>::attach(static_cast<IQVProjectFiles*>(files));
  qv::Bstr model, text;
  std::wstring title;
  if (SUCCEEDED(set->GetModelFileName(model.out()))) title = model.str();
  if (SUCCEEDED(set->GetProjectText(text.out())) && !text.str().empty()) title += L" [" + text.str() + L"]";
  return title;
}

}  // namespace

// Splits the rows into consecutive runs: a row whose flag is 0, or that has no flag, starts a new
// one. Flags 1, 1, 1, 0, 1 give a run of 3 from row 0 and a run of 2 from row 3. Row 0 starts a
// run whatever its flag, so there is one to count into; a table without rows gives no runs.
std::vector<CParticleResultsThread::SRun> CParticleResultsThread::RunsOf(const PS_TRAJECTORY_TABLE& table) {
  std::vector<SRun> runs;
  for (int32_t p = 0; p < table.row_count; ++p) {
    const size_t at = static_cast<size_t>(p);
    if (p == 0 || at >= table.flags.size() || table.flags[at] == 0) runs.push_back({p, 0});
    ++runs.back().count;
  }
  return runs;
}

// The trajectory is numbered from 1 and the run from 0, and the run is added only when there are
// several: the first trajectory of "A" is "A_1" alone, or "A_1_0" and "A_1_1" with two runs.
std::wstring CParticleResultsThread::BlockTitle(const std::wstring& injection, int32_t index, size_t run,
                                                size_t runs) {
  std::wstring title = injection + L"_" + std::to_wstring(index + 1);
  if (runs > 1) title += L"_" + std::to_wstring(run);
  return title;
}

CParticleResultsThread::CParticleResultsThread(CDoc* doc, CParticleInjection* injection)
    : m_doc(doc), m_injection(injection) {
  // The thread object does not delete itself when Run ends, so whoever made it must delete it.
  m_bAutoDelete = FALSE;
}

// Returns 1 when the set-up fails or the document was cancelled, and 0 otherwise. A trajectory
// that could not be written shows in the journal or the workbook, not in this code.
int CParticleResultsThread::Run() {
  CParticleStudy* owner = m_injection != nullptr ? m_injection->m_pStudy : nullptr;
  if (m_doc == nullptr || owner == nullptr || Connect() == 0) return 1;
  Show();
  qv::ComPtr<IParticleStudy> engine = qv::ComPtr<IParticleStudy>::attach(m_doc->SelectManagerStudy(owner->identifier));
  if (!engine) return 1;
  // The abscissa's key comes first, then the ordinates in the order in which WriteSeries goes
  // through them.
  std::vector<std::wstring> names{owner->text};
  names.insert(names.end(), owner->arrayC.begin(), owner->arrayC.end());
  names.insert(names.end(), owner->arrayD.begin(), owner->arrayD.end());
  // The engine takes over the list's reference once it finds the injection.
  engine->SelectInjection(qv::bstr_from_wstring(m_injection->identifier), CreateStudyKeyList(names));
  int32_t count = 0;
  if (engine->GetTrajectoryCount(&count) != S_OK) count = 0;
  std::wstring workbook;
  for (int32_t t = 0; t < count; ++t) {
    PS_TRAJECTORY_TABLE* table = nullptr;
    if (engine->GetTrajectory(t, &table) == S_OK && table != nullptr) {
      // An exception is caught for each trajectory, so the others are still written and the table
      // is still freed below.
      try {
        WriteSeries(t == count - 1, workbook, *table, t);
      } catch (const std::exception& e) {
        PostJournal("CParticleResultsThread: trajectory %d not written (%s)\n", t + 1, e.what());
      }
    }
    engine->FreeTrajectory(table);
  }
  return m_doc->IsCancelled() != 0 ? 1 : 0;
}

// Writes one trajectory, with a sheet for each ordinate and a block for each run on it. Run has
// already checked that m_injection and its study are set. The workbook name is passed on from one
// trajectory to the next, so that they share a workbook.
int CParticleResultsThread::WriteSeries(bool last, std::wstring& workbookName, const PS_TRAJECTORY_TABLE& table,
                                        int32_t index) {
  const CParticleStudy* owner = m_injection->m_pStudy;
  const std::wstring templatePath = GetResDir() + L"\\" + ResourceText(kTemplateFolderText) + L"\\" + kTemplateName;
  std::wstring xName;
  int32_t xUnit = 0;
  if (!DescribeParameter(m_doc, owner->text, &xName, &xUnit)) return 0;
  const int32_t xColumn = ColumnOf(table, owner->text);
  const std::wstring xHeader = xName + L" (" + m_doc->GetUnitNameText(xUnit) + L")";
  const std::wstring title = ProjectTitle(m_doc);
  // Makes sure that each row has a flag before the runs are formed from them.
  if (table.flags.size() < static_cast<size_t>(table.row_count)) return 0;
  std::vector<std::wstring> ordinates = owner->arrayC;
  ordinates.insert(ordinates.end(), owner->arrayD.begin(), owner->arrayD.end());
  const std::vector<SRun> runs = RunsOf(table);
  int result = 1;
  for (const std::wstring& key : ordinates) {
    std::wstring name;
    int32_t unit = 0;
    const int32_t column = ColumnOf(table, key);
    // A key without a column or a description is passed over before a sheet is started, so it
    // leaves no empty sheet behind.
    if (table.row_count == 0 || column < 0 || !DescribeParameter(m_doc, key, &name, &unit)) continue;
    // The write position is reset because each ordinate begins at the top of its own sheet.
    s_row = 1;
    s_column = 1;
    if (OpenWorkbook(templatePath, workbookName) == 0) return 0;
    const std::wstring header = name + L" (" + m_doc->GetUnitNameText(unit) + L")";
    if (StartSheet(title, index + 1) == 0 || PutRow({header}) == 0) break;
    s_row += 1;
    for (size_t r = 0; r < runs.size(); ++r) {
      const SRun& run = runs[r];
      const std::wstring blockTitle = BlockTitle(m_injection->name, index, r, runs.size());
      VARIANT matrix;
      VariantInit(&matrix);
      double* cells = CreateVariantMatrix(&matrix, run.count, 2);
      if (cells == nullptr || PutRow({xHeader, blockTitle}) == 0) {
        // The array is still locked for access and has to be unlocked before VariantClear can free
        // it.
        if (cells != nullptr) SafeArrayUnaccessData(matrix.parray);
        VariantClear(&matrix);
        result = 0;
        break;
      }
      const size_t rows = static_cast<size_t>(table.row_count);
      for (int32_t k = 0; k < run.count; ++k) {
        // The table stores whole columns one after another, so with 5 rows the value in column 2,
        // row 3 is at 2 * 5 + 3 = 13.
        const size_t p = static_cast<size_t>(run.first + k);
        // Without an abscissa column the x values are written as 0, and the ordinate is still
        // shown.
        const double x = xColumn >= 0 ? table.values[static_cast<size_t>(xColumn) * rows + p] : 0.0;
        cells[k] = m_doc->FromSIValue(x, xUnit);
        // The matrix is filled by columns, as a SAFEARRAY stores them: for a run of 3, cells 0 to
        // 2 hold x and 3 to 5 the ordinate.
        cells[run.count + k] = m_doc->FromSIValue(table.values[static_cast<size_t>(column) * rows + p], unit);
      }
      // Ends the direct access before the array is handed on; cells must not be used after this.
      SafeArrayUnaccessData(matrix.parray);
      result &= PutTable(2, run.count, s_row + 1, &matrix, nullptr);
      VariantClear(&matrix);
      // Moves past the heading, the values and one empty row. From row 2 with 3 points, the values
      // take rows 3 to 5 and the next block starts at 7.
      s_row += run.count + 2;
    }
  }
  // The macro waits for the last trajectory so that it finds the sheets of all the earlier ones.
  if (last) result &= RunMacro(workbookName, L"DisplayData", std::wstring(), 0);
  return result;
}
