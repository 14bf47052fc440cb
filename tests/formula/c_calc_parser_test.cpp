/*
 * Checks how formula text becomes tokens and a tree, and how a tree is copied, stored and reduced
 * to a constant. Most tree checks go through one path: the text is parsed from position 0, the
 * result is spelled out with brackets around each group, and that spelling is compared with the
 * expected one. Token checks call the tokenizer directly, because spelling a tree hides values,
 * lengths and positions. The parser's name table is shared state, so it is reset before each test.
 */
#include "common/formula/c_calc_parser.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tree written as the parser's documentation writes it: [1, +, [2, *, 3]].
std::string Show(const CFormulaNode& node) {
  // A leaf shows its source spelling, not its value, so 2.50 and 2.5 would differ here.
  if (node.kind != FK_GROUP) return node.text;
  std::string out = "[";
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (i) out += ", ";
    out += Show(*node.children[i]);
  }
  return out + "]";
}

// "fails" when the text does not parse.
std::string Parse(const std::wstring& text) {
  // The end position is dropped, so text left unread after an unmatched ")" doesn't show in the
  // result: "1+2)*5" gives just "[1, +, 2]".
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(text, &position));
  return tree ? Show(*tree) : "fails";
}

class CCalcParser : public ::testing::Test {
 protected:
  // Without the reset, a name added by one test would still be known in the next, and the check
  // that "Tamb+1" fails at first would depend on test order.
  void SetUp() override { c_calc_parser_reset(); }
};

// Only a tighter operator opens a new group; equal ones stay side by side, as in "2^3^2", which
// leaves their order to whoever evaluates the group.
TEST_F(CCalcParser, GroupsTighterOperatorsAfterAnOperator) {
  const struct {
    const wchar_t* text;
    const char* tree;
  } cases[] = {
      {L"", "[]"},
      {L"   ", "fails"},
      {L"1+2*3^2-4", "[1, +, [2, *, [3, ^, 2]], -, 4]"},
      {L" 1 + 2 * 3 - 4", "[1, +, [2, *, 3], -, 4]"},
      {L"1+2 ", "fails"},
      {L"2*(3+4)", "[2, *, [3, +, 4]]"},
      {L"1+2)*5", "[1, +, 2]"},
      {L"(1+2", "[[1, +, 2]]"},
      {L"sin(x)", "[sin, [x]]"},
      {L"Sin(x)", "fails"},
      {L"2*sin(x+1)", "[2, *, sin, [x, +, 1]]"},
      {L"a+1", "fails"},
      {L"1+#", "fails"},
      {L"(1+(2#))", "fails"},
      {L"{SI}*{Unit}", "[{SI}, *, {Unit}]"},
      {L"2^3^2", "[2, ^, 3, ^, 2]"},
      {L"-x", "[-, x]"},
      {L"-3^2", "[-, [3, ^, 2]]"},
      // A sign after an operator takes its operand into a group of its own.
      {L"2*-3", "[2, *, [-, 3]]"},
      {L"1+2*-3", "[1, +, [2, *, [-, 3]]]"},
      {L"2*-3+4", "[2, *, [-, 3], +, 4]"},
      {L"2^-1*4", "[2, ^, [-, 1], *, 4]"},
      {L"2*--3", "[2, *, [-, [-, 3]]]"},
      {L"2*-(1+2)", "[2, *, [-, [1, +, 2]]]"},
      {L"2*-3*x^2+1", "[2, *, [-, 3], *, [x, ^, 2], +, 1]"},
      {L"--x", "[-, [-, x]]"},
      {L"2*-(3", "[2, *, [-, [3]]]"},
      {L"2*-(3+4)^2-1", "[2, *, [-, [[3, +, 4], ^, 2]], -, 1]"},
      // Text after a ")" that closes nothing is not read; unreadable text
      // that the parse reaches fails it, at any depth.
      {L"1)#", "[1]"},
      {L"(1)#", "fails"},
      {L"2*-3#", "fails"},
      {L"2*(-3 ", "fails"},
  };
  for (const auto& c : cases) {
    // Copying wide characters one by one into a narrow string is enough because the cases are
    // plain ASCII.
    SCOPED_TRACE(testing::Message() << "text '" << std::string(c.text, c.text + wcslen(c.text)) << "'");
    EXPECT_EQ(Parse(c.text), c.tree);
  }
}

