/*
 * Checks how formula text becomes a tree of nodes and, separately, whether its syntax is accepted.
 * Parse and Show turn a parse into a short string, so that ExpectCases can compare the syntax
 * answer, the tree and the stopping position for tables of texts. What counts as a token depends
 * on the global ExprTokenRegistry, which the fixtures empty or fill before each test. Later tests
 * call the tokenizer, the operand measurement and the trimming directly, and end with very long
 * and deeply nested input.
 */
#include "post/core/ExprParser.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

namespace {

// The tree as [1, +, [2, *, 3]]: groups in brackets, other tokens by text.
std::string Show(const CExprNode& node) {
  // A group's own text is not shown, so a group template and a bracketed group print alike.
  if (node.kind != FK_GROUP) return node.text;
  std::string out = "[";
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (i) out += ", ";
    out += Show(*node.children[i]);
  }
  return out + "]";
}

// Owns the parsed tree. A null tree means the parser gave up, which differs from an empty group:
// the first prints "fails", the second "[]".
struct Parsed {
  std::unique_ptr<CExprNode> tree;
  // -1 once the text is used up; otherwise an index into the text, except that empty text leaves
  // the starting 0.
  int32_t position;  // where parsing stopped
  std::string Shape() const { return tree ? Show(*tree) : "fails"; }
};

// The position is both input and output: it carries the start index into the parser and comes back
// as the stopping point.
Parsed Parse(const std::wstring& text, int32_t from = 0) {
  Parsed parsed{nullptr, from};
  parsed.tree.reset(ParseTokenGroup(text, &parsed.position));
  return parsed;
}

// Narrows character by character, which suits the plain ASCII texts used here. Texts over 60
// characters are replaced to keep failure messages readable.
std::string Narrow(const std::wstring& text) {
  return text.size() > 60 ? "(long text)" : std::string(text.begin(), text.end());
}

// A lower precedence binds tighter: "^" is 0, "*" is 1 and "+" is 2. Operands, names and brackets
// keep -1.
CExprNode Template(int32_t kind, const char* text, int32_t precedence = -1, double value = 0.0) {
  CExprNode node;
  node.kind = kind;
  node.text = text;
  node.precedence = precedence;
  node.value = value;
  return node;
}

// The cases of one table: the check's answer, the tree (or "fails") and
// where parsing stopped.
struct Case {
  const wchar_t* text;
  // 1 when the syntax is accepted, -1 when it is not.
  int32_t check;
  const char* tree;
  int32_t position;
};

// The check and the parse are compared separately because they can disagree: "1+" is rejected yet
// still gives a tree, while blanks alone are accepted but give none.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << Narrow(c.text) << "'");
    EXPECT_EQ(CheckExpressionSyntax(c.text), c.check);
    const Parsed parsed = Parse(c.text);
    EXPECT_EQ(parsed.Shape(), c.tree);
    EXPECT_EQ(parsed.position, c.position);
  }
}

// The registry as the system leaves it: empty.
class ExprParserEmptyRegistry : public ::testing::Test {
 protected:
  // The registry is global, so entries left by another test would change which texts can be read.
  void SetUp() override { ExprTokenRegistry.clear(); }
};

// A registry filled the way the formula language fills its own, with
// operands of the other kinds besides.
class ExprParserFilledRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ExprTokenRegistry.clear();
    ExprTokenRegistry[L"+"] = Template(FK_PLUS, "+", 2);
    ExprTokenRegistry[L"-"] = Template(FK_MINUS, "-", 2);
    ExprTokenRegistry[L"*"] = Template(FK_MUL, "*", 1);
    ExprTokenRegistry[L"/"] = Template(FK_DIV, "/", 1);
    ExprTokenRegistry[L"^"] = Template(FK_POW, "^", 0);
    ExprTokenRegistry[L"("] = Template(FK_OPEN, "(");
    ExprTokenRegistry[L")"] = Template(FK_CLOSE, ")");
    ExprTokenRegistry[L"sin"] = Template(FK_FUNC, "sin");
    ExprTokenRegistry[L"x"] = Template(FK_DOUBLE_PTR, "x");
    ExprTokenRegistry[L"n"] = Template(FK_INT, "n");
    ExprTokenRegistry[L"pi"] = Template(FK_DOUBLE, "pi", -1, 3.1415926);
    ExprTokenRegistry[L"gol"] = Template(FK_GOL, "gol");
  }
  // Leaves no entries behind for tests that expect only numbers to be readable.
  void TearDown() override { ExprTokenRegistry.clear(); }
};

