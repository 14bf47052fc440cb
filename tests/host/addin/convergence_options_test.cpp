// The host's convergence options (monitor slot 43) and its warning texts.
#include "host/addin/convergence_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host/cad/com_object.h"
#include "host/addin/terminal_monitor.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace {

using qvhost::ComPtr;

// Reads the four-byte word at index i. The copy avoids reading the byte buffer through a pointer
// of another type.
int32_t word(const std::vector<uint8_t>& r, int i) {
  int32_t v;
  std::memcpy(&v, r.data() + 4 * i, 4);
  return v;
}

// The index counts four-byte words here too, not doubles: real(r, 10) reads bytes 40 to 47.
double real(const std::vector<uint8_t>& r, int i) {
  double v;
  std::memcpy(&v, r.data() + 4 * i, 8);
  return v;
}

TEST(ConvergenceOptions, RecordOfTheCalculationEntry) {
  struct Case {
    int32_t iterations;
    double travels;
    uint8_t iterations_on;
  };
  // Zero iterations switch that limit off, so byte 4 is expected to be 0 while the travels are
  // still stored.
  for (const Case& c : std::vector<Case>{{0, 4.0, 0}, {250, 2.5, 1}}) {
    qvhost::SCalculation calculation;
    calculation.maxIterations = c.iterations;
    calculation.maxTravels = c.travels;
    const std::vector<uint8_t> r = qvhost::ConvergenceRecord(calculation);
    ASSERT_EQ(r.size(), 272u);
    EXPECT_EQ(word(r, 0), 0);
    // Plain r[...] indexes bytes, whereas word() and real() count words: r[4] is the first byte of
    // word 1, and word(r, 3) covers bytes 12 to 15.
    EXPECT_EQ(r[4], c.iterations_on);
    EXPECT_EQ(r[7], 1);
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(word(r, 3), c.iterations);
    EXPECT_DOUBLE_EQ(real(r, 10), c.travels);
    EXPECT_EQ(word(r, 18), 0);
  }
}

// The analysis interval goes into words 13 to 15; each goal criterion
// becomes a 40-byte record of its goal's kind, named by the goal.
TEST(ConvergenceOptions, AnalysisIntervalAndGoalCriteria) {
  qvhost::SCalculation calculation;
  // Byte 52 is the first byte of word 13 and flags the interval; the interval itself is the double
  // in words 14 and 15. Both stay zero by default.
  EXPECT_EQ(qvhost::ConvergenceRecord(calculation)[52], 0);
  EXPECT_DOUBLE_EQ(real(qvhost::ConvergenceRecord(calculation), 14), 0.0);
  calculation.analysisInterval = 2.5;
  // The criteria are listed in a different order from the goals below. Records come back in the
  // goals' order, Energy before Outlet, and Plain is left out because no criterion names it.
  calculation.goalCriteria = {{"Outlet", 0.5}, {"Energy", 2.0}};
  const std::vector<uint8_t> r = qvhost::ConvergenceRecord(calculation);
  EXPECT_EQ(r[52], 1);
  EXPECT_DOUBLE_EQ(real(r, 14), 2.5);
  const std::vector<qvhost::SFeature> goals = {{"Energy", "equation", {}, {}, {}, "", "{Outlet}", {}, {}, {}, {}},
                                               {"Plain", "global_average", {}, {}, {}, "", "", {}, {}, {}, {}},
                                               {"Outlet", "surface_average", {}, {}, {}, "", "", {}, {}, {}, {}}};
  auto options = ComPtr<IConvergenceOptions>::attach(qvhost::CreateConvergenceOptions(calculation, goals));
  LONG count = 0;
  VARIANT records, names, ids;
  ASSERT_EQ(options->GetGoalCriteria(&count, &records, &names, &ids), S_OK);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(records.vt, VT_ARRAY | VT_UI1);
  // Two records of 40 bytes lie back to back in one byte array.
  ASSERT_EQ(records.parray->rgsabound[0].cElements, 80u);
  const std::vector<uint8_t> bytes(static_cast<uint8_t*>(records.parray->pvData),
                                   static_cast<uint8_t*>(records.parray->pvData) + 80);
  const std::vector<uint8_t> second(bytes.begin() + 40, bytes.end());
  // Within a record the criterion value is the double at word 4 and the goal's kind is word 6: 13
  // for the equation goal, 3 for the surface average.
  EXPECT_DOUBLE_EQ(real(bytes, 4), 2.0);
  EXPECT_EQ(word(bytes, 6), 13);
  EXPECT_EQ(bytes[32], 1);
  EXPECT_DOUBLE_EQ(real(second, 4), 0.5);
  EXPECT_EQ(word(second, 6), 3);
  for (VARIANT* v : {&names, &ids}) {
    ASSERT_EQ(v->vt, VT_ARRAY | VT_BSTR);
    // Index 1 belongs to the second record, so names and ids must follow the same order as the
    // records.
    LONG i = 1;
    BSTR text = nullptr;
    // SafeArrayGetElement hands out a copy of the string, which the caller has to free.
    ASSERT_EQ(SafeArrayGetElement(v->parray, &i, &text), S_OK);
    EXPECT_EQ(qv::bstr_to_wstring(text), L"Outlet");
    SysFreeString(text);
  }
  for (VARIANT* v : {&records, &names, &ids}) VariantClear(v);
}

