// Run-time diagnostics of the results library (see rt_rpr.h).
#include "viewer/load/rt_rpr.h"

#include <cstdlib>
#include <filesystem>

#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_config.h"
#include "hostapi/IQVProject.h"
#include "platform/win/paths.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/w_main.h"

namespace {

constexpr const char* kSource = "source/viewer/rt_rpr";
constexpr int kSharedInts = 10;     // one integer store for both blocks
constexpr int kTextSlots = 1024;

int32_t ParseOnce = 1;   // cleared by the first parse of a configuration file
uint8_t MemTestOn = 0;   // set by the "mem_counting_test" block

}  // namespace

std::wstring rt_rpr_project_folder() {
  std::wstring folder;
  if (FieldProject == nullptr || FAILED(FieldProject->GetProjectFolder(&folder))) return std::wstring();
  return folder;
}

void rt_rpr_read_config() {
  if (QvSupportFlag == 0) return;
  const std::wstring folder = rt_rpr_project_folder();
  // Without a project there is no folder to look in: the drive root of the
  // current folder is nobody's configuration.
  if (folder.empty()) return;
  slv_log_set_run_path(folder + L"\\rpr_log.txt");
  const std::filesystem::path config = qv::to_posix_path(folder + L"\\rpr_config.txt");
  std::error_code error;
  if (ParseOnce != 1 || !std::filesystem::is_regular_file(config, error)) return;
  int32_t ints[kSharedInts];
  for (int32_t& v : ints) v = -1;
  char* texts[kTextSlots] = {};
  SConfigBlock blocks[] = {
      {"func_profiling_test", ints, 2, nullptr, 0, texts, kTextSlots, rt_func_profiling_cb},
      // Its text capacity has no store behind it: text items are refused.
      {"mem_counting_test", ints, 1, nullptr, 0, nullptr, kTextSlots, rt_rpr_mem_counting_cb},
  };
  ReadConfigFile(blocks, 2, config);
  ParseOnce = 0;
  for (char* text : texts) std::free(text);
}

void rt_rpr_mem_counting_cb(SConfigBlock* block) {
  if (block->intValues[0] != 1) return;
  MemTrackingSwitch = 1;
  if (MemWatcher == nullptr) m_alloc_create_watcher();
  MemTestOn = 1;
}

void rt_rpr_mem_test_output(int32_t mode) {
  if (MemTestOn == 0) return;
  if (mode != 1) {
    slv_log_block_begin("MemTestOutput");
    m_mem_status(kSource, __LINE__);
    slv_log_block_end();
    return;
  }
  if (MemTrackingSwitch == 1) m_mem_status(kSource, __LINE__);
  if (Count_mem > 0) {
    slv_printf("Warning: There are non-free memory: %-ld\n", static_cast<long>(Count_mem));
    slv_printf("Memory peak: %-ld\n", static_cast<long>(Pick_mem));
  }
}

void rt_rpr_reset() {
  ParseOnce = 1;
  MemTestOn = 0;
}
