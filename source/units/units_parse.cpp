// Values with units: parsing and printing; see units_parse.h.
#include "units/units_parse.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <vector>

#include "common/runtime/qvutil_scan.h"
#include "units/units_names.h"

namespace {

// ---- evaluator ----

enum TokenKind : int32_t {
  T_NUMBER = 0,
  T_PLUS = 1,
  T_MUL = 2,
  T_MINUS = 3,
  T_DIV = 4,
  T_OPEN = 5,
  T_CLOSE = 6,
  T_SIN = 7,
  T_COS = 8,
  T_TAN = 9,
  T_CTAN = 10,
  T_ARCSIN = 11,
  T_ARCCOS = 12,  // evaluated, but no name leads to it
  T_ATAN = 13,
  T_ARCTAN = 14,
  T_LOG = 15,
  T_LOG10 = 16,
  T_EXP = 17,
  T_POW = 18,
  T_END = 19,
  T_UNKNOWN = 20,
  T_START = 21,  // the syntax check's mark before the first token
};

// The value has meaning for T_NUMBER alone; scan_token sets it to 0 for the other kinds.
struct Token {
  int32_t kind;
  double value;
};

// One name may begin another, as "log" begins "log10". The order here does not matter, because
// scan_token keeps the longest match.
const struct {
  const wchar_t* name;
  int32_t kind;
} kTokenNames[] = {
    {L"+", T_PLUS},      {L"*", T_MUL},        {L"-", T_MINUS},   {L"/", T_DIV},
    {L"(", T_OPEN},      {L")", T_CLOSE},      {L"sin", T_SIN},   {L"cos", T_COS},
    {L"tan", T_TAN},     {L"ctan", T_CTAN},    {L"arcsin", T_ARCSIN}, {L"atan", T_ATAN},
    {L"arctan", T_ARCTAN}, {L"log", T_LOG},    {L"log10", T_LOG10}, {L"exp", T_EXP},
    {L"^", T_POW},
};

// Deepest nesting of parentheses the evaluator accepts; deeper texts are a
// syntax error, so that a hostile text cannot exhaust the stack.
constexpr int kMaxDepth = 200;

// The evaluator's result code: cleared per evaluation, set by the first error.
int32_t eval_result = EVAL_OK;

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// This is a range test, so the function kinds must stay contiguous from T_SIN to T_EXP; a new
// function needs a number inside that range.
bool is_function(int32_t kind) { return kind >= T_SIN && kind <= T_EXP; }
bool is_operator(int32_t kind) {
  return kind == T_PLUS || kind == T_MUL || kind == T_MINUS || kind == T_DIV || kind == T_POW;
}

// Running out of text before the name ends counts as no match, so `at` may equal text.size().
bool starts_with_no_case(const std::wstring& text, size_t at, const wchar_t* name) {
  for (size_t i = 0; name[i] != L'\0'; ++i) {
    if (at + i >= text.size()) return false;
    if (std::towlower(static_cast<wint_t>(text[at + i])) != std::towlower(static_cast<wint_t>(name[i])))
      return false;
  }
  return true;
}

// One token from text[at]; *length receives the characters consumed.
Token scan_token(const std::wstring& text, size_t at, size_t* length) {
  *length = 0;
  if (at >= text.size()) return {T_END, 0.0};
  if (is_digit(text[at]) || text[at] == L'.') {
    size_t p = at;
    // A sign directly after "e" is taken together with it, so 2e-3 is one number while 2-3 is
    // three tokens.
    while (p < text.size()) {
      const wchar_t c = text[p];
      if (is_digit(c) || c == L'.') {
        ++p;
      } else if ((c == L'e' || c == L'E') && p + 1 < text.size() && (text[p + 1] == L'+' || text[p + 1] == L'-')) {
        p += 2;
      } else if (c == L'e' || c == L'E') {
        ++p;
      } else {
        break;
      }
    }
    *length = p - at;
    const std::wstring collected = text.substr(at, p - at);
    double value = 0.0;
    // A part that the scan does not use (1.2.3, 2e) is dropped; a number too
    // small for a double reads as 0. One too large for a double is refused
    // rather than handed on as an infinity.
    if (m_swscanf(collected.c_str(), L"%lg", &value) != 1 || !std::isfinite(value)) return {T_UNKNOWN, 0.0};
    return {T_NUMBER, value};
  }
  int32_t kind = T_UNKNOWN;
  size_t best = 0;
  for (const auto& entry : kTokenNames) {
    const size_t n = std::wcslen(entry.name);
    if (n > best && starts_with_no_case(text, at, entry.name)) {
      kind = entry.kind;
      best = n;
    }
  }
  *length = best;
  return {kind, 0.0};
}

bool tokenize(const std::wstring& text, std::vector<Token>* tokens) {
  size_t at = 0;
  for (;;) {
    size_t length = 0;
    const Token token = scan_token(text, at, &length);
    if (token.kind == T_END) return true;
    // An unmatched name comes back with length 0, so the loop must stop here; adding that length
    // would never move `at` forward.
    if (token.kind == T_UNKNOWN) return false;
    tokens->push_back(token);
    at += length;
  }
}

// Checks each token against the one before it, which lets evaluate run without syntax checks of
// its own. A sign may open the text or a parenthesis, but may not follow another operator: "-5"
// and "(-5)" pass, "2*-5" is refused.
bool syntax_ok(const std::vector<Token>& tokens) {
  int32_t previous = T_START;
  int depth = 0;
  for (const Token& token : tokens) {
    const int32_t k = token.kind;
    if ((k == T_MUL || k == T_DIV || k == T_POW) && previous != T_NUMBER && previous != T_CLOSE) return false;
    // evaluate relies on this: it takes the token after a function name to be "(" and starts the
    // argument behind it.
    if (is_function(previous) && k != T_OPEN) return false;
    if (is_operator(previous) && k != T_NUMBER && k != T_OPEN && !is_function(k)) return false;
    if (k == T_OPEN && ++depth > kMaxDepth) return false;
    // Refusing a negative depth at once rejects "1)+(2", whose parentheses balance in number but
    // not in order.
    if (k == T_CLOSE && --depth < 0) return false;
    previous = k;
  }
  if (is_operator(previous) || is_function(previous)) return false;
  return depth == 0;
}

void set_error(int32_t code) {
  if (eval_result == EVAL_OK) eval_result = code;
}

double apply(double a, double b, int32_t op) {
  switch (op) {
    case T_PLUS: return a + b;
    case T_MINUS: return a - b;
    case T_MUL: return a * b;
    case T_DIV:
      if (b == 0.0) {
        set_error(EVAL_DIVISION_BY_ZERO);
        return 0.0;
      }
      return a / b;
    // A power without a real value, such as (-8)^0.5, yields NaN here; evaluate turns it into
    // EVAL_NOT_FINITE.
    case T_POW: return std::pow(a, b);
    // With no operator in force (T_END) the operand replaces the running value, which is how the
    // first number of a range gets in.
    default: return b;
  }
}

double apply_function(int32_t kind, double x) {
  switch (kind) {
    case T_SIN: return std::sin(x);
    case T_COS: return std::cos(x);
    case T_TAN:
      // Leaving the switch by break leads to the pole error at the end. The comparison is exact,
      // so an argument next to a pole still returns a large finite value.
      if (x == 1.5707963267948966 || x == 4.71238898038469) break;
      return std::tan(x);
    case T_CTAN:
      if (x == 3.141592653589793 || x == 0.0) break;
      return std::cos(x) / std::sin(x);
    case T_ARCSIN:
    case T_ARCCOS:
      if (x < -1.0 || x > 1.0) {
        set_error(EVAL_ASIN_DOMAIN);
        return 0.0;
      }
      return kind == T_ARCSIN ? std::asin(x) : std::acos(x);
    case T_ATAN: return std::atan(x);
    case T_ARCTAN: return std::atan(x) + 1.5707963;
    case T_LOG:
    case T_LOG10:
      if (x <= 0.0) {
        set_error(EVAL_LOG_DOMAIN);
        return 0.0;
      }
      return kind == T_LOG ? std::log(x) : std::log10(x);
    case T_EXP: return std::exp(x);
    default: return 0.0;
  }
  set_error(EVAL_TAN_POLE);
  return 0.0;
}

// The index of the ")" that closes the "(" at `open`, or `end`.
size_t matching_close(const std::vector<Token>& tokens, size_t open, size_t end) {
  int depth = 0;
  for (size_t i = open; i < end; ++i) {
    if (tokens[i].kind == T_OPEN) ++depth;
    // Counting begins on the "(" itself, so the first return to zero is its partner: in (1+(2))
    // opened at token 0, the answer is token 6, not 5.
    if (tokens[i].kind == T_CLOSE && --depth == 0) return i;
  }
  return end;
}

// The end of the term that starts at `from`: the next "+" or "-" outside
// parentheses, or `end`.
size_t term_end(const std::vector<Token>& tokens, size_t from, size_t end) {
  int depth = 0;
  for (size_t i = from; i < end; ++i) {
    const int32_t k = tokens[i].kind;
    if (k == T_OPEN) ++depth;
    if (k == T_CLOSE) --depth;
    // In 3*(4-1)-2 the inner minus is at depth 1 and is passed over; the term ends at the second
    // minus, token 7.
    if (depth <= 0 && (k == T_PLUS || k == T_MINUS)) return i;
  }
  return end;
}

// Walks the tokens of [begin, end) from left to right, folding each operand into r with the last
// operator seen. Parentheses, function arguments and the terms behind "+" or "-" are evaluated by
// recursion. For 2+3*4, r becomes 2, the term 3*4 returns 12, and r ends at 14. Since r starts at
// 0, a leading minus works as 0 minus the term.
double evaluate(const std::vector<Token>& tokens, size_t begin, size_t end) {
  double r = 0.0;
  int32_t op = T_END;  // no operator in force
  size_t i = begin;
  // The first error ends the loop at every level of recursion, leaving r a partial result; the
  // caller must look at eval_result before using it.
  while (i < end && eval_result == EVAL_OK) {
    const Token& token = tokens[i];
    const int32_t k = token.kind;
    if (k == T_NUMBER || k == T_OPEN || is_function(k)) {
      double operand = 0.0;
      if (op == T_PLUS || op == T_MINUS) {
        // "*", "/" and "^" bind tighter: the whole term is one operand.
        const size_t stop = term_end(tokens, i, end);
        // The nested call starts with no operator in force and so takes token i directly. That
        // token is never a sign, hence `stop` lies beyond i and the walk advances.
        operand = evaluate(tokens, i, stop);
        i = stop;
      } else if (k == T_NUMBER) {
        operand = token.value;
        ++i;
      } else if (k == T_OPEN) {
        const size_t close = matching_close(tokens, i, end);
        operand = evaluate(tokens, i + 1, close);
        i = close + 1;
      } else {
        const size_t close = matching_close(tokens, i + 1, end);
        // Token i is the name and i + 1 its "(", so the argument runs from i + 2 up to the closing
        // parenthesis.
        operand = apply_function(k, evaluate(tokens, i + 2, close));
        i = close + 1;
      }
      r = apply(r, operand, op);
      // An overflow (1e308*10) or a step without a real value must not pass
      // as a typed value: an infinity would reach the solver as data.
      if (!std::isfinite(operand) || !std::isfinite(r)) set_error(EVAL_NOT_FINITE);
    } else {
      if (is_operator(k)) op = k;
      ++i;
    }
  }
  return r;
}

// ---- splitting a typed value ----

const wchar_t* const kSplitterNames[] = {L"sqrt", L"acos", L"asin", L"fabs", L"atan", L"exp",
                                         L"sin",  L"cos",  L"abs",  L"tan",  L"log",  L"log10"};

bool is_expression_char(wchar_t c) {
  return is_digit(c) || c == L'e' || c == L'E' || c == L'.' || c == L'-' || c == L'+' ||
         c == L'*' || c == L'/' || c == L'(' || c == L')';
}

void trim_spaces(std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  text.erase(text.find_last_not_of(L' ') + 1);
}

// Moves the longest leading run of function names and expression characters to `expression` and
// leaves the rest as the unit: "2*sin(1) mm" splits into "2*sin(1)" and "mm". Spaces between the
// pieces are dropped, so "1 000" becomes "1000".
void split_value(const std::wstring& text, std::wstring* expression, std::wstring* unit) {
  size_t p = 0;
  for (;;) {
    size_t moved = 0;
    for (const wchar_t* name : kSplitterNames) {
      // The first match is enough even though "log" stands before "log10": the digits 1 and 0 then
      // follow as ordinary expression characters.
      if (starts_with_no_case(text, p, name)) {
        moved = std::wcslen(name);
        break;
      }
    }
    if (moved == 0 && p < text.size() && is_expression_char(text[p])) moved = 1;
    if (moved == 0) break;
    expression->append(text, p, moved);
    p += moved;
    while (p < text.size() && text[p] == L' ') ++p;
  }
  *unit = text.substr(p);
}

std::wstring format_number(double value) {
  char buffer[64];
  // Nine significant digits, without trailing zeros and with "." in every locale: 0.1 + 0.2 prints
  // as 0.3, and 1234567890 as 1.23456789e+09.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
  return std::wstring(buffer, result.ptr);
}

BSTR to_bstr(const std::wstring& text) { return qv::bstr_from_wstring(text); }

}  // namespace

