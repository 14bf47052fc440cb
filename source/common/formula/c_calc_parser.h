// The formula language of the solver: the vocabulary (FormulaNameTable), the
// tokenizer and the parser that turns a formula text typed by the user, such
// as a temperature that depends on the coordinates and on time, into a tree
// of CFormulaNode terms. The tree is packed into the formula byte stream
// (CFormulaNode::Serialize) and read back as an evaluable STok tree
// (c_calc_stck_slv.h). Parsing runs once per formula on the solver's worker
// thread; it is not re-entrant.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One kind numbers every term of a parse tree and every STok node alike.
enum FormulaKind : int32_t {
  FK_EMPTY = 0,
  FK_INT = 1,         // integer constant (evaluable trees only)
  FK_FLOAT = 2,       // single-precision constant (evaluable trees only)
  FK_DOUBLE = 3,      // double constant
  FK_INT_PTR = 4,     // variable: address of a 32-bit integer
  FK_FLOAT_PTR = 5,   // variable: address of a float
  FK_DOUBLE_PTR = 6,  // variable: address of a double
  FK_FUNC = 7,        // function of one double
  FK_PLUS = 8,
  FK_MINUS = 9,
  FK_MUL = 10,
  FK_DIV = 11,
  FK_POW = 12,
  FK_GROUP = 13,      // ordered list of nodes
  FK_OPEN = 14,       // "(" token, never stored in a tree
  FK_CLOSE = 15,      // ")" token, never stored in a tree
  FK_INT_FUNC = 16,   // function of one 32-bit integer (evaluable trees only)
  FK_GOL = 17,        // the name "gol"
};

using FormulaFunc = double (*)(double);

// One term of a parse tree. A group (kind 13) owns its children.
class CFormulaNode {
 public:
  CFormulaNode() = default;
  CFormulaNode(const CFormulaNode& other) { *this = other; }
  ~CFormulaNode() { ClearChildren(); }
  CFormulaNode& operator=(const CFormulaNode& other);  // deep copy

  // Deletes the children of a group and empties the child list.
  void ClearChildren();
  double SetConstant(double value);
  void SetVariable(double* address);
  bool IsOperator() const { return kind >= FK_PLUS && kind <= FK_POW; }

  // Writes the node's formula byte stream at buffer + *position and advances
  // *position; with a null buffer it only counts. Returns false when a name
  // is too long for its length byte (254 bytes at most); the stream is then
  // unusable.
  bool Serialize(uint8_t* buffer, int32_t* position) const;

  std::vector<CFormulaNode*> children;  // operands of a group, owned
  int32_t kind = FK_EMPTY;
  int32_t precedence = -1;              // operators only; lower binds tighter
  double value = 0.0;                   // kind 3
  void* address = nullptr;              // kind 6: variable, kind 7: FormulaFunc
  std::string text;                     // digits as typed, symbol or name
};

// A vocabulary: token texts and the terms they stand for, ordered by name
// (plain code-unit comparison).
using FormulaVocabulary = std::map<std::wstring, CFormulaNode>;

// The formula language's vocabulary.
extern FormulaVocabulary FormulaNameTable;

// Fills FormulaNameTable with the operators, parentheses, functions, "gol",
// the solver's variables and "pi". Runs once; later calls do nothing unless
// the table was reset.
void InitFormulaNameTable();

// Adds a variable name (kind 6) to the vocabulary so that formulas may use it.
void AddFormulaName(const std::wstring& name);

// Reads one token at *position. Returns a new node owned by the caller, or
// null (end of text: *position = -1 and kind 0; unknown token: *position
// stays at the token). *position becomes -1 when the token ends the text.
// `length`, when given, receives the token's length together with the white
// space skipped before it.
CFormulaNode* NextFormulaToken(const std::wstring& text, int32_t* position,
                               int32_t* kind, int32_t* length);

// NextFormulaToken's tokenizer over another vocabulary: numbers are read
// whatever `names` holds; names and symbols come from `names` (a name is
// the whole run of letters, digits and "_", a symbol the first entry in
// order that the text starts with; empty entries never match).
CFormulaNode* NextVocabularyToken(const FormulaVocabulary& names, const std::wstring& text,
                                  int32_t* position, int32_t* kind, int32_t* length);

// Parses from *position into a new group owned by the caller, or returns
// null when the text does not parse. *position ends after the group's
// closing ")" or at -1 at the end of the text.
CFormulaNode* ParseFormula(const std::wstring& text, int32_t* position);

// Empties the vocabulary (tests).
void c_calc_parser_reset();
