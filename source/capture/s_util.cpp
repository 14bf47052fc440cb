// The capture's CPU clock and configuration file.
#include "capture/s_util.h"

#include "capture/3d_RefUnref.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/3d_RefUnref.h"
#include "capture/s_global.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/rt_config.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "platform/win/regular_file.h"

SCaptureConfig CaptureConfig;

namespace {

const char kModule[] = "s_util";
constexpr int32_t kCpuNotice = 30;

// The baseline of the run clock and the last value sent, each with the run
// it belongs to.
int32_t cpuBaseline = 0;
int32_t cpuBaselineRun = -1;
double cpuReported = 0.0;
int32_t cpuReportedRun = -1;

// Elapsed seconds since the run start; false (with the message) when the
// clock fails.
bool elapsed_seconds(int32_t* seconds) {
  const std::clock_t now = std::clock();
  if (now == static_cast<std::clock_t>(-1)) {
    slv_printf("ERROR:%s(%d) :failed to obtain CPU time\n", kModule, __LINE__);
    return false;
  }
  *seconds = static_cast<int32_t>(now / CLOCKS_PER_SEC) - cpt_run_start;
  return true;
}

// ---- configuration file ----
constexpr int32_t kConfigInts = 10;
constexpr int32_t kConfigTexts = 1024;
int32_t configInts[kConfigInts];
char* configTexts[kConfigTexts];

void on_advanced_options(SConfigBlock*) {
  SCaptureConfig& c = CaptureConfig;
  if (configInts[0] != -1) c.advanced0 = configInts[0];
  if (configInts[2] != -1) c.channel_step1 = configInts[2];
  if (configInts[3] != -1) c.channel_step2 = configInts[3];
  if (configInts[4] != -1) c.volref_openings = configInts[4];
  if (configInts[5] != -1) c.channel_test = configInts[5];
  c.level_limit = configInts[6];
  if (configInts[7] != -1) c.stamp_passes = configInts[7];
  ChannelPass.triangle_mode = c.channel_test != 0;
}

void on_xstack_test(SConfigBlock*) {
  if (configInts[0] != -1) CaptureConfig.xstack_test = configInts[0];
}

void read_config_file(const std::string& path) {
  SConfigBlock blocks[3] = {
      {"Advanced_options", configInts, kConfigInts, nullptr, 0, nullptr, 0, on_advanced_options},
      {"xstack_test", configInts, 1, nullptr, 0, nullptr, 0, on_xstack_test},
      {"bcf_test", configInts, 1, nullptr, 0, configTexts, 1, nullptr},
  };
  ReadConfigFile(blocks, 3, path);
  for (char*& text : configTexts) {
    std::free(text);
    text = nullptr;
  }
}

// The "cpt_test*" files of the folder, each followed by a line break, in
// one file of the private folder; its path, or empty when none matched or
// the file could not be made.
constexpr size_t kMaxTestFileBytes = 16u << 20;  // a test setting file is a few lines

std::string assemble_test_files(const std::wstring& folder) {
  const std::vector<std::wstring> parts = qv::find_files(folder, L"cpt_test*");
  if (parts.empty()) return {};
  std::string path;
  const int fd = qv::create_private_temp_file("cpt_config", ".txt", path);
  if (fd < 0) return {};
  std::string text;
  for (const std::wstring& part : parts) {
    // Only regular files: a FIFO under the name would hang the run.
    std::string bytes;
    if (qv::read_regular_file(qv::to_posix_path(folder + L"\\" + part), kMaxTestFileBytes, bytes).ok())
      text += bytes;
    text += "\r\n";
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) {
    std::remove(path.c_str());
    return {};
  }
  return path;
}

}  // namespace

int32_t cpt_cpu_time() {
  int32_t e = 0;
  if (!elapsed_seconds(&e)) return 0;
  if (cpuBaselineRun != cpt_run_counter) {
    cpuBaseline = e;
    cpuBaselineRun = cpt_run_counter;
  }
  return e - cpuBaseline;
}

void cpt_report_cpu_time() {
  const double value = cpt_cpu_time();
  if (cpuReportedRun == cpt_run_counter && cpuReported == value) return;
  cpuReported = value;
  cpuReportedRun = cpt_run_counter;
  Terminal.NotifyDouble(kCpuNotice, value);
}

void read_cpt_config() {
  CaptureConfig.volref_openings = 0;
  CaptureConfig.channel_test = 1;
  ChannelPass.triangle_mode = true;
  for (int32_t& v : configInts) v = -1;
  for (char*& text : configTexts) text = nullptr;
  const CProjectFileNames names(cpt_document_path, kCaptureLogSuffix);
  const std::wstring config = names.folder + L"\\cpt_config.txt";
  if (qv::file_exists(config)) {
    read_config_file(qv::to_posix_path(config));
    return;
  }
  const std::string assembled = assemble_test_files(names.folder);
  if (assembled.empty()) return;
  read_config_file(assembled);
  std::remove(assembled.c_str());
}

void s_util_reset() {
  CaptureConfig = SCaptureConfig{};
  cpuBaselineRun = cpuReportedRun = -1;
  cpuBaseline = 0;
  cpuReported = 0.0;
}