// Removes the spaces, then tokenizes, checks and evaluates. *value is written on EVAL_OK alone and
// may be null. eval_result is shared by the whole file, so two evaluations must not overlap.
int32_t EvaluateExpression(const std::wstring& text, double* value) {
  std::wstring compact = text;
  std::erase(compact, L' ');
  eval_result = EVAL_OK;
  std::vector<Token> tokens;
  if (!tokenize(compact, &tokens) || !syntax_ok(tokens)) return EVAL_SYNTAX;
  const double result = evaluate(tokens, 0, tokens.size());
  if (eval_result == EVAL_OK && value != nullptr) *value = result;
  return eval_result;
}

namespace {

// A value that overflows in its conversion to SI is refused, as the
// expression evaluator refuses one that overflows while it is computed.
double finite_or_refused(double value, int32_t* success) {
  // The number can be finite and its SI value not: 1e308 in a unit with factor 1000 becomes an
  // infinity.
  if (std::isfinite(value)) return value;
  *success = 0;
  return 0.0;
}

double parse_value_with_unit(const std::wstring& text, UnitCode code, int32_t* success);

}  // namespace

// `success` must not be null: it is cleared first and read back here to decide whether the finite
// check applies.
double ParseValueWithUnit(const std::wstring& text, UnitCode code, int32_t* success) {
  const double value = parse_value_with_unit(text, code, success);
  return *success != 0 ? finite_or_refused(value, success) : value;
}

