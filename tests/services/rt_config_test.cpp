/*
 * Checks the reader of block-structured configuration files at two levels. Some tests write one
 * text to a scratch folder and pass it to ReadConfigFile with a small block table; others lay out
 * the solver's own set of files and let rt_config find, join and apply them. Results are read back
 * from the arrays the table points to, from RtTestSettings and from the captured log, whose exact
 * wording is part of what is tested. The settings, the profiler and the allocator are
 * process-wide, so they are reset before and after each test.
 */
#include "common/services/rt_config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "common/services/rt_profiler.h"
#include "common/runtime/m_alloc.h"
#include "services/log_capture.h"

namespace {

using rttest::Captured;

class RtConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_config_reset();
    rt_profiler_reset();
    m_alloc_reset();
    rttest::CaptureLog();
    // These start values mark items as untouched: a test that finds -1 or a null text knows that
    // nothing was stored there.
    for (int32_t& v : ints) v = -1;
    for (double& v : reals) v = 0.0;
    for (char*& t : texts) t = nullptr;
  }
  void TearDown() override {
    // Texts stored by the reader belong to the owner of the array and are released with free; a
    // slot that was not filled is null, which free accepts.
    for (char*& t : texts) std::free(t);
    rt_config_reset();
    rt_profiler_reset();
    m_alloc_reset();
  }

  // The file name is fixed because the expected messages quote it, as in "cfg.txt(2)". A second
  // call in one test replaces the file but keeps the arrays as the first call left them.
  bool Read(const std::string& text) {
    const auto path = folder.Write("cfg.txt", text);
    return ReadConfigFile(blocks, 2, path);
  }

  static void Ended(SConfigBlock* block) { ++endCalls; }

  // Directory iteration has no set order, so the names go into a set and can be compared with a
  // literal one.
  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) names.insert(e.path().filename());
    return names;
  }

  rttest::ScratchFolder folder;
  int32_t ints[3];
  double reals[4];
  char* texts[2];
  // Both blocks write to the same number arrays, so a value stored through one is seen through the
  // other. The second block states two texts but has no array for them and no end callback, which
  // lets the tests reach both null cases.
  SConfigBlock blocks[2] = {
      {"alpha", ints, 3, reals, 4, texts, 2, Ended},
      {"numbers_only", ints, 3, reals, 4, nullptr, 2, nullptr},
  };
  // The callback is a plain function without access to the fixture, hence the static counter.
  // SetUp does not clear it, so a test that checks it sets it to 0 first.
  static inline int endCalls = 0;
};

TEST_F(RtConfig, CommentsAndBlankLinesOnlyReadWell) {
  // The three comment signs are "#", ";" and ":", and blanks may stand before them.
  EXPECT_TRUE(Read("# a comment\n\n; another\n   :third\n\n"));
  EXPECT_EQ(Captured(), "Reading additional config file...\nConfig file successfully loaded.\n");
}

TEST_F(RtConfig, StoresEveryKindOfItem) {
  endCalls = 0;
  // Keywords, block names and item letters are matched without regard to case, a longer word such
  // as "Ivalue" counts by its first letter, and blanks around the index and the equals sign are
  // allowed. Integers follow C prefixes: 0x10 is 16 and 010 is octal, giving 8.
  EXPECT_TRUE(Read("block_BEGIN ALPHA\n"
                   "  D[3]=0.25\n"
                   "  I[0] = 1\n"
                   "  Ivalue [2] =0x10\n"
                   "  i[1]=010\n"
                   "  # a comment inside\n"
                   "  S[0]= \"with blanks in it\"\n"
                   "  s[1]=\"\"\n"
                   "BLOCK_END\n"));
  EXPECT_DOUBLE_EQ(reals[3], 0.25);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], 8);
  EXPECT_EQ(ints[2], 16);
  EXPECT_STREQ(texts[0], "with blanks in it");
  // An empty pair of quotes stores an empty string, which differs from the null of an item that
  // was not given.
  EXPECT_STREQ(texts[1], "");
  EXPECT_EQ(endCalls, 1);
  EXPECT_EQ(Captured(),
            "Reading additional config file...\n\tReading block ALPHA...\n\tD[3]=0.25\n\tI[0]=1\n"
            "\tI[2]=16\n\tI[1]=8\n\tS[0]=with blanks in it\n\tS[1]=\n\tOK\nConfig file successfully loaded.\n");
}