TEST(ConvergenceOptions, MonitorHandsOutTheObjectOnceGiven) {
  std::FILE* sink = std::tmpfile();
  auto monitor = ComPtr<IMonitor>::attach(qvhost::CreateTerminalMonitor(sink, false));
  ComPtr<IUnknown> none;
  // Until options are set the monitor answers E_NOTIMPL and leaves the pointer empty.
  EXPECT_EQ(monitor->GetConvergenceOptions(none.out()), E_NOTIMPL);
  EXPECT_FALSE(none);
  qvhost::SCalculation calculation;
  calculation.maxIterations = 40;
  auto options = ComPtr<IConvergenceOptions>::attach(qvhost::CreateConvergenceOptions(calculation));
  qvhost::SetMonitorConvergenceOptions(monitor.get(), options.get());
  ComPtr<IUnknown> object;
  ASSERT_EQ(monitor->GetConvergenceOptions(object.out()), S_OK);
  ComPtr<IConvergenceOptions> asked;
  // The monitor hands out a plain IUnknown, so the caller has to ask it for the options interface.
  ASSERT_EQ(object->QueryInterface(IID_IConvergenceOptions, reinterpret_cast<void**>(asked.out())), S_OK);
  VARIANT record;
  VariantInit(&record);
  ASSERT_EQ(asked->GetOptionsRecord(&record), S_OK);
  ASSERT_EQ(record.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(record.parray->rgsabound[0].cElements, 272u);
  VariantClear(&record);
  LONG count = -1;
  EXPECT_EQ(asked->GetGoalCriterionCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  std::fclose(sink);
}

TEST(ConvergenceOptions, MonitorKnowsTheThirtyWarningTexts) {
  std::FILE* sink = std::tmpfile();
  auto monitor = ComPtr<IMonitor>::attach(qvhost::CreateTerminalMonitor(sink, false));
  // Valid ids run from 0 to 29. Both ends are sampled, and 30 is the first one refused, with
  // S_FALSE and no string to free.
  for (LONG id : {0L, 4L, 16L, 29L}) {
    BSTR name = nullptr, format = nullptr;
    ASSERT_EQ(monitor->GetTextMessage(id, &name, &format), S_OK);
    EXPECT_FALSE(qv::bstr_to_wstring(name).empty()) << id;
    SysFreeString(name);
    SysFreeString(format);
  }
  BSTR name = nullptr, format = nullptr;
  EXPECT_EQ(monitor->GetTextMessage(30, &name, &format), S_FALSE);
  EXPECT_EQ(name, nullptr);
  std::fclose(sink);
}

}  // namespace
