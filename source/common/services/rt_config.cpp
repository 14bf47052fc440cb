// Text configuration reader and the solver's configuration step; see
// rt_config.h.
#include "common/services/rt_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "common/services/c_solver_log.h"
#include "common/services/rt_finite_test.h"
#include "common/services/rt_profiler.h"
#include "common/runtime/m_alloc.h"
#include "platform/win/regular_file.h"

SRtTestSettings RtTestSettings;

namespace {

// ---- log sink ----

// By default the lines go to the solver log, taken literally.
void print_solver_log(const char* line) { slv_printf("%s", line); }
void solver_block_begin(const char* caption) { slv_log_block_begin(caption); }
void solver_block_end() { slv_log_block_end(); }
SRtLogSink log_sink{print_solver_log, solver_block_begin, solver_block_end};

// ---- reader ----

enum class Step { kGoOn, kDone, kFailed };

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_comment_start(char c) { return c == '#' || c == ':' || c == ';'; }

bool equal_no_case(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

class CConfigReader {
 public:
  CConfigReader(const std::string& text, std::string name, SConfigBlock* blocks, int32_t count)
      : text_(text), name_(std::move(name)), blocks_(blocks), count_(count) {}

  bool Read() {
    for (;;) {
      const Step step = TopLevel();
      if (step == Step::kFailed) return false;
      if (step == Step::kDone) break;
    }
    if (rejected_ == 0) {
      rt_log_printf("Config file successfully loaded.\n");
      return true;
    }
    rt_log_printf("Config file loaded; %d item(s) skipped.\n", rejected_);
    return false;
  }

 private:
  int Get() {
    int c;
    if (!pushed_back_.empty()) {
      c = static_cast<unsigned char>(pushed_back_.back());
      pushed_back_.pop_back();
    } else {
      c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : EOF;
    }
    if (c == '\n') ++line_;
    return c;
  }
  void Unget(int c) {
    if (c == EOF) return;
    if (c == '\n') --line_;
    pushed_back_.push_back(static_cast<char>(c));
  }
  // Puts text back in front of the rest of the file.
  void Unread(const std::string& text) {
    for (auto c = text.rbegin(); c != text.rend(); ++c) Unget(static_cast<unsigned char>(*c));
  }
  // Skips blanks, tabs and line ends; false at the end of the file.
  bool SkipBlanks() {
    int c;
    while ((c = Get()) != EOF && is_blank(c)) {}
    Unget(c);
    return c != EOF;
  }
  // Skips the rest of the line; false when the file ended first.
  bool SkipLine() {
    int c;
    while ((c = Get()) != EOF && c != '\n') {}
    return c != EOF;
  }
  // Reads a token up to a blank (or, for item words, a "["). Returns false
  // when it is longer than the reader's buffer; the rest of it is skipped.
  bool ReadToken(std::string* token, bool stopAtBracket) {
    token->clear();
    bool fits = true;
    int c;
    while ((c = Get()) != EOF && !is_blank(c) && !(stopAtBracket && c == '[')) {
      if (token->size() < static_cast<size_t>(kConfigTokenSize - 1)) token->push_back(static_cast<char>(c));
      else fits = false;
    }
    Unget(c);
    return fits;
  }

  void Reject(const char* what) {
    rt_log_printf("\t%s(%d): %s. Item skipped.\n", name_.c_str(), line_, what);
    ++rejected_;
  }
  Step Fail(const char* message) {
    rt_log_printf("%s", message);
    return Step::kFailed;
  }

  Step TopLevel() {
    if (!SkipBlanks()) return Step::kDone;
    std::string token;
    if (!ReadToken(&token, false)) {
      Reject("Token too long");
      return SkipLine() ? Step::kGoOn : Step::kDone;
    }
    if (is_comment_start(token[0])) return SkipLine() ? Step::kGoOn : Step::kDone;
    if (!equal_no_case(token, "Block_begin")) return Fail("\tUnknown token found. Can not process further.\n");
    if (!SkipBlanks()) return Fail("\tBad format. Can not process further.\n");
    std::string name;
    if (!ReadToken(&name, false)) {
      Reject("Block name too long; block skipped");
      return SkipBlock();
    }
    SConfigBlock* block = nullptr;
    for (int32_t i = 0; i < count_ && block == nullptr; ++i)
      if (blocks_[i].name != nullptr && equal_no_case(name, blocks_[i].name)) block = &blocks_[i];
    if (block == nullptr) {
      rt_log_printf("\tUnknown block: %s. Can not process further.\n", name.c_str());
      return Step::kFailed;
    }
    rt_log_printf("\tReading block %s...\n", name.c_str());
    return InBlock(block);
  }

  // Passes over a block whose name could not be read, up to its Block_end.
  Step SkipBlock() {
    std::string token;
    while (SkipBlanks()) {
      ReadToken(&token, false);
      if (equal_no_case(token, "Block_end")) return Step::kGoOn;
    }
    return Fail("\tUnknown format. Can not process further.\n");
  }

  Step InBlock(SConfigBlock* block) {
    for (;;) {
      if (!SkipBlanks()) return Fail("\tUnknown format. Can not process further.\n");
      std::string word;
      if (!ReadToken(&word, true)) {
        Reject("Token too long");
        if (!SkipLine()) return Fail("\tUnknown format. Can not process further.\n");
        continue;
      }
      if (!word.empty() && is_comment_start(word[0])) {
        // A comment on the file's last line, with nothing after it, ends the
        // file well (the block's callback does not run).
        if (!SkipLine()) return Step::kDone;
        continue;
      }
      if (equal_no_case(word, "Block_end")) {
        rt_log_printf("\tOK\n");
        if (block->onBlockEnd != nullptr) block->onBlockEnd(block);
        return Step::kGoOn;
      }
      const char type = word.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
      if (type != 'd' && type != 'i' && type != 's')
        return Fail("\tUnknown data type. Can not process further.\n");
      const Step step = Item(block, type);
      if (step != Step::kGoOn) return step;
    }
  }

  // Reads "[index] ... =" and leaves the file after the "=".
  bool ReadIndex(long long* index) {
    int c;
    while ((c = Get()) != EOF && (c == ' ' || c == '\t' || c == '[')) {}
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      c = Get();
    }
    if (c == EOF || c < '0' || c > '9') return false;
    long long value = 0;
    while (c != EOF && c >= '0' && c <= '9') {
      if (value < LLONG_MAX / 10 - 10) value = value * 10 + (c - '0');
      c = Get();
    }
    while (c != EOF && c != '=') c = Get();
    if (c != '=') return false;
    *index = negative ? -value : value;
    return true;
  }

  Step Item(SConfigBlock* block, char type) {
    const int item_line = line_;
    long long index = 0;
    if (!ReadIndex(&index)) return Fail("\tBad format. Can not process further.\n");
    std::string value;
    bool fits = true;
    if (type == 's') {
      if (!ReadQuoted(&value, &fits)) return Fail("\tBad format. Can not process further.\n");
    } else {
      if (!SkipBlanks()) return Fail("\tBad format. Can not process further.\n");
      fits = ReadToken(&value, false);
    }
    const int line_after = line_;
    line_ = item_line;  // report the line where the item starts
    const Step step = Store(block, type, index, value, fits);
    line_ = line_after;
    return step;
  }

  bool ReadQuoted(std::string* value, bool* fits) {
    if (!SkipBlanks()) return false;
    Get();  // the opening quote, not checked
    value->clear();
    int c;
    while ((c = Get()) != EOF && c != '"') {
      if (value->size() < static_cast<size_t>(kConfigTokenSize - 1)) value->push_back(static_cast<char>(c));
      else *fits = false;
    }
    return c == '"';
  }

  Step Store(SConfigBlock* block, char type, long long index, const std::string& value, bool fits) {
    int32_t count = 0;
    bool has_array = false;
    if (type == 'd') count = block->realCount, has_array = block->realValues != nullptr;
    if (type == 'i') count = block->intCount, has_array = block->intValues != nullptr;
    if (type == 's') count = block->textCount, has_array = block->textValues != nullptr;
    char what[160];
    if (!fits) {
      std::snprintf(what, sizeof what, "Value longer than %d characters", kConfigTokenSize - 1);
      Reject(what);
      return Step::kGoOn;
    }
    if (!has_array) {
      std::snprintf(what, sizeof what, "Block %s has no %s array", block->name,
                    type == 'd' ? "real" : type == 'i' ? "integer" : "text");
      Reject(what);
      return Step::kGoOn;
    }
    if (index < 0) {
      std::snprintf(what, sizeof what, "Negative index %lld", index);
      Reject(what);
      return Step::kGoOn;
    }
    if (index >= count) {
      std::snprintf(what, sizeof what, "Too much index %lld (the array holds %d)", index, count);
      Reject(what);
      return Step::kGoOn;
    }
    const auto i = static_cast<int32_t>(index);
    // A number ends where its C syntax ends, as a scanf conversion reads it;
    // what follows it ("1;note") is read on as the next word.
    size_t used = 0;
    if (type == 'd') {
      double number = 0.0;
      if (!parse_real(value, &number, &used)) return Fail("\tBad format. Can not process further.\n");
      Unread(value.substr(used));
      // inf, nan and numbers beyond a double would poison every cell that
      // the setting reaches.
      if (!std::isfinite(number)) {
        std::snprintf(what, sizeof what, "Value %.*s is not a finite number", static_cast<int>(std::min<size_t>(used, 40)),
                      value.c_str());
        Reject(what);
        return Step::kGoOn;
      }
      block->realValues[i] = number;
      rt_log_printf("\tD[%d]=%g\n", i, number);
    } else if (type == 'i') {
      int32_t number = 0;
      if (!parse_int(value, &number, &used)) return Fail("\tBad format. Can not process further.\n");
      block->intValues[i] = number;
      rt_log_printf("\tI[%d]=%d\n", i, number);
      Unread(value.substr(used));
    } else {
      char* copy = static_cast<char*>(std::malloc(value.size() + 1));
      if (copy == nullptr) return Fail("\tBad format. Can not process further.\n");
      std::memcpy(copy, value.c_str(), value.size() + 1);
      std::free(block->textValues[i]);
      block->textValues[i] = copy;
      rt_log_printf("\tS[%d]=%s\n", i, copy);
    }
    return Step::kGoOn;
  }

  // C syntax, hexadecimal included, read in the C locale whatever the
  // process locale is; a number below the smallest double reads as 0.
  // *used receives the number of characters the number takes.
  static bool parse_real(const std::string& text, double* out, size_t* used) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (text.empty() || c_locale == nullptr) return false;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, c_locale);
    if (end == text.c_str()) return false;
    *out = value;
    *used = static_cast<size_t>(end - text.c_str());
    return true;
  }

  // C syntax: decimal, hexadecimal after "0x", octal after a leading "0".
  static bool parse_int(const std::string& text, int32_t* out, size_t* used) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    *used = static_cast<size_t>(end - text.c_str());
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;  // next character of text_
  std::string name_;
  SConfigBlock* blocks_;
  int32_t count_;
  int line_ = 1;
  int rejected_ = 0;
  std::string pushed_back_;  // characters to read before the file's, last first
};