TEST_F(ExprParserEmptyRegistry, OnlyNumbersParse) {
  ExpectCases({
      {L"", 1, "[]", 0},
      {L"   ", 1, "fails", -1},
      {L" \t\n", 1, "fails", -1},
      {L"  12.5", 1, "[12.5]", -1},
      // White space at the end yields no token.
      {L"12.5 ", 1, "fails", -1},
      {L"1 2", 1, "[1, 2]", -1},
      {L"1e+5", 1, "[1e+5]", -1},
      {L"abc", -1, "fails", 0},
      {L"5 abc", -1, "fails", 2},
      {L"-3", -1, "fails", 0},
      {L"(1)", -1, "fails", 0},
      {L"7 )", -1, "fails", 2},
  });
}

// A sign belongs to a number only directly after "e" or "E". The spelling may run further than the
// value: "1.2.3" is one token worth 1.2, and "2E-" is worth 2.
TEST_F(ExprParserEmptyRegistry, NumberTokens) {
  const struct {
    const wchar_t* text;
    const char* spelling;
    double value;
    // Counts skipped blanks too: "  7 8" consumes 3 characters, two blanks and the digit.
    int32_t consumed;
    int32_t position;  // after the token
  } cases[] = {
      {L"12.5", "12.5", 12.5, 4, -1},
      {L"  7 8", "7", 7.0, 3, 3},
      {L"1e+5", "1e+5", 1e5, 4, -1},
      {L"3E-2x", "3E-2", 0.03, 4, 4},
      {L"1.2.3", "1.2.3", 1.2, 5, -1},
      {L"2e", "2e", 2.0, 2, -1},
      {L"2E-", "2E-", 2.0, 3, -1},
      {L".5", ".5", 0.5, 2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << Narrow(c.text) << "'");
    // The kind starts at -1 so that a call which left it unset would be noticed.
    int32_t position = 0, kind = -1, consumed = 0;
    // The caller owns the returned token, hence the unique_ptr.
    std::unique_ptr<CExprNode> token(NextExprToken(c.text, &position, &kind, &consumed));
    ASSERT_TRUE(token);
    EXPECT_EQ(kind, FK_DOUBLE);
    EXPECT_EQ(token->text, c.spelling);
    EXPECT_DOUBLE_EQ(token->value, c.value);
    EXPECT_EQ(token->precedence, -1);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(position, c.position);
  }
}

// The position tells the two outcomes apart: -1 when no text is left or the start is out of range,
// otherwise the index of the unreadable character after any blanks, as 2 for "  +".
TEST_F(ExprParserEmptyRegistry, NoTokenAtTheEndOrBeforeUnreadableText) {
  const struct {
    const wchar_t* text;
    int32_t from;
    int32_t position;
  } cases[] = {
      {L"", 0, -1}, {L" \t", 0, -1}, {L"12", 2, -1}, {L"12", 7, -1}, {L"12", -1, -1}, {L"  +", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << Narrow(c.text) << "' from " << c.from);
    int32_t position = c.from, kind = -1;
    EXPECT_EQ(NextExprToken(c.text, &position, &kind, nullptr), nullptr);
    EXPECT_EQ(kind, FK_EMPTY);
    EXPECT_EQ(position, c.position);
  }
}

// An operand following an operator becomes a group when a tighter operator comes next. In
// "1+2*3^2-4", "*" (1) binds tighter than "+" (2), so a group opens at 2; inside it "^" (0) opens
// another at 3, and "-" (2) ends both. The first operand is not grouped, so "2*3+1" stays flat, as
// do equal operators in "2^3^2".
TEST_F(ExprParserFilledRegistry, OperandsWithTighterOperatorsBecomeGroups) {
  ExpectCases({
      {L"1+2*3^2-4", 1, "[1, +, [2, *, [3, ^, 2]], -, 4]", -1},
      {L" 1 + 2 * 3 - 4", 1, "[1, +, [2, *, 3], -, 4]", -1},
      {L"1+2*3", 1, "[1, +, [2, *, 3]]", -1},
      {L"2*3+1", 1, "[2, *, 3, +, 1]", -1},
      {L"2^3^2", 1, "[2, ^, 3, ^, 2]", -1},
      {L"-3^2", 1, "[-, [3, ^, 2]]", -1},
      {L"-x", 1, "[-, x]", -1},
      {L"2*(3+4)", 1, "[2, *, [3, +, 4]]", -1},
      {L"(1+2)*3", 1, "[[1, +, 2], *, 3]", -1},
      {L"1+2*(3+4)-5", 1, "[1, +, [2, *, [3, +, 4]], -, 5]", -1},
      {L"((1))", 1, "[[[1]]]", -1},
      {L"sin(x)", 1, "[sin, [x]]", -1},
      {L"2*sin(x+1)", 1, "[2, *, sin, [x, +, 1]]", -1},
      {L"pi*n/x", 1, "[pi, *, n, /, x]", -1},
      {L"gol+1", 1, "[gol, +, 1]", -1},
      {L"1+gol", 1, "[1, +, gol]", -1},
      {L"(gol)", 1, "[[gol]]", -1},
      {L"x n", 1, "[x, n]", -1},
  });
}