TEST_F(RtConfig, RealValuesInCSyntax) {
  // Underflow is accepted: 1e-400 is too small for a double and is stored as 0. Overflow is
  // treated differently, see NonFiniteRealsAreRefusedWithFileAndLine.
  const struct {
    const char* text;
    double value;
    const char* logged;
  } cases[] = {
      {"0.25", 0.25, "\tD[0]=0.25\n"},
      {"+2", 2.0, "\tD[0]=2\n"},
      {"-1.5E+1", -15.0, "\tD[0]=-15\n"},
      {".5e1", 5.0, "\tD[0]=5\n"},
      {"0x1p-2", 0.25, "\tD[0]=0.25\n"},
      {"1e-400", 0.0, "\tD[0]=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    rttest::CaptureLog();
    // The -1 keeps the 1e-400 row meaningful: its expected 0 would otherwise equal the value set
    // by SetUp.
    reals[0] = -1.0;
    EXPECT_TRUE(Read(std::string("Block_begin alpha\n D[0]= ") + c.text + "\nBlock_end\n"));
    EXPECT_DOUBLE_EQ(reals[0], c.value);
    EXPECT_NE(Captured().find(c.logged), std::string::npos) << Captured();
  }
}

TEST_F(RtConfig, NumberEndsWhereItsSyntaxEnds) {
  endCalls = 0;
  // No separator is needed after a number. In "3Block_end" the letter B cannot continue a decimal
  // number, so 3 is stored and the rest is read as the block's closing word.
  EXPECT_TRUE(Read("Block_begin alpha\n I[0]=7;note\n D[1]=2.5#note\n I[2]=3Block_end\n"));
  EXPECT_EQ(ints[0], 7);
  EXPECT_DOUBLE_EQ(reals[1], 2.5);
  EXPECT_EQ(ints[2], 3);
  EXPECT_EQ(endCalls, 1);
  // Hexadecimal digits run on: 0x1FB is stored and "lock_end" is no item.
  EXPECT_FALSE(Read("Block_begin alpha\n I[1]=0x1FBlock_end\n"));
  EXPECT_EQ(ints[1], 0x1FB);
  // The count stays at 1 because the second text's block was not closed and its callback did not
  // run.
  EXPECT_EQ(endCalls, 1);
}

TEST_F(RtConfig, FatalErrorsEndTheReading) {
  const struct {
    const char* text;
    const char* last_line;
  } cases[] = {
      {"Hello\n", "\tUnknown token found. Can not process further.\n"},
      {"Block_begin", "\tBad format. Can not process further.\n"},
      {"Block_begin gamma\n", "\tUnknown block: gamma. Can not process further.\n"},
      {"Block_begin alpha\n I[0]=5\n", "\tUnknown format. Can not process further.\n"},
      {"Block_begin alpha\n X[0]=5\nBlock_end\n", "\tUnknown data type. Can not process further.\n"},
      {"Block_begin alpha\n I[]=5\nBlock_end\n", "\tBad format. Can not process further.\n"},
      {"Block_begin alpha\n I[0]=five\nBlock_end\n", "\tBad format. Can not process further.\n"},
      {"Block_begin alpha\n D[0]=x1.5\nBlock_end\n", "\tBad format. Can not process further.\n"},
      // The number is 1.5; "x" is read on as a word.
      {"Block_begin alpha\n D[0]=1.5x\nBlock_end\n", "\tUnknown data type. Can not process further.\n"},
      {"Block_begin alpha\n S[0]=\"open\nBlock_end\n", "\tBad format. Can not process further.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh capture for each row, since the check below looks at the end of the log and must not
    // see an earlier row's message.
    rttest::CaptureLog();
    endCalls = 0;
    EXPECT_FALSE(Read(c.text));
    const std::string& log = Captured();
    // Without this check a log shorter than the expected line would make the unsigned subtraction
    // below wrap, and substr would throw instead of reporting a plain failure.
    ASSERT_GE(log.size(), strlen(c.last_line));
    EXPECT_EQ(log.substr(log.size() - strlen(c.last_line)), c.last_line);
    EXPECT_EQ(endCalls, 0);
  }
  EXPECT_EQ(ints[0], 5);  // stored before the unclosed block ended the reading
}

TEST_F(RtConfig, BadItemsAreReportedWithFileAndLineAndSkipped) {
  const std::string long_token(1100, 'x');
  endCalls = 0;
  EXPECT_FALSE(Read("Block_begin alpha\n"
                    "  I[-1]=7\n"                         // line 2: negative index
                    "  I[3]=1\n"                          // line 3: past the array
                    "  D[99999999999]=1\n"                // line 4: far past the array
                    "  I[1]=2\n"                          // line 5: good
                    "  D" + long_token + "[0]=1\n"        // line 6: word too long
                    "  S[0]=\"" + long_token + "\"\n"     // line 7: text too long
                    "  S[1]=\"kept\"\n"                   // line 8: good
                    "Block_end\n"
                    "Block_begin numbers_only\n"
                    "  S[0]=\"no array\"\n"              // line 11: no text array
                    "  I[2]=3\n"
                    "Block_end\n" +
                    long_token + "\n"                     // line 14: top-level token too long
                    "Block_begin alpha\n  I[0]=4\nBlock_end\n"));
  // This value comes from the last block, after the overlong top-level word, and so proves that
  // the reading went on past it.
  EXPECT_EQ(ints[0], 4);
  EXPECT_EQ(ints[1], 2);
  // Stored through numbers_only, whose integer array is the same one that alpha uses.
  EXPECT_EQ(ints[2], 3);
  EXPECT_STREQ(texts[1], "kept");
  EXPECT_EQ(texts[0], nullptr);
  // Three blocks are closed, but numbers_only has no callback, so the two alpha blocks make up the
  // count.
  EXPECT_EQ(endCalls, 2);
  const std::string& log = Captured();
  for (const char* expected : {"\tcfg.txt(2): Negative index -1. Item skipped.\n",
                               "\tcfg.txt(3): Too much index 3 (the array holds 3). Item skipped.\n",
                               "\tcfg.txt(4): Too much index 99999999999 (the array holds 4). Item skipped.\n",
                               "\tcfg.txt(6): Token too long. Item skipped.\n",
                               "\tcfg.txt(7): Value longer than 1023 characters. Item skipped.\n",
                               "\tcfg.txt(11): Block numbers_only has no text array. Item skipped.\n",
                               "\tcfg.txt(14): Token too long. Item skipped.\n",
                               "Config file loaded; 7 item(s) skipped.\n"}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\nin\n" << log;
  }
  EXPECT_EQ(log.find("successfully"), std::string::npos);
}

TEST_F(RtConfig, CommentAtTheVeryEndOfAnOpenBlockIsSuccess) {
  endCalls = 0;
  // The comment runs to the end of the file without a newline. The second text below ends its
  // comment with one, and there the open block is an error.
  EXPECT_TRUE(Read("Block_begin alpha\n I[0]=2\n # last words"));
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(endCalls, 0);
  EXPECT_FALSE(Read("Block_begin alpha\n # comment\n"));
}

TEST_F(RtConfig, MissingFileIsFalseWithoutMessage) {
  EXPECT_FALSE(ReadConfigFile(blocks, 2, folder.path() / "absent.txt"));
  // Not even the opening "Reading additional config file..." line is written, so a caller can
  // treat the file as optional.
  EXPECT_EQ(Captured(), "");
}

TEST_F(RtConfig, SolverFilesRedefineSettingsAndSwitchTests) {
  int32_t I_arr[100] = {};
  double a_arr[320] = {};
  // The arrays hold 100 integers and 320 reals, so I[99] and D[319] are the last valid items and
  // I[100] is the first one past the end.
  folder.Write("support_config.txt", "Block_begin redefine_a_i_arrays\n I[99]=3\n D[319]=2.5\n I[100]=1\nBlock_end\n");
  // This part ends without a newline. The join has to keep its Block_end apart from the
  // Block_begin that opens the next part.
  folder.Write("slv_test_a", "Block_begin iter_mem_test\n I[1]=5\nBlock_end");
  folder.Write("slv_test_b",
               "Block_begin min_max_test\n I[0]=1\nBlock_end\n"
               "Block_begin finite_test\n I[0]=1\n S[0]=\"mem__3d_brick__CV_arr\"\n S[1]=\"mem__x__y\"\nBlock_end\n"
               "Block_begin mem_counting_test\n S[0]=\"refused\"\n I[0]=1\nBlock_end\n"
               "Block_begin func_profiling_test\n I[0]=1\n I[1]=1\n S[0]=\"before_while\"\nBlock_end\n");
  rt_config(folder.path(), I_arr, a_arr);
  EXPECT_EQ(I_arr[99], 3);
  EXPECT_DOUBLE_EQ(a_arr[319], 2.5);
  // No file gives I[15]; rt_config sets this element itself.
  EXPECT_EQ(I_arr[15], 1);
  EXPECT_EQ(RtTestSettings.iterMemL1, 5);
  // min_max_test read I[1]=5 that iter_mem_test left in the shared array.
  EXPECT_EQ(RtTestSettings.minMaxTestOn, 1);
  EXPECT_EQ(RtTestSettings.minMaxIteration, 5);
  EXPECT_EQ(RtTestSettings.finiteTestOn, 1);
  // An ASSERT, because the next line reads the second name and must not run if fewer were stored.
  ASSERT_EQ(RtTestSettings.finiteOwnerCount, 2);
  EXPECT_STREQ(RtTestSettings.finiteOwnerNames[1], "mem__x__y");
  // The refused text in mem_counting_test costs that item alone: the block's I[0]=1 still takes
  // effect.
  EXPECT_EQ(MemTrackingSwitch.load(), 1);
  EXPECT_TRUE(profilingOn);
  EXPECT_EQ(GetFuncProfiler()->registerMode, 1);
  EXPECT_EQ(GetFuncProfiler()->timers.count("before_while"), 1u);
  EXPECT_NE(Captured().find("Block mem_counting_test has no text array"), std::string::npos);
  // The parts are joined in memory: nothing is added to the project folder.
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"slv_test_a", "slv_test_b", "support_config.txt"}));
}

