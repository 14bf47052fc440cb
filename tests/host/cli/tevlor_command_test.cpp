// The `tevlor` command as a user meets it: help, version, the reason a
// wrong argument is refused, the exit codes every verb shares, a run on a
// terminal, why a run failed, and what meshinfo and probe tell of a run's
// files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using hosttest::SRun;

std::string Tevlor() { return std::string(QV_TEST_BIN_DIR) + "/tevlor"; }

SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), Tevlor());
  return hosttest::run_program(args);
}

SRun tevlor_on_terminal(std::vector<std::string> args) {
  args.insert(args.begin(), Tevlor());
  return hosttest::run_on_terminal(args);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

fs::path NewFolder(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  return mkdtemp(pattern.data());
}

// Copies a bundled example into a new temporary folder.
fs::path CopyExample(const char* name) {
  const fs::path folder = NewFolder("tvcm");
  fs::copy(std::string(QV_SOURCE_DIR) + "/examples/" + name, folder);
  return folder;
}

TEST(TevlorCommand, HelpGoesToStandardOutputWithTheExitCodes) {
  for (const char* ask : {"--help", "help", "-h"}) {
    SCOPED_TRACE(ask);
    const SRun run = tevlor({ask});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.err.empty()) << run.err;
    for (const char* part : {"usage: tevlor", "tevlor probe FILE --at", "exit codes", "  2  bad usage"})
      EXPECT_TRUE(Has(run.out, part)) << part << "\n" << run.out;
  }
}

TEST(TevlorCommand, EachVerbHasItsOwnHelp) {
  for (const char* verb : {"info", "mesh", "solve", "run", "meshinfo", "probe"}) {
    SCOPED_TRACE(verb);
    for (const std::vector<std::string>& ask :
         {std::vector<std::string>{verb, "--help"}, {verb, "FOLDER", "-h"}, {"help", verb}}) {
      const SRun run = tevlor(ask);
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out.rfind(std::string("usage: tevlor ") + verb + " ", 0), 0u) << run.out;
      EXPECT_TRUE(Has(run.out, "exit codes")) << run.out;
    }
  }
}

TEST(TevlorCommand, VersionNamesTheProductAndTheSolver) {
  const SRun run = tevlor({"--version"});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(Has(run.out, "ZentarTevlor 2007")) << run.out;
  EXPECT_TRUE(Has(run.out, "solver solver-")) << run.out;
}

// A wrong argument exits 2, prints nothing on standard output and says on
// standard error which argument and why.
TEST(TevlorCommand, WrongArgumentsSayWhichAndWhy) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{}, "tevlor: no command given"},
      {{"frob"}, "tevlor: unknown command \"frob\""},
      {{"run"}, "tevlor run: no PROJECT_FOLDER given"},
      {{"run", "a", "b"}, "tevlor run: unexpected argument \"b\""},
      {{"mesh", "a", "--stop-after-ms", "soon"}, "takes a whole number of milliseconds from 0 to 2147483647, not \"soon\""},
      {{"solve", "a", "--stop-after-ms"}, "tevlor solve: --stop-after-ms needs a value"},
      {{"solve", "a", "--fast"}, "tevlor solve: unknown option \"--fast\""},
      {{"meshinfo", "f", "--json", "--json"}, "--json is given twice"},
      {{"probe", "f", "--param", "T"}, "tevlor probe: no point given"},
      {{"probe", "f", "--at", "1,x,2", "--param", "T"}, "--at takes a point X,Y,Z of three finite numbers, not \"1,x,2\""},
      {{"probe", "f", "--at", "1,2,3", "--param", "Warp"}, "unknown parameter \"Warp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(Has(run.err, c.reason)) << run.err;
  }
}

// Input that cannot be read is exit code 2 from every verb.
TEST(TevlorCommand, UnreadableInputIsExitCodeTwoFromEveryVerb) {
  const fs::path folder = NewFolder("tvcu");
  const std::string missing = (folder / "missing").string();
  const std::string junk = (folder / "junk.fld").string();
  std::ofstream(junk) << "not a results file";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", missing}, {"mesh", missing}, {"solve", missing}, {"run", missing},
        {"meshinfo", missing}, {"meshinfo", junk}, {"probe", missing, "--at", "0,0,0", "--param", "T"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const SRun run = tevlor(args);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_TRUE(Has(run.err, "tevlor")) << run.err;
  }
  fs::remove_all(folder);
}