// The token swallows the whole run of number characters while the value comes from its readable
// start: "1.2.3" is one token worth 1.2. A position of -1 means the text is used up.
TEST_F(CCalcParser, NumbersAreOneTokenAndDropWhatTheScanLeaves) {
  const struct {
    const wchar_t* text;
    double value;
    const char* spelling;
  } cases[] = {
      {L"1.5E-3", 1.5e-3, "1.5E-3"},
      {L"2e", 2.0, "2e"},
      {L"1.2.3", 1.2, "1.2.3"},
      {L".5", 0.5, ".5"},
      {L"7e+2", 700.0, "7e+2"},
  };
  for (const auto& c : cases) {
    int32_t position = 0, kind = -1, length = 0;
    std::unique_ptr<CFormulaNode> token(NextFormulaToken(c.text, &position, &kind, &length));
    ASSERT_TRUE(token);
    EXPECT_EQ(kind, FK_DOUBLE);
    EXPECT_DOUBLE_EQ(token->value, c.value);
    EXPECT_EQ(token->text, c.spelling);
    EXPECT_EQ(position, -1);
  }
}

TEST_F(CCalcParser, TokenPositionAndLengthCountSkippedWhiteSpace) {
  const std::wstring text = L"  pi\t* x";
  int32_t position = 0, kind = 0, length = 0;
  std::unique_ptr<CFormulaNode> pi(NextFormulaToken(text, &position, &kind, &length));
  ASSERT_TRUE(pi);
  EXPECT_EQ(kind, FK_DOUBLE);
  EXPECT_DOUBLE_EQ(pi->value, 3.1415926);
  // Two spaces and two letters make length 4 and move the position from 0 to 4; the tab before "*"
  // is likewise counted in the next length.
  EXPECT_EQ(position, 4);
  EXPECT_EQ(length, 4);
  std::unique_ptr<CFormulaNode> times(NextFormulaToken(text, &position, &kind, &length));
  EXPECT_EQ(kind, FK_MUL);
  EXPECT_EQ(times->precedence, 1);
  EXPECT_EQ(length, 2);
  std::unique_ptr<CFormulaNode> x(NextFormulaToken(text, &position, &kind, &length));
  EXPECT_EQ(kind, FK_DOUBLE_PTR);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(NextFormulaToken(text, &position, &kind, &length), nullptr);
  EXPECT_EQ(kind, FK_EMPTY);
}

// Both calls return null, so the position and kind are what tell an unknown name from the end of
// the text.
TEST_F(CCalcParser, UnknownTokenLeavesThePositionAtIt) {
  int32_t position = 0, kind = -1;
  EXPECT_EQ(NextFormulaToken(L"  xy", &position, &kind, nullptr), nullptr);
  EXPECT_EQ(position, 2);
  position = 0;
  EXPECT_EQ(NextFormulaToken(L"  ", &position, &kind, nullptr), nullptr);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(kind, FK_EMPTY);
}

TEST_F(CCalcParser, NestingDeeperThanTheLimitDoesNotParse) {
  const auto nested = [](int depth) {
    return std::wstring(depth, L'(') + L"1" + std::wstring(depth, L')');
  };
  EXPECT_NE(Parse(nested(150)), "fails");
  EXPECT_EQ(Parse(nested(100000)), "fails");
  // Each sign nests its operand one group deeper, so a run of signs meets the depth limit without
  // any parenthesis.
  EXPECT_EQ(Parse(L"2*" + std::wstring(100000, L'-') + L"3"), "fails");
}

