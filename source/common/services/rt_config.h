// The text configuration reader. Support staff and test runs change the
// solver's behaviour by placing small text files in the project folder: a
// file holds named blocks, each block assigns values to the integer, real and
// text arrays that the caller registered under the block's name, and the
// block's callback applies them when the block ends. The solver reads
// "support_config.txt" and "slv_config.txt" (or the "slv_test*" files) once
// per run, before its worker starts; other modules use the same grammar for
// their own files.
//
// Items that can be skipped without losing the file's structure (an index
// below 0 or past its array, a text item in a block without a text array, a
// token longer than the reader's buffer) are reported with the file and line
// and skipped; the reading goes on and the result is false. Every other
// error ends the reading, as the messages say.
#pragma once

#include <cstdint>
#include <filesystem>

// One block name the caller accepts. The caller owns the arrays; text values
// are C-heap copies (malloc) that the caller frees.
struct SConfigBlock {
  const char* name;        // compared without regard to case
  int32_t* intValues;      // targets of I[i] items, or null
  int32_t intCount;
  double* realValues;      // targets of D[i] items, or null
  int32_t realCount;
  char** textValues;       // targets of S[i] items, or null
  int32_t textCount;
  void (*onBlockEnd)(SConfigBlock* block);  // called at Block_end, or null
};

// The reader's token buffer: tokens and text values hold at most 1023
// characters.
inline constexpr int32_t kConfigTokenSize = 1024;

// Where the reader and the profiler write their lines and log blocks: the
// solver log unless another sink is set (a null member restores its default).
struct SRtLogSink {
  void (*print)(const char* line);
  void (*block_begin)(const char* caption);
  void (*block_end)();
};
void rt_set_log_sink(const SRtLogSink& sink);
void rt_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rt_log_block_begin(const char* caption);
void rt_log_block_end();

// Reads one configuration file; true when the whole file was read and every
// item stored. Values stored and callbacks run before an error stay. Only a
// regular file of at most 1 MiB is read (a FIFO, a folder or a larger file
// is refused with a line in the log); a real item that is not finite (inf,
// nan, beyond a double) is skipped like other bad items.
bool ReadConfigFile(SConfigBlock* blocks, int32_t blockCount, const std::filesystem::path& path);

// The callback of a "func_profiling_test" block (I[0] 1: profiling on,
// I[1] the profiler mode unless -1, S[0..] the names to time); shared by
// every reader of such a block.
void rt_func_profiling_cb(SConfigBlock* block);

// Settings of the run-time tests, written by the callbacks of the test file's
// blocks ("slv_config.txt") and read by the tests' hooks.
struct SRtTestSettings {
  uint8_t finiteTestOn = 0;
  char** finiteOwnerNames = nullptr;  // tracked copies (mem__rt_config__mem_owner_names)
  int32_t finiteOwnerCount = 0;
  uint8_t iterMemTestOn = 0;
  int32_t iterMemL1 = -1;
  int32_t iterMemL2 = -1;
  uint8_t nbMinMaxTestOn = 0;
  uint8_t minMaxTestOn = 0;
  int32_t minMaxIteration = -1;
  uint8_t interpTestOn = 0;
  int32_t interpIteration = 0;
  uint8_t ringsTest = 0;
};
extern SRtTestSettings RtTestSettings;

// The solver's configuration step for the project folder: "support_config.txt"
// redefines entries of the settings arrays I_arr (100) and a_arr (320), then
// "slv_config.txt" or the "slv_test*" files (joined in memory, at most 1 MiB
// together) switch the run-time tests and the profiler on.
void rt_config(const std::filesystem::path& projectFolder, int32_t* I_arr, double* a_arr);

// Clears the test settings and restores the default log sink (tests).
void rt_config_reset();