// ---- the solver's test blocks ----

int32_t test_ints[10];
char* test_texts[1024];

// The non-null texts in order up to the first null.
int32_t text_count(SConfigBlock* block) {
  int32_t n = 0;
  while (block->textValues != nullptr && n < block->textCount && block->textValues[n] != nullptr) ++n;
  return n;
}

void free_owner_names() {
  for (int32_t i = 0; i < RtTestSettings.finiteOwnerCount; ++i) m_free(&RtTestSettings.finiteOwnerNames[i]);
  m_free(&RtTestSettings.finiteOwnerNames);
  RtTestSettings.finiteOwnerCount = 0;
}

void on_iter_mem_test(SConfigBlock* b) {
  if (b->intValues[0] != -1) RtTestSettings.iterMemTestOn = static_cast<uint8_t>(b->intValues[0]);
  if (b->intValues[1] != -1) RtTestSettings.iterMemL1 = b->intValues[1];
  if (b->intValues[2] != -1) RtTestSettings.iterMemL2 = b->intValues[2];
}
void on_min_max_test(SConfigBlock* b) {
  if (b->intValues[0] != -1) RtTestSettings.minMaxTestOn = static_cast<uint8_t>(b->intValues[0]);
  if (b->intValues[1] != -1) RtTestSettings.minMaxIteration = b->intValues[1];
}
void on_finite_test(SConfigBlock* b) {
  if (b->intValues[0] == -1) return;
  RtTestSettings.finiteTestOn = static_cast<uint8_t>(b->intValues[0]);
  if (!RtTestSettings.finiteTestOn) return;
  // The finite test needs the owner of each freed block.
  m_alloc_create_watcher();
  MemTrackingSwitch = 1;
  rt_finite_test_install();
  const int32_t n = text_count(b);
  if (n == 0) return;
  free_owner_names();
  void* names = nullptr;
  if (!m_alloc_array_width(static_cast<uint32_t>(n), &names, sizeof(char*), mem__rt_config__mem_owner_names, __LINE__))
    return;
  RtTestSettings.finiteOwnerNames = static_cast<char**>(names);
  for (int32_t i = 0; i < n; ++i)
    RtTestSettings.finiteOwnerNames[i] = m_strdup(b->textValues[i], mem__rt_config__mem_owner_names);
  RtTestSettings.finiteOwnerCount = n;
}
void on_nb_min_max_test(SConfigBlock* b) {
  if (b->intValues[0] != -1) RtTestSettings.nbMinMaxTestOn = static_cast<uint8_t>(b->intValues[0]);
}
void on_rings_test(SConfigBlock* b) {
  if (b->intValues[0] != -1) RtTestSettings.ringsTest = static_cast<uint8_t>(b->intValues[0]);
}
void on_interp_test(SConfigBlock* b) {
  if (b->intValues[0] != -1) RtTestSettings.interpTestOn = static_cast<uint8_t>(b->intValues[0]);
  if (b->intValues[1] != -1) RtTestSettings.interpIteration = b->intValues[1];
}
int32_t* settings_I_arr = nullptr;

