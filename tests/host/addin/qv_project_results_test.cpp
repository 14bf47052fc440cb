// The project's answers to the results library: analysis settings from the
// project file or the project, its items by name, and formula parameters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/addin/qv_project.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVResultsQueries.h"
#include "host_fixtures.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

class QvProjectResults : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvhost_results_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::copy_file(test::ExamplesDir() + "/channel/channel.step", m_folder / "channel.step");
  }
  void TearDown() override { fs::remove_all(m_folder); }

  ComPtr<IQVResultsQueries> Open(const std::string& extra) {
    // Each call overwrites project.json, so a test can open several variants in turn. The text in
    // extra must be empty or begin with a comma, as it follows the goals list directly.
    std::ofstream(m_folder / "project.json") << R"({"version": 1, "model": "channel.step",
      "conditions": [{"name": "Inlet", "type": "real_wall", "faces": [{"at": [0.05, 0.02, 0.016]}]}], "goals": [{"name": "Average", "type": "global_average"}])"
                                             << extra << "}";
    std::string error;
    // Opening again replaces the fixture's project; an interface returned earlier keeps its own
    // reference.
    m_project = ComPtr<CQVProject>::attach(CQVProject::Open(m_folder.string(), nullptr, &error));
    EXPECT_TRUE(m_project) << error;
    // An empty pointer stands for a failed open, so the tests check the result before they use it.
    return m_project ? m_project.as<IQVResultsQueries>() : ComPtr<IQVResultsQueries>();
  }

  fs::path m_folder;
  ComPtr<CQVProject> m_project;
};

TEST_F(QvProjectResults, AnalysisSettingsFollowTheProjectUnlessGiven) {
  auto defaults = Open("");
  ASSERT_TRUE(defaults);
  // Started at a value none of the answers take, so an output that was never written is noticed.
  int32_t value = -7;
  int16_t flag = -7;
  ASSERT_EQ(defaults->GetSpeciesCount(&value), S_OK);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(defaults->GetTurbulence(&value), S_OK);
  EXPECT_EQ(value, 1);  // laminar and turbulent flow
  ASSERT_EQ(defaults->GetSolidsOnly(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  auto given = Open(R"(, "analysis": {"turbulence": -1, "radiation": 1, "gas_switch_2": 1})");
  ASSERT_TRUE(given);
  given->GetTurbulence(&value);
  EXPECT_EQ(value, -1);
  given->GetRadiationSwitch(&flag);
  EXPECT_EQ(flag, 1);
  given->GetGasModelSecond(&value);
  EXPECT_EQ(value, 1);
  // The interface is a part of the project: it leads back to it.
  IQVProject* back = nullptr;
  ASSERT_EQ(given->QueryInterface(IID_IQVProject, reinterpret_cast<void**>(&back)), S_OK);
  // The cast matters: with several interfaces on one object, each may have its own address, so
  // both sides are compared as the same interface type.
  EXPECT_EQ(back, static_cast<IQVProject*>(m_project.get()));
  back->Release();
}

TEST_F(QvProjectResults, ItemsAnswerWithTheirNames) {
  auto q = Open("");
  ASSERT_TRUE(q);
  ComPtr<IQVCollection> items;
  ASSERT_EQ(q->GetItemCollection(items.out()), S_OK);
  int32_t count = 0;
  ASSERT_EQ(items->GetCount(&count), S_OK);
  ASSERT_EQ(count, 2);
  // The condition comes first and the goal second, so one collection covers both kinds of item.
  const wchar_t* names[2] = {L"Inlet", L"Average"};
  for (int32_t i = 1; i <= count; ++i) {
    ComPtr<IUnknown> item;
    // Items are counted from 1, while the names array starts at 0, hence names[i - 1] below.
    ASSERT_EQ(items->GetItem(i, item.out()), S_OK);
    auto named = item.as<IQVNamedItem>();
    ASSERT_TRUE(named);
    BSTR name = nullptr;
    ASSERT_EQ(named->GetName(&name), S_OK);
    EXPECT_EQ(qv::bstr_to_wstring(name), names[i - 1]);
    SysFreeString(name);
  }
}

TEST_F(QvProjectResults, FormulaParametersByIdentifier) {
  auto q = Open(R"(, "formula_parameters": [
      {"id": "0C0FFEE0-0000-4000-8000-000000000001", "name": "Flow", "unit": 19, "formulas": ["1", "2", "3"]}])");
  ASSERT_TRUE(q);
  qv::Bstr id(L"0C0FFEE0-0000-4000-8000-000000000001"), other(L"0C0FFEE0-0000-4000-8000-000000000009");
  BSTR formulas[3] = {}, name = nullptr;
  int32_t unit = 0;
  // The call takes the address of a BSTR, so the identifier is held in a variable, which is later
  // pointed at the other one.
  BSTR text = id.get();
  ASSERT_EQ(q->GetFormulaParameter(&text, formulas, &name, &unit), S_OK);
  // The last of the three formulas is checked, so the whole list must have been carried over in
  // order.
  EXPECT_EQ(qv::bstr_to_wstring(formulas[2]), L"3");
  EXPECT_EQ(qv::bstr_to_wstring(name), L"Flow");
  EXPECT_EQ(unit, 19);
  // The formulas and the name are handed over to the caller, who frees each of them.
  for (BSTR f : formulas) SysFreeString(f);
  SysFreeString(name);
  text = other.get();
  // This identifier differs from the defined one in its last digit only, so a match on part of the
  // text would be caught.
  EXPECT_EQ(q->GetFormulaParameter(&text, formulas, &name, &unit), E_INVALIDARG);
}

}  // namespace
}  // namespace qvhost