// Values that are not finite are refused like any other bad item: with the
// file and the line, the item skipped and the reading going on.
TEST_F(RtConfig, NonFiniteRealsAreRefusedWithFileAndLine) {
  // Set apart from 0 so that a refused item which still wrote its array would be noticed.
  reals[0] = reals[1] = reals[2] = -1.0;
  EXPECT_FALSE(Read("Block_begin alpha\n"
                    " D[0]=inf\n"
                    " D[1]=NAN\n"
                    " D[2]=1e999;note\n"
                    " D[3]=4\n"
                    "Block_end\n"));
  EXPECT_EQ(reals[0], -1.0);
  EXPECT_EQ(reals[1], -1.0);
  EXPECT_EQ(reals[2], -1.0);
  // The good item after three refused ones is stored although the call as a whole returns false.
  EXPECT_EQ(reals[3], 4.0);
  for (const char* expected : {"\tcfg.txt(2): Value inf is not a finite number. Item skipped.\n",
                               "\tcfg.txt(3): Value NAN is not a finite number. Item skipped.\n",
                               "\tcfg.txt(4): Value 1e999 is not a finite number. Item skipped.\n",
                               "Config file loaded; 3 item(s) skipped.\n"}) {
    EXPECT_NE(Captured().find(expected), std::string::npos) << expected << "\nin\n" << Captured();
  }
}