// Misplaced tokens are rejected by the check alone, and the parser still builds a tree. Only
// unreadable text yields no tree, with the position on the offending character: 5 for the "#" in
// "(1+(2#))".
TEST_F(ExprParserFilledRegistry, SyntaxErrors) {
  ExpectCases({
      // An operator that may not open an expression, or two operators in a row.
      {L"*3", -1, "[*, 3]", -1},
      {L"(/3)", -1, "[[/, 3]]", -1},
      {L"2*-3", -1, "[2, *, -, 3]", -1},
      // A name not followed by "(", and "(" after an operand.
      {L"sin", -1, "[sin]", -1},
      {L"sin x", -1, "[sin, x]", -1},
      {L"sin+1", -1, "[sin, +, 1]", -1},
      {L"2(3)", -1, "[2, [3]]", -1},
      {L"x(3)", -1, "[x, [3]]", -1},
      // "gol" only opens an expression or follows an operator.
      {L"1 gol", -1, "[1, gol]", -1},
      {L"gol gol", -1, "[gol, gol]", -1},
      // Texts that end with an operator, a name or "(".
      {L"1+", -1, "[1, +]", -1},
      {L"2*(", -1, "[2, *, []]", -1},
      {L"()", -1, "[[]]", -1},
      {L"(1+)", -1, "[[1, +]]", -1},
      // Identifiers are whole runs of letters, digits and "_".
      {L"sinx", -1, "fails", 0},
      {L"x1+1", -1, "fails", 0},
      {L"1+#", -1, "fails", 2},
      {L"(1+(2#))", -1, "fails", 5},
  });
}

// A missing ")" is tolerated by the parser, which closes the group at the end of the text. After a
// surplus ")" the position is just past it: in "1+2)*5" the bracket is at 3, so parsing stops at
// 4.
TEST_F(ExprParserFilledRegistry, UnbalancedBrackets) {
  ExpectCases({
      {L"(1+2", -1, "[[1, +, 2]]", -1},
      {L"((1)", -1, "[[[1]]]", -1},
      // A ")" that closes nothing ends the group; the text after it is left.
      {L"1+2)*5", -1, "[1, +, 2]", 4},
      {L"1)+(2", -1, "[1]", 2},
      {L")", -1, "[]", -1},
      {L"(1))(", -1, "[[1]]", 4},
  });
}

// A start of -1 or exactly at the end (3 for "1+2") gives an empty group, while starts beyond
// those give no tree.
TEST_F(ExprParserFilledRegistry, ParsingFromInsideABracketEndsAtItsClose) {
  const Parsed inner = Parse(L"(1+2)*3", 1);
  EXPECT_EQ(inner.Shape(), "[1, +, 2]");
  EXPECT_EQ(inner.position, 5);
  EXPECT_EQ(Parse(L"1+2", -1).Shape(), "[]");
  EXPECT_EQ(Parse(L"1+2", 3).Shape(), "[]");
  EXPECT_EQ(Parse(L"1+2", 4).Shape(), "fails");
  EXPECT_EQ(Parse(L"1+2", -2).Shape(), "fails");
}

// The extent is 0 when the operand needs no group, because the first operator outside brackets
// binds no tighter. Otherwise it counts characters up to the end of the last operand, leading
// blanks included: " 2 * 3 +4" gives 6, without the blank before "+". Unreadable text also ends
// it, as in "2*3#".
TEST_F(ExprParserFilledRegistry, OperandExtentReachesTheNextOperatorBindingNoTighter) {
  const struct {
    const wchar_t* text;  // the operand after an operator of `precedence`
    int32_t precedence;
    int32_t extent;
  } cases[] = {
      {L"2*3+4", 2, 3},     {L" 2 * 3 +4", 2, 6}, {L"2*(3+4)-1", 2, 7}, {L"2*3)+4", 2, 3},
      {L"2*3", 2, 3},       {L"2+3*4", 2, 0},     {L"(2*3)+4", 2, 0},   {L"2^3*4", 1, 3},
      {L"2*3", 1, 0},       {L"2*3#", 2, 3},      {L"", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << Narrow(c.text) << "'");
    EXPECT_EQ(OperandExtent(c.text, 0, c.precedence), c.extent);
  }
}

