/*
 * Builds the spreadsheet of a parameters feature and exports it on a worker thread. Run sets the
 * title and subtitles, then has AddEntryBlocks append two blocks for each results entry, local
 * parameters first and integral ones after, and finally exports the collected blocks through the
 * table base class. Values come from the feature as automation arrays; ReadValueTexts turns them
 * into column-major texts, and ByRows reorders these into the row-major form the blocks are added
 * in. Entries, parameters and array items count from 1, while vector components and the vectors
 * here count from 0.
 */
#include "post/tasks/CSPTableThread.h"

#include <cwchar>
#include <vector>

#include "common/runtime/qvutil_reg.h"
#include "hostapi/IHostConfiguration.h"
#include "platform/com/bstr.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CRefItem.h"
#include "postapi/IQVVariantArray.h"

namespace {

constexpr unsigned kTemplatesFolderText = 4;
constexpr unsigned kTimeText = 269;
constexpr unsigned kIterationText = 270;
constexpr unsigned kLocalBlockText = 597;
constexpr unsigned kIntegralBlockText = 598;
constexpr unsigned kAreaText = 286;
constexpr unsigned kVolumeText = 52;
// The first text heads the corner cell and the other four head rows. AddEntryBlocks appends the
// area or volume text as the fifth row heading, so the row headings match kValuesPerColumn.
constexpr unsigned kHeadersA[5] = {98, 100, 101, 102, 107};
constexpr unsigned kHeadersB[5] = {98, 214, 599, 600, 601};
constexpr int32_t kTimeCategory = 22;
constexpr int32_t kValuesPerColumn = 5;
// The parameters workbook's template when the feature names none.
constexpr const wchar_t* kDefaultTemplate = L"surfparams.xlt";

std::wstring Text(unsigned id) {
  // The scope object has to live across the load; the returned string is complete before the scope
  // is destroyed.
  CPostResScope scope;
  return LoadPostString(id);
}

// The items of a value array that fill a column's five rows, in row order.
// A local parameter's array holds its values by value kind (1 minimum, 2
// maximum, 3 average, 4 area or volume, 5 bulk average): its rows are
// headed minimum, maximum, average, bulk average, then the area or volume,
// so the fourth row takes item 5 and the fifth item 4. An integral
// parameter's array is in row order.
constexpr LONG kLocalRows[kValuesPerColumn] = {1, 2, 3, 5, 4};
constexpr LONG kIntegralRows[kValuesPerColumn] = {1, 2, 3, 4, 5};

// The texts of a value array in the rows' order (empty where it has none),
// written into `texts` at positions first .. first + 4.
void ReadValueTexts(IDispatch* values, const LONG (&rows)[kValuesPerColumn], std::vector<std::wstring>* texts,
                    size_t first) {
  // A null or unsuitable object leaves the texts as they were, which for the callers here means
  // empty cells. The caller keeps its reference to values and releases it itself.
  if (values == nullptr) return;
  qv::ComPtr<IQVVariantArray> array;
  if (FAILED(values->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(array.out()))) || !array) return;
  // Starting from 0 means that a failed get_Count reads no items.
  LONG count = 0;
  array->get_Count(&count);
  for (int row = 0; row < kValuesPerColumn; ++row) {
    // Short arrays leave gaps instead of failing. With three items and kLocalRows, rows 0 to 2 are
    // filled, while the last two rows, which want items 5 and 4, stay empty.
    if (rows[row] > count) continue;
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = rows[row];
    BSTR text = nullptr;
    // Only S_OK counts as a value, so another success code also leaves the cell empty. The string
    // is freed either way, since SysFreeString accepts null.
    if (array->get_Item(index, &text) == S_OK) (*texts)[first + static_cast<size_t>(row)] = qv::bstr_to_wstring(text);
    SysFreeString(text);
  }
}

