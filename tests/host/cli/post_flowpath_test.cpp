// The flow trajectories of `tevlor post` on the solved pipe: ten starts on
// the inlet face write the trajectory table beside the project, whose rows
// are `tevlor trajectories --from-face` on the same starts (length and
// point count); the text output written by the results library and shown
// by the host's open service; and the bad input of the line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Matched byte for byte, so the runs of two and three tabs count here; ParseRow is laxer about the
// gaps between columns.
constexpr char kHeader[] =
    "#\tStart Coordinate\t\t\tStoppingReason\tReflectionCount\tLength\tTime\t\tPointCount\tTstep";

// The number starts at -1 because the rows count from 0: a line that does not parse then cannot
// pass for row 0.
struct SRow {
  int number = -1;
  std::string start;
  int stop = 0, reflections = 0, points = 0, steps = 0;
  double length = 0, time = 0;
};

// The table's lines (CR LF ends) and its rows.
std::vector<std::string> TableLines(const fs::path& path) {
  // Binary mode keeps the CR LF pairs as they are on disk, since the loop below splits on exactly
  // those two bytes.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  const std::string all = text.str();
  // Only text closed by CR LF becomes a line: "a\r\nb\r\nc" gives "a" and "b" and drops "c". A
  // missing file gives no lines, so the callers' size checks fail on it.
  for (size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(all.substr(start, end - start));
  return lines;
}

SRow ParseRow(const std::string& line) {
  SRow r;
  char start[128] = {};
  // %127[^)] takes the start point up to its closing bracket and leaves room for the ending zero
  // in the 128 bytes. Reading stops at the first mismatch, and the later fields keep their
  // defaults.
  std::sscanf(line.c_str(), "%d\t(%127[^)])\t%d\t\t%d\t\t%lf\t%lf\t%d\t\t%d", &r.number, start, &r.stop,
              &r.reflections, &r.length, &r.time, &r.points, &r.steps);
  r.start = start;
  return r;
}

class PostFlowPath : public posttest::SolvedPipeSuite<PostFlowPath> {
 protected:
  // Gives the verb the face point and count of the script line, so both trace the same ten starts.
  // Output that is not JSON comes back as a discarded value instead of an exception, and the
  // caller's is_object check stops on it.
  static json Trajectories() {
    const hosttest::SRun run =
        hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "trajectories",
                               (project_->Project() / "pipe.fld").string(), "--from-face", "0,0,0.005", "--count", "10",
                               "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }
  // The trajectories are traced while a view draws them.
  static posttest::SPostRun PostScript(const fs::path& script) { return Post({"--view", "320x240", "--script", script.string()}); }
  static fs::path Script(const std::string& name, const std::string& text) {
    const fs::path path = project_->Root() / name;
    std::ofstream(path) << "OnLoadUnloadResults\n" << text;
    return path;
  }
};

TEST_F(PostFlowPath, TenStartsOnTheInletWriteTheTableOfTheTrajectoriesVerb) {
  const fs::path script = Script("t.qvs", "OnFlowPathNew name=T face=0,0,0.005 count=10 output=table\n");
  const posttest::SPostRun run = PostScript(script);
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  ASSERT_TRUE(run.json.is_object()) << run.run.out;
  EXPECT_EQ(run.json["lines"][1]["out"]["starts"], 10);
  const std::vector<std::string> lines = TableLines(project_->Project() / "T.txt");
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], kHeader);
  const json verb = Trajectories();
  ASSERT_TRUE(verb.is_object());
  ASSERT_EQ(verb["trajectories"].size(), 10u);
  for (int k = 0; k < 10; ++k) {
    // Row k stands at line k + 1, after the header, while its printed number is k itself.
    const SRow row = ParseRow(lines[static_cast<size_t>(k) + 1]);
    const json& t = verb["trajectories"][k];
    EXPECT_EQ(row.number, k);
    EXPECT_EQ(row.points, t["points"].get<int>()) << k;
    EXPECT_EQ(row.stop, t["stop"].get<int>()) << k;
    const double length = t["length"].get<double>();
    // The tolerance is relative, as the table's text holds fewer digits than the JSON: a length of
    // 0.2 may differ by 2e-6.
    EXPECT_NEAR(row.length, length, 1e-5 * std::fabs(length)) << k;
    // The start is the verb's, printed with six digits.
    char start[128];
    // Narrowed to float before printing, as the sixth digit of %g can differ between a double and
    // its nearest float.
    std::snprintf(start, sizeof start, "%g, %g, %g", static_cast<double>(static_cast<float>(t["start"][0].get<double>())),
                  static_cast<double>(static_cast<float>(t["start"][1].get<double>())),
                  static_cast<double>(static_cast<float>(t["start"][2].get<double>())));
    EXPECT_EQ(row.start, start) << k;
  }
}

