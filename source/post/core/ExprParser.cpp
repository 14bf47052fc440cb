// Expression parser of the XY-data series; see ExprParser.h.
#include "post/core/ExprParser.h"

#include <limits>
#include <memory>

FormulaVocabulary ExprTokenRegistry;

namespace {

using NodePtr = std::unique_ptr<CExprNode>;

// Deepest nesting of groups a tree may have, so that a hostile text cannot
// exhaust the parser's stack.
constexpr int kMaxNesting = 200;

constexpr wchar_t kWhite[] = L" \t\n";

bool is_operator(int32_t kind) { return kind >= FK_PLUS && kind <= FK_POW; }

bool too_long(const std::wstring& text) {
  return text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

bool at_end(const std::wstring& text, int32_t position) {
  return position < 0 || static_cast<size_t>(position) >= text.size();
}

// Appends without leaking the node should the list fail to grow.
void append(CExprNode* group, NodePtr node) {
  group->children.push_back(nullptr);
  group->children.back() = node.release();
}

NodePtr parse_group(const std::wstring& text, int32_t* position, int nesting);

// After an operator: parses its operand on its own into a group and appends
// it when the operand holds tighter-binding operators; else leaves it to be
// read inline. False when the operand does not parse.
bool append_operand(const std::wstring& text, int32_t* position, int32_t precedence,
                    int nesting, CExprNode* group) {
  if (at_end(text, *position)) return true;
  const int32_t extent = OperandExtent(text, *position, precedence);
  if (extent == 0) return true;
  const std::wstring operand = text.substr(static_cast<size_t>(*position), static_cast<size_t>(extent));
  int32_t inner = 0;
  NodePtr run = parse_group(operand, &inner, nesting + 1);
  if (!run) {
    if (inner >= 0) *position += inner;
    return false;
  }
  append(group, std::move(run));
  *position += extent;
  if (at_end(text, *position)) *position = -1;
  return true;
}

NodePtr parse_group(const std::wstring& text, int32_t* position, int nesting) {
  if (nesting > kMaxNesting) return nullptr;
  auto group = std::make_unique<CExprNode>();
  group->kind = FK_GROUP;
  while (!at_end(text, *position)) {
    int32_t kind = FK_EMPTY;
    NodePtr token(NextExprToken(text, position, &kind, nullptr));
    if (!token) return nullptr;
    if (kind == FK_OPEN) {
      NodePtr nested = parse_group(text, position, nesting + 1);
      if (!nested) return nullptr;
      append(group.get(), std::move(nested));
    } else if (kind == FK_CLOSE) {
      return group;
    } else if (is_operator(kind)) {
      const int32_t precedence = token->precedence;
      append(group.get(), std::move(token));
      if (!append_operand(text, position, precedence, nesting, group.get())) return nullptr;
    } else {
      append(group.get(), std::move(token));
    }
  }
  return group;
}

// Where an expression starts: at the beginning or after "(".
bool opens_expression(int32_t previous) { return previous == FK_EMPTY || previous == FK_OPEN; }

// Whether a token of kind `current` may follow one of kind `previous`
// (FK_EMPTY at the start).
bool may_follow(int32_t previous, int32_t current) {
  if (current == FK_EMPTY) return false;
  if (previous == FK_FUNC) return current == FK_OPEN;
  switch (current) {
    case FK_GOL:
    case FK_OPEN:
      return opens_expression(previous) || is_operator(previous);
    case FK_PLUS:
    case FK_MINUS:
      return !is_operator(previous);
    case FK_MUL:
    case FK_DIV:
    case FK_POW:
      return !opens_expression(previous) && !is_operator(previous);
    case FK_CLOSE:
      return previous != FK_OPEN && !is_operator(previous);
    default:
      return true;
  }
}

// Whether an expression may end with a token of this kind.
bool may_end(int32_t last) {
  return (last >= FK_INT && last <= FK_DOUBLE_PTR) || last == FK_CLOSE || last == FK_GOL;
}

}  // namespace

std::wstring TrimExpression(const std::wstring& text) {
  const size_t first = text.find_first_not_of(kWhite);
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

CExprNode* NextExprToken(const std::wstring& text, int32_t* position, int32_t* kind,
                         int32_t* consumed) {
  return NextVocabularyToken(ExprTokenRegistry, text, position, kind, consumed);
}

int32_t OperandExtent(const std::wstring& text, int32_t position, int32_t precedence) {
  int32_t depth = 0, length = 0;
  bool tighter = false;
  while (!at_end(text, position)) {
    int32_t kind = FK_EMPTY, consumed = 0;
    NodePtr token(NextExprToken(text, &position, &kind, &consumed));
    if (!token) break;
    if (kind == FK_OPEN) {
      ++depth;
    } else if (kind == FK_CLOSE) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && is_operator(kind)) {
      if (token->precedence >= precedence) break;
      tighter = true;
    }
    length += consumed;
  }
  return tighter ? length : 0;
}

CExprNode* ParseTokenGroup(const std::wstring& text, int32_t* position) {
  if (position == nullptr || too_long(text) || *position < -1 ||
      *position > static_cast<int32_t>(text.size()))
    return nullptr;
  return parse_group(text, position, 0).release();
}

int32_t CheckExpressionSyntax(const std::wstring& text) {
  const std::wstring expression = TrimExpression(text);
  if (expression.empty()) return 1;
  if (too_long(expression)) return -1;
  int32_t previous = FK_EMPTY, depth = 0, position = 0;
  // The trimmed text ends with a token, so only unreadable text yields none.
  while (position != -1) {
    int32_t current = FK_EMPTY;
    NodePtr token(NextExprToken(expression, &position, &current, nullptr));
    if (!token || !may_follow(previous, current)) return -1;
    if (current == FK_OPEN) ++depth;
    if (current == FK_CLOSE && --depth < 0) return -1;
    previous = current;
  }
  return depth == 0 && may_end(previous) ? 1 : -1;
}
