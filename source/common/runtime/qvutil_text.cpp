// File, path and text utilities (see qvutil_text.h).
#include "common/runtime/qvutil_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_scan.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "platform/win/regular_file.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kNarrowBufferSize = 1024;  // bytes of NarrowString's buffer
// A returned pointer stays valid, but the next call overwrites the text behind it; copy the text
// to keep it.
char g_narrow_buffer[kNarrowBufferSize];     // shared by every NarrowString call

bool is_space(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

bool is_narrow_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool iequal(const std::wstring& a, const std::wstring& b) { return qv::wcsicmp_qv(a, b) == 0; }

// Splits off the text up to and including the first backslash; with no
// backslash the component is empty and the rest is the whole text.
std::wstring split_first_component(std::wstring& text) {
  // The caller's text is consumed: "C:\P\f.txt" returns "C:\" and leaves "P\f.txt".
  const size_t pos = text.find(L'\\');
  if (pos == std::wstring::npos) return std::wstring();
  std::wstring component = text.substr(0, pos + 1);
  text.erase(0, pos + 1);
  return component;
}

// Matches `name` against a pattern of "*" and "?" without regard to case.
bool wildcard_match(const wchar_t* pattern, const wchar_t* name) {
  // The last star and the place in the name where its match ended are remembered. On a mismatch
  // the star takes one more character and the rest is tried again: "*ab" on "aab" fails at the
  // second "a", moves on by one and then matches.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name != L'\0') {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || std::towupper(*pattern) == std::towupper(*name)) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == L'\0';
}

// File-search patterns: a trailing ".*" also matches a name without a dot,
// so "*.*" is every entry and "BRX*.*" also finds "BRX12".
bool pattern_matches(const std::wstring& pattern, const std::wstring& name) {
  if (wildcard_match(pattern.c_str(), name.c_str())) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, L".*") == 0) {
    const std::wstring stem = pattern.substr(0, pattern.size() - 2);
    return name.find(L'.') == std::wstring::npos && wildcard_match(stem.c_str(), name.c_str());
  }
  return false;
}

}  // namespace

const char* NarrowString(const wchar_t* text) {
  std::memset(g_narrow_buffer, 0, sizeof g_narrow_buffer);
  if (text == nullptr) return g_narrow_buffer;
  // The bound stops at 1023 characters, so the last byte keeps the zero set by memset. Characters
  // above 0xFF lose their high bits here.
  for (size_t i = 0; i + 1 < kNarrowBufferSize && text[i] != L'\0'; ++i)
    g_narrow_buffer[i] = static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFF);
  return g_narrow_buffer;
}

std::wstring CStringFromNarrow(const char* text) {
  if (text == nullptr) return std::wstring();
  return qv::from_utf8(text);
}

