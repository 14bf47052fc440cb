// The solver log: repeat collapse, forwarding to the monitor, printf_export,
// and the XML form with its tags file (golden outputs and well-formedness
// checked by an independent XML parser).
#include "common/services/c_solver_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/services/c_terminal.h"
#include "services/fake_host.h"
#include "blockfile/test_support.h"

namespace {

using testsupport::LogTest;
using testsupport::read_file;

std::string repeated(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line;
  return s;
}

// Adds nothing to LogTest; it only gives the plain-text tests a suite of their own, apart from the
// XML suite, which derives from LogTest separately and changes the environment.
class CSolverLogTest : public LogTest {};

// Ten copies of a line are written out, and further copies are only counted. The total covers the
// whole run, including the ten already written: 25 copies give ten lines, then the marker with
// "Total 25 lines", not 15.
TEST_F(CSolverLogTest, RepeatedLinesCollapse) {
  struct Case {
    const char* id;
    int copies;
    std::string expected;
  } cases[] = {
      {"10 copies", 10, repeated("same\n", 10) + "other\n"},
      {"11 copies", 11, repeated("same\n", 10) + "... Skipping verbiage ..." + " Total 11 lines\nother\n"},
      {"25 copies", 25, repeated("same\n", 10) + "... Skipping verbiage ..." + " Total 25 lines\nother\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each expected string is the whole log, so every case has to begin with an empty log and no
    // repeat count carried over.
    restart();
    for (int k = 0; k < c.copies; ++k) slv_printf("same\n");
    // The total is known only when the run ends, so a different line must follow to bring it out.
    slv_printf("%s\n", "other");
    EXPECT_EQ(log_text(), c.expected);
  }
}

TEST_F(CSolverLogTest, EmptyLineIsNotWrittenButBreaksARepeat) {
  slv_printf("a\n");
  slv_printf("%s", "");
  slv_printf("a\n");
  EXPECT_EQ(log_text(), "a\na\n");
}

// A line is kept up to SLV_LINE_SIZE - 1 characters, which leaves one place for the terminating
// zero. The rest is dropped, and no newline or marker shows the cut.
TEST_F(CSolverLogTest, LongLinesAreCut) {
  const std::string long_line(20000, 'x');
  slv_printf("%s", long_line.c_str());
  EXPECT_EQ(log_text(), std::string(SLV_LINE_SIZE - 1, 'x'));
}

// Forwarding depends on the log having a file. A logged line reaches the monitor as slot 11 with
// code 33, already formatted; an empty line is not forwarded, and neither is a line printed after
// the run path has been reset.
TEST_F(CSolverLogTest, LinesGoToTheMonitorOnlyWithALogFile) {
  auto* monitor = new fake::Monitor;
  auto* project = new fake::Project(monitor);
  ASSERT_EQ(Terminal.Connect(project), 1);
  slv_printf("x=%d\n", 5);
  slv_printf("%s", "");
  slv_log_set_run_path(L"");
  slv_printf("not sent\n");
  Terminal.Disconnect();
  // Disconnect has given back the channel's references, but the test still holds its own, so the
  // fake is alive and its recorded calls can be read until the Release calls below.
  EXPECT_EQ(monitor->calls, (std::vector<std::string>{"slot11 33 x=5\n"}));
  EXPECT_EQ(log_text(), "x=5\n");
  project->Release();
  monitor->Release();
}

// The exported text is not a format string, so %s and %d reach the log as they stand. Each 16-bit
// unit is reduced to its low byte: 0x0141 becomes 0x41, the letter A. Text past
// SLV_EXPORT_TEXT_UNITS units is cut.
TEST_F(CSolverLogTest, PrintfExportLogsTheLowBytesLiterally) {
  EXPECT_GT(slv_printf_export(u"100%s done %d\n"), 0);
  slv_printf_export(u"\u0141\u0142\n");  // low bytes 0x41 0x42
  const std::u16string long_text(2000, u'y');
  slv_printf_export(long_text.c_str());
  EXPECT_EQ(log_text(), "100%s done %d\nAB\n" + std::string(SLV_EXPORT_TEXT_UNITS, 'y'));
}

// Lines from the host's thread never split a line of the worker.
TEST_F(CSolverLogTest, LinesFromTwoThreadsStayWhole) {
  auto writer = [](char c) {
    const std::string body(200, c);
    // The number at the end makes successive lines differ. Identical lines would be collapsed
    // after the tenth and the final count of lines would fail.
    for (int k = 0; k < 300; ++k) slv_printf("%s%d\n", body.c_str(), k);
  };
  std::thread worker(writer, 'w');
  for (int k = 0; k < 300; ++k) {
    // The last digit cycles through 0 to 9, so two host lines in a row are never equal, for the
    // same reason as in the writer.
    const std::u16string line = std::u16string(200, u'h') + char16_t(u'0' + k % 10) + u"\n";
    slv_printf_export(line.c_str());
  }
  worker.join();
  const std::string text = log_text();
  size_t start = 0, lines = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    // The shortest whole line is 200 letters and one digit. A smaller size means a line was
    // broken.
    ASSERT_GE(line.size(), 201u);
    // The first character that differs from the line's first letter must be the digit at index
    // 200. Letters of the other thread mixed into the body would move that position forward.
    EXPECT_EQ(line.find_first_not_of(line[0]), 200u) << line;
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 600u);
}

// The host's thread logs while the worker connects, takes the monitor over
// and disconnects run after run: every line reaches the file, the monitor
// is never used after it was let go, and its references balance.
TEST_F(CSolverLogTest, HostLinesWhileTheWorkerConnectsAndDisconnects) {
  auto* monitor = new fake::Monitor;
  auto* project = new fake::Project(monitor);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done) {
      Terminal.Connect(project);
      // The hand-over takes two calls. In the channel's own test the first comes from the
      // connecting thread and the second from the receiving one; in this loop the worker makes
      // both.
      Terminal.RemarshalMonitor();
      Terminal.RemarshalMonitor();
      Terminal.Disconnect();
    }
  });
  const int lines = 2000;
  for (int k = 0; k < lines; ++k) {
    // Letters a and b alternate so that no line repeats the one before; otherwise the collapse
    // would make the line count below fall short of 2000.
    slv_printf_export((u"host " + std::u16string(1, char16_t(u'a' + k % 2)) + u"\n").c_str());
  }
  done = true;
  worker.join();
  Terminal.Disconnect();
  const std::string text = log_text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines);
  // Only an upper bound can be checked: a line logged while the channel is disconnected goes to
  // the file alone, and how many do so depends on timing.
  EXPECT_LE(monitor->calls.size(), static_cast<size_t>(lines));
  EXPECT_EQ(monitor->references(), 2u);  // ours and the project's
  project->Release();
  monitor->Release();
}