// Largest configuration text read, one file or the "slv_test*" files
// together; a configuration file holds a few blocks of a few lines.
constexpr size_t kMaxConfigBytes = 1 << 20;

// Takes a configuration file's text. Only a regular file within the limit
// is read, opened without blocking, so a FIFO planted under the name cannot
// hang the run. A missing or unopenable file gives false with no message,
// anything else refused gives false with one.
bool load_config_text(const std::filesystem::path& path, size_t limit, std::string* text) {
  const qv::FileReadResult read = qv::read_regular_file(path.string(), limit, *text);
  if (read.ok()) return true;
  if (read.status != qv::FileReadStatus::missing && read.status != qv::FileReadStatus::open_failed) {
    rt_log_printf("\t%s %s. Can not process further.\n", path.filename().c_str(), read.message(limit).c_str());
  }
  return false;
}

bool read_config_text(SConfigBlock* blocks, int32_t blockCount, const std::string& text, const std::string& name) {
  rt_log_printf("Reading additional config file...\n");
  CConfigReader reader(text, name, blocks, blocks == nullptr ? 0 : blockCount);
  return reader.Read();
}
void on_mem_counting_test(SConfigBlock* b) {
  if (b->intValues[0] != 1) return;
  MemTrackingSwitch = 1;
  if (settings_I_arr != nullptr) settings_I_arr[15] = 1;
}