// Column-major texts (five per column) as the row-header block takes
// them: row by row.
std::vector<std::wstring> ByRows(const std::vector<std::wstring>& byColumns, size_t columns) {
  // The input must hold exactly five texts per column. With two columns, the third value of the
  // second column (c = 1, r = 2) moves from position 1 * 5 + 2 = 7 to 2 * 2 + 1 = 5.
  std::vector<std::wstring> rows(byColumns.size());
  for (size_t c = 0; c < columns; ++c)
    for (size_t r = 0; r < kValuesPerColumn; ++r) rows[r * columns + c] = byColumns[c * kValuesPerColumn + r];
  return rows;
}

}  // namespace

CSPTableThread::CSPTableThread(CDoc* doc, CQVPostParamsPlot* feature) {
  // If either argument is missing, both members stay null, so Run answers 1 and the destructor has
  // nothing to release.
  if (doc == nullptr || feature == nullptr) return;
  m_doc = doc;
  m_feature = feature;
  // The reference keeps the feature alive while the thread works; the destructor gives it back. No
  // such reference is taken on the document, which must therefore outlive this object.
  m_feature->AddRef();
}

CSPTableThread::~CSPTableThread() {
  if (m_feature != nullptr) m_feature->Release();
}

std::pair<std::wstring, std::wstring> CSPTableThread::RowHeader(CDoc* doc, bool timeDependent, int32_t iteration,
                                                                double time) {
  wchar_t value[64];
  if (timeDependent) {
    // %g keeps six significant digits, so 0.1234567 becomes 0.123457.
    std::swprintf(value, 64, L"%g", time);
    return {Text(kTimeText) + L" [" + doc->GetUnitNameText(kTimeCategory) + L"]", value};
  }
  std::swprintf(value, 64, L"%d", iteration);
  return {Text(kIterationText) + L" [ ]", value};
}

