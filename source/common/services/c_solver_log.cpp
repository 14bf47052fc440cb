// The solver log: repeat collapse, the log file and its XML form.
//
// Repeat collapse: a line equal to the one before it is counted; the 11th
// copy in a row is replaced by "... Skipping verbiage ..." and later copies
// are dropped; the next different line is prefixed with " Total %d lines\n".
//
// XML form: whatever the text holds, the file stays well-formed. Inside a
// CDATA section a "]]>" of the text is split over two sections, characters
// that XML does not allow (control characters, malformed UTF-8) become
// U+FFFD, and captions are written as escaped attribute values. The ".tags"
// file always holds exactly what closes the document at that moment: it is
// rewritten when a block begins or ends and when a line opens a CDATA
// section, and deleted when nothing is open.
#include "common/services/c_solver_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/services/c_terminal.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "platform/win/regular_file.h"

namespace {

constexpr int32_t kRepeatsShown = 10;  // copies of a repeated line written in full
constexpr const char* kSkippingText = "... Skipping verbiage ...";
constexpr const char* kCdataBegin = "<![CDATA[\n";
constexpr const char* kCdataEnd = "\n]]>\n";

// One lock for the module: held for a whole line or block change, taken
// again by the same thread when the monitor logs back into us.
// Defined before solverLogOwner, so it is built before and destroyed after
// the owner that takes it at unload.
std::recursive_mutex log_mutex;
std::recursive_mutex& log_lock() { return log_mutex; }

std::string previousLine;       // the last line that differed from its predecessor
int32_t repeatCount = 0;        // repeats of previousLine seen since it was stored
int32_t loggingEnabled = 1;     // once 0, it stays 0 for the library's life
std::wstring runLogPath;        // the run's ".stdout" file, from the file-name set
CSolverLog* solverLog = nullptr;  // created on first use

// Destroys the log object when the library unloads (its destructor closes
// the open blocks and the CDATA section in the file).
struct SolverLogOwner {
  ~SolverLogOwner() {
    std::lock_guard<std::recursive_mutex> hold(log_lock());
    delete solverLog;
    solverLog = nullptr;
  }
} solverLogOwner;

FILE* open_file(const std::wstring& path, const char* mode) {
  return qv::fopen_regular(qv::to_posix_path(path), mode);
}

bool xml_char_allowed(wchar_t c) {
  if (c == L'\t' || c == L'\n' || c == L'\r') return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The text as UTF-8 holding only characters that XML allows.
std::string xml_clean(std::string_view text) {
  std::wstring wide = qv::from_utf8(text);
  for (wchar_t& c : wide) {
    if (!xml_char_allowed(c)) c = 0xFFFD;
  }
  return qv::to_utf8(wide);
}

std::string xml_attribute(std::string_view text) {
  std::string out;
  for (char c : xml_clean(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

// Steps 1 and 2 of slv_printf: the text to log for `line`, or false when
// the line is a repeat beyond the shown copies. The strings keep their
// capacity from line to line, so a line costs no heap allocation.
bool collapse_repeats(std::string_view line, std::string* out) {
  if (line != previousLine) {
    previousLine.assign(line);
    if (repeatCount >= kRepeatsShown) {
      char prefix[64];
      std::snprintf(prefix, sizeof prefix, " Total %d lines\n", repeatCount + 1);
      out->assign(prefix);
      out->append(line);
      if (out->size() > SLV_LINE_SIZE - 1) out->resize(SLV_LINE_SIZE - 1);
    } else {
      out->assign(line);
    }
    repeatCount = 0;
    return true;
  }
  ++repeatCount;
  if (repeatCount > kRepeatsShown) return false;
  if (repeatCount == kRepeatsShown)
    out->assign(kSkippingText);
  else
    out->assign(line);
  return true;
}

int log_line(std::string_view line) {
  std::lock_guard<std::recursive_mutex> hold(log_lock());
  // The line's buffer, kept between lines and guarded by the lock; a line
  // logged from inside the writing of another (the monitor logs back into
  // us) takes a buffer of its own.
  static std::string kept;
  static int32_t depth = 0;
  std::string nested;
  std::string& out = depth == 0 ? kept : nested;
  if (!collapse_repeats(line, &out)) return 0;
  CSolverLog* log = GetSolverLog(0);
  if (log == nullptr) return 0;
  ++depth;
  log->WriteLine(out);
  --depth;
  return static_cast<int>(out.size());
}

}  // namespace

/* ======================================================================== */
/* CSolverLog                                                               */

CSolverLog::CSolverLog() : xmlMode(std::getenv("BREX_XML_OUTPUT") != nullptr) { SetLogPath(L""); }

CSolverLog::~CSolverLog() {
  while (!openBlocks.empty()) EndBlock();
  captionCounts.clear();
  if (xmlMode && cdataOpen) {
    append(kCdataEnd);
    cdataOpen = 0;
    UpdateTagsFile();
  }
  loggingEnabled = 0;
}

void CSolverLog::SetLogPath(const std::wstring& path) {
  logPath = path.empty() ? runLogPath : path;
  logFile.SetPath(logPath.empty() ? std::string() : qv::to_posix_path(logPath));
  tagsPath.clear();
}

void CSolverLog::append(const std::string& text) {
  // Every line reaches the file at once (a run that crashes keeps its log),
  // through one descriptor kept open between lines.
  if (text.empty()) return;
  logFile.Append(text.data(), text.size());
}

// The line as CDATA content: cleaned, and with every "]]>" (also one that
// spans two lines of the same section) split over two sections.
std::string CSolverLog::cdata_text(std::string_view line) {
  std::string out;
  for (char c : xml_clean(line)) {
    if (c == '>' && cdataTail[0] == ']' && cdataTail[1] == ']') {
      out += "]]><![CDATA[";
      cdataTail[1] = 0;
    }
    out += c;
    cdataTail[0] = cdataTail[1];
    cdataTail[1] = c;
  }
  return out;
}

void CSolverLog::WriteLine(const std::string& line) {
  if (logPath.empty() || line.empty()) return;
  Terminal.SendLogText(line);
  if (!xmlMode) {
    append(line);
    return;
  }
  std::string text;
  const bool opening = !cdataOpen;
  if (opening) {
    text = kCdataBegin;
    cdataOpen = 1;
    cdataTail[0] = 0;
    cdataTail[1] = '\n';
  }
  text += cdata_text(line);
  append(text);
  if (opening) UpdateTagsFile();  // the document now needs "]]>" to close
}

void CSolverLog::BeginBlock(std::string caption) {
  if (!xmlMode) return;
  int32_t number = 0;
  auto seen = captionCounts.find(caption);
  if (seen != captionCounts.end()) number = ++seen->second;

  std::string text = cdataOpen ? kCdataEnd : "";
  text += "<Block caption=\"" + xml_attribute(caption) + "\" number=\"" + std::to_string(number) +
          "\">\n";
  append(text);

  // Every opened block is tracked, an empty caption too: its end tag must
  // come, or the document would not close. Only named captions are counted,
  // so every unnamed block keeps the number 0.
  openBlocks.push_back(caption);
  if (!caption.empty() && seen == captionCounts.end()) captionCounts.emplace(caption, 0);

  // The opening text closed the section, so the tags file must not.
  cdataOpen = 0;
  UpdateTagsFile();
}

void CSolverLog::EndBlock() {
  std::string closing;
  if (!openBlocks.empty()) {
    closing = cdataOpen ? "\n]]>\n</Block>\n" : "</Block>\n";
    openBlocks.pop_back();
  } else if (cdataOpen) {
    closing = kCdataEnd;  // an end without a block still closes the text section
  }
  cdataOpen = 0;
  if (!closing.empty() && xmlMode) append(closing);
  UpdateTagsFile();
}

void CSolverLog::CloseAllBlocks() {
  while (!openBlocks.empty()) EndBlock();
  openBlocks.clear();
  captionCounts.clear();
}

int CSolverLog::UpdateTagsFile() {
  if (logPath.empty()) return 0;
  if (tagsPath.empty()) tagsPath = logPath + L".tags";
  if (openBlocks.empty() && !(xmlMode && cdataOpen)) {
    std::remove(qv::to_posix_path(tagsPath).c_str());
    return 0;
  }
  if (!xmlMode) return 0;
  FILE* f = open_file(tagsPath, "wb");
  if (f == nullptr) return -1;
  std::string tags = cdataOpen ? "]]>\n" : "";
  for (size_t i = 0; i < openBlocks.size(); ++i) tags += "</Block>\n";
  std::fwrite(tags.data(), 1, tags.size(), f);
  std::fclose(f);
  return 1;
}

/* ======================================================================== */
/* Log functions                                                            */

int slv_printf(const char* format, ...) {
  char line[SLV_LINE_SIZE];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) line[0] = '\0';
  return log_line(line);
}

CSolverLog* GetSolverLog(int off) {
  std::lock_guard<std::recursive_mutex> hold(log_lock());
  if (solverLog == nullptr) solverLog = new CSolverLog();
  if (off != 0) {
    loggingEnabled = 0;
    return nullptr;
  }
  return loggingEnabled ? solverLog : nullptr;
}

void slv_log_block_begin(std::string caption) {
  std::lock_guard<std::recursive_mutex> hold(log_lock());
  if (CSolverLog* log = GetSolverLog(0)) log->BeginBlock(std::move(caption));
}

void slv_log_block_end() {
  std::lock_guard<std::recursive_mutex> hold(log_lock());
  if (CSolverLog* log = GetSolverLog(0)) log->EndBlock();
}

void slv_log_message(const char* text) {
  if (text == nullptr || text[0] == '\0' || GetSolverLog(0) == nullptr) return;
  slv_printf("!MESSAGE:   %s\n", text);
}

void slv_log_set_run_path(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(log_lock());
  runLogPath = path;
  if (solverLog != nullptr) solverLog->SetLogPath(path);
}

int slv_printf_export(const char16_t* text) {
  std::string narrow;
  for (int i = 0; text != nullptr && i < SLV_EXPORT_TEXT_UNITS && text[i] != 0; ++i) {
    narrow += static_cast<char>(text[i] & 0xFF);
  }
  return slv_printf("%s", narrow.c_str());
}

void slv_log_reset() {
  std::lock_guard<std::recursive_mutex> hold(log_lock());
  runLogPath.clear();
  if (solverLog != nullptr) {
    solverLog->SetLogPath(L"");  // nothing is written on the way out
    delete solverLog;
    solverLog = nullptr;
  }
  previousLine.clear();
  repeatCount = 0;
  loggingEnabled = 1;
}