// Reads configuration text with the eight test descriptors.
void read_test_config(const std::string& text, const std::string& name, int32_t* I_arr) {
  for (int32_t& v : test_ints) v = -1;
  for (char*& t : test_texts) t = nullptr;
  settings_I_arr = I_arr;
  SConfigBlock blocks[] = {
      {"iter_mem_test", test_ints, 3, nullptr, 0, nullptr, 0, on_iter_mem_test},
      {"min_max_test", test_ints, 2, nullptr, 0, nullptr, 0, on_min_max_test},
      {"finite_test", test_ints, 1, nullptr, 0, test_texts, 1024, on_finite_test},
      {"nb_min_max_test", test_ints, 1, nullptr, 0, nullptr, 0, on_nb_min_max_test},
      {"rings_test", test_ints, 1, nullptr, 0, nullptr, 0, on_rings_test},
      {"interp_test", test_ints, 2, nullptr, 0, nullptr, 0, on_interp_test},
      {"func_profiling_test", test_ints, 2, nullptr, 0, test_texts, 1024, rt_func_profiling_cb},
      // Its text count is 1024 but it has no text array: S items are refused.
      {"mem_counting_test", test_ints, 1, nullptr, 0, nullptr, 1024, on_mem_counting_test},
  };
  read_config_text(blocks, static_cast<int32_t>(std::size(blocks)), text, name);
  for (char*& t : test_texts) {
    std::free(t);
    t = nullptr;
  }
  settings_I_arr = nullptr;
}

