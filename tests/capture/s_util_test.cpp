// The capture configuration file and the run's CPU clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture_fixture.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace {

using cpttest::CaptureRun;
using SUtil = CaptureRun;

// Checks how the capture's configuration is gathered from text files beside the project document.
// Each test writes its files into the project folder with Write, calls Read and then looks at the
// global CaptureConfig. Read first stores the document's path in cpt_document_path, because
// read_cpt_config takes no argument and finds the folder through that global.
class CptConfig : public CaptureRun {
 protected:
  void Read() {
    cpt_document_path = qv::to_stored_path(qv::to_utf8(project_->document));
    read_cpt_config();
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(Path(name)) << text; }
};

TEST_F(CptConfig, BlocksShareOneArray) {
  Write("cpt_config.txt", "Block_begin xstack_test\nI[0]=1\nBlock_end\nBlock_begin Advanced_options\nI[2]=0\nBlock_end\n");
  Read();
  EXPECT_EQ(CaptureConfig.xstack_test, 1);
  EXPECT_EQ(CaptureConfig.channel_step1, 0);
  EXPECT_EQ(CaptureConfig.advanced0, 1) << "I[0]=1 of the first block, seen by the second";
  EXPECT_EQ(CaptureConfig.level_limit, -1);
  EXPECT_EQ(CaptureConfig.volref_openings, 0) << "reset before every reading";
  EXPECT_TRUE(std::filesystem::exists(Path("cpt_config.txt")));
}

// The shared reader refuses an entry beyond its block (and, in this
// system, reads on); the blocks before it keep their effect.
TEST_F(CptConfig, IndexBeyondTheBlockIsRefusedAndEarlierBlocksStay) {
  // In Advanced_options I[3] sets channel_step2 and I[6] sets level_limit; the xstack_test block
  // has no I[1], so that entry must not end up in xstack_test.
  Write("cpt_config.txt",
        "Block_begin Advanced_options\nI[3]=0\nI[6]=4\nBlock_end\nBlock_begin xstack_test\nI[1]=1\nBlock_end\n"
        "Block_begin Advanced_options\nI[5]=0\nBlock_end\n");
  Read();
  EXPECT_EQ(CaptureConfig.channel_step2, 0);
  EXPECT_EQ(CaptureConfig.level_limit, 4);
  EXPECT_EQ(CaptureConfig.xstack_test, 0) << "I[1] of xstack_test is not its I[0]";
}

TEST_F(CptConfig, TestFilesAreReadAsOneOutsideTheProjectFolder) {
  // The first file stops inside a block and the second begins with its Block_end, so the text only
  // makes whole blocks when the two are joined in this order.
  Write("cpt_test1", "Block_begin Advanced_options\nI[7]=1");
  Write("cpt_test2", "Block_end\nBlock_begin xstack_test\nI[0]=1\nBlock_end");
  Read();
  EXPECT_EQ(CaptureConfig.stamp_passes, 1);
  EXPECT_EQ(CaptureConfig.xstack_test, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("cpt_config.txt")));
  for (const auto& entry : std::filesystem::directory_iterator(qv::private_temp_folder())) {
    EXPECT_EQ(entry.path().filename().string().rfind("cpt_config", 0), std::string::npos) << "assembled file left";
  }
}

TEST_F(CptConfig, ConfigFileWinsOverTestFiles) {
  Write("cpt_config.txt", "Block_begin Advanced_options\nI[4]=1\nBlock_end\n");
  // Had this file been read as well, xstack_test would be 1.
  Write("cpt_test", "Block_begin xstack_test\nI[0]=1\nBlock_end\n");
  Read();
  EXPECT_EQ(CaptureConfig.volref_openings, 1);
  EXPECT_EQ(CaptureConfig.xstack_test, 0);
}

TEST_F(CptConfig, NoFileChangesOnlyTheForcedSettings) {
  // All three fields start at the opposite of what a forced value would give or at a non-default
  // value, so the checks tell a kept setting (channel_step1) from the forced ones (volref_openings
  // to 0, channel_test to 1).
  CaptureConfig.channel_step1 = 0;
  CaptureConfig.volref_openings = 1;
  CaptureConfig.channel_test = 0;
  Read();
  EXPECT_EQ(CaptureConfig.channel_step1, 0);
  EXPECT_EQ(CaptureConfig.volref_openings, 0);
  EXPECT_EQ(CaptureConfig.channel_test, 1);
}

TEST_F(SUtil, FirstCpuTimeOfARunIsZero) {
  cpt_project = project_;
  init_capture_run_state();
  // The volatile sink keeps the compiler from dropping the loop, so CPU time really passes between
  // the reset and the first reading. A clock counting from the reset could then show more than 0.
  volatile double sink = 0;
  for (int i = 0; i < 20000000; ++i) sink = sink + i;
  EXPECT_EQ(cpt_cpu_time(), 0);
  cpt_project = nullptr;
}

}  // namespace