// Once GetSolverLog(1) has returned null, a later GetSolverLog(0) returns null as well, and both
// printing calls leave the file as it was.
TEST_F(CSolverLogTest, LoggingSwitchedOffStaysOff) {
  slv_printf("on\n");
  EXPECT_EQ(GetSolverLog(1), nullptr);
  EXPECT_EQ(GetSolverLog(0), nullptr);
  slv_printf("off\n");
  slv_log_message("off");
  EXPECT_EQ(log_text(), "on\n");
}

// ---- XML form ----

class CSolverLogXml : public LogTest {
 protected:
  // The variable is set before the base SetUp and removed after the base TearDown, so it holds for
  // the fixture's whole life. Left set, it would carry over into later tests of the same process.
  void SetUp() override {
    setenv("BREX_XML_OUTPUT", "1", 1);
    LogTest::SetUp();
  }
  void TearDown() override {
    LogTest::TearDown();
    unsetenv("BREX_XML_OUTPUT");
  }
  // The tags file lies beside the log and holds the closing marks that the log still lacks. It is
  // absent when nothing is open.
  std::string tags_path() const { return log_path_ + ".tags"; }
  bool tags_exist() const { return std::filesystem::exists(tags_path()); }
  std::string tags() const { return read_file(tags_path()); }

  // Keeps the log with its tags appended, as a harness would complete it.
  void snapshot() {
    std::string doc = log_text();
    if (tags_exist()) doc += tags();
    testsupport::write_file(dir_.file("snap" + std::to_string(snapshots_++) + ".xml"), doc);
  }