// Joins the "slv_test*" files of the folder in memory, in name order, each
// followed by a carriage return and a line feed; nothing is written to the
// project folder. False when there is none, or (with a message) when one
// cannot be read or together they exceed the size of a configuration file.
bool join_test_files(const std::filesystem::path& folder, std::string* joined) {
  std::vector<std::filesystem::path> parts;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("slv_test", 0) == 0 && entry.is_regular_file(error)) parts.push_back(entry.path());
  }
  if (parts.empty()) return false;
  std::sort(parts.begin(), parts.end());
  joined->clear();
  for (const auto& part : parts) {
    std::string text;
    const size_t room = joined->size() < kMaxConfigBytes ? kMaxConfigBytes - joined->size() : 0;
    if (!load_config_text(part, room, &text)) return false;
    joined->append(text).append("\r\n");
  }
  return true;
}

}  // namespace

void rt_func_profiling_cb(SConfigBlock* b) {
  if (b->intValues[0] != 1) return;
  CFuncProfiler* profiler = GetFuncProfiler();
  if (b->intValues[1] != -1) profiler->registerMode = b->intValues[1];
  profilingOn = true;
  const int32_t n = text_count(b);
  for (int32_t i = 0; i < n; ++i) profiler->Register(b->textValues[i]);
}

void rt_set_log_sink(const SRtLogSink& sink) {
  log_sink.print = sink.print ? sink.print : print_solver_log;
  log_sink.block_begin = sink.block_begin ? sink.block_begin : solver_block_begin;
  log_sink.block_end = sink.block_end ? sink.block_end : solver_block_end;
}

void rt_log_printf(const char* format, ...) {
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log_sink.print(line);
}

void rt_log_block_begin(const char* caption) { log_sink.block_begin(caption); }
void rt_log_block_end() { log_sink.block_end(); }

bool ReadConfigFile(SConfigBlock* blocks, int32_t blockCount, const std::filesystem::path& path) {
  std::string text;
  if (!load_config_text(path, kMaxConfigBytes, &text)) return false;
  return read_config_text(blocks, blockCount, text, path.filename().string());
}

void rt_config(const std::filesystem::path& projectFolder, int32_t* I_arr, double* a_arr) {
  std::error_code error;
  const auto support = projectFolder / "support_config.txt";
  if (std::filesystem::exists(support, error)) {
    SConfigBlock redefine{"redefine_a_i_arrays", I_arr, I_arr ? 100 : 0, a_arr, a_arr ? 320 : 0,
                          nullptr, 0, nullptr};
    ReadConfigFile(&redefine, 1, support);
  }
  const auto config = projectFolder / "slv_config.txt";
  std::string text;
  if (std::filesystem::exists(config, error)) {
    if (load_config_text(config, kMaxConfigBytes, &text)) read_test_config(text, "slv_config.txt", I_arr);
  } else if (join_test_files(projectFolder, &text)) {
    read_test_config(text, "slv_config.txt", I_arr);
  }
}

void rt_config_reset() {
  free_owner_names();
  RtTestSettings = SRtTestSettings{};
  rt_set_log_sink(SRtLogSink{});
}
