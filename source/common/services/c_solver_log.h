// The solver log: one printf-style function, slv_printf, through which every
// text of a calculation goes. Each line is sent to the host's monitor
// (Terminal) and appended to the run's log file (".stdout"); the file is
// opened and closed per line, so it is complete whenever the process dies.
// A line repeated more than ten times in a row is collapsed.
//
// With the environment variable BREX_XML_OUTPUT set, the file is written as
// XML: text in CDATA sections inside nested <Block> elements, and a ".tags"
// companion holding the closing tags of the blocks open at the last block
// change, so a harness can complete the document of a process that died.
//
// Lines come from the worker thread, from the host's thread (printf_export)
// and from interrupt handlers; one module lock keeps each line whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/regular_file.h"

// Longest formatted line, terminator included; longer output is cut.
inline constexpr int SLV_LINE_SIZE = 10240;
// Longest text printf_export takes, in UTF-16 units.
inline constexpr int SLV_EXPORT_TEXT_UNITS = 1023;

class CSolverLog {
 public:
  CSolverLog();
  ~CSolverLog();
  CSolverLog(const CSolverLog&) = delete;
  CSolverLog& operator=(const CSolverLog&) = delete;

  // Empty: the run's log file (see slv_log_set_run_path).
  void SetLogPath(const std::wstring& path);
  void BeginBlock(std::string caption);
  void EndBlock();
  void CloseAllBlocks();
  // Appends one formatted line (after the repeat collapse).
  void WriteLine(const std::string& line);

  bool IsXml() const { return xmlMode; }
  const std::wstring& LogPath() const { return logPath; }
  const std::wstring& TagsPath() const { return tagsPath; }

 private:
  int UpdateTagsFile();
  void append(const std::string& text);
  std::string cdata_text(std::string_view line);

  bool xmlMode = false;             // BREX_XML_OUTPUT was set at creation
  std::wstring logPath;             // empty: no file (and nothing sent to the host)
  qv::CAppendFile logFile;          // logPath as a POSIX path, kept open while it stays
  std::wstring tagsPath;            // logPath + ".tags", made on first need
  int32_t cdataOpen = 0;            // a CDATA section is open in the file
  char cdataTail[2] = {0, 0};       // last two characters inside the open section
  std::vector<std::string> openBlocks;          // innermost last
  std::map<std::string, int32_t> captionCounts;  // openings seen before, per caption
};

int slv_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// off = 0: the log object when logging is on, else null; off != 0 switches
// logging off for good. Creates the object on first use.
CSolverLog* GetSolverLog(int off);

void slv_log_block_begin(std::string caption);
void slv_log_block_end();

// A block of the log around a scope: opened with the caption, closed on
// every way out.
class CSolverLogBlock {
 public:
  explicit CSolverLogBlock(const char* caption) { slv_log_block_begin(caption); }
  ~CSolverLogBlock() { slv_log_block_end(); }
  CSolverLogBlock(const CSolverLogBlock&) = delete;
  CSolverLogBlock& operator=(const CSolverLogBlock&) = delete;
};
void slv_log_message(const char* text);

// The run's file-name set hands its log file name here at the start of a
// run; the log object takes it as its path.
void slv_log_set_run_path(const std::wstring& path);

// printf_export's body: the low byte of each of the first 1023 units,
// logged literally as one line.
int slv_printf_export(const char16_t* text);

// Destroys the log object without writing and clears the repeat state and
// the run path (tests).
void slv_log_reset();
