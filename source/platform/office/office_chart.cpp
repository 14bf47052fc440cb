// The chart of a chart sheet and its parts: series, axes with their
// titles, the plot area and its interior.
#include "platform/office/office_dispatch.h"

namespace qv::office {

IDispatch* NewChartObject(std::shared_ptr<CWorkbook> book, CChartSheet& sheet);

namespace {

// The values callers pass as PlotBy to SetSourceData.
constexpr int32_t kPlotByRows = 1;
constexpr int32_t kPlotByColumns = 2;
constexpr int32_t kAxisCategory = 1;
constexpr int32_t kAxisValue = 2;
constexpr int32_t kPrimaryGroup = 1;

// The parts below share this: the workbook kept alive and the chart sheet.
class CChartPart : public CDispatchObject {
 public:
  // Only stores the two; whether the workbook is still open is asked at each use, in Sheet().
  CChartPart(std::shared_ptr<CWorkbook> book, CChartSheet& sheet) : m_book(std::move(book)), m_sheet(sheet) {}
  // Every path to the chart's data leads through here, Chart() included, so a part that a caller
  // kept after the workbook was closed meets the RequireOpen check before its sheet is touched.
  CChartSheet& Sheet() const {
    RequireOpen(*m_book);
    return m_sheet;
  }
  SChart& Chart() const { return Sheet().chart; }
  const std::shared_ptr<CWorkbook>& Book() const { return m_book; }

 private:
  std::shared_ptr<CWorkbook> m_book;
  // A plain reference that does not keep the sheet alive by itself; it relies on m_book beside it.
  CChartSheet& m_sheet;
};

// --- Interior, PlotArea ---

class CInteriorObject final : public CChartPart {
 public:
  using CChartPart::CChartPart;

 protected:
  std::span<const SMember> Members() const override;
};

const SMember kInteriorMembers[] = {
    {0x61, DISPATCH_PROPERTYPUT, u"ColorIndex", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) {
       const int32_t index = a.Long(0);
       // The value is checked before it is stored, so a refused colour leaves the earlier one in
       // place.
       if (index != kColorNone && index != kColorAutomatic)
         throw COfficeError(L"ColorIndex: only -4142 (none) and -4105 (automatic) are kept, not " +
                            std::to_wstring(index) + L".");
       // The setting lives in the chart, not in this object, so it remains after the caller has
       // released the interior.
       static_cast<CInteriorObject&>(s).Chart().plotAreaColorIndex = index;
     }},
};

std::span<const SMember> CInteriorObject::Members() const { return kInteriorMembers; }

// Keeps nothing of its own; it is the step by which a caller gets from the chart to the interior,
// passing on the same workbook and sheet.
class CPlotAreaObject final : public CChartPart {
 public:
  using CChartPart::CChartPart;

 protected:
  std::span<const SMember> Members() const override;
};

const SMember kPlotAreaMembers[] = {
    {0x81, DISPATCH_PROPERTYGET, u"Interior", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       auto& part = static_cast<CPlotAreaObject&>(s);
       ResultObject(r, new CInteriorObject(part.Book(), part.Sheet()));
     }},
};

std::span<const SMember> CPlotAreaObject::Members() const { return kPlotAreaMembers; }

// --- Axis, AxisTitle ---

class CAxisPart : public CChartPart {
 public:
  CAxisPart(std::shared_ptr<CWorkbook> book, CChartSheet& sheet, int32_t type)
      : CChartPart(std::move(book), sheet), m_type(type) {}
  // Any type but kAxisCategory gives the value axis, which is sound because Axes lets only the two
  // known types through. The axis is looked up anew at each call and never cached.
  SAxis& Axis() const { return m_type == kAxisCategory ? Chart().category : Chart().value; }
  int32_t Type() const { return m_type; }

 private:
  int32_t m_type;
};

// Knows its axis by type alone, so setting Caption writes straight into that axis's title in the
// chart.
class CAxisTitleObject final : public CAxisPart {
 public:
  using CAxisPart::CAxisPart;

 protected:
  std::span<const SMember> Members() const override;
};