  // Parses every snapshot inside a root element with Python's expat, an
  // independent XML parser; skips when python3 is missing.
  void expect_well_formed() {
    // Takes one more snapshot itself, so a test that made none still has a document to check.
    // GTEST_SKIP returns from this helper only, not from the test body, so call it as the last
    // statement.
    snapshot();
    if (std::system("python3 -c 'import xml' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // The log has several top-level nodes, which XML forbids, so the script wraps each file in one
    // root. sys.exit with a text prints it and ends with status 1, which std::system reports as
    // nonzero.
    const std::string cmd =
        "python3 -c \"import sys,xml.dom.minidom as m\n"
        "for p in sys.argv[1:]:\n"
        "  try: m.parseString(b'<log>'+open(p,'rb').read()+b'</log>')\n"
        "  except Exception as e: sys.exit(p+': '+str(e))\" " +
        dir_.path() + "/snap*.xml";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << log_text();
  }

  int snapshots_ = 0;
};

TEST_F(CSolverLogXml, NestedBlocksGolden) {
  slv_printf("one\n");
  slv_log_block_begin("B");
  slv_printf("two\n");
  slv_log_block_begin("A");
  // A CDATA section is opened by the first text, not by the block. Block A has no text yet, so
  // only the two block ends are owed; after "three" the section's end mark joins them.
  EXPECT_EQ(tags(), "</Block>\n</Block>\n");
  slv_printf("three\n");
  EXPECT_EQ(tags(), "]]>\n</Block>\n</Block>\n");
  slv_log_block_end();
  EXPECT_EQ(tags(), "</Block>\n");
  slv_log_block_end();
  EXPECT_FALSE(tags_exist());
  EXPECT_EQ(log_text(),
            "<![CDATA[\none\n"
            "\n]]>\n<Block caption=\"B\" number=\"0\">\n"
            "<![CDATA[\ntwo\n"
            "\n]]>\n<Block caption=\"A\" number=\"0\">\n"
            "<![CDATA[\nthree\n"
            "\n]]>\n</Block>\n"
            "</Block>\n");
  slv_log_block_begin("A");
  slv_log_block_end();
  // The second opening of A gets number 1, and a block without text gets no CDATA section.
  EXPECT_NE(log_text().find("<Block caption=\"A\" number=\"1\">\n</Block>\n"), std::string::npos);
  expect_well_formed();
}

// Each named caption counts its own openings from 0; an unnamed block is
// never counted and always gets 0.
TEST_F(CSolverLogXml, BlockNumbersCountEachNamedCaption) {
  struct Case {
    const char* caption;
    const char* number;
  } cases[] = {
      {"A", "0"}, {"", "0"}, {"A", "1"}, {"B", "0"}, {"", "0"}, {"", "0"}, {"A", "2"}, {"B", "1"},
  };
  // Each block is closed before the next opens, so all are siblings and the counts must outlive
  // the blocks. A gets 0, 1, 2 and B gets 0, 1, whatever comes between them.
  for (const Case& c : cases) {
    slv_log_block_begin(c.caption);
    slv_log_block_end();
  }
  std::string expected;
  for (const Case& c : cases) {
    expected += std::string("<Block caption=\"") + c.caption + "\" number=\"" + c.number +
                "\">\n</Block>\n";
  }
  EXPECT_EQ(log_text(), expected);
}

TEST_F(CSolverLogXml, AnyTextKeepsTheDocumentWellFormed) {
  slv_printf("end marker ]]> inside\n");
  // The end mark is split over two calls: neither text contains it, but written one after the
  // other they would form it and end the section early.
  slv_printf("ends with ]]");
  slv_printf(">starts the next line\n");
  // XML 1.0 forbids these control characters even inside CDATA, and the bytes 0xff and 0xfe never
  // occur in UTF-8, the default encoding. Tags and quotes are harmless in CDATA.
  slv_printf("controls \x01\x02\x1b and bytes \xff\xfe and <tags> & \"quotes\"\n");
  // A caption becomes an attribute value, where the angle bracket, the ampersand and the double
  // quote need escaping, unlike in the text of a CDATA section.
  slv_log_block_begin("<caption> & \"quoted\" ]]>");
  slv_printf("inside\n");
  slv_log_block_begin("");
  slv_printf("in the unnamed block\n");
  slv_log_block_end();
  slv_log_block_end();
  slv_log_block_end();  // one end too many
  slv_printf("after\n");
  expect_well_formed();
}

// A process that dies at any point leaves a log that its tags complete.
TEST_F(CSolverLogXml, TagsCompleteTheDocumentAtEveryStep) {
  const std::function<void()> steps[] = {
      [] { slv_printf("first\n"); },
      [] { slv_log_block_begin("Outer"); },
      [] { slv_log_block_begin("Inner"); },
      [] { slv_printf("text ]]\n"); },
      [] { slv_log_block_end(); },
      [] { slv_printf("more\n"); },
      [] { slv_log_block_end(); },
  };
  int k = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(k++);
    step();
    // Saves log plus tags as if the process had ended after this step; the parser sees all the
    // snapshots together at the end.
    snapshot();
  }
  expect_well_formed();
}

// At unload the open blocks and the CDATA section are closed in the file.
TEST_F(CSolverLogXml, DestructionClosesEverything) {
  {
    CSolverLog log;
    // Widening the path byte by byte gives the right name only for an ASCII path.
    log.SetLogPath(std::wstring(log_path_.begin(), log_path_.end()));
    EXPECT_TRUE(log.IsXml());
    log.BeginBlock("X");
    log.WriteLine("text\n");
  }
  EXPECT_EQ(log_text(), "<Block caption=\"X\" number=\"0\">\n<![CDATA[\ntext\n\n]]>\n</Block>\n");
  EXPECT_FALSE(tags_exist());
  expect_well_formed();
}

// In plain mode the block calls write neither text nor a tags file. slv_log_message still writes,
// and adds its own prefix and newline.
TEST_F(CSolverLogTest, BlocksDoNothingOutsideXmlMode) {
  slv_log_block_begin("B");
  slv_printf("plain\n");
  slv_log_block_end();
  slv_log_message("note");
  EXPECT_EQ(log_text(), "plain\n!MESSAGE:   note\n");
  EXPECT_FALSE(std::filesystem::exists(log_path_ + ".tags"));
}

}  // namespace
