// The arguments of the results verbs, read by one parser: per verb a table
// of refused arguments (exit code 2 and what the message names), the
// limits that the help states and that are inclusive, unknown ids of the
// file, the extensions of the files a verb writes, and unknown parameter
// names answered with the closest names of the catalogue.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"
#include "host/cli/tevlor_args.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

// Runs each verb through tevlor() and judges it by its exit code, by fragments of its output and
// error text, and by the files it leaves. A row of refused arguments reaches the verb through
// ExpectRefused, which puts the verb and its operand in front, while ExpectHelpSays looks for the
// same limits in the help text. Values on a limit are run apart, since a refusal one step beyond
// cannot show that the limit itself is accepted. The pipe test calculates its own results first,
// because it needs walls that lie on model faces. The closing tests call the name matching and the
// number parsing directly.
struct SRefusal {
  std::vector<std::string> args;  // after the verb and its operand
  std::string says;  // a fragment of the message
};

class TevlorArguments : public hosttest::FieldFileFolder {
 protected:
  // Only builds the path and creates nothing, so a test can name a file that must be missing as
  // well as one to be written.
  std::string Out(const char* name) const { return (folder_ / name).string(); }

  // Each case exits 2, says what it should, and writes no file.
  void ExpectRefused(const std::string& verb, const std::string& operand, const std::vector<SRefusal>& cases) {
    // The checks in the loop are EXPECTs, so one wrong row does not hide the rows after it.
    for (const SRefusal& c : cases) {
      std::vector<std::string> args = {verb, operand};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::string shown;
      // The trace names the verb and the row's own arguments, which tells apart rows that expect
      // the same fragment.
      for (const std::string& a : c.args) shown += a + " ";
      SCOPED_TRACE(verb + " " + shown);
      const SRun run = tevlor(args);
      EXPECT_EQ(run.code, 2) << run.out << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // These names must be absent on entry: a file left by an earlier run in the same folder
      // would fail every row. Tests therefore go through their refusals before the accepted runs
      // that write out.tif or out.txt. A new row should write to one of these names to be covered.
      EXPECT_FALSE(fs::exists(Out("out.tif")) || fs::exists(Out("out.txt")) || fs::exists(Out("out.xyz")));
    }
  }

  // The verb's help states a limit that its refusals name.
  void ExpectHelpSays(const char* verb, const std::vector<const char*>& parts) {
    // The help is asked for without an operand. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    const SRun help = tevlor({verb, "--help"});
    ASSERT_EQ(help.code, 0);
    for (const char* part : parts) EXPECT_NE(help.out.find(part), std::string::npos) << verb << ": " << part;
  }
};