TEST_F(CCalcParser, PositionEndsAfterTheGroupsClosingParenthesis) {
  const std::wstring text = L"(1+2*-x) *3";
  int32_t position = 1;
  std::unique_ptr<CFormulaNode> inner(ParseFormula(text, &position));
  ASSERT_TRUE(inner);
  EXPECT_EQ(Show(*inner), "[1, +, [2, *, [-, x]]]");
  // The groups opened by "*" and "-" end at the same ")" as the outer one, which is consumed once:
  // it stands at index 7, so reading resumes at 8.
  EXPECT_EQ(position, 8);
  std::unique_ptr<CFormulaNode> rest(ParseFormula(text, &position));
  ASSERT_TRUE(rest);
  EXPECT_EQ(Show(*rest), "[*, 3]");
  EXPECT_EQ(position, -1);
}

TEST_F(CCalcParser, AddedNamesBecomeVariables) {
  EXPECT_EQ(Parse(L"Tamb+1"), "fails");
  AddFormulaName(L"Tamb");
  EXPECT_EQ(Parse(L"Tamb+1"), "[Tamb, +, 1]");
}

// An early addition must not make the name table look already filled, or sin, pi and x would be
// missing.
TEST_F(CCalcParser, NameAddedBeforeTheFirstParseKeepsTheStandardNames) {
  AddFormulaName(L"Tamb");
  EXPECT_EQ(Parse(L"sin(Tamb)+pi*x"), "[sin, [Tamb], +, [pi, *, x]]");
}

TEST_F(CCalcParser, DeepCopyAndSerializeKeepTheTree) {
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(L"2.5*x", &position));
  ASSERT_TRUE(tree);
  CFormulaNode copy;
  copy = *tree;
  // With the source gone, children shared instead of copied would be dangling when the copy is
  // shown.
  tree.reset();
  EXPECT_EQ(Show(copy), "[2.5, *, x]");

  int32_t size = 0;
  ASSERT_TRUE(copy.Serialize(nullptr, &size));
  // group: 4+1+4; "2.5": 4+1+4+8; "*": 4+1+2; "x": 4+1+2
  EXPECT_EQ(size, 9 + 17 + 7 + 7);
  std::vector<uint8_t> bytes(size);
  int32_t written = 0;
  ASSERT_TRUE(copy.Serialize(bytes.data(), &written));
  EXPECT_EQ(written, size);
  // The group takes nine bytes: kind 13, a zero name length and the child count 3. The number
  // follows with kind 3 and length 4, which counts the closing zero, so its value starts at 9 + 4
  // + 1 + 4 = 18.
  const std::vector<uint8_t> head = {13, 0, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 4, '2', '.', '5', 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  // 2.5 as a little-endian IEEE double
  const std::vector<uint8_t> value = {0, 0, 0, 0, 0, 0, 4, 0x40};
  EXPECT_TRUE(std::equal(value.begin(), value.end(), bytes.begin() + 18));

  CFormulaNode long_name;
  long_name.kind = FK_DOUBLE_PTR;
  // The stored length is one byte and includes the closing zero: 255 characters need 256 and don't
  // fit, 254 need 255 and do.
  long_name.text.assign(255, 'v');
  int32_t ignored = 0;
  EXPECT_FALSE(long_name.Serialize(nullptr, &ignored));
  long_name.text.assign(254, 'v');
  EXPECT_TRUE(long_name.Serialize(nullptr, &ignored));
}

TEST_F(CCalcParser, SetConstantDropsChildren) {
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(L"1+2", &position));
  EXPECT_EQ(tree->SetConstant(4.0), 4.0);
  EXPECT_EQ(tree->kind, FK_DOUBLE);
  EXPECT_TRUE(tree->children.empty());
  EXPECT_FALSE(tree->IsOperator());
}

}  // namespace