// A FIFO in place of any of the solver's files is refused at once instead
// of blocking the run until a writer comes.
TEST_F(RtConfig, FifoInPlaceOfAConfigurationFileIsRefused) {
  int32_t I_arr[100] = {};
  double a_arr[320] = {};
  for (const char* name : {"support_config.txt", "slv_config.txt"}) {
    SCOPED_TRACE(name);
    rttest::CaptureLog();
    const auto fifo = folder.path() / name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    rt_config(folder.path(), I_arr, a_arr);
    EXPECT_NE(Captured().find(std::string("\t") + name + " is not a regular file. Can not process further.\n"),
              std::string::npos)
        << Captured();
    // Removed so that the second pass meets its own FIFO and not the one left by the first.
    std::filesystem::remove(fifo);
  }
  ASSERT_EQ(mkfifo((folder.path() / "slv_test_fifo").c_str(), 0600), 0);
  folder.Write("slv_test_rings", "Block_begin rings_test\n I[0]=1\nBlock_end\n");
  rt_config(folder.path(), I_arr, a_arr);
  // A refused part does not spoil the others: rings_test comes from the regular file beside the
  // FIFO.
  EXPECT_EQ(RtTestSettings.ringsTest, 1);
}

// The parts together may not exceed the size of one configuration file;
// then none of them is read.
TEST_F(RtConfig, JoinedPartsHaveASizeLimit) {
  folder.Write("slv_test_a", "Block_begin rings_test\n I[0]=1\nBlock_end\n");
  // The content is one long comment, valid in itself, so its size of 1048579 bytes is the reason
  // for the refusal.
  folder.Write("slv_test_b", "# " + std::string(1 << 20, 'x') + "\n");
  // The folder has no support_config.txt, so there are no items for the two arrays and null is
  // passed for them.
  rt_config(folder.path(), nullptr, nullptr);
  EXPECT_EQ(RtTestSettings.ringsTest, 0);
  EXPECT_NE(Captured().find("\tslv_test_b is larger than"), std::string::npos) << Captured();
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"slv_test_a", "slv_test_b"}));
}

TEST_F(RtConfig, ExistingTestFileWinsOverTheParts) {
  folder.Write("slv_config.txt", "Block_begin rings_test\n I[0]=1\nBlock_end\n");
  folder.Write("slv_test_a", "Block_begin nb_min_max_test\n I[0]=1\nBlock_end\n");
  rt_config(folder.path(), nullptr, nullptr);
  EXPECT_EQ(RtTestSettings.ringsTest, 1);
  // Still 0, which shows that the part was not read as well as the existing file.
  EXPECT_EQ(RtTestSettings.nbMinMaxTestOn, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "slv_config.txt"));
}

}  // namespace
