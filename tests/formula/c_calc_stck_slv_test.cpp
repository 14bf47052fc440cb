#include "common/formula/c_calc_stck_slv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/runtime/m_alloc.h"

namespace {

class CCalcStckSlv : public ::testing::Test {
 protected:
  void SetUp() override {
    c_calc_parser_reset();
    c_calc_stck_slv_reset();
    RegisterFormulaFunctions();
    AddFormulaPointerVariable("x", &x);
    AddFormulaPointerVariable("t", &t);
  }
  void TearDown() override { c_calc_stck_slv_reset(); }

  // Parses, compiles and evaluates; NAN when the text does not parse.
  double Eval(const std::wstring& text) {
    int32_t position = 0;
    std::unique_ptr<CFormulaNode> tree(ParseFormula(text, &position));
    if (!tree) return NAN;
    STok* stack = BuildSTok(*tree);
    if (stack == nullptr) return NAN;
    const double value = EvalSTok(stack);
    DeleteSTok(stack);
    return value;
  }

  double x = 0.0;
  double t = 0.0;
};

TEST_F(CCalcStckSlv, EvaluatesGroupsLeftToRight) {
  x = 2.0;
  const struct {
    const wchar_t* text;
    double value;
  } cases[] = {
      {L"1+2*3^2-4", 15.0},
      {L"10-2-3", 5.0},
      {L"2^3^2", 64.0},  // "^" associates to the left
      {L"2*(3+4)", 14.0},
      {L"-x", -2.0},
      {L"2x", 2.0},  // an operand after an operand is not combined
      {L"2*-3", -6.0},
      {L"1+2*-3", -5.0},
      {L"2*-3+4", -2.0},
      {L"2*-3^2", -18.0},
      {L"1-2*-3+4", 11.0},
      {L"2^-1*4", 2.0},
      {L"2*--3", 6.0},
      {L"-3^2", -9.0},
      {L"1/0", 0.0},
      {L"(1/0)+5", 5.0},
      {L"log(0)", 0.0},
      {L"log(0)+5", 0.0},    // a non-finite function value spoils its whole group
      {L"(log(0))+5", 5.0},  // ... but a group of its own is checked on its own
      {L"exp(1000)-1", 0.0},
      {L"1/0+5", 0.0},
      {L"exp(0)+sin(0)", 1.0},
      {L"2*cos(0)", 2.0},
      {L"1+sin", 1.0},  // a function with no argument counts as 0
      {L"pi", 3.1415926},
      {L"", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << std::string(c.text, c.text + wcslen(c.text)) << "'");
    EXPECT_DOUBLE_EQ(Eval(c.text), c.value);
  }
}

// Deep nesting gives the value of the same steps done one by one; every
// level is evaluated once (a function's argument, evaluated for the function
// and again on its own turn, once made each level double the time).
TEST_F(CCalcStckSlv, DeepNestingGivesTheValueOfItsStepsInTurn) {
  x = 0.7;
  const auto wrap = [](int depth, const std::wstring& open, const std::wstring& inner) {
    std::wstring text;
    for (int i = 0; i < depth; ++i) text += open;
    return text + inner + std::wstring(size_t(depth), L')');
  };
  const auto repeat = [](int depth, double v, double (*step)(double)) {
    for (int i = 0; i < depth; ++i) v = step(v);
    return v;
  };
  const struct {
    const char* id;
    std::wstring text;
    double value;
  } cases[] = {
      {"sin x 200", wrap(200, L"sin(", L"x"), repeat(200, 0.7, [](double v) { return std::sin(v); })},
      {"cos of half 100", wrap(100, L"cos(0.5*", L"x"), repeat(100, 0.7, [](double v) { return std::cos(0.5 * v); })},
      {"one minus 199", wrap(199, L"1-(", L"x"), repeat(199, 0.7, [](double v) { return 1.0 - v; })},
      {"exp log 100", wrap(50, L"exp(log(", L"x)"), 0.7},
      {"sin then sum", wrap(60, L"sin(", L"x") + L"+" + wrap(60, L"cos(", L"t"),
       repeat(60, 0.7, [](double v) { return std::sin(v); }) + repeat(60, 0.0, [](double v) { return std::cos(v); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(Eval(c.text), c.value, 1e-12);
  }
  EXPECT_TRUE(std::isnan(Eval(wrap(201, L"sin(", L"x"))));  // deeper than the parser takes
}

// A run of signs is the sign of its count; a run too long to nest does not
// parse (and is refused at once, not after copying the text per sign).
TEST_F(CCalcStckSlv, RunsOfSignsGiveTheSignOfTheirCount) {
  x = 2.0;
  const struct {
    int signs;
    const wchar_t* before;
    double value;
  } cases[] = {
      {1, L"", -2.0},    {2, L"", 2.0},    {3, L"", -2.0},     {151, L"", -2.0},   {200, L"", 2.0},
      {1, L"3*", -6.0},  {2, L"3*", 6.0},  {99, L"3*", -6.0},  {2, L"1+", 3.0},    {3, L"1-", 3.0},
      {4, L"2^", 4.0},   {150, L"(", 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.signs << " signs after '"
                                    << std::string(c.before, c.before + wcslen(c.before)) << "'");
    EXPECT_DOUBLE_EQ(Eval(c.before + std::wstring(size_t(c.signs), L'-') + L"x"), c.value);
  }
  EXPECT_TRUE(std::isnan(Eval(std::wstring(1000000, L'-') + L"x")));
  EXPECT_TRUE(std::isnan(Eval(L"1+" + std::wstring(1000000, L'+') + L"x")));
}

// Trees built by hand, not by the parser: the evaluator's own rules.
TEST_F(CCalcStckSlv, OperatorAfterOperatorContributesZero) {
  const auto leaf = [](int32_t kind, const char* text, double value = 0.0) {
    auto* node = new CFormulaNode;
    node->kind = kind;
    node->text = text;
    node->value = value;
    return node;
  };
  CFormulaNode tree;
  tree.kind = FK_GROUP;
  // [2, *, -, 3]: the "-" is worth 0 under "*", then 3 is subtracted.
  tree.children = {leaf(FK_DOUBLE, "2", 2.0), leaf(FK_MUL, "*"), leaf(FK_MINUS, "-"), leaf(FK_DOUBLE, "3", 3.0)};
  STok* stack = BuildSTok(tree);
  ASSERT_NE(stack, nullptr);
  EXPECT_DOUBLE_EQ(EvalSTok(stack), -3.0);
  DeleteSTok(stack);
}

TEST_F(CCalcStckSlv, BoundVariableIsReadAtEachEvaluation) {
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(L"x*x+t", &position));
  STok* stack = BuildSTok(*tree);
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->kind, FK_GROUP);
  EXPECT_EQ(stack->u.group.items[0].u.pd, &x);
  x = 3.0;
  t = 1.0;
  EXPECT_DOUBLE_EQ(EvalSTok(stack), 10.0);
  x = -1.0;
  EXPECT_DOUBLE_EQ(EvalSTok(stack), 2.0);
  DeleteSTok(stack);
}

TEST_F(CCalcStckSlv, UnboundVariableEvaluatesToZero) {
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(L"y+1", &position));
  STok* stack = BuildSTok(*tree);
  EXPECT_EQ(stack->u.group.items[0].u.pd, nullptr);
  EXPECT_DOUBLE_EQ(EvalSTok(stack), 1.0);
  DeleteSTok(stack);
}

TEST_F(CCalcStckSlv, TableReplacesByNameAndGrowsByOne) {
  const int32_t count = FormulaVariableCount;
  double other = 7.0;
  AddFormulaPointerVariable("x", &other);
  EXPECT_EQ(FormulaVariableCount, count);
  EXPECT_EQ(FindFormulaVariable("x")->u.pd, &other);
  AddFormulaPointerVariable("Re", &other);
  EXPECT_EQ(FormulaVariableCount, count + 1);
  EXPECT_EQ(FindFormulaVariable("re"), nullptr);  // case counts

  STok constant{};
  constant.kind = FK_DOUBLE;
  constant.name = const_cast<char*>("Tref");
  constant.u.d = 293.15;
  AddFormulaVariable(&constant);
  EXPECT_EQ(FormulaVariableCount, count + 2);
  EXPECT_STREQ(FindFormulaVariable("Tref")->name, "Tref");
  EXPECT_NE(FindFormulaVariable("Tref")->name, constant.name);  // own copy

  AddFormulaVariable(FindFormulaVariable("Tref"));  // an entry given back to its own table
  EXPECT_EQ(FormulaVariableCount, count + 2);
  ASSERT_NE(FindFormulaVariable("Tref"), nullptr);
  EXPECT_DOUBLE_EQ(FindFormulaVariable("Tref")->u.d, 293.15);

  FreeFormulaVariables();
  EXPECT_EQ(FormulaVariableCount, 0);
  EXPECT_EQ(FormulaVariables, nullptr);
}

TEST_F(CCalcStckSlv, StreamReadsNamesCountsAndValues) {
  // group of 2: a nameless double 1.5 and an empty group
  const std::vector<uint8_t> stream = {13, 0, 0, 0, 0, 2, 0, 0, 0,
                                       3,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F,
                                       13, 0, 0, 0, 2, 'g', 0, 0, 0, 0, 0};
  STok* root = AllocSTok(1);
  int32_t position = 0;
  ASSERT_TRUE(SerializeSTok(root, stream.data(), static_cast<int32_t>(stream.size()), &position));
  EXPECT_EQ(position, static_cast<int32_t>(stream.size()));
  ASSERT_EQ(root->u.group.count, 2);
  EXPECT_EQ(root->name, nullptr);
  EXPECT_EQ(root->u.group.items[0].name, nullptr);
  EXPECT_DOUBLE_EQ(root->u.group.items[0].u.d, 1.5);
  EXPECT_STREQ(root->u.group.items[1].name, "g");
  EXPECT_EQ(root->u.group.items[1].u.group.count, 0);
  EXPECT_DOUBLE_EQ(EvalSTok(&root->u.group.items[1]), 0.0);

  STok* copy = AllocSTok(1);
  CopySTok(copy, root, 1);
  DeleteSTok(root);
  EXPECT_DOUBLE_EQ(copy->u.group.items[0].u.d, 1.5);
  EXPECT_STREQ(copy->u.group.items[1].name, "g");
  DeleteSTok(copy);
}

TEST_F(CCalcStckSlv, DamagedStreamIsRefused) {
  const std::vector<std::vector<uint8_t>> streams = {
      {13, 0, 0},                                   // kind cut short
      {3, 0, 0, 0, 0, 1, 2, 3},                     // double cut short
      {13, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},     // count beyond the stream
      {13, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},     // negative count
      {6, 0, 0, 0, 3, 'a', 'b', 'c'},               // name without its zero
      {6, 0, 0, 0, 9, 'a', 0},                      // name past the end
  };
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    STok* node = AllocSTok(1);
    int32_t position = 0;
    EXPECT_FALSE(SerializeSTok(node, streams[i].data(), static_cast<int32_t>(streams[i].size()), &position));
    EXPECT_EQ(node->kind, FK_EMPTY);
    DeleteSTok(node);
  }
  STok node{};
  int32_t position = 0;
  EXPECT_FALSE(SerializeSTok(&node, nullptr, 0, &position));
}

TEST_F(CCalcStckSlv, TreesReleaseEveryTrackedBlock) {
  m_alloc_reset();
  MemTrackingSwitch = 1;
  const uint32_t before = Count_mem;
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(L"sin(x)*(t+2)-x^2", &position));
  STok* stack = BuildSTok(*tree);
  EXPECT_GT(Count_mem, before);
  DeleteSTok(stack);
  EXPECT_EQ(Count_mem, before);
  m_alloc_reset();
}

}  // namespace
