/*
 * Turns the evaluated points of a point-parameters feature into spreadsheet blocks and exports
 * them with a template and a macro. The constructor decides whether there is anything to work on,
 * and Run answers 1 when it left the members null. Run first reads the usable parameters into
 * m_params, then lays out either one block per location type or one block per point, depending on
 * the number of results sets. Both layouts pair the k-th value of a set's row with the k-th entry
 * of m_params, so the parameter list has to be read first and keep its order. Cell values are
 * converted from SI just before they are stored.
 */
#include "post/tasks/CPointTableThread.h"

#include <initializer_list>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/com/bstr.h"
#include "post/core/ParamCollectionItem.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"
#include "post/plots/CDataViewObject.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/tasks/CPointParamsThread.h"

namespace {

using Parameter = qv::ComPtr<IVisualizationParameter>;

constexpr unsigned kTemplatesFolderText = 4;
constexpr unsigned kPointsText = 190;
constexpr unsigned kPointText = 196;
constexpr unsigned kTimeText = 269;
constexpr unsigned kIterationText = 270;
constexpr int32_t kTimeCategory = 22;
// Also the default for a parameter whose unit kind cannot be read, and the category with which an
// iteration number is formatted.
constexpr int32_t kNoUnitCategory = 42;
// These three are indexes for FlagOf: the first two choose the columns of a parameter, the third
// keeps it out of the table altogether.
constexpr LONG kSolidFlag = 1;
constexpr LONG kFluidColumnFlag = 2;
constexpr LONG kNoPointValueFlag = 23;
// The point workbook's template when the feature names none.
constexpr const wchar_t* kDefaultTemplate = L"points.xlt";

std::wstring Text(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

// The format with each "%s" replaced by the next text, in order.
std::wstring Printed(const wchar_t* format, std::initializer_list<std::wstring> texts) {
  // Inserted texts are not scanned again, so a percent sign inside a parameter name stays as it
  // is. Printed(L"%s [%s]", {L"Pressure", L"Pa"}) gives "Pressure [Pa]"; once the texts are used
  // up, a further "%s" is copied literally.
  std::wstring out;
  auto next = texts.begin();
  for (const wchar_t* c = format; *c != L'\0'; ++c) {
    if (c[0] == L'%' && c[1] == L's' && next != texts.end()) {
      out += *next++;
      // Steps over the 's'; the loop's own increment steps over the '%'.
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

// A flag that cannot be read counts as clear, and so does an answer other than S_OK.
bool FlagOf(const Parameter& p, LONG index) {
  VARIANT_BOOL on = 0;
  return p->GetFlag(index, &on) == S_OK && on != 0;
}

// Null both for an index past the end and for a set of another class, so callers need a single
// test.
const CPointParamsDataView* SetAt(const CQVPostPointParamsPlot& feature, size_t index) {
  const auto& sets = feature.Calculators();
  return index < sets.size() ? dynamic_cast<const CPointParamsDataView*>(sets[index]) : nullptr;
}

}  // namespace

CPointTableThread::CPointTableThread(CDoc* doc, CQVPostPointParamsPlot* feature) {
  IVisualizationParameters* set = doc != nullptr ? doc->GetResultsParameters() : nullptr;
  IParamCollection* collection = nullptr;
  LONG count = 0;
  // The members are assigned only after every test has passed; an early return leaves them null,
  // which Run and the destructor both check for.
  if (set == nullptr || feature == nullptr || FAILED(set->GetParameters(&collection)) || collection == nullptr)
    return;
  if (FAILED(collection->Count(&count)) || count < 1) {
    // GetParameters handed over a reference, which has to be given back here because the
    // destructor will not see this collection.
    collection->Release();
    return;
  }
  m_collection = collection;
  m_doc = doc;
  m_feature = feature;
  // Keeps the feature alive until the destructor runs, as Run reads its points and sets and writes
  // its output file name.
  m_feature->AddRef();
}

CPointTableThread::~CPointTableThread() {
  if (m_collection != nullptr) m_collection->Release();
  if (m_feature != nullptr) m_feature->Release();
}

// The values of a set's row are those of the parameters mode 0 evaluated:
// the columns follow the same list (skip flag and flag 23 clear), so that
// no value is written under another parameter's header.
bool CPointTableThread::ReadParameters() {
  LONG count = 0;
  if (FAILED(m_collection->Count(&count)) || count < 1) return false;
  m_params.clear();
  // The collection counts from 1, unlike m_params, which counts from 0.
  for (LONG i = 1; i <= count; ++i) {
    HRESULT found = S_OK;
    const Parameter p = ParamCollectionItem(m_collection, i, &found);
    if (found != S_OK) continue;
    VARIANT_BOOL hidden = 0;
    if (!p || FAILED(p->GetHidden(&hidden)) || hidden != 0 || FlagOf(p, kNoPointValueFlag)) continue;
    SParam param;
    qv::Bstr name;
    p->GetName(name.out());
    param.name = name.str();
    // The default stays in place when GetUnitKind does not write a value.
    LONG unit = kNoUnitCategory;
    p->GetUnitKind(&unit);
    param.unitKind = unit;
    param.inSolid = FlagOf(p, kSolidFlag);
    param.fluidColumn = FlagOf(p, kFluidColumnFlag);
    m_params.push_back(std::move(param));
  }
  // True even when no parameter passed the tests; the blocks then have only their leading columns.
  return true;
}

std::wstring CPointTableThread::Header(const SParam& p) const {
  return Printed(L"%s [%s]", {p.name, m_doc->GetUnitNameText(p.unitKind)});
}

std::wstring CPointTableThread::SetLabel() const {
  const CPointParamsDataView* first = SetAt(*m_feature, 0);
  // Without a usable first set the label is still made, with 0 as the iteration or time.
  const int32_t iteration = first != nullptr ? first->iteration : 0;
  const double time = first != nullptr ? first->time : 0.0;
  if (!m_doc->HasCalculationResultsFlag())
    return Printed(L"%s = %s", {Text(kIterationText), m_doc->FormatValueText(iteration, kNoUnitCategory, false)});
  return Printed(L"%s = %s", {Text(kTimeText), m_doc->FormatValueText(time, kTimeCategory, false)});
}

// One block per location type with points, in the order fluid, fluid/solid
// boundary, solid; a solid point's row leaves out the parameters that do
// not exist in solids.
void CPointTableThread::AddTypeBlocks(const std::wstring& setLabel) {
  const CPointParamsDataView* set = SetAt(*m_feature, 0);
  const std::wstring length = m_doc->GetUnitNameText(kUnitCategoryLength);
  for (int32_t type : {qvRegionFluid, qvRegionPorous, qvRegionSolid}) {
    const int32_t rows = m_feature->CountPointItemsInRegion(type);
    if (rows == 0) continue;
    std::vector<std::wstring> headers{Printed(L"x [%s]", {length}), Printed(L"y [%s]", {length}),
                                      Printed(L"z [%s]", {length})};
    // Runs parallel to the parameter headers only, without x, y and z: units[0] belongs to sheet
    // column 3.
    std::vector<int32_t> units;
    for (const SParam& p : m_params)
      if (type == qvRegionSolid ? p.inSolid : p.fluidColumn) {
        headers.push_back(Header(p));
        units.push_back(p.unitKind);
      }
    const std::wstring title =
        Printed(L"%s - %s; %s", {Text(kPointsText), m_feature->regionNames[type], setLabel});
    AddColumn(title, headers, static_cast<int32_t>(headers.size()), rows, 0);
    // The block just added is the last one, and SetCell addresses it by this index.
    const int block = BlockCount() - 1;
    int row = 0;
    // The index i runs over all points because the set's rows are found by it, while row counts
    // just the points of this type. If points 0 and 2 are solid, their values come from set rows 0
    // and 2 but go to table rows 0 and 1.
    for (size_t i = 0; i < m_feature->pointItems.size(); ++i) {
      const CPointItem* point = m_feature->pointItems[i];
      if (point->regionCode != type) continue;
      for (int a = 0; a < 3; ++a) SetCell(m_doc->FromSIValue(point->position[a], kUnitCategoryLength), a, row, block, 1);
      // When the set has no row for the point, the coordinates stay and the value cells are left
      // unset.
      const CPointParamsDataView::SRow* values = set != nullptr ? set->Row(i) : nullptr;
      size_t column = 0;
      for (size_t k = 0; values != nullptr && k < values->values.size() && k < m_params.size(); ++k) {
        const SParam& p = m_params[k];
        // This test must match the one that built the headers, or values slip under the wrong
        // header. With parameters A, B and C of which B is not in solids, a solid point skips k =
        // 1, and C (k = 2) is written with units[1] to sheet column 4.
        if (!(type == qvRegionSolid ? p.inSolid : p.fluidColumn)) continue;
        SetCell(m_doc->FromSIValue(values->values[k], units[column]), static_cast<int>(3 + column), row, block, 1);
        ++column;
      }
      ++row;
    }
  }
}

// One block per point, one row per results set: the iteration (or the
// time), then the values; a solid point's block has the solid parameters'
// columns only.
void CPointTableThread::AddPointBlocks() {
  const bool timeDependent = m_doc->HasCalculationResultsFlag();
  const std::wstring first = timeDependent ? Printed(L"%s [%s]", {Text(kTimeText), m_doc->GetUnitNameText(kTimeCategory)})
                                           : Printed(L"%s [%s]", {Text(kIterationText), L" "});
  // Both lists start with the iteration or time column, which is why the values below start at
  // column 1.
  std::vector<std::wstring> all{first}, solid{first};
  for (const SParam& p : m_params) {
    // Points that are not solid get every parameter in m_params; fluidColumn plays no part in this
    // layout.
    all.push_back(Header(p));
    if (p.inSolid) solid.push_back(Header(p));
  }
  const auto& sets = m_feature->Calculators();
  const std::wstring points = Text(kPointsText), pointWord = Text(kPointText);
  for (size_t i = 0; i < m_feature->pointItems.size(); ++i) {
    const CPointItem* point = m_feature->pointItems[i];
    const bool isSolid = point->regionCode == qvRegionSolid;
    const std::vector<std::wstring>& headers = isSolid ? solid : all;
    std::wstring coordinates[3];
    for (int a = 0; a < 3; ++a) coordinates[a] = m_doc->FormatValueText(point->position[a], kUnitCategoryLength, true);
    // The point number shown counts from 1, so pointItems[0] is titled as point 1.
    const std::wstring title = Printed(L"%s %s (x = %s; y = %s; z = %s; %s - %s)",
                                       {pointWord, std::to_wstring(i + 1), coordinates[0], coordinates[1],
                                        coordinates[2], points, m_feature->regionNames[point->regionCode]});
    AddColumn(title, headers, static_cast<int32_t>(headers.size()), static_cast<int32_t>(sets.size()), 0);
    const int block = BlockCount() - 1;
    for (size_t s = 0; s < sets.size(); ++s) {
      const auto* set = dynamic_cast<const CPointParamsDataView*>(sets[s]);
      // The row of such a set stays empty instead of being closed up, so row s always belongs to
      // sets[s].
      if (set == nullptr) continue;
      // Time is converted to the project's unit; an iteration is a plain count and is written
      // unchanged.
      const double x = timeDependent ? m_doc->FromSIValue(set->time, kTimeCategory) : set->iteration;
      SetCell(x, 0, static_cast<int>(s), block, 1);
      const CPointParamsDataView::SRow* values = set->Row(i);
      int column = 1;
      for (size_t k = 0; values != nullptr && k < values->values.size() && k < m_params.size(); ++k) {
        // Skipping does not advance column, which keeps the values in step with the solid header
        // list. If only the second of three parameters is missing in solids, the third is written
        // to column 2.
        if (isSolid && !m_params[k].inSolid) continue;
        SetCell(m_doc->FromSIValue(values->values[k], m_params[k].unitKind), column++, static_cast<int>(s), block, 1);
      }
    }
  }
}

int CPointTableThread::Run() {
  if (m_doc == nullptr || m_feature == nullptr || m_collection == nullptr) return 1;
  if (!ReadParameters()) return 1;
  SetTitle(m_feature->name);
  SetSubtitle(m_feature->coordSysName);
  // No sets at all also takes this branch: the table then lists the points with their coordinates
  // and no values.
  const bool oneSet = m_feature->Calculators().size() < 2;
  if (oneSet) AddTypeBlocks(SetLabel());
  else AddPointBlocks();
  m_templatePath = GetResDir() + L"\\" + Text(kTemplatesFolderText) + L"\\" + kDefaultTemplate;
  // The macro has to fit the layout chosen above, so both depend on the same oneSet.
  m_macro = oneSet ? L"Run1" : L"Run";
  ExportToExcel(m_templatePath, m_macro, m_doc->GetProjectFolder());
  // The path is read only after the export call, and the feature keeps it as its output file.
  m_feature->outputFile = SavePath();
  return 0;
}