// A calculation without a mesh fails with exit code 1 and says why on
// standard error: the run's last error line and what makes the mesh.
TEST(TevlorCommand, FailedRunSaysWhy) {
  const fs::path folder = CopyExample("pipe");
  const SRun run = tevlor({"solve", folder.string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Has(run.err, "tevlor: the calculation failed or was stopped: UNABLE TO OPEN FLD FILE")) << run.err;
  EXPECT_TRUE(Has(run.err, "tevlor mesh " + folder.string())) << run.err;
  fs::remove_all(folder);
}

// The channel's mesh names its solids after the project's bodies.
TEST(TevlorCommand, MeshinfoNamesSolidsByBody) {
  const fs::path folder = CopyExample("channel");
  ASSERT_EQ(tevlor({"mesh", folder.string()}).code, 0);
  const SRun run = tevlor({"meshinfo", (folder / "channel.cpt").string(), "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto s = nlohmann::json::parse(run.out);
  EXPECT_EQ(s["kind"], "mesh");
  EXPECT_EQ(s["iteration"], 0);
  const auto& solids = s["volume"]["solids"];
  ASSERT_TRUE(solids.contains("Block")) << solids;
  EXPECT_NEAR(solids["Block"].get<double>(), 3.2e-6, 1e-9);
  EXPECT_TRUE(solids.contains("Channel")) << solids;
  fs::remove_all(folder);
}

// Lines the terminal keeps: the progress bar redrawn in place is one.
std::vector<std::string> TerminalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') {
      line.clear();
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(TevlorCommand, VerboseShowsTheWholeLogOnATerminal) {
  const fs::path folder = CopyExample("pipe");
  const SRun run = tevlor_on_terminal({"mesh", folder.string(), "--verbose"});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(Has(run.out, "[monitor] notice")) << run.out;
  EXPECT_GT(TerminalLines(run.out).size(), 60u);
  fs::remove_all(folder);
}

// One run of the pipe on a terminal (a run takes seconds, so what it shows
// and the files it leaves are checked together).
TEST(TevlorCommand, PipeRunOnATerminalAndItsFiles) {
  const fs::path folder = CopyExample("pipe");
  const auto file = [&](const char* name) { return (folder / name).string(); };
  const SRun run = tevlor_on_terminal({"run", folder.string()});
  ASSERT_EQ(run.code, 0) << run.out;
  {
    SCOPED_TRACE("the terminal shows progress rows with the user's goals only");
    EXPECT_LE(TerminalLines(run.out).size(), 60u) << run.out;
    EXPECT_TRUE(Has(run.out, "Iteration 1, travels")) << run.out;
    EXPECT_TRUE(Has(run.out, "SG Mass Flow Rate Outlet = ")) << run.out;
    EXPECT_TRUE(Has(run.out, "] 100%")) << run.out;
    for (const char* internal : {"Serv Press", "Calculate_inc", "[monitor] notice", "Free memory:"})
      EXPECT_FALSE(Has(run.out, internal)) << internal;
    // the whole log stays beside the model, and the terminal says where
    EXPECT_TRUE(Has(hosttest::read_all(file("pipe.stdout")), "Free memory:"));
    EXPECT_TRUE(Has(run.out, file("pipe.stdout"))) << run.out;
  }
  const struct {
    const char* file;
    const char* kind;
    bool iterated;
  } kinds[] = {{"pipe.cpt", "mesh", false}, {"r_000000.fld", "starting state", false}, {"pipe.fld", "results", true}};
  for (const auto& c : kinds) {
    SCOPED_TRACE(std::string("meshinfo tells what ") + c.file + " is");
    const SRun info = tevlor({"meshinfo", file(c.file), "--json"});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_TRUE(info.err.empty()) << info.err;  // the reader's log lines stay out
    const auto s = nlohmann::json::parse(info.out);
    EXPECT_EQ(s["kind"], c.kind);
    EXPECT_EQ(s["iteration"].get<int>() > 0, c.iterated);
    EXPECT_TRUE(s.contains("time"));
  }
  EXPECT_EQ(tevlor({"meshinfo", file("pipe.fld")}).out.rfind("results of iteration ", 0), 0u);
  for (const char* name : {"Temperature", "T"}) {
    SCOPED_TRACE(std::string("probe ") + name + " on the axis");
    const SRun probe = tevlor({"probe", file("pipe.fld"), "--at", "0.0,0.0,0.09", "--param", name, "--json"});
    ASSERT_EQ(probe.code, 0) << probe.err;
    const auto point = nlohmann::json::parse(probe.out)["points"][0];
    EXPECT_NEAR(point["value"].get<double>(), 293.2, 1e-3);
    EXPECT_EQ(point["medium"], "fluid");
  }
  // points print as given, not as their nearest binary value
  const SRun text = tevlor({"probe", file("pipe.fld"), "--at", "0.0,0.0,0.09", "--param", "Velocity", "--verbose"});
  EXPECT_EQ(text.out.rfind("# x [m], y [m], z [m], Velocity [m/s], medium, what ", 0), 0u) << text.out;
  EXPECT_TRUE(Has(text.out, "\n0 0 0.09 ")) << text.out;
  EXPECT_TRUE(Has(text.out, " fluid what=1 ")) << text.out;
  {
    SCOPED_TRACE("probe in the pipe's wall, beside it, along the axis and outside");
    const SRun probe = tevlor({"probe", file("pipe.fld"), "--at", "0.011,0,0.055", "--at", "0.0099,0,0.055", "--param",
                               "Velocity", "--wall", "--json"});
    const auto points = nlohmann::json::parse(probe.out)["points"];
    // The wall is solid and the run conducted no heat in solids: the fluid
    // beside it is not the wall's velocity.
    EXPECT_EQ(points[0]["what"], 0);
    EXPECT_TRUE(points[0]["values"]["Velocity"].is_null());
    EXPECT_EQ(points[1]["what"].get<int>() & 1, 1);
    EXPECT_FALSE(points[1]["wall"].is_null());
    const SRun step = tevlor({"probe", file("pipe.fld"), "--at", "0,0,0.05", "--step-to", "0,0,0.0502", "--json"});
    ASSERT_EQ(step.code, 0) << step.err;
    const auto gas = nlohmann::json::parse(step.out)["points"][0]["step"];
    EXPECT_EQ(gas["code"], 0);
    EXPECT_GT(gas["velocity"][2].get<double>(), 0.45);
    EXPECT_LT(gas["velocity"][2].get<double>(), 0.9);
    EXPECT_GT(gas["pressure"].get<double>(), 101325.0);
    EXPECT_LT(gas["pressure"].get<double>(), 101500.0);
    const SRun outside = tevlor({"probe", file("pipe.fld"), "--at", "0,0,0.2", "--step-to", "0,0,0.21", "--json"});
    const auto none = nlohmann::json::parse(outside.out)["points"][0]["step"];
    EXPECT_EQ(none["code"], -1);
    EXPECT_EQ(none["pressure"].get<double>(), 100000.0);
    EXPECT_EQ(none["outside"].get<double>(), 1.0);
  }
  fs::remove_all(folder);
}

// Off a terminal (output to a file or a pipe) the run shows the same
// brief rows as on one, without the bar, and ends with its summary.
TEST(TevlorCommand, PipeRunOffATerminalIsBriefAndEndsWithASummary) {
  const fs::path folder = CopyExample("pipe");
  const SRun run = tevlor({"run", folder.string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const std::vector<std::string> lines = TerminalLines(run.out);
  EXPECT_LE(lines.size(), 60u) << run.out;
  EXPECT_FALSE(Has(run.out, "[monitor] notice")) << run.out;
  EXPECT_FALSE(Has(run.out, "] 100%")) << run.out;
  EXPECT_TRUE(Has(run.out, "SG Mass Flow Rate Inlet = 0.15659 kg/s (")) << run.out;
  const size_t summary = run.out.find("Calculation summary\n");
  ASSERT_NE(summary, std::string::npos) << run.out;
  const std::string block = run.out.substr(summary);
  for (const std::string& part : {std::string("  finished: goals converged\n"), std::string("  iterations: "),
                                  std::string("  wall time: "), std::string("SG Av Static Pressure 1 = "),
                                  std::string(" Pa (converged 100%)"),
                                  "  results: " + (folder / "pipe.fld").string() + "\n"})
    EXPECT_TRUE(Has(block, part)) << part << "\n" << block;
  EXPECT_EQ(lines.back(), "  results: " + (folder / "pipe.fld").string());
  fs::remove_all(folder);
}

// The slot's goal is its largest velocity: the rows and the summary show
// it in m/s.
TEST(TevlorCommand, SlotRunShowsItsVelocityGoalInMetresPerSecond) {
  const fs::path folder = CopyExample("slot");
  const SRun run = tevlor({"run", folder.string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const std::string goal = "GG Max Velocity 1 = ";
  size_t rows = 0, summaries = 0;
  for (const std::string& line : TerminalLines(run.out)) {
    const size_t at = line.find(goal);
    if (at == std::string::npos) continue;
    (line.rfind("Iteration ", 0) == 0 ? rows : summaries) += 1;
    const size_t unit = line.find(' ', at + goal.size());
    EXPECT_EQ(line.compare(unit, 5, " m/s "), 0) << line;
  }
  EXPECT_GT(rows, 0u) << run.out;
  EXPECT_EQ(summaries, 1u) << run.out;
  fs::remove_all(folder);
}

}  // namespace
