// The OnTransient line's words, read as `tevlor post` reads them: the
// animation's span, rotation, results files, moved plot and output, and
// the refusals (each bad usage, exit 2) that name the word.
#include <gtest/gtest.h>

#include <string>

#include "host/cli/post_anim_lines.h"
#include "host/cli/post_script.h"

namespace {

using tevlor::post::ParseLine;
using tevlor::post::ParseTransientLine;
using tevlor::post::SLine;
using tevlor::post::STransientArgs;

// Chains the two parsers: ParseLine accepts only OnTransient as an export name and fills `line`,
// which ParseTransientLine then reads with /work/run as the folder for relative paths. The &&
// stops at the first failure, so a false result can come from either stage, and both report
// through the same `reason`.
bool Read(const std::string& text, STransientArgs* args, std::string* reason) {
  SLine line;
  auto isExport = [](const std::string& name) { return name == "OnTransient"; };
  return ParseLine(text, isExport, &line, reason) && ParseTransientLine(line, "/work/run", args, reason);
}

TEST(PostTransientLine, TheAcceptanceLineGivesSpanPlotAndAviOutput) {
  STransientArgs a;
  std::string reason;
  ASSERT_TRUE(Read("OnTransient name=A duration=2000 rate=10 plot=\"0:Cut Plot 1\" from=0.01 to=0.1 "
                   "output=avi file=a.avi compress=0",
                   &a, &reason))
      << reason;
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.duration, 2000);
  EXPECT_EQ(a.rate, 10);
  EXPECT_TRUE(a.hasPlot);
  // The plot word splits at its colon, so "0:Cut Plot 1" gives kind 0 and the feature's name; the
  // quotes keep the name's spaces inside one word.
  EXPECT_EQ(a.plotKind, 0);
  EXPECT_EQ(a.plotFeature, "Cut Plot 1");
  EXPECT_DOUBLE_EQ(a.from, 0.01);
  EXPECT_DOUBLE_EQ(a.to, 0.1);
  EXPECT_EQ(a.output, 2);
  EXPECT_EQ(a.file, "/work/run/a.avi");
  EXPECT_EQ(a.compress, 0);
  EXPECT_FALSE(a.rotate);
}

TEST(PostTransientLine, DefaultsRotationResultsAndFrames) {
  STransientArgs a;
  std::string reason;
  ASSERT_TRUE(Read("OnTransient name=B", &a, &reason)) << reason;
  EXPECT_EQ(a.duration, 10000);
  // Zero can only mean that no rate was given, since the refusals below reject rate=0. For
  // compress, 0 is a legal value, so its absence reads as -1.
  EXPECT_EQ(a.rate, 0);
  EXPECT_EQ(a.output, -1);
  EXPECT_EQ(a.compress, -1);
  EXPECT_FALSE(a.hasPlot);

  // This reads into the same `a`, so the defaults have to be checked before this call.
  ASSERT_TRUE(Read("OnTransient name=B rotate=1.5 axis=z results=r1.fld,/data/r2.fld output=frames folder=F "
                   "prefix=anim",
                   &a, &reason))
      << reason;
  EXPECT_TRUE(a.rotate);
  EXPECT_DOUBLE_EQ(a.turns, 1.5);
  EXPECT_EQ(a.axis, 2);
  // An ASSERT, because the indexing below needs both entries. The relative one gains the folder,
  // while the absolute one stays as written.
  ASSERT_EQ(a.results.size(), 2u);
  EXPECT_EQ(a.results[0], "/work/run/r1.fld");
  EXPECT_EQ(a.results[1], "/data/r2.fld");
  EXPECT_EQ(a.output, 0);
  EXPECT_EQ(a.folder, "/work/run/F");
  EXPECT_EQ(a.prefix, "anim");
}

struct SRefusal {
  const char* line;
  const char* names;  // a part of the reason that names the fault
};

// Besides bad values, the table holds words that need each other: rotate=1 without an axis and
// axis=x without a rotation are both refused under "axis=", and from/to need a plot just as a plot
// with from needs to.
TEST(PostTransientLine, BadWordsAreRefusedByName) {
  const SRefusal cases[] = {
      {"OnTransient duration=100", "name="},
      {"OnTransient name=", "name="},
      {"OnTransient name=A rate=0", "rate="},
      {"OnTransient name=A rate=2001", "rate="},
      {"OnTransient name=A duration=0", "duration="},
      {"OnTransient name=A duration=-5", "duration="},
      {"OnTransient name=A duration=1.5", "duration="},
      {"OnTransient name=A rotate=0.5 axis=y", "rotate="},
      {"OnTransient name=A rotate=1", "axis="},
      {"OnTransient name=A rotate=1 axis=w", "axis="},
      {"OnTransient name=A axis=x", "axis="},
      {"OnTransient name=A results=a.fld,,b.fld", "results="},
      {"OnTransient name=A plot=\"0:Cut Plot 1\" from=0", "from=V and to=V"},
      {"OnTransient name=A plot=\"5:XY Plot 1\" from=0 to=1", "plot="},
      {"OnTransient name=A plot=\"0:\" from=0 to=1", "plot="},
      {"OnTransient name=A from=0 to=1", "from="},
      {"OnTransient name=A output=avi", "file="},
      {"OnTransient name=A output=frames folder=F", "prefix="},
      {"OnTransient name=A output=mp4 file=a.mp4", "output="},
      {"OnTransient name=A file=a.avi", "file="},
      {"OnTransient name=A output=avi file=a.avi prefix=p", "prefix="},
      {"OnTransient name=A compress=2", "compress="},
      {"OnTransient name=A speed=2", "speed=2"},
      {"OnTransient name=A name=B", "twice"},
      {"OnTransient name=A extra", "extra"},
  };
  for (const SRefusal& c : cases) {
    SCOPED_TRACE(c.line);
    // Fresh objects for each case, so that a reason left by one line cannot satisfy the checks of
    // the next.
    STransientArgs a;
    std::string reason;
    EXPECT_FALSE(Read(c.line, &a, &reason));
    EXPECT_NE(reason.find(c.names), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.line), std::string::npos) << reason;
  }
}

}  // namespace