const SMember kAxisTitleMembers[] = {
    {0x8B, DISPATCH_PROPERTYPUT, u"Caption", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) { static_cast<CAxisTitleObject&>(s).Axis().title = a.Text(0); }},
};

std::span<const SMember> CAxisTitleObject::Members() const { return kAxisTitleMembers; }

class CAxisObject final : public CAxisPart {
 public:
  using CAxisPart::CAxisPart;

 protected:
  std::span<const SMember> Members() const override;
};

// HasTitle changes just the flag: switching it off leaves the caption text stored, and switching
// it on again brings the same text back.
const SMember kAxisMembers[] = {
    {0x36, DISPATCH_PROPERTYPUT, u"HasTitle", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) { static_cast<CAxisObject&>(s).Axis().hasTitle = a.Bool(0); }},
    {0x52, DISPATCH_PROPERTYGET, u"AxisTitle", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       auto& axis = static_cast<CAxisObject&>(s);
       // The caller has to put HasTitle to true before asking for the title object; the order
       // matters.
       if (!axis.Axis().hasTitle) throw COfficeError(L"The axis has no title (set HasTitle first).");
       ResultObject(r, new CAxisTitleObject(axis.Book(), axis.Sheet(), axis.Type()));
     }},
};

std::span<const SMember> CAxisObject::Members() const { return kAxisMembers; }

// --- Series ---

class CSeriesObject final : public CChartPart {
 public:
  // Remembers a position counted from 0, not the series itself, because SetSourceData replaces the
  // whole list and would leave a stored reference dangling.
  CSeriesObject(std::shared_ptr<CWorkbook> book, CChartSheet& sheet, size_t index)
      : CChartPart(std::move(book), sheet), m_index(index) {}
  SSeries& Series() const {
    SChart& chart = Chart();
    // An object for the third series holds index 2. After a new source with two series it fails
    // here; after one with three it reaches the new third series.
    if (m_index >= chart.series.size()) throw COfficeError(L"The series no longer exists.");
    return chart.series[m_index];
  }

 protected:
  std::span<const SMember> Members() const override;

 private:
  size_t m_index;
};

const SMember kSeriesMembers[] = {
    {0x457, DISPATCH_PROPERTYPUT, u"XValues", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) {
       auto& self = static_cast<CSeriesObject&>(s);
       SSeries& series = self.Series();
       const SRangeRef range = RangeOfArgument(a, 0);
       // Compares the workbooks by identity, so a range of another open workbook is refused as a
       // type mismatch of the first argument. Both fields are set after this test, so a refused
       // range leaves the old categories alone.
       if (range.sheet->Book() != self.Book().get()) a.Fail(0, DISP_E_TYPEMISMATCH);
       series.categories = range;
       series.hasCategories = true;
     }},
};

std::span<const SMember> CSeriesObject::Members() const { return kSeriesMembers; }

// --- Chart ---

class CChartObject final : public CChartPart {
 public:
  using CChartPart::CChartPart;
  // Lets code that holds just a dispatch object reach the sheet behind it; going through Sheet()
  // applies the open check here too.
  CSheet* AsSheet() const override { return &Sheet(); }

 protected:
  std::span<const SMember> Members() const override;
};

// The cast is unchecked. It holds because kChartMembers, whose handlers call this, is served by
// CChartObject alone.
CChartObject& ChartOf(CDispatchObject& self) { return static_cast<CChartObject&>(self); }

