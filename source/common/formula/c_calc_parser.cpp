// Tokenizer and parser of the formula language; see c_calc_parser.h.
//
// The parser groups by precedence with a look-ahead: after an operator, the
// run of tighter-binding operators that follows becomes one subgroup, so that
// the evaluator can work through every group from left to right. A "+" or
// "-" that directly follows another operator is a sign: its operand (up to
// the next operator that binds no tighter than the one before the sign)
// becomes a subgroup that starts with the sign, so 2*-3 is [2, *, [-, 3]].
#include "common/formula/c_calc_parser.h"

#include <charconv>
#include <cmath>

std::map<std::wstring, CFormulaNode> FormulaNameTable;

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

const CFormulaNode* find_name(const std::wstring& text, size_t at, size_t* end) {
  size_t p = at;
  while (p < text.size() && is_name_char(text[p])) ++p;
  auto found = FormulaNameTable.find(text.substr(at, p - at));
  if (found == FormulaNameTable.end()) return nullptr;
  *end = p;
  return &found->second;
}

const CFormulaNode* find_symbol(const std::wstring& text, size_t at, size_t* end) {
  for (const auto& [name, entry] : FormulaNameTable) {
    if (name.empty() || text.compare(at, name.size(), name) != 0) continue;
    *end = at + name.size();
    return &entry;
  }
  return nullptr;
}

// One token: the node (or null), where the token starts after the white
// space, and where it ends. At the end of the text `start` is text.size().
CFormulaNode* read_token(const std::wstring& text, size_t position, size_t* start, size_t* end) {
  size_t p = position;
  while (p < text.size() && is_white(text[p])) ++p;
  *start = p;
  *end = p;
  if (p >= text.size()) return nullptr;
  if (is_digit(text[p]) || text[p] == L'.') return read_number(text, p, end);
  const CFormulaNode* entry =
      is_name_start(text[p]) ? find_name(text, p, end) : find_symbol(text, p, end);
  if (entry == nullptr) return nullptr;
  auto* node = new CFormulaNode;
  *node = *entry;
  return node;
}

int32_t position_after(const std::wstring& text, size_t end) {
  return end >= text.size() ? -1 : static_cast<int32_t>(end);
}

// Looks ahead from `from` without consuming and returns where the operand
// run after an operator of precedence `precedence` ends: before the end of
// the text, a ")" that closes nothing opened here, or an operator outside
// parentheses that binds no tighter. Signs (a "+" or "-" right after an
// operator) neither stop the run nor count. `tighter` tells whether an
// operator outside parentheses binding tighter was met.
size_t look_ahead(const std::wstring& text, size_t from, int32_t precedence, bool* tighter) {
  size_t last_end = from;
  size_t p = from;
  int depth = 0;
  bool after_operator = true;
  *tighter = false;
  while (p < text.size()) {
    size_t start = 0, end = 0;
    CFormulaNode* node = read_token(text, p, &start, &end);
    if (node == nullptr) break;
    const int32_t kind = node->kind;
    const int32_t node_precedence = node->precedence;
    delete node;
    if (kind == FK_OPEN) {
      ++depth;
      after_operator = true;
    } else if (kind == FK_CLOSE) {
      if (depth == 0) break;
      --depth;
      after_operator = false;
    } else if (is_operator_kind(kind)) {
      const bool sign = (kind == FK_PLUS || kind == FK_MINUS) && after_operator;
      if (depth == 0 && !sign) {
        if (node_precedence >= precedence) break;
        *tighter = true;
      }
      after_operator = true;
    } else {
      after_operator = false;
    }
    last_end = end;
    p = end;
  }
  return last_end;
}

CFormulaNode* parse_group(const std::wstring& text, int32_t* position, int depth);

CFormulaNode* parse_span(const std::wstring& text, size_t from, size_t to, int depth) {
  const std::wstring span = text.substr(from, to - from);
  int32_t position = 0;
  return parse_group(span, &position, depth);
}

CFormulaNode* parse_group(const std::wstring& text, int32_t* position, int depth) {
  if (depth > kMaxGroupDepth) return nullptr;
  auto* group = new CFormulaNode;
  group->kind = FK_GROUP;
  auto fail = [&]() -> CFormulaNode* {
    delete group;
    return nullptr;
  };
  while (*position != -1 && static_cast<size_t>(*position) < text.size()) {
    size_t start = 0, end = 0;
    CFormulaNode* node = read_token(text, static_cast<size_t>(*position), &start, &end);
    if (node == nullptr) return fail();
    *position = position_after(text, end);
    if (node->kind == FK_OPEN) {
      delete node;
      CFormulaNode* nested = parse_group(text, position, depth + 1);
      if (nested == nullptr) return fail();
      group->children.push_back(nested);
    } else if (node->kind == FK_CLOSE) {
      delete node;
      return group;
    } else if (node->IsOperator()) {
      const bool sign = (node->kind == FK_PLUS || node->kind == FK_MINUS) &&
                        !group->children.empty() && group->children.back()->IsOperator();
      if (sign) {
        bool tighter = false;
        const size_t operand_end =
            look_ahead(text, end, group->children.back()->precedence, &tighter);
        delete node;
        CFormulaNode* signed_operand = parse_span(text, start, operand_end, depth + 1);
        if (signed_operand == nullptr) return fail();
        group->children.push_back(signed_operand);
        *position = position_after(text, operand_end);
        continue;
      }
      const int32_t precedence = node->precedence;
      group->children.push_back(node);
      if (*position == -1) continue;
      bool tighter = false;
      const size_t run_end = look_ahead(text, end, precedence, &tighter);
      if (!tighter) continue;
      CFormulaNode* run = parse_span(text, end, run_end, depth + 1);
      if (run == nullptr) return fail();
      group->children.push_back(run);
      *position = position_after(text, run_end);
    } else {
      group->children.push_back(node);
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
  if (kind != nullptr) *kind = FK_EMPTY;
  if (*position < 0) return nullptr;
  size_t start = 0, end = 0;
  CFormulaNode* node = read_token(text, static_cast<size_t>(*position), &start, &end);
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
  return parse_group(text, position, 0);
}
