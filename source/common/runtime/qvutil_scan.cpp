// Locale-independent scanning (see qvutil_scan.h).
//
// Each piece of the format is scanned on its own field of the input:
// - a piece that ends with its conversion (%lf, %d, %s, ...) is scanned on
//   the rest of the input, and the read position moves by what the
//   conversion consumed;
// - a piece that ends with literal text (%lf followed by a blank or a comma)
//   is scanned on the input up to and including the first occurrence of its
//   last character, and the read position moves past that field.
// In a field of a piece that ends with a float conversion, the first foreign
// decimal separator becomes the locale's one; a float conversion followed by
// literal text reads the locale's separator only. The C library itself always
// scans in the "C" locale, told the locale's separator explicitly, so the
// result does not depend on the process locale.
#include "common/runtime/qvutil_scan.h"

#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <string>

namespace {

constexpr size_t kMaxPiece = 1023;  // characters of one format piece
constexpr size_t kMaxField = 1023;  // characters of one input field

wchar_t default_decimal_point() {
  const lconv* conv = localeconv();
  if (conv == nullptr || conv->decimal_point == nullptr) return L'.';
  return static_cast<wchar_t>(static_cast<unsigned char>(conv->decimal_point[0]));
}

std::atomic<m_scan_decimal_point_query> g_decimal_point_query{nullptr};

wchar_t locale_decimal_point() {
  m_scan_decimal_point_query query = g_decimal_point_query.load();
  return query != nullptr ? query() : default_decimal_point();
}

// The "C" locale, made once; the C library scans under it.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Switches the calling thread to the "C" locale for its lifetime.
class CLocaleScope {
 public:
  CLocaleScope() : m_previous(c_locale() ? uselocale(c_locale()) : static_cast<locale_t>(nullptr)) {}
  ~CLocaleScope() {
    if (m_previous) uselocale(m_previous);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t m_previous;
};

// What a format piece holds: a conversion at its start (pieces begin at a
// "%") or literal text only.
struct SPieceInfo {
  bool has_conversion = false;
  bool assigns = false;         // takes a result pointer
  bool ends_with_conversion = false;
  bool float_conversion = false;  // the conversion is one of g f G e E
};

template <class Ch>
SPieceInfo describe_piece(const std::basic_string<Ch>& piece) {
  SPieceInfo info;
  if (piece.size() < 2 || piece[0] != Ch('%') || piece[1] == Ch('%')) return info;
  size_t i = 1;
  bool suppressed = false;
  if (piece[i] == Ch('*')) {
    suppressed = true;
    ++i;
  }
  while (i < piece.size() && piece[i] >= Ch('0') && piece[i] <= Ch('9')) ++i;
  while (i < piece.size() && (piece[i] == Ch('h') || piece[i] == Ch('l') || piece[i] == Ch('L') ||
                              piece[i] == Ch('q') || piece[i] == Ch('j') || piece[i] == Ch('z') ||
                              piece[i] == Ch('t')))
    ++i;
  if (i >= piece.size()) return info;  // a "%" with no conversion: treated as literal
  const Ch conversion = piece[i];
  if (conversion == Ch('[')) {
    ++i;
    if (i < piece.size() && piece[i] == Ch('^')) ++i;
    if (i < piece.size() && piece[i] == Ch(']')) ++i;
    while (i < piece.size() && piece[i] != Ch(']')) ++i;
    if (i >= piece.size()) return info;  // unterminated scan set
  }
  info.has_conversion = true;
  info.assigns = !suppressed;
  info.ends_with_conversion = (i + 1 == piece.size());
  info.float_conversion = conversion == Ch('g') || conversion == Ch('f') || conversion == Ch('G') ||
                          conversion == Ch('e') || conversion == Ch('E');
  return info;
}

// Cuts the next piece from the format at `pos`: up to the next "%" that does
// not belong to a "%%" pair, the end, or kMaxPiece characters.
template <class Ch>
std::basic_string<Ch> next_piece(const Ch* format, size_t& pos) {
  std::basic_string<Ch> piece;
  while (format[pos] != Ch(0) && piece.size() < kMaxPiece) {
    const Ch c = format[pos];
    if (c == Ch('%') && !piece.empty()) {
      const bool piece_is_literal_pair = piece.size() == 1 && piece[0] == Ch('%');
      if (!piece_is_literal_pair) {
        if (format[pos + 1] != Ch('%')) break;
        // "%%" inside the piece: keep both characters.
        if (piece.size() + 2 > kMaxPiece) break;
        piece.push_back(c);
        piece.push_back(format[pos + 1]);
        pos += 2;
        continue;
      }
    }
    piece.push_back(c);
    ++pos;
  }
  return piece;
}

template <class Ch>
void swap_separators(std::basic_string<Ch>& text) {
  for (Ch& c : text) {
    if (c == Ch('.'))
      c = Ch(',');
    else if (c == Ch(','))
      c = Ch('.');
  }
}

int c_scan(const char* field, const char* format, void* target, int* consumed) {
  return target ? std::sscanf(field, format, target, consumed) : std::sscanf(field, format, consumed);
}
int c_scan(const wchar_t* field, const wchar_t* format, void* target, int* consumed) {
  return target ? std::swscanf(field, format, target, consumed) : std::swscanf(field, format, consumed);
}

constexpr size_t kNoMatch = static_cast<size_t>(-1);

// Characters of `text` that the literal piece matches in the C library's
// scan, or kNoMatch. A piece holding a "%" that is not part of a "%%" pair
// is not handed to the C library.
template <class Ch>
size_t match_literal(const Ch* text, const std::basic_string<Ch>& piece) {
  for (size_t k = 0; k < piece.size(); ++k) {
    if (piece[k] != Ch('%')) continue;
    if (k + 1 >= piece.size() || piece[k + 1] != Ch('%')) return kNoMatch;
    ++k;
  }
  std::basic_string<Ch> format = piece;
  format.push_back(Ch('%'));
  format.push_back(Ch('n'));
  int consumed = -1;
  c_scan(text, format.c_str(), nullptr, &consumed);
  return consumed >= 0 ? static_cast<size_t>(consumed) : kNoMatch;
}

template <class Ch>
size_t text_length(const Ch* text) {
  size_t n = 0;
  while (text[n] != Ch(0)) ++n;
  return n;
}

template <class Ch>
int scan_pieces(const Ch* input, const Ch* format, va_list args) {
  if (input == nullptr || format == nullptr || input[0] == Ch(0) || format[0] == Ch(0)) return 0;

  const Ch local = locale_decimal_point() == L'.' ? Ch('.') : Ch(',');
  const Ch foreign = local == Ch('.') ? Ch(',') : Ch('.');
  const size_t input_length = text_length(input);

  CLocaleScope c_scope;
  int total = 0;
  size_t read = 0;
  size_t fpos = 0;
  while (format[fpos] != Ch(0)) {
    std::basic_string<Ch> piece = next_piece(format, fpos);
    if (piece.empty()) break;
    const SPieceInfo info = describe_piece(piece);

    // The field: the blanks at the read position, then the rest of the input
    // (piece ending in a conversion) or up to its terminator (piece ending in
    // literal text).
    size_t blanks = read;
    while (blanks < input_length && input[blanks] == Ch(' ')) ++blanks;
    if (blanks >= input_length) break;
    std::basic_string<Ch> field(input + read, blanks - read);
    const Ch terminator = piece.back();
    size_t i = blanks;
    while (i < input_length && field.size() < kMaxField) {
      field.push_back(input[i++]);
      if (!info.ends_with_conversion && field.back() == terminator) break;
    }
    const size_t field_end = i;

    void* target = info.assigns ? va_arg(args, void*) : nullptr;
    if (!info.has_conversion) {
      // Literal text only: nothing to assign. Where the C library matches
      // it (a blank matches any run of white space, an empty one included),
      // the read position moves by what it matched; otherwise past the
      // field, as the terminator cut it.
      const size_t matched = match_literal(input + read, piece);
      read = matched != kNoMatch ? read + matched : field_end;
      continue;
    }

    std::basic_string<Ch> scan_format = piece;
    if (info.float_conversion) {
      if (info.ends_with_conversion) {
        const size_t sep = field.find(foreign);
        if (sep != std::basic_string<Ch>::npos) field[sep] = local;
      }
      // The C library scans in the "C" locale: a decimal comma is spoken to
      // it as a point, and the piece's own literals follow the same swap.
      // A float followed by literal text gets no rewrite, but still reads
      // the locale's separator, as the locale's own scan would.
      if (local == Ch(',')) {
        swap_separators(field);
        swap_separators(scan_format);
      }
    }
    scan_format.push_back(Ch('%'));
    scan_format.push_back(Ch('n'));

    int consumed = -1;
    const int assigned = c_scan(field.c_str(), scan_format.c_str(), target, &consumed);
    if (assigned > 0) total += assigned;

    if (!info.ends_with_conversion) {
      read = field_end;
    } else if (consumed >= 0) {
      read += static_cast<size_t>(consumed);
    } else {
      break;  // the conversion did not match: the rest cannot line up
    }
  }
  return total;
}

}  // namespace

void m_scan_set_decimal_point_query(m_scan_decimal_point_query query) { g_decimal_point_query.store(query); }

int m_sscanf(const char* input, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = 0;
  try {
    result = scan_pieces<char>(input, format, args);
  } catch (...) {
    result = 0;
  }
  va_end(args);
  return result;
}

int m_swscanf(const wchar_t* input, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = 0;
  try {
    result = scan_pieces<wchar_t>(input, format, args);
  } catch (...) {
    result = 0;
  }
  va_end(args);
  return result;
}