void CSPTableThread::AddEntryBlocks(int32_t entry, bool timeDependent) {
  std::vector<std::wstring> headersA, headersB;
  const std::wstring size = m_feature->kind == CQVPostParamsPlot::kSurfaceKind
                                ? Text(kAreaText) + L" [" + m_doc->GetUnitNameText(CQVPostParamsPlot::kAreaCategory) + L"]"
                                : Text(kVolumeText) + L" [" + m_doc->GetUnitNameText(CQVPostParamsPlot::kVolumeCategory) + L"]";
  for (unsigned id : kHeadersA) headersA.push_back(Text(id));
  for (unsigned id : kHeadersB) headersB.push_back(Text(id));
  headersA.push_back(size);
  headersB.push_back(size);
  // The local parameters: V value columns, a vector parameter's four.
  LONG parameters = 0, columns = 0, integrals = 0;
  m_feature->GetListSizes(&parameters, &columns);
  m_feature->GetIntegralCount(&integrals);
  std::vector<std::wstring> names;
  // Sized from the reported column count, before the titles are read. Everything written to it
  // later must stay below that count.
  std::vector<std::wstring> values(static_cast<size_t>(kValuesPerColumn * columns));
  for (LONG p = 1; p <= parameters; ++p) {
    LONG components = 1;
    // The count stays 1 if the call leaves it alone, so a parameter then takes a single column.
    m_feature->GetLocalColumns(p, &components);
    for (LONG c = 0; c < components; ++c) {
      BSTR title = nullptr;
      m_feature->GetColumnTitle(p, c, &title);
      names.push_back(qv::bstr_to_wstring(title));
      SysFreeString(title);
      IDispatch* array = nullptr;
      // k is the running column over all parameters. If a scalar is followed by a four-component
      // vector, the vector's columns are 1 to 4 and its first value text lands at 5 * 1 = 5. The
      // check against columns keeps the writes inside values when the components add up to more
      // than was reported.
      const size_t k = names.size() - 1;
      if (k < static_cast<size_t>(columns) && m_feature->GetLocalValues(entry, p, c, &array) == S_OK)
        ReadValueTexts(array, kLocalRows, &values, kValuesPerColumn * k);
      if (array != nullptr) array->Release();
    }
  }
  // Makes the titles agree with values: surplus titles are dropped and absent ones become empty.
  // ByRows and the corner row below depend on both having the same number of columns.
  names.resize(static_cast<size_t>(columns));
  // Entry counts from 1 and the calculator list from 0, so entry must lie between 1 and the list's
  // size.
  const CNamedDataObject* object = m_feature->Calculators()[static_cast<size_t>(entry - 1)];
  const std::pair<std::wstring, std::wstring> rowHeader =
      RowHeader(m_doc, timeDependent, object->iteration, object->time);
  std::vector<std::wstring> rowsA(headersA.begin() + 1, headersA.end());
  // The corner row is the first heading followed by the column titles; the remaining five headings
  // label the rows.
  std::vector<std::wstring> cornerA{headersA.front()};
  cornerA.insert(cornerA.end(), names.begin(), names.end());
  const std::vector<std::wstring> textsA = ByRows(values, names.size());
  AddTextColumn(Text(kLocalBlockText), rowsA, columns, kValuesPerColumn, 1, &textsA, &cornerA, &rowHeader);
  // The integral parameters.
  std::vector<std::wstring> integralNames;
  std::vector<std::wstring> integralValues(static_cast<size_t>(kValuesPerColumn * integrals));
  for (LONG j = 1; j <= integrals; ++j) {
    BSTR title = nullptr;
    m_feature->GetIntegralTitle(j, &title);
    integralNames.push_back(qv::bstr_to_wstring(title));
    SysFreeString(title);
    IDispatch* array = nullptr;
    if (m_feature->GetIntegralValues(entry, j, &array) == S_OK)
      ReadValueTexts(array, kIntegralRows, &integralValues, static_cast<size_t>(kValuesPerColumn * (j - 1)));
    if (array != nullptr) array->Release();
  }
  std::vector<std::wstring> rowsB(headersB.begin() + 1, headersB.end());
  std::vector<std::wstring> cornerB{headersB.front()};
  cornerB.insert(cornerB.end(), integralNames.begin(), integralNames.end());
  const std::vector<std::wstring> textsB = ByRows(integralValues, integralNames.size());
  // No row header is passed here: the entry's time or iteration is given once, with the local
  // block before it.
  AddTextColumn(Text(kIntegralBlockText), rowsB, integrals, kValuesPerColumn, 1, &textsB, &cornerB, nullptr);
}

int CSPTableThread::Run() {
  if (m_doc == nullptr || m_feature == nullptr) return 1;
  std::wstring configuration;
  if (IHostConfiguration* c = m_doc->GetConfiguration()) {
    BSTR name = nullptr;
    // Without a configuration name the brackets in the title are left empty, as in "Name[]".
    if (SUCCEEDED(c->GetName(&name))) configuration = qv::bstr_to_wstring(name);
    SysFreeString(name);
  }
  SetTitle(m_feature->name + L"[" + configuration + L"]");
  const bool timeDependent = m_doc->HasCalculationResultsFlag();
  std::wstring references;
  for (int32_t k = 0; k < m_feature->references.GetSize(); ++k)
    references += (k > 0 ? L", " : L"") + m_feature->references[k]->displayName;
  SetSubtitle(references);
  SetSubtitle2(m_feature->coordSysName);
  const int32_t entries = static_cast<int32_t>(m_feature->Calculators().size());
  // The two blocks of an entry are added together, so the table keeps the order of the feature's
  // calculators.
  for (int32_t r = 1; r <= entries; ++r) AddEntryBlocks(r, timeDependent);
  m_templatePath = GetResDir() + L"\\" + Text(kTemplatesFolderText) + L"\\" + kDefaultTemplate;
  const int exported = ExportToExcelWithRowHeaders(m_templatePath, L"Run", m_doc->GetProjectFolder());
  m_feature->outputFile = SavePath();
  // The export answers nonzero for success, while a thread's exit code is 0 for success, hence the
  // inversion.
  return exported != 0 ? 0 : 1;
}