namespace {

double parse_value_with_unit(const std::wstring& text, UnitCode code, int32_t* success) {
  *success = 0;
  std::wstring copy = text;
  // The comma is a decimal separator, never a thousands mark: "1,5" reads as 1.5 and "1,000" as 1.
  for (wchar_t& c : copy)
    if (c == L',') c = L'.';
  trim_spaces(copy);
  std::wstring expression, unit;
  split_value(copy, &expression, &unit);
  // The evaluator accepts an empty text as 0, so a unit typed without a number has to be refused
  // here.
  if (expression.empty()) return 0.0;
  // The splitter takes the "1/" of a reciprocal unit for part of the expression. "5 1/s" arrives
  // as "51/" and "s", and is put back to "5" and "1/s".
  if (expression.size() >= 2 && expression.compare(expression.size() - 2, 2, L"1/") == 0) {
    expression.resize(expression.size() - 2);
    unit.insert(0, L"1/");
    // "1/s" alone has no number in front of its unit: not a value.
    if (expression.empty()) return 0.0;
  }
  double value = 0.0;
  if (EvaluateExpression(expression, &value) != EVAL_OK) return 0.0;
  // Code -1 asks for the bare number: whatever unit text follows is ignored and nothing is
  // converted.
  if (code == -1) {
    *success = 1;
    return value;
  }
  // Code 10000 accepts no unit or "%" and does not scale: "50%" gives 50.
  if (code == 10000) {
    if (!unit.empty() && unit != L"%") return 0.0;
    *success = 1;
    return value;
  }
  trim_spaces(unit);
  // A number without a unit is taken in the unit of `code`, not in SI: "20" under code 1301 gives
  // 293.15.
  if (unit.empty()) {
    *success = 1;
    return unit2si(value, code);
  }
  // The name is searched within the quantity of `code`, and the unit found there replaces `code`
  // in the conversion.
  const UnitCode typed = UnitCodeFromName(unit, code);
  if (typed == -1) return 0.0;
  *success = 1;
  return unit2si(value, typed);
}

}  // namespace

