// The goals workbooks on the solved pipe: a goal table of Goals.DAT as a
// plot-data workbook (its header, its rows, a chart sheet per value
// column, no macro part), the goals workbook of all three goals (each
// block's last value is the last value of the goal's table), and the bad input of
// the lines (no data rows, an unknown column, an output that cannot be
// written), which writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "host/cli/post_workbook_reader.h"
#include "host/cli/post_script.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using posttest::ReadWorkbook;

constexpr char kInletTable[] = "Goals.DAT/SG Mass Flow Rate Inlet.txt";

// The column letters of column `c` (from 1).
std::string Column(int c) {
  std::string letters;
  for (; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

// The words of the two lines, read without a run.
TEST(GoalsLines, WordsAreReadOrRefusedNamingTheWord) {
  using tevlor::post::SLine;
  const auto parse = [](const std::string& text, SLine* line, std::string* reason) {
    return tevlor::post::ParseLine(text, [](const std::string& name) { return name == "OnGoals"; }, line, reason);
  };
  const struct {
    const char* text;
    bool ok;
    const char* reason;  // a part of the refusal
  } cases[] = {
      {"GoalsData \"a b.txt\" x=Iteration values=Value,AvValue out.xlsx", true, ""},
      {"GoalsData a.txt x=Iteration out.xlsx", false, "GoalsData takes"},
      {"GoalsData a.txt x=Iteration values=Value", false, "GoalsData takes"},
      {"GoalsData a.txt x=Iteration values=Value, out.xlsx", false, "GoalsData takes"},
      {"GoalsData a.txt y=Iteration values=Value out.xlsx", false, "\"y=Iteration\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SLine line;
    std::string reason;
    EXPECT_EQ(parse(c.text, &line, &reason), c.ok);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  SLine line;
  std::string reason;
  ASSERT_TRUE(parse("GoalsData \"a b.txt\" x=Iteration values=Value,AvValue out.xlsx", &line, &reason));
  tevlor::post::SGoalsDataArgs data;
  ASSERT_TRUE(tevlor::post::ParseGoalsDataLine(line, &data, &reason));
  EXPECT_EQ(data.file, "a b.txt");
  EXPECT_EQ(data.values, (std::vector<std::string>{"Value", "AvValue"}));
  EXPECT_EQ(data.out, "out.xlsx");
  const struct {
    const char* text;
    bool ok;
    int32_t mode;
  } goals[] = {
      {"OnGoals name=G goals=all file=g.xlsx", true, 1},
      {"OnGoals name=G goals=A,B x=travels template=goals file=g.xlsx", true, 3},
      {"OnGoals name=G goals=all x=cpu file=g.xlsx", true, 0},
      {"OnGoals name=G goals=all x=speed file=g.xlsx", false, 0},
      {"OnGoals name=G file=g.xlsx", false, 0},
      {"OnGoals name=G goals=A,,B file=g.xlsx", false, 0},
      {"OnGoals name=G goals=all g.xlsx", false, 0},
  };
  for (const auto& c : goals) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(parse(c.text, &line, &reason));
    tevlor::post::SGoalsAnswers answers;
    EXPECT_EQ(tevlor::post::ParseGoalsAnswers(line, &answers, &reason), c.ok) << reason;
    if (c.ok) {
      EXPECT_EQ(answers.mode, c.mode);
    }
  }
}

class PostGoals : public posttest::SolvedPipeSuite<PostGoals> {
 protected:
  static fs::path InProject(const std::string& name) { return project_->Project() / name; }
};

TEST_F(PostGoals, AGoalTableBecomesAPlotDataWorkbook) {
  fs::remove(InProject("g.xlsx"));
  const posttest::SPostRun r =
      Post({"--do", std::string("GoalsData \"") + kInletTable + "\" x=Iteration values=Value,AvValue g.xlsx"});
  ASSERT_EQ(r.run.code, 0) << r.run.err;
  EXPECT_EQ(r.json["lines"][0]["out"]["value"], "g.xlsx");
  const json book = ReadWorkbook(InProject("g.xlsx"));
  ASSERT_TRUE(book.is_object());
  EXPECT_TRUE(book["ok"]);
  EXPECT_FALSE(book["vba"]);
  std::vector<std::string> sheets = book["sheets"];
  std::sort(sheets.begin(), sheets.end());
  EXPECT_EQ(sheets, (std::vector<std::string>{"AvValue", "Plot Data", "Value"}));
  const json& cells = book["cells"]["Plot Data"];
  EXPECT_EQ(cells["A1"], "Iteration");
  EXPECT_EQ(cells["B1"], "Value");
  EXPECT_EQ(cells["C1"], "AvValue");
  // One row per data line; the last row is the file's last line.
  std::ifstream table(InProject(kInletTable));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u);
  const std::vector<std::string> last = SplitTabs(lines.back());
  const int lastRow = static_cast<int>(lines.size());
  EXPECT_FALSE(cells.contains("A" + std::to_string(lastRow + 1)));
  const struct {
    const char* column;
    size_t field;  // Iteration 0, Value 4, AvValue 5
  } columns[] = {{"A", 0}, {"B", 4}, {"C", 5}};
  for (const auto& c : columns) {
    const std::string ref = c.column + std::to_string(lastRow);
    ASSERT_TRUE(cells.contains(ref)) << ref;
    const double expected = std::strtod(last[c.field].c_str(), nullptr);
    EXPECT_NEAR(cells[ref].get<double>(), expected, 1e-12 * std::fabs(expected)) << ref;
  }
}

// Every goal's block ends with the value of the solver's goal table.
TEST_F(PostGoals, TheGoalsWorkbookEndsWithTheSolversGoalValues) {
  fs::remove(InProject("goals.xlsx"));
  const posttest::SPostRun r =
      Post({"--do", "OnLoadUnloadResults", "--do", "OnGoals name=Goals goals=all file=goals.xlsx"});
  ASSERT_EQ(r.run.code, 0) << r.run.err;
  const json book = ReadWorkbook(InProject("goals.xlsx"));
  ASSERT_TRUE(book.is_object());
  EXPECT_FALSE(book["vba"]);
  ASSERT_FALSE(book["sheets"].empty());
  const json& cells = book["cells"][book["sheets"][0].get<std::string>()];
  for (const char* goal : {"SG Av Static Pressure 1", "SG Mass Flow Rate Inlet", "SG Mass Flow Rate Outlet"}) {
    SCOPED_TRACE(goal);
    // The solver's own goal table: its last line's Value ("%.9g").
    std::ifstream table(InProject(std::string("Goals.DAT/") + goal + ".txt"));
    std::string line, lastLine;
    while (std::getline(table, line))
      if (!line.empty()) lastLine = line;
    const std::vector<std::string> fields = SplitTabs(lastLine);
    ASSERT_GT(fields.size(), 4u);
    const double logged = std::strtod(fields[4].c_str(), nullptr);
    // The goal's header row: its description begins with its name.
    std::string lastRef;
    for (int c = 2; c <= 12 && lastRef.empty(); c += 3)
      for (int row = 4; row < 200 && lastRef.empty(); ++row) {
        const std::string ref = Column(c) + std::to_string(row);
        if (!cells.contains(ref) || !cells[ref].is_string() || cells[ref].get<std::string>().rfind(goal, 0) != 0)
          continue;
        int end = row + 1;
        while (cells.contains(Column(c) + std::to_string(end + 1)) &&
               cells[Column(c) + std::to_string(end + 1)].is_number())
          ++end;
        lastRef = Column(c) + std::to_string(end);
      }
    ASSERT_FALSE(lastRef.empty());
    ASSERT_TRUE(cells[lastRef].is_number()) << lastRef;
    EXPECT_NEAR(cells[lastRef].get<double>(), logged, 1e-8 * std::fabs(logged) + 1e-12)
        << lastRef << " against " << fields[4];
  }
}

TEST_F(PostGoals, BadInputWritesNothing) {
  std::ofstream(InProject("header only.txt")) << "Iteration\tValue\t\n";
  std::ofstream(InProject("old.xlsx")) << "old";
  // A folder that cannot be made (a file stands in its place), as the
  // tests may run with the rights to write anywhere.
  const fs::path blocked = InProject("old.xlsx") / "l.xlsx";
  const struct {
    const char* what;
    std::string line;
    int code;
    const char* message;
    fs::path out;
  } cases[] = {
      {"a header only", "GoalsData \"header only.txt\" x=Iteration values=Value h.xlsx", 1, "no data rows in",
       InProject("h.xlsx")},
      {"a missing file", "GoalsData none.txt x=Iteration values=Value h.xlsx", 1, "no data rows in none.txt",
       InProject("h.xlsx")},
      {"an unknown column", std::string("GoalsData \"") + kInletTable + "\" x=Iteration values=Speed h.xlsx", 2,
       "Travels", InProject("h.xlsx")},
      {"an unknown goal", "OnGoals name=G goals=Nothing file=h.xlsx", 2, "SG Mass Flow Rate Inlet",
       InProject("h.xlsx")},
      {"an unknown word", "OnGoals name=G goals=all colour=red file=h.xlsx", 2, "colour", InProject("h.xlsx")},
      {"a folder that cannot be written",
       std::string("GoalsData \"") + kInletTable + "\" x=Iteration values=Value " + blocked.string(), 1,
       "cannot be saved", blocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const posttest::SPostRun r = Post({"--do", c.line});
    EXPECT_EQ(r.run.code, c.code) << r.run.err;
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << r.run.err;
    EXPECT_FALSE(fs::exists(c.out));
  }
  for (const auto& entry : fs::directory_iterator(project_->Project()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  // A previous file of the output's name stays as it was.
  const posttest::SPostRun r = Post({"--do", "GoalsData \"header only.txt\" x=Iteration values=Value old.xlsx"});
  EXPECT_EQ(r.run.code, 1);
  std::ifstream old(InProject("old.xlsx"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
}

}  // namespace