TEST_F(TevlorArguments, Picture) {
  // A complete, valid request apart from its output file. Rows built on it differ by what they
  // append, so the refusal can be put down to that addition.
  const std::vector<std::string> line = {"--line", "--from", "0.1,0.5,0.5", "--to", "0.9,0.5,0.5", "--param", "T"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = line;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::string tif = Out("out.tif");
  // Most numbers lie one step beyond a limit: 1000001 samples, 32768 pixels, 255 colours.
  // 4294967297 is 2^32 + 1 and would become 1, an allowed count, if it were cut to 32 bits; the
  // message must quote it as typed. The zoom row ends at 5 where the mesh lines stop at 4.
  ExpectRefused("picture", file_,
                {
                    {with({"--samples", "1e12", "-o", tif}), "--samples takes a whole number from 1 to 1000000"},
                    {with({"--samples", "4294967297", "-o", tif}), "not \"4294967297\""},
                    {with({"--samples", "1000001", "-o", tif}), "from 1 to 1000000"},
                    {with({"--samples", "0", "-o", tif}), "--samples"},
                    {with({"--size", "1x1", "-o", tif}), "--size takes WIDTHxHEIGHT in pixels, from 200x130 to 32767x32767"},
                    {with({"--size", "32768x32768", "-o", tif}), "not \"32768x32768\""},
                    {with({"--size", "500x400x3", "-o", tif}), "--size"},
                    {with({"-o", Out("out.xyz")}), "-o takes a file of type TIFF (.tif), not"},
                    {with({"--table", Out("out.csv"), "-o", tif}), "--table takes a file of type text (.txt)"},
                    {with({"--keep-raw", Out("raw.bmp"), "-o", tif}), "--keep-raw takes a file of type TIFF (.tif)"},
                    {{"--line", "--from", "0,0,nan", "--to", "1,1,1", "--param", "T", "-o", tif}, "--from takes a point"},
                    {{"--line", "--along", "x", "--plane", "z=nan", "--param", "T", "-o", tif}, "--plane takes x=V"},
                    {{"--plane", "z=nan", "--param", "T", "-o", tif}, "with a finite V"},
                    {{"--plane", "z=inf", "--param", "T", "-o", tif}, "not \"z=inf\""},
                    {{"--plane", "z=0.5", "--param", "T", "-o", Out("out.xyz")},
                     "-o takes a file of type TIFF (.tif) or BMP (.bmp)"},
                    {{"--plane", "z=0.5", "--param", "T", "--colours", "255", "-o", tif}, "from 1 to 254"},
                    {{"--plane", "z=0.5", "--param", "T", "--size", "199x130", "-o", tif}, "from 200x130"},
                    {{"--plane", "z=0.5", "--param", "T", "--zoom", "5:1,0:1,0:1", "-o", tif},
                     "each first below its last"},
                    {{"--plane", "z=0.5", "--param", "T", "--zoom", "0:5,0:4,0:4", "-o", tif},
                     "--zoom: the mesh lines along x are numbered 0 to 4"},
                    {{"--figure", "--view", "30,nan,0", "--param", "T", "-o", tif}, "--view takes three angles"},
                });
  // With --preview the operand is the folder instead of the results file, and other limits hold:
  // BMP output only, and sizes up to 8192 each way, so a width of 8193 is refused although the
  // full picture would take it.
  ExpectRefused("picture", folder_.string(),
                {
                    {{"--preview", "--plane", "z=0.5", "--param", "T", "-o", tif}, "-o takes a file of type BMP (.bmp)"},
                    {{"--preview", "--plane", "z=0.5", "--param", "T", "--size", "8193x10", "-o", Out("p.bmp")},
                     "from 1x1 to 8192x8192"},
                    {{"--preview", "--plane", "z=0.5", "--param", "T", "--density", "1.5", "-o", Out("p.bmp")},
                     "--density takes a number from 0 to 1"},
                });
  ExpectHelpSays("picture", {"1 to 1000000", "200x130 to 32767x32767", "1x1 to", "8192x8192", "(1 to 254)",
                             "(.tif)", "a .txt file"});
  // The limits themselves are drawn.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--samples", "1", "--size", "200x130"}, std::vector<std::string>{"--samples", "2"}}) {
    // The first round takes the smallest sample count and the smallest size together; the second
    // leaves the size to its default.
    std::vector<std::string> args = {"picture", file_};
    args.insert(args.end(), line.begin(), line.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", tif});
    const SRun run = tevlor(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(tif));
    // Without the removal, the next round's check that the picture exists would be met by this
    // round's file.
    fs::remove(tif);
  }
  // 254 is the highest colour count, and 0:4 on each axis spans all the mesh lines, so the last
  // line's number counts as inside the range.
  const SRun zoomed = tevlor({"picture", file_, "--plane", "z=0.5", "--param", "T", "--colours", "254", "--zoom",
                              "0:4,0:4,0:4", "-o", tif});
  EXPECT_EQ(zoomed.code, 0) << zoomed.err;
}

TEST_F(TevlorArguments, Section) {
  // The --face rows fail for two reasons: 99999 is a well-formed id that no wall has, while -1 and
  // 4294967296 are refused as ids at all. The latter is 2^32 and would turn into face 0 in 32
  // bits.
  ExpectRefused("section", file_,
                {
                    {{"--plane", "z=nan"}, "--plane takes x=V, y=V or z=V with a finite V"},
                    {{"--plane", "w=1"}, "--plane"},
                    {{"--plane", "z=0.5", "--param", "T", "--levels", "257"}, "--levels takes a whole number from 1 to 256"},
                    {{"--plane", "z=0.5", "--param", "T", "--levels", "1.5"}, "not \"1.5\""},
                    {{"--plane", "z=0.5", "--iso", "T", "--iso-levels", "255"}, "from 1 to 254"},
                    {{"--plane", "z=0.5", "--box", "1,0,1,0,1,0"}, "each minimum not above its maximum"},
                    {{"--plane", "z=0.5", "--box", "0,1,0,1,0,inf"}, "--box takes"},
                    {{"--plane", "z=0.5", "--param", "T", "--range", "5,1"}, "MIN below MAX"},
                    {{"--plane", "z=0.5", "--vectors", "-1"}, "--vectors takes a number above 0"},
                    {{"--walls", "--face", "99999"}, "--face 99999: no wall of"},
                    {{"--walls", "--face", "4294967296"}, "--face takes a model-face id"},
                    {{"--walls", "--face", "-1"}, "--face takes"},
                });
  ExpectHelpSays("section", {"1 to 256", "254 (10 unless given)", "each minimum not above its"});
  // Both ends of the level range are drawn, each time with the isolines at their own upper limit
  // of 254.
  for (const char* levels : {"256", "1"}) {
    const SRun run = tevlor({"section", file_, "--plane", "z=0.5", "--param", "T", "--levels", levels, "--iso", "T",
                             "--iso-levels", "254", "--box", "0.5,0.6,0,1,0,1"});
    EXPECT_EQ(run.code, 0) << levels << run.err;
  }
}

TEST_F(TevlorArguments, IntegrateNamesWhatIsMissing) {
  const std::string folder = folder_.string();
  // A named file that does not exist counts as a bad argument and gives code 2, with the full path
  // in the message. The last two rows hold options that are valid alone but not in that
  // combination: --box needs --table, and --body excludes it.
  ExpectRefused("integrate", folder,
                {
                    {{"--table", "wall-loads", "--box", "1,0,1,0,1,0"}, "each minimum not above its maximum"},
                    {{"--table", "ssm", "--results", Out("nope.fld")}, "no results file " + Out("nope.fld")},
                    {{"--face", "0,0,nan"}, "--face takes a point X,Y,Z"},
                    {{"--face", "0,0,0", "--origin", "1,2"}, "--origin takes a point"},
                    {{"--face", "0,0,0", "--study", Out("nope.json")}, "no study file " + Out("nope.json")},
                    {{"--face", "0,0,0", "--box", "0,1,0,1,0,1"}, "--box goes with --table"},
                    {{"--table", "ssm", "--body", "Block"}, "--body goes without --table"},
                });
  // A box whose minimum equals its maximum on every axis is accepted, since the rule only forbids
  // a minimum above its maximum.
  EXPECT_EQ(tevlor({"integrate", folder, "--table", "wall-loads", "--box", "0,0,0,0,0,0"}).code, 0);
}

TEST_F(TevlorArguments, CellsRefuseIdsTheFileDoesNotHold) {
  // index=64 stands twice because a row holds one fragment and two parts of that message are
  // checked. With 64 cells numbered from 0, it is the first index past the end. 4294967297 would
  // wrap to cell 1, which exists, and 1e3 is refused for its form, before any question of range.
  ExpectRefused("cells", file_,
                {
                    {{"--box", "1,0,0,1,0,1"}, "each minimum not above its maximum"},
                    {{"--find", "index=64"}, "--find index=64: "},
                    {{"--find", "index=64"}, "holds 64 cells, numbered 0 to 63"},
                    {{"--find", "index=1e3"}, "--find takes"},
                    {{"--find", "index=4294967297"}, "--find takes"},
                    {{"--find", "wface=99999"}, "wall faces"},
                    {{"--find", "at=0,nan,0"}, "--find takes"},
                });
  const SRun last = tevlor({"cells", file_, "--find", "index=63"});
  EXPECT_EQ(last.code, 0) << last.err;
}

TEST_F(TevlorArguments, XyPlot) {
  // As for the pictures, a valid request that the rows extend. The --via row is written out in
  // full because its bad point belongs between the two ends.
  const std::vector<std::string> line = {"--from", "0.1,0.5,0.5", "--to", "0.9,0.5,0.5", "--param", "T"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = line;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  ExpectRefused("xyplot", file_,
                {
                    {with({"--resample", "10000000"}), "--resample takes a whole number from 2 to 1000000"},
                    {with({"--resample", "1000001"}), "not \"1000001\""},
                    {with({"--resample", "1"}), "--resample"},
                    {with({"--simplify", "-1"}), "--simplify takes a number from 0 to 5"},
                    {with({"--simplify", "5.5"}), "--simplify"},
                    {with({"--model-size", "0"}), "--model-size takes a number above 0"},
                    {{"--from", "0,0,0", "--via", "0,inf,0", "--to", "1,1,1", "--param", "T"}, "--via takes a point"},
                });
  ExpectHelpSays("xyplot", {"A from 0 to 5", "2 to 1000000"});
  // Both ends of --simplify and the lower end of --resample must be accepted. Each entry is an
  // option and its value, and the failure message below relies on there being two items.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--simplify", "0"},
                                                std::vector<std::string>{"--simplify", "5"},
                                                std::vector<std::string>{"--resample", "2"}}) {
    std::vector<std::string> args = {"xyplot", file_};
    const std::vector<std::string> all = with(extra);
    args.insert(args.end(), all.begin(), all.end());
    EXPECT_EQ(tevlor(args).code, 0) << extra[0] << " " << extra[1];
  }
}