// Returns 1 and stores the SI value, or returns 0 and leaves *value alone. A null `value` just
// tests the text. Exceptions end here, so callers of the library see them as a failed parse.
QV_EXPORT int _stadvscanf(const WCHAR* text, UnitCode code, double* value) {
  try {
    if (text == nullptr) return 0;
    int32_t success = 0;
    const double si = ParseValueWithUnit(text, code, &success);
    if (success == 0) return 0;
    if (value != nullptr) *value = si;
    return 1;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int StringToValueW(const WCHAR* text, UnitCode code, double* value) {
  return _stadvscanf(text, code, value);
}

// The value is printed as it is, already in the unit of `code`; print_sc3 is the one that converts
// from SI.
QV_EXPORT std::wstring print_sc(double value, int32_t precision, UnitCode code) {
  try {
    return format_number(value) + L" " + unit_name2(code);
  } catch (...) {
    return std::wstring();
  }
}

QV_EXPORT BSTR print_scBS(double value, int32_t precision, UnitCode code) {
  try {
    return to_bstr(print_sc(value, precision, code));
  } catch (...) {
    return nullptr;
  }
}

QV_EXPORT std::wstring print_sc3(double siValue, int32_t precision, UnitCode code, int32_t withUnit) {
  try {
    std::wstring text = format_number(si2unit(siValue, code));
    if (withUnit != 0) text += L" " + unit_name2(code);
    return text;
  } catch (...) {
    return std::wstring();
  }
}

QV_EXPORT std::wstring print_sc2(double value, int32_t precision, UnitCode code) {
  // The value goes to SI and back in print_sc3, so an unknown code prints 0 where print_sc would
  // print the value itself.
  return print_sc3(unit2si(value, code), precision, code, 1);
}

QV_EXPORT BSTR ValueToString(double siValue, int32_t precision, UnitCode code) {
  try {
    return to_bstr(print_sc3(siValue, precision, code, 1));
  } catch (...) {
    return nullptr;
  }
}

QV_EXPORT void ValueToStringW(double siValue, int32_t precision, UnitCode code, WCHAR* buffer,
                              int32_t* size) {
  try {
    if (size == nullptr) return;
    const std::wstring text = print_sc3(siValue, precision, code, 1);
    const auto needed = static_cast<int32_t>(text.size() + 1);
    // Sizes count characters including the terminator, so "5 mm" needs 5. With a null or too small
    // buffer nothing is copied and *size receives the need; after a copy *size is unchanged.
    if (*size >= needed && buffer != nullptr) {
      std::copy(text.c_str(), text.c_str() + needed, buffer);
      return;
    }
    *size = needed;
  } catch (...) {
  }
}