void TrimText(std::wstring& text) {
  size_t end = text.size();
  while (end > 0 && is_space(text[end - 1])) --end;
  // For a text of white space alone, end has already reached 0, so begin stays 0 and the result is
  // empty.
  size_t begin = 0;
  while (begin < end && is_space(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

void TrimNarrowInPlace(char* text) {
  if (text == nullptr) return;
  std::wstring wide;
  // Going through unsigned char keeps bytes from 0x80 up as 0x80 to 0xFF instead of negative
  // values, so the mask below gives the same bytes back. The trimmed text is never longer than the
  // original and fits in place.
  for (const char* p = text; *p != '\0'; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  TrimText(wide);
  for (size_t i = 0; i < wide.size(); ++i) text[i] = static_cast<char>(wide[i] & 0xFF);
  text[wide.size()] = '\0';
}

// The caller owns the returned stream and closes it with fclose. A null path or mode counts as a
// failed open.
FILE* m_wfopen(const wchar_t* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return qv::fopen_regular(qv::to_posix_path(path), mode);
}

int m_wunlink(const wchar_t* path) {
  if (path == nullptr) return -1;
  return ::unlink(qv::to_posix_path(path).c_str());
}

// Follows access(): 0 when the file permits `mode`, -1 otherwise, and -1 for a null path too.
int m_waccess(const wchar_t* path, int mode) {
  if (path == nullptr) return -1;
  return ::access(qv::to_posix_path(path).c_str(), mode);
}

const char* NextWord(const char* text, char* word, size_t word_size) {
  // A buffer below 2 bytes has no room for one character and its terminator; `word` is then left
  // untouched.
  if (text == nullptr || text[0] == '\0' || word == nullptr || word_size < 2) return nullptr;
  while (*text == ' ') ++text;
  // The scan width leaves a byte for the terminator: a 16-byte buffer gives "%15s".
  const std::string format = "%" + std::to_string(word_size - 1) + "s";
  word[0] = '\0';
  // `word` was emptied first, so a text of white space alone returns null with an empty word.
  if (m_sscanf(text, format.c_str(), word) != 1 || word[0] == '\0') return nullptr;
  // The scan passed over any other white space before the word (a tab, a
  // line end); pass over it too, so that the result always moves on. A word
  // cut to the buffer is skipped whole, so the next word is the next one.
  while (is_narrow_space(*text)) ++text;
  while (*text != '\0' && !is_narrow_space(*text)) ++text;
  while (*text == ' ') ++text;
  // Null here does not mean that no word was found: the last word of a line is in `word` when null
  // is returned. For "ab cd" the first call gives "ab" and a pointer to "cd", the second gives
  // "cd" and null. Loops must use `word` before they test the result.
  if (*text == '\0' || *text == '\n' || *text == '\f') return nullptr;
  return text;
}

int CopyFileByBytes(const wchar_t* source, const wchar_t* destination) {
  // The source is opened first, because opening with "wb" creates or empties the destination; a
  // missing source thus leaves the destination as it was.
  FILE* in = m_wfopen(source, "rb");
  if (in == nullptr) {
    MessageBoxF("Error:%s(%d):\nFailed to open file %s", __FILE_NAME__, __LINE__, NarrowString(source));
    return 0;
  }
  FILE* out = m_wfopen(destination, "wb");
  if (out == nullptr) {
    std::fclose(in);
    MessageBoxF("Error:%s(%d):\nFailed to open file %s", __FILE_NAME__, __LINE__, NarrowString(destination));
    return 0;
  }
  char buffer[65536];
  bool ok = true;
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (std::fwrite(buffer, 1, got, out) != got) {
      ok = false;
      break;
    }
  }
  // fread returns 0 both at the end of the file and on a read error; only ferror tells them apart.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // fclose writes out what is still buffered, so a full disk may show up only here.
  if (std::fclose(out) != 0) ok = false;
  return ok ? 1 : 0;
}

// Common leading folders are dropped from both paths, then the folders left in the base become
// stars. Base "C:\P\A" and target "C:\P\B\f.txt" share "C:\P\" and give "*B\f.txt", which
// ResolveRelativePath turns back into the target.
std::wstring MakeRelativePath(const std::wstring& base_folder, const std::wstring& target_path) {
  std::wstring base = base_folder;
  std::wstring target = target_path;
  const std::wstring base_drive = split_first_component(base);
  const std::wstring target_drive = split_first_component(target);
  if (!iequal(base_drive, target_drive)) return target_path;

  while (target.find(L'\\') != std::wstring::npos) {
    std::wstring target_rest = target;
    const std::wstring target_component = split_first_component(target_rest);
    if (base.find(L'\\') == std::wstring::npos) {
      // The base's last folder has no backslash of its own, so one is added for the comparison. If
      // it matches, the target lies below the base and needs no star: base "C:\P" and "C:\P\f.txt"
      // give "f.txt".
      if (iequal(target_component, base + L"\\")) return target_rest;
      return L"*" + target;
    }
    std::wstring base_rest = base;
    const std::wstring base_component = split_first_component(base_rest);
    if (target_component != base_component) break;
    target = target_rest;
    base = base_rest;
  }

  std::wstring relative;
  if (!base.empty()) {
    // One star stands for the base's last folder and one more for each backslash before it. Base
    // "C:\P\A\B" and target "C:\f.txt" leave "P\A\B" and give "***f.txt".
    relative.assign(1, L'*');
    for (wchar_t c : base)
      if (c == L'\\') relative.push_back(L'*');
  }
  return relative + target;
}

std::wstring ResolveRelativePath(const std::wstring& base_folder, const std::wstring& relative_path) {
  // A path that starts with a backslash or contains a colon is taken as absolute and ignores the
  // base.
  if (!relative_path.empty() && relative_path[0] == L'\\') return relative_path;
  if (relative_path.find(L':') != std::wstring::npos) return relative_path;
  std::wstring base = base_folder;
  std::wstring rest = relative_path;
  for (size_t star = rest.find(L'*'); star != std::wstring::npos; star = rest.find(L'*')) {
    rest.erase(0, star + 1);
    const size_t last = base.rfind(L'\\');
    // Each star removes the last folder together with its backslash, which is why the return puts
    // one back. When no backslash is left, the base becomes empty.
    base.erase(last == std::wstring::npos ? 0 : last);
  }
  return base + L"\\" + rest;
}

int ParseNumberPairs(const std::wstring& text, double** first, double** second) {
  if (first == nullptr || second == nullptr) return -1;
  // The old arrays are released before the text is looked at, so a return of 0 or -1 from here on
  // has already dropped them.
  m_free(first);
  m_free(second);

  std::wstring items = text;
  TrimText(items);
  if (items.empty()) return 0;
  // After this each item ends in a backslash, so counting backslashes counts items. "1,5\2\3\4"
  // becomes "1,5\2\3\4\" with four items, giving the pairs (1.5, 2) and (3, 4).
  if (items.back() != L'\\') items.push_back(L'\\');
  if (items.front() == L'\\') items.erase(0, 1);

  size_t separators = 0;
  for (wchar_t c : items)
    if (c == L'\\') ++separators;
  if (separators % 2 != 0) return -1;
  const size_t pairs = separators / 2;
  if (pairs == 0) return 0;
  // The block size is passed as 32 bits; without this limit the cast below could wrap and allocate
  // too little.
  if (pairs > std::numeric_limits<uint32_t>::max() / sizeof(double)) return -1;

  const uint32_t bytes = static_cast<uint32_t>(pairs * sizeof(double));
  *first = static_cast<double*>(m_malloc(bytes, mem__qvutil__pfFirstParams));
  *second = static_cast<double*>(m_malloc(bytes, mem__qvutil__pfSecondParams));
  // Both arrays are given up if either allocation failed, so the caller never holds only one of
  // them.
  if (*first == nullptr || *second == nullptr) {
    m_free(first);
    m_free(second);
    return -1;
  }

  for (wchar_t& c : items)
    if (c == L',') c = L'.';

  // An item that does not read as a number counts as 0, never as whatever the
  // fresh block held.
  size_t pos = 0;
  // Each call takes the item at `pos` and moves past its backslash, so the loop must ask for the
  // first value before the second. The search always finds a backslash, since the loop makes as
  // many calls as there are separators.
  auto next_value = [&]() {
    const size_t end = items.find(L'\\', pos);
    const std::wstring item = items.substr(pos, end - pos + 1);
    pos = end + 1;
    double value = 0.0;
    m_swscanf(item.c_str(), L"%lg", &value);
    return value;
  };
  for (size_t k = 0; k < pairs; ++k) {
    (*first)[k] = next_value();
    (*second)[k] = next_value();
  }
  return static_cast<int>(pairs);
}

int NamesMatch(const std::wstring& a, const std::wstring& b, int* which) {
  const std::wstring* container;
  const std::wstring* part;
  int which_value;
  // Equal names take this branch and report 0. An empty `b` is found in any `a`, so it gets here
  // too and is turned down further on unless `a` is also empty.
  if (a.find(b) != std::wstring::npos) {
    container = &a;
    part = &b;
    which_value = 0;
  } else if (b.find(a) != std::wstring::npos) {
    container = &b;
    part = &a;
    which_value = 1;
  } else {
    return 0;
  }
  // `which` is set as soon as one name contains the other, even if the result is then 0.
  if (which != nullptr) *which = which_value;

  std::wstring left = *container;
  left.erase(left.find(*part), part->size());
  if (left.empty()) return 1;
  if (a.empty() || b.empty()) return 0;

  // The separator is the character next to the shared part: for "Pipe/Inlet" it is the "/" at
  // index 4, both with "Pipe" at the front and with "Inlet" at the end. A part found only in the
  // middle leaves it zero, and the names do not match.
  wchar_t separator = L'\0';
  if (a.size() > b.size() && a.compare(0, b.size(), b) == 0) separator = a[b.size()];
  if (b.size() > a.size() && b.compare(0, a.size(), a) == 0) separator = b[a.size()];
  if (a.size() > b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0)
    separator = a[a.size() - b.size() - 1];
  if (b.size() > a.size() && b.compare(b.size() - a.size(), a.size(), a) == 0)
    separator = b[b.size() - a.size() - 1];
  return (separator == L'/' || separator == L'@') ? 1 : 0;
}

void NormaliseName(int strip_prefixes, const std::wstring& in, std::wstring& out) {
  size_t end = in.size();
  while (end > 0 && in[end - 1] >= L'0' && in[end - 1] <= L'9') --end;
  out = in.substr(0, end);
  if (!strip_prefixes) return;
  for (size_t pos = 0; pos <= 3; ++pos) {
    // The size is read anew at each step because an erase shortens `out`; a pair needs two
    // characters from `pos`. With prefixes stripped, "ASG12" first loses its digits and then "SG"
    // at position 1, leaving "A".
    if (pos + 2 > out.size()) break;
    const std::wstring pair = out.substr(pos, 2);
    if (pair == L"SG" || pair == L"VG" || pair == L"GG") out.erase(pos, 2);
  }
}

void CapitalizeWords(std::wstring& text) {
  if (text.empty()) return;
  text[0] = static_cast<wchar_t>(std::towupper(text[0]));
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == L' ') continue;
    const bool after_blank = text[i - 1] == L' ';
    // The test on `i` keeps the look two characters back inside the text. "open &file" becomes
    // "Open &File".
    const bool after_accelerator = text[i - 1] == L'&' && i >= 2 && text[i - 2] == L' ';
    if (after_blank || after_accelerator) text[i] = static_cast<wchar_t>(std::towupper(text[i]));
  }
}

int DeleteFilesByPattern(const std::wstring& folder, const std::wstring& pattern, int recurse) {
  std::error_code ec;
  const fs::path dir(qv::to_posix_path(folder));
  // The entries are collected before anything is deleted, because removing files during a
  // directory walk leaves it open which entries the walk still reports. A folder that cannot be
  // opened gives an empty list, and the result is still 1.
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);

  for (const fs::directory_entry& entry : entries) {
    const std::wstring name = qv::from_utf8(entry.path().filename().string());
    if (name == L"." || name == L".." || !pattern_matches(pattern, name)) continue;
    // is_directory follows links, so a link to a folder needs the second test; without it the
    // link's target would be emptied.
    const bool is_folder = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (is_folder) {
      if (!recurse) continue;
      // The pattern selects only the folder itself; inside it everything goes, since "*.*" also
      // matches names without a dot. The contents must go first because rmdir removes only empty
      // folders.
      DeleteFilesByPattern(folder + L"\\" + name, L"*.*", 1);
      ::rmdir(entry.path().c_str());
    } else {
      ::unlink(entry.path().c_str());
    }
  }
  return 1;
}

int DeleteTempFiles() {
  wchar_t folder[1001] = {};
  const DWORD length = GetTempPathW(1000, folder);
  // A length of 0 is a failure, and one of 1000 or more means the path did not fit, so the buffer
  // cannot be used.
  if (length == 0 || length >= 1000) return 0;
  std::wstring temp(folder, length);
  while (!temp.empty() && temp.back() == L'\\') temp.pop_back();
  if (temp.empty()) return 0;
  // Recursion is off, so folders whose names match are left in place. The trailing backslashes
  // were cut because the delete routine adds its own when it builds paths.
  for (const wchar_t* pattern : {L"BRX*.*", L"~CPT*.*", L"~SLV*.*", L"~FIELD*.*"}) DeleteFilesByPattern(temp, pattern, 0);
  return 1;
}
