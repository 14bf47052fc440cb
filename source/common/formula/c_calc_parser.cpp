// Tokenizer and parser of the formula language; see c_calc_parser.h.
//
// The parser groups by precedence with a look-ahead: after an operator, the
// run of tighter-binding operators that follows becomes one subgroup, so that
// the evaluator can work through every group from left to right. A "+" or
// "-" that directly follows another operator is a sign: its operand (up to
// the next operator that binds no tighter than the one before the sign)
// becomes a subgroup that starts with the sign, so 2*-3 is [2, *, [-, 3]].
#include "common/formula/c_calc_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

FormulaVocabulary FormulaNameTable;

namespace {

// Deepest nesting of groups a formula may have; deeper texts do not parse,
// so that a hostile text cannot exhaust the stack of the parser or of the
// evaluator.
constexpr int kMaxGroupDepth = 200;

// Whether the standard names are in the table. Names that the solver adds
// before the first parse must not stand for a filled table.
bool name_table_filled = false;

// Variable names the solver binds to its own storage (c_calc_stck_slv).
const wchar_t* const kSolverVariables[] = {
    L"x", L"y", L"z", L"r", L"t", L"phi", L"theta", L"DinViscosity", L"PoreSize",
    L"AbsVelosity", L"Density", L"{SI}", L"{Unit}", L"Re"};

bool is_white(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n'; }
bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool is_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool is_name_start(wchar_t c) { return c == L'_' || is_letter(c); }
bool is_name_char(wchar_t c) { return is_name_start(c) || is_digit(c); }
bool is_operator_kind(int32_t kind) { return kind >= FK_PLUS && kind <= FK_POW; }

std::string narrow(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

CFormulaNode make_entry(int32_t kind, const char* text, int32_t precedence = -1) {
  CFormulaNode node;
  node.kind = kind;
  node.text = text;
  node.precedence = precedence;
  return node;
}

void add_function(const wchar_t* name, const char* text, FormulaFunc function) {
  CFormulaNode node = make_entry(FK_FUNC, text);
  node.address = reinterpret_cast<void*>(function);
  FormulaNameTable[name] = node;
}

double f_sin(double x) { return std::sin(x); }
double f_cos(double x) { return std::cos(x); }
double f_tan(double x) { return std::tan(x); }
double f_exp(double x) { return std::exp(x); }
double f_log(double x) { return std::log(x); }

// Reads the number at `at`: a run of "." and digits, optionally an exponent
// mark, its sign and a second run. Text that "%lg" would not use (1.2.3) is
// taken and dropped.
CFormulaNode* read_number(const std::wstring& text, size_t at, size_t* end) {
  size_t p = at;
  auto take_run = [&] {
    while (p < text.size() && (is_digit(text[p]) || text[p] == L'.')) ++p;
  };
  take_run();
  if (p < text.size() && (text[p] == L'e' || text[p] == L'E')) {
    ++p;
    if (p < text.size() && (text[p] == L'+' || text[p] == L'-')) ++p;
    take_run();
  }
  auto* node = new CFormulaNode;
  node->kind = FK_DOUBLE;
  node->text = narrow(text.substr(at, p - at));
  double value = 0.0;
  // from_chars reads the C locale's form whatever the process locale is.
  std::from_chars(node->text.data(), node->text.data() + node->text.size(), value);
  node->value = value;
  *end = p;
  return node;
}

const CFormulaNode* find_name(const FormulaVocabulary& names, const std::wstring& text, size_t at,
                              size_t* end) {
  size_t p = at;
  while (p < text.size() && is_name_char(text[p])) ++p;
  auto found = names.find(text.substr(at, p - at));
  if (found == names.end()) return nullptr;
  *end = p;
  return &found->second;
}

// An empty name would match everywhere without consuming anything.
const CFormulaNode* find_symbol(const FormulaVocabulary& names, const std::wstring& text, size_t at,
                                size_t* end) {
  for (const auto& [name, entry] : names) {
    if (name.empty() || text.compare(at, name.size(), name) != 0) continue;
    *end = at + name.size();
    return &entry;
  }
  return nullptr;
}

// One token: the node (or null), where the token starts after the white
// space, and where it ends. At the end of the text `start` is text.size().
CFormulaNode* read_token(const FormulaVocabulary& names, const std::wstring& text, size_t position,
                         size_t* start, size_t* end) {
  size_t p = position;
  while (p < text.size() && is_white(text[p])) ++p;
  *start = p;
  *end = p;
  if (p >= text.size()) return nullptr;
  if (is_digit(text[p]) || text[p] == L'.') return read_number(text, p, end);
  const CFormulaNode* entry =
      is_name_start(text[p]) ? find_name(names, text, p, end) : find_symbol(names, text, p, end);
  if (entry == nullptr) return nullptr;
  auto* node = new CFormulaNode;
  *node = *entry;
  return node;
}

int32_t position_after(const std::wstring& text, size_t end) {
  return end >= text.size() ? -1 : static_cast<int32_t>(end);
}

// The tokens of a text, read once, and the answers of every look-ahead the
// parser can ask. A look-ahead after an operator of precedence P finds where
// the operand run that follows ends: before the end of the readable tokens,
// a ")" that closes nothing opened in the run, or an operator outside
// parentheses that binds no tighter (precedence P or more); it also tells
// whether an operator outside parentheses binding tighter was met. Signs (a
// "+" or "-" right after an operator or "(") neither stop the run nor count.
// All answers come from one backward pass, so parsing stays linear however
// the operators nest (a long run of signs asks one look-ahead per sign).
struct Token {
  int32_t kind;
  int32_t precedence;
  size_t start, end;  // the token's text, white space before it excluded
};

constexpr int kPrecedences = 3;  // "^" 0, "*" and "/" 1, "+" and "-" 2

// The kind of the mark that ends the tokens where an unknown token, or white
// space at the end, follows them: parsing that reaches it fails.
constexpr int32_t kUnreadable = -1;

struct TokenScan {
  std::vector<Token> tokens;                   // from the start position
  std::vector<uint32_t> stops[kPrecedences];   // per token: where the run ends
  std::vector<uint8_t> tighter[kPrecedences];  // per token: a tighter operator met
};

void read_tokens(const std::wstring& text, size_t position, TokenScan* scan) {
  size_t p = position;
  while (p < text.size()) {
    size_t start = 0, end = 0;
    CFormulaNode* node = read_token(FormulaNameTable, text, p, &start, &end);
    if (node == nullptr) {
      scan->tokens.push_back({kUnreadable, -1, start, start});
      return;
    }
    scan->tokens.push_back({node->kind, node->precedence, start, end});
    delete node;
    p = end;
  }
}

// The look-ahead answers, from the last token back to the first, keeping per
// level of parentheses the nearest stopping and the nearest tighter operator.
void find_run_ends(TokenScan* scan) {
  const auto count = static_cast<uint32_t>(scan->tokens.size());
  struct Level {
    uint32_t stop[kPrecedences];
    uint32_t tighter[kPrecedences];
  };
  // Every run ends at the unreadable mark, whatever its nesting.
  const uint32_t last = count > 0 && scan->tokens.back().kind == kUnreadable ? count - 1 : count;
  const Level open_end = {{last, last, last}, {UINT32_MAX, UINT32_MAX, UINT32_MAX}};
  std::vector<Level> levels = {open_end};
  for (int p = 0; p < kPrecedences; ++p) {
    scan->stops[p].assign(count + 1, count);
    scan->tighter[p].assign(count + 1, 0);
  }
  for (uint32_t j = count; j-- > 0;) {
    const Token& token = scan->tokens[j];
    if (token.kind == FK_CLOSE) {
      levels.push_back({{j, j, j}, {UINT32_MAX, UINT32_MAX, UINT32_MAX}});
    } else if (token.kind == FK_OPEN) {
      // A "(" never closed runs to the end: what lies after it is out of
      // reach of every run that starts before it.
      if (levels.size() > 1) levels.pop_back();
      else levels.back() = open_end;
    } else if (is_operator_kind(token.kind)) {
      const int32_t before = j == 0 ? FK_OPEN : scan->tokens[j - 1].kind;
      const bool sign = (token.kind == FK_PLUS || token.kind == FK_MINUS) &&
                        (before == FK_OPEN || is_operator_kind(before));
      if (!sign)
        for (int p = 0; p < kPrecedences; ++p)
          (token.precedence >= p ? levels.back().stop[p] : levels.back().tighter[p]) = j;
    }
    for (int p = 0; p < kPrecedences; ++p) {
      scan->stops[p][j] = levels.back().stop[p];
      scan->tighter[p][j] = levels.back().tighter[p] < levels.back().stop[p];
    }
  }
}

// The end of the operand run from token `from` after an operator of
// precedence `precedence`, never beyond `limit`.
size_t run_end(const TokenScan& scan, size_t from, int32_t precedence, size_t limit, bool* tighter) {
  const int p = precedence < 0 ? 0 : precedence >= kPrecedences ? kPrecedences - 1 : precedence;
  const size_t stop = std::min<size_t>(scan.stops[p][from], limit);
  *tighter = scan.tighter[p][from] != 0 && stop == scan.stops[p][from];
  return stop;
}

CFormulaNode* token_node(const std::wstring& text, const Token& token) {
  size_t start = 0, end = 0;
  return read_token(FormulaNameTable, text, token.start, &start, &end);
}

// Parses tokens from *at up to `limit` (exclusive) into a group; *at ends
// after the group's closing ")" or at `limit`.
CFormulaNode* parse_group(const std::wstring& text, const TokenScan& scan, size_t* at, size_t limit,
                          int depth) {
  if (depth > kMaxGroupDepth) return nullptr;
  auto* group = new CFormulaNode;
  group->kind = FK_GROUP;
  auto fail = [&]() -> CFormulaNode* {
    delete group;
    return nullptr;
  };
  while (*at < limit) {
    const Token& token = scan.tokens[*at];
    ++*at;
    if (token.kind == kUnreadable) return fail();
    if (token.kind == FK_OPEN) {
      CFormulaNode* nested = parse_group(text, scan, at, limit, depth + 1);
      if (nested == nullptr) return fail();
      group->children.push_back(nested);
    } else if (token.kind == FK_CLOSE) {
      return group;
    } else if (is_operator_kind(token.kind)) {
      const bool sign = (token.kind == FK_PLUS || token.kind == FK_MINUS) && !group->children.empty() &&
                        group->children.back()->IsOperator();
      // A sign takes its operand into a group that starts with the sign; an
      // operator followed by tighter-binding ones takes them into a group.
      bool tighter = false;
      const size_t end = run_end(scan, *at, sign ? group->children.back()->precedence : token.precedence,
                                 limit, &tighter);
      size_t from = *at - 1;
      if (!sign) {
        group->children.push_back(token_node(text, token));
        if (!tighter) continue;
        from = *at;
      }
      CFormulaNode* run = parse_group(text, scan, &from, end, depth + 1);
      if (run == nullptr) return fail();
      group->children.push_back(run);
      *at = end;
    } else {
      group->children.push_back(token_node(text, token));
    }
  }
  return group;
}

void put_bytes(uint8_t* buffer, int32_t* position, const void* bytes, int32_t count) {
  if (buffer != nullptr) {
    const auto* source = static_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < count; ++i) buffer[*position + i] = source[i];
  }
  *position += count;
}

void put_int32(uint8_t* buffer, int32_t* position, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  put_bytes(buffer, position, bytes, 4);
}

void put_double(uint8_t* buffer, int32_t* position, double value) {
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  __builtin_memcpy(&bits, &value, sizeof bits);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  put_bytes(buffer, position, bytes, 8);
}

}  // namespace

// ---- CFormulaNode ----

CFormulaNode& CFormulaNode::operator=(const CFormulaNode& other) {
  if (this == &other) return *this;
  ClearChildren();
  kind = other.kind;
  precedence = other.precedence;
  value = other.value;
  address = other.address;
  text = other.text;
  if (other.kind == FK_GROUP) {
    children.reserve(other.children.size());
    for (const CFormulaNode* child : other.children) children.push_back(new CFormulaNode(*child));
  }
  return *this;
}

void CFormulaNode::ClearChildren() {
  for (CFormulaNode* child : children) delete child;
  children.clear();
}

double CFormulaNode::SetConstant(double new_value) {
  ClearChildren();
  kind = FK_DOUBLE;
  value = new_value;
  return value;
}

void CFormulaNode::SetVariable(double* new_address) {
  ClearChildren();
  kind = FK_DOUBLE_PTR;
  address = new_address;
}

bool CFormulaNode::Serialize(uint8_t* buffer, int32_t* position) const {
  // The length byte holds the name's length plus its terminating zero.
  if (text.size() > 254) return false;
  put_int32(buffer, position, kind);
  const auto name_size = static_cast<uint8_t>(text.empty() ? 0 : text.size() + 1);
  put_bytes(buffer, position, &name_size, 1);
  if (name_size != 0) {
    const uint8_t zero = 0;
    put_bytes(buffer, position, text.data(), static_cast<int32_t>(text.size()));
    put_bytes(buffer, position, &zero, 1);
  }
  if (kind == FK_DOUBLE) put_double(buffer, position, value);
  if (kind == FK_GROUP) {
    put_int32(buffer, position, static_cast<int32_t>(children.size()));
    for (const CFormulaNode* child : children)
      if (!child->Serialize(buffer, position)) return false;
  }
  return true;
}

// ---- name table ----

void InitFormulaNameTable() {
  if (name_table_filled) return;
  name_table_filled = true;
  FormulaNameTable[L"+"] = make_entry(FK_PLUS, "+", 2);
  FormulaNameTable[L"-"] = make_entry(FK_MINUS, "-", 2);
  FormulaNameTable[L"*"] = make_entry(FK_MUL, "*", 1);
  FormulaNameTable[L"/"] = make_entry(FK_DIV, "/", 1);
  FormulaNameTable[L"^"] = make_entry(FK_POW, "^", 0);
  FormulaNameTable[L"("] = make_entry(FK_OPEN, "(");
  FormulaNameTable[L")"] = make_entry(FK_CLOSE, ")");
  add_function(L"sin", "sin", f_sin);
  add_function(L"cos", "cos", f_cos);
  add_function(L"tan", "tan", f_tan);
  add_function(L"exp", "exp", f_exp);
  add_function(L"log", "log", f_log);
  CFormulaNode gol = make_entry(FK_GOL, "gol");
  gol.value = 1.0;
  FormulaNameTable[L"gol"] = gol;
  for (const wchar_t* name : kSolverVariables) AddFormulaName(name);
  CFormulaNode pi = make_entry(FK_DOUBLE, "pi");
  pi.value = 3.1415926;
  FormulaNameTable[L"pi"] = pi;
}

void AddFormulaName(const std::wstring& name) {
  FormulaNameTable[name] = make_entry(FK_DOUBLE_PTR, narrow(name).c_str());
}

void c_calc_parser_reset() {
  FormulaNameTable.clear();
  name_table_filled = false;
}

// ---- tokenizer and parser ----

CFormulaNode* NextFormulaToken(const std::wstring& text, int32_t* position, int32_t* kind,
                               int32_t* length) {
  InitFormulaNameTable();
  return NextVocabularyToken(FormulaNameTable, text, position, kind, length);
}

CFormulaNode* NextVocabularyToken(const FormulaVocabulary& names, const std::wstring& text,
                                  int32_t* position, int32_t* kind, int32_t* length) {
  if (kind != nullptr) *kind = FK_EMPTY;
  if (*position < 0) return nullptr;
  size_t start = 0, end = 0;
  CFormulaNode* node = read_token(names, text, static_cast<size_t>(*position), &start, &end);
  if (node == nullptr) {
    if (start >= text.size()) *position = -1;
    else *position = static_cast<int32_t>(start);
    return nullptr;
  }
  if (length != nullptr) *length = static_cast<int32_t>(end - static_cast<size_t>(*position));
  if (kind != nullptr) *kind = node->kind;
  *position = position_after(text, end);
  return node;
}

CFormulaNode* ParseFormula(const std::wstring& text, int32_t* position) {
  InitFormulaNameTable();
  if (*position < -1) return nullptr;
  if (*position == -1 || static_cast<size_t>(*position) >= text.size()) {
    auto* empty = new CFormulaNode;
    empty->kind = FK_GROUP;
    return empty;
  }
  TokenScan scan;
  read_tokens(text, static_cast<size_t>(*position), &scan);
  find_run_ends(&scan);
  size_t at = 0;
  CFormulaNode* group = parse_group(text, scan, &at, scan.tokens.size(), 0);
  if (group == nullptr) return nullptr;
  *position = at == 0 ? *position : position_after(text, scan.tokens[at - 1].end);
  return group;
}