// One series per column (or per row) of the source, in order.
void SetSourceData(CChartObject& self, const CArgs& args) {
  // All arguments are examined before the old series are cleared, so a call that fails on them
  // leaves the chart as it was.
  SChart& chart = self.Chart();
  const SRangeRef source = RangeOfArgument(args, 0);
  if (source.sheet->Book() != self.Book().get()) args.Fail(0, DISP_E_TYPEMISMATCH);
  const SRect& r = source.rect;
  // Without PlotBy the longer side becomes the points of a series: 10 rows by 3 columns give three
  // series of ten points, 3 by 10 gives three series along the rows. A square source goes by
  // columns.
  const int32_t plotBy = args.LongOr(1, r.Rows() >= r.Columns() ? kPlotByColumns : kPlotByRows);
  if (plotBy != kPlotByRows && plotBy != kPlotByColumns)
    throw COfficeError(L"SetSourceData: PlotBy is 1 (rows) or 2 (columns), not " + std::to_wstring(plotBy) + L".");
  // Categories set through XValues go with the old series, so callers set them again after a new
  // source.
  chart.series.clear();
  const int32_t count = plotBy == kPlotByColumns ? r.Columns() : r.Rows();
  for (int32_t k = 0; k < count; ++k) {
    SSeries series;
    series.values.sheet = source.sheet;
    // Cuts strip k from the source. For rows 2 to 11 and columns 1 to 3 plotted by columns, k = 1
    // gives rows 2 to 11 of column 2.
    series.values.rect = plotBy == kPlotByColumns ? SRect{r.row1, r.column1 + k, r.row2, r.column1 + k}
                                                  : SRect{r.row1 + k, r.column1, r.row1 + k, r.column2};
    chart.series.push_back(series);
  }
}

// Callers count series from 1 and CSeriesObject from 0. Testing for less than 1 first keeps 0 from
// wrapping round in the subtraction.
void SeriesCollection(CChartObject& self, const CArgs& args, VARIANT* result) {
  const int32_t index = args.Long(0);
  if (index < 1 || static_cast<size_t>(index) > self.Chart().series.size())
    throw COfficeError(L"The chart has no series " + std::to_wstring(index) + L".");
  ResultObject(result, new CSeriesObject(self.Book(), self.Sheet(), static_cast<size_t>(index - 1)));
}

// The group may be left out and then means the primary one, the only group accepted; asking for
// another fails even with a valid axis type.
void Axes(CChartObject& self, const CArgs& args, VARIANT* result) {
  const int32_t type = args.Long(0);
  const int32_t group = args.LongOr(1, kPrimaryGroup);
  if ((type != kAxisCategory && type != kAxisValue) || group != kPrimaryGroup)
    throw COfficeError(L"The chart has no axis of type " + std::to_wstring(type) + L" in group " +
                       std::to_wstring(group) + L".");
  self.Sheet();
  ResultObject(result, new CAxisObject(self.Book(), self.Sheet(), type));
}

const SMember kChartMembers[] = {
    {0x6E, DISPATCH_PROPERTYPUT, u"Name", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) {
       CChartSheet& sheet = ChartOf(s).Sheet();
       // The rename is handed to the sheet's workbook and not written into the sheet from here.
       sheet.Book()->SetSheetName(sheet, a.Text(0));
     }},
    {0x578, DISPATCH_PROPERTYPUT, u"ChartType", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) {
       const int32_t type = a.Long(0);
       // Tested before the chart is touched, so an unsupported type keeps the former one.
       if (!IsSupportedChartType(type))
         throw COfficeError(L"Chart type " + std::to_wstring(type) + L" is not drawn here.");
       ChartOf(s).Chart().type = type;
     }},
    {0x585, DISPATCH_METHOD, u"SetSourceData", 2,
     [](CDispatchObject& s, const CArgs& a, VARIANT*) { SetSourceData(ChartOf(s), a); }},
    {0x44, DISPATCH_METHOD, u"SeriesCollection", 1,
     [](CDispatchObject& s, const CArgs& a, VARIANT* r) { SeriesCollection(ChartOf(s), a, r); }},
    {0x17, DISPATCH_METHOD, u"Axes", 2, [](CDispatchObject& s, const CArgs& a, VARIANT* r) { Axes(ChartOf(s), a, r); }},
    {0x55, DISPATCH_PROPERTYGET, u"PlotArea", 0,
     [](CDispatchObject& s, const CArgs&, VARIANT* r) {
       CChartObject& chart = ChartOf(s);
       ResultObject(r, new CPlotAreaObject(chart.Book(), chart.Sheet()));
     }},
};

std::span<const SMember> CChartObject::Members() const { return kChartMembers; }

}  // namespace

IDispatch* NewChartObject(std::shared_ptr<CWorkbook> book, CChartSheet& sheet) {
  // Each call makes a new wrapper, but wrappers of the same sheet share its one chart, so a change
  // made through one shows in the others.
  return new CChartObject(std::move(book), sheet);
}

}  // namespace qv::office