TEST_F(PostFlowPath, TheTextOutputIsWrittenByTheLibraryAndShownByTheOpenService) {
  const fs::path script =
      Script("x.qvs", "OnFlowPathNew name=P from=0,0,0.02;0,0.002,0.02 style=0 output=text file=paths.txt\n");
  const posttest::SPostRun run = PostScript(script);
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const fs::path paths = project_->Project() / "paths.txt";
  std::ifstream in(paths);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  EXPECT_EQ(first.rfind("[GENERAL]", 0), 0u) << first;
  // The terminal line goes with the line's other reports (shown when it
  // fails); the prompts keep it.
  bool recorded = false;
  // The prompts are searched whole, so the entry may stand anywhere among them.
  for (const json& p : run.json["prompts"]) recorded |= p["text"] == "open " + paths.string();
  EXPECT_TRUE(recorded) << run.json["prompts"].dump();
  // The header and one row for each of the two starts that the semicolon separates; the table is
  // written even though the line asks for text output.
  EXPECT_EQ(TableLines(project_->Project() / "P.txt").size(), 3u);
}

TEST_F(PostFlowPath, TheSheetOutputSavesTheTrajectoriesWorkbook) {
  const fs::path script = Script("s.qvs", "OnFlowPathNew name=S from=0,0,0.02 output=sheet file=s.xlsx params=Pressure\n");
  const posttest::SPostRun run = PostScript(script);
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const fs::path book = project_->Project() / "s.xlsx";
  ASSERT_TRUE(fs::exists(book));
  // testzip gives None when no member of the archive has a bad checksum, so the exact output
  // proves both the archive and the label S_0.
  const hosttest::SRun listed = hosttest::run_program(
      {"/usr/bin/python3", "-c",
       "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip(), 'S_0' in z.read('xl/sharedStrings.xml').decode())",
       book.string()});
  EXPECT_EQ(listed.out, "None True\n") << "a sound workbook with the trajectory's block";
}

TEST_F(PostFlowPath, BadWordsAreUsageErrorsAndAnUnwritableTextFileFails) {
  struct SCase {
    std::string line;
    int code;
    std::string says;
  };
  // Code 2 is for a line refused for its words, code 1 for a good line whose file cannot be
  // written.
  const SCase cases[] = {
      {"OnFlowPathNew name=B from=0,0,0.02 style=9", 2, "the line's form is"},
      {"OnFlowPathNew name=B face=0,0,0.005", 2, "count=N"},
      {"OnFlowPathNew name=B from=0,0,0.02 output=text", 2, "file=FILE"},
      {"OnFlowPathNew from=0,0,0.02", 2, "name=NAME"},
      {"OnFlowPathNew name=B from=0,0,0.02 params=Nonsense", 2, "Nonsense"},
      {"OnFlowPathNew name=B face=5,5,5 count=3", 2, "face"},
      {"OnFlowPathNew name=B from=0,0,0.02 output=text file=missing/b.txt", 1, "Can't write"},
  };
  for (const SCase& c : cases) {
    const fs::path script = Script("b.qvs", c.line + "\n");
    const posttest::SPostRun run = PostScript(script);
    EXPECT_EQ(run.run.code, c.code) << c.line << "\n" << run.run.err;
    EXPECT_NE(run.run.err.find(c.says), std::string::npos) << c.line << "\n" << run.run.err;
  }
  // The failed write must not have made the folder it lacked.
  EXPECT_FALSE(fs::exists(project_->Project() / "missing"));
}

}  // namespace