TEST_F(ExprParserFilledRegistry, TokensCopyTheirTemplates) {
  int32_t position = 0, kind = 0, consumed = 0;
  std::unique_ptr<CExprNode> pi(NextExprToken(L" pi*x", &position, &kind, &consumed));
  ASSERT_TRUE(pi);
  EXPECT_EQ(kind, FK_DOUBLE);
  EXPECT_DOUBLE_EQ(pi->value, 3.1415926);
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(position, 3);
  // Continues from the position left by the first call, 3, where "*" stands.
  std::unique_ptr<CExprNode> times(NextExprToken(L" pi*x", &position, &kind, &consumed));
  ASSERT_TRUE(times);
  EXPECT_EQ(kind, FK_MUL);
  EXPECT_EQ(times->precedence, 1);
}

// A group template is copied deeply: each tree owns its copy, and deleting
// trees leaves the registry whole.
TEST_F(ExprParserFilledRegistry, GroupTemplatesAreCopiedDeeply) {
  CExprNode pair = Template(FK_GROUP, "");
  pair.children.push_back(new CExprNode(Template(FK_DOUBLE, "1", -1, 1.0)));
  pair.children.push_back(new CExprNode(Template(FK_DOUBLE, "2", -1, 2.0)));
  ExprTokenRegistry[L"pair"] = pair;
  // The second round parses after the first round's tree is gone, so a child shared with the
  // registry would show up here.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(Parse(L"pair+pair").Shape(), "[[1, 2], +, [1, 2]]");
  // The check does not accept a group template as an operand, although the parser does.
  EXPECT_EQ(CheckExpressionSyntax(L"pair"), -1);
  ASSERT_EQ(ExprTokenRegistry[L"pair"].children.size(), 2u);
  EXPECT_DOUBLE_EQ(ExprTokenRegistry[L"pair"].children[1]->value, 2.0);
}

TEST_F(ExprParserFilledRegistry, SymbolsMatchTheFirstEntryInOrderAndNeverAnEmptyOne) {
  ExprTokenRegistry[L"**"] = Template(FK_POW, "**", 0);
  ExprTokenRegistry[L""] = Template(FK_DOUBLE_PTR, "");
  // "*" comes before "**": 2**3 reads as two "*".
  EXPECT_EQ(Parse(L"2**3").Shape(), "[2, *, *, 3]");
  EXPECT_EQ(CheckExpressionSyntax(L"2**3"), -1);
  // An empty entry would match everywhere without moving on.
  EXPECT_EQ(Parse(L"1+#").Shape(), "fails");
  EXPECT_EQ(CheckExpressionSyntax(L"1+#"), -1);
  // Returning at all matters here: an empty match that did not advance could loop forever.
  EXPECT_EQ(OperandExtent(L"#", 0, 2), 0);
}

TEST_F(ExprParserFilledRegistry, LongTexts) {
  std::wstring sum = L"1";
  // Of the 50000 steps, 7143 add "*2" and 42857 add " + 1". The first "*2" stays at the top level
  // and the later ones fold into groups, leaving 3 + 2 * 42857 = 85717 top-level children.
  for (int i = 0; i < 50000; ++i) sum += (i % 7 == 0) ? L"*2" : L" + 1";
  EXPECT_EQ(CheckExpressionSyntax(sum), 1);
  const Parsed parsed = Parse(sum);
  ASSERT_TRUE(parsed.tree);
  EXPECT_EQ(parsed.position, -1);
  EXPECT_GT(parsed.tree->children.size(), 80000u);

  const auto nested = [](int depth) {
    return std::wstring(depth, L'(') + L"1" + std::wstring(depth, L')');
  };
  // 200 bracket groups plus the root print 201 "[" and 201 "]" around the single "1".
  EXPECT_EQ(Parse(nested(200)).Shape().size(), 2u * 201 + 1);
  // Deeper nesting fails where the group too many opens, without
  // exhausting the stack; the check, which keeps no stack, still passes it.
  const std::wstring deep = nested(100000);
  EXPECT_EQ(CheckExpressionSyntax(deep), 1);
  const Parsed too_deep = Parse(deep);
  EXPECT_EQ(too_deep.Shape(), "fails");
  // The 201st "(" has index 200, and parsing stops just after it.
  EXPECT_EQ(too_deep.position, 201);
  EXPECT_EQ(CheckExpressionSyntax(std::wstring(100000, L'(') + L"1"), -1);
  EXPECT_EQ(CheckExpressionSyntax(L"1" + std::wstring(100000, L' ')), 1);
}

// Carriage returns are not trimmed, and blanks inside the text stay.
TEST(ExprParserTrim, RemovesSpacesTabsAndNewlinesAtBothEnds) {
  EXPECT_EQ(TrimExpression(L" \t\n1 + 2\n\t "), L"1 + 2");
  EXPECT_EQ(TrimExpression(L"\r1\r"), L"\r1\r");
  EXPECT_EQ(TrimExpression(L" \n\t"), L"");
  EXPECT_EQ(TrimExpression(L""), L"");
}

}  // namespace