TEST_F(TevlorArguments, IsosurfaceProbeTrajectories) {
  // In the box 0,1,1,0,0,1 only the y pair is reversed, so each axis has to be compared, not just
  // the first.
  ExpectRefused("isosurface", file_,
                {
                    {{"--param", "T", "--level", "nan"}, "--level takes a finite number"},
                    {{"--param", "T", "--level", "310", "--box", "0,1,1,0,0,1"}, "each minimum not above"},
                    {{"--param", "T", "--level", "310", "--colour-by", "T", "--bands", "256", "--range", "0,1"},
                     "--bands takes a whole number from 1 to 255"},
                    {{"--param", "T", "--level", "310", "--stl", Out("out.xyz")}, "--stl takes a file of type STL (.stl)"},
                });
  // 1e999 is written as an ordinary number but exceeds the range of a double, so it must be
  // refused like inf. A tolerance may be 0, unlike the options that ask for a number above 0.
  ExpectRefused("probe", file_,
                {
                    {{"--at", "0.5,0.5,nan"}, "--at takes a point X,Y,Z of three finite numbers"},
                    {{"--at", "0.5,0.5"}, "not \"0.5,0.5\""},
                    {{"--at", "0.5,0.5,0.5", "--tolerance", "-1"}, "--tolerance takes a number of 0 or more"},
                    {{"--at", "0.5,0.5,0.5", "--step-to", "1,1,1e999"}, "--step-to takes a point"},
                });
  // The count 4294967297 would pass as 1 if narrowed to 32 bits. A time of exactly 0 is refused,
  // because that limit is exclusive.
  ExpectRefused("trajectories", file_,
                {
                    {{"--from", "0.5,0.5,0.5", "--threads", "1025"}, "--threads takes a whole number from 1 to 1024"},
                    {{"--from", "0.5,0.5,0.5", "--max-steps", "1000001"}, "from 1 to 1000000"},
                    {{"--from-face", "0,0,0", "--count", "4294967297"}, "--count takes a whole number from 1 to 1000000"},
                    {{"--from", "0.5,0.5,0.5", "--max-time", "0"}, "--max-time takes a number above 0"},
                    {{"--from", "0.5,0.5,0.5", "--particle", "1e-4,nan"}, "--particle takes DIAMETER,DENSITY"},
                    {{"--from", "0.5,0.5,0.5", "-o", Out("out.xyz")}, "-o takes a file of type flow-path text (.txt)"},
                });
  ExpectHelpSays("trajectories", {"1 to 1024", "1 to 1000000", "(text, .txt)"});
  // One run covers the lowest thread count and the highest step count. It writes out.txt, so it
  // has to follow the refusals, which require that file to be absent.
  const SRun bounds = tevlor({"trajectories", file_, "--from", "0.5,0.5,0.5", "--threads", "1", "--max-steps",
                              "1000000", "-o", Out("out.txt")});
  EXPECT_EQ(bounds.code, 0) << bounds.err;
}

// The calculated pipe: its walls lie on model faces, and a face id is
// checked against those the file's walls lie on.
TEST(TevlorArgumentsPipe, FaceIdsAreTheFacesTheWallsLieOn) {
  // mkdtemp replaces the six trailing X characters in place, so it needs a writable buffer that
  // ends in them.
  std::string pattern = (fs::temp_directory_path() / "tvargpipeXXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  // The calculation writes its results beside its input, so it works on a copy and leaves the
  // example folder as it was. Without the recursive option, fs::copy takes the files directly in
  // the folder and not its subfolders.
  fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", root / "pipe");
  ASSERT_EQ(tevlor({"run", (root / "pipe").string()}).code, 0);
  const std::string file = (root / "pipe" / "pipe.fld").string();
  const SRun unknown = tevlor({"section", file, "--walls", "--face", "99999"});
  EXPECT_EQ(unknown.code, 2);
  const std::string listed = "its walls lie on the model faces ";
  const size_t at = unknown.err.find(listed);
  ASSERT_NE(at, std::string::npos) << unknown.err;
  // Cuts the first id out of the list in the message, up to a dash, comma or closing bracket:
  // "3-8, 12)" gives "3". Taking the id from the program's own answer keeps the test independent
  // of how the model's faces are numbered.
  const std::string first = unknown.err.substr(at + listed.size(), unknown.err.find_first_of("-,)", at + listed.size()) -
                                                                       at - listed.size());
  const SRun known = tevlor({"section", file, "--walls", "--face", first, "--json"});
  ASSERT_EQ(known.code, 0) << first << known.err;
  // A positive area shows that the id selected real walls, which exit code 0 alone would not.
  EXPECT_GT(nlohmann::json::parse(known.out)["area"].get<double>(), 0.0) << first;
  fs::remove_all(root);
}

// Every verb that takes a parameter's name answers a misspelt one with
// the catalogue's closest names.
TEST_F(TevlorArguments, UnknownParameterListsTheClosestNames) {
  const std::string folder = folder_.string();
  // These are whole command lines, since the name stands in different places: as the value of
  // --param or --iso, or after the equals sign in max= and wall=.
  const std::vector<std::vector<std::string>> cases = {
      {"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Presure"},
      {"section", file_, "--plane", "z=0.5", "--param", "Presure"},
      {"section", file_, "--plane", "z=0.5", "--iso", "Presure"},
      {"cells", file_, "--param", "Presure"},
      {"cells", file_, "--find", "max=Presure"},
      {"integrate", folder, "--table", "wall=Presure"},
      {"picture", file_, "--line", "--from", "0,0,0", "--to", "1,1,1", "--param", "Presure", "-o", Out("out.tif")},
      {"picture", file_, "--plane", "z=0.5", "--param", "Presure", "-o", Out("out.tif")},
      {"isosurface", file_, "--param", "Presure", "--level", "1"},
      {"xyplot", file_, "--from", "0,0,0", "--to", "1,1,1", "--param", "Presure"},
      {"trajectories", file_, "--from", "0.5,0.5,0.5", "--param", "Presure"},
  };
  for (const auto& c : cases) {
    // The verb and the last argument but one label the case, for example "cells --find".
    SCOPED_TRACE(c[0] + " " + c[c.size() - 2]);
    const SRun run = tevlor(c);
    EXPECT_EQ(run.code, 2);
    // The fragment stops after the first suggestion, so Pressure must lead the list while the
    // names after it are left open.
    EXPECT_NE(run.err.find("unknown parameter \"Presure\" (the closest names: \"Pressure\""), std::string::npos)
        << run.err;
  }
}

TEST(ClosestNames, NearestFirstByEditDistanceOrContainment) {
  const std::vector<std::string> names = {"Pressure", "Total Pressure", "Temperature", "Velocity", "Density"};
  // The using-declaration above also brings in a callable named tevlor. Before :: the lookup
  // considers only namespaces and types, so this finds the namespace.
  EXPECT_EQ(tevlor::ClosestNames("presure", names, 1), std::vector<std::string>{"Pressure"});
  // Case is ignored and containment counts: by edit distance alone, Density (6 edits from "temp")
  // would beat Temperature (7).
  EXPECT_EQ(tevlor::ClosestNames("TEMP", names, 1), std::vector<std::string>{"Temperature"});
  EXPECT_EQ(tevlor::ClosestNames("Velocty", names, 2).front(), "Velocity");
  // Total Pressure takes second place although the whole name is 7 edits away and Density only 6,
  // so ranking by plain distance over whole names would fail here.
  EXPECT_EQ(tevlor::ClosestNames("presure", names, 2), (std::vector<std::string>{"Pressure", "Total Pressure"}));
  // A repeated name is listed once, and the count is an upper limit: three are asked for and two
  // come back. Names are offered even when nothing resembles the input.
  EXPECT_EQ(tevlor::ClosestNames("x", {"a", "a", "b"}, 3), (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(tevlor::UnknownParameter("Fluid Temprature").find("\"Fluid Temperature\""), std::string::npos);
}

TEST(ParseWhole, NeitherWrapsNorTruncates) {
  int64_t v = 0;
  // 2^32 - 1 does not fit a signed 32-bit integer, so the value must be carried in 64 bits
  // throughout.
  EXPECT_TRUE(tevlor::ParseWhole("4294967295", 0, INT64_MAX, &v));
  EXPECT_EQ(v, 4294967295);
  // The range is wide enough that a careless reading would land inside it: 4294967297 wrapped to
  // 32 bits is 1, and "1e12" or "1.0" read up to the first non-digit is also 1. The twenty nines
  // exceed even 64 bits. Spaces, a lone sign, a double sign and an empty text are no numbers
  // either.
  for (const char* text : {"4294967297", "1e12", "1.0", "99999999999999999999", " 5", "5 ", "", "+", "+-5", "0x10"})
    EXPECT_FALSE(tevlor::ParseWhole(text, -1000000, 1000000, &v)) << text;
  // One leading plus is allowed, and 7 equals the upper limit, which is inclusive.
  EXPECT_TRUE(tevlor::ParseWhole("+7", 0, 7, &v));
  EXPECT_EQ(v, 7);
}

}  // namespace
