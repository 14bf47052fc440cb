// The expression parser of the XY-data series: checks an expression text for
// syntax and turns it into a tree of tokens. It reads tokens with the formula
// language's tokenizer and builds the formula language's terms, with the same
// kinds (3 number, 7 name before "(", 8-12 operators, 13 group, 14 "(",
// 15 ")"), but over a registry of its own: every token other than a number
// comes from ExprTokenRegistry. The registry starts empty, so while nothing
// fills it only texts of numbers parse.
#pragma once

#include <cstdint>
#include <string>

#include "common/formula/c_calc_parser.h"

// One token or a group of tokens (kind 13), which owns its children.
// ClearChildren empties a group; copying copies a group deeply.
using CExprNode = CFormulaNode;

// Token texts and the templates they stand for; a template's kind, text,
// precedence, value and (for a group) children are copied into each token.
extern FormulaVocabulary ExprTokenRegistry;

// The text without the spaces, tabs and newlines at its ends.
std::wstring TrimExpression(const std::wstring& text);

// Reads the token at *position: a new node owned by the caller, or null
// with *kind 0 at the end of the text (*position -1) or before text that is
// neither a number nor a registered token (*position at it). *position
// becomes -1 when the token ends the text. `consumed`, when given, receives
// the token's length together with the white space skipped before it.
CExprNode* NextExprToken(const std::wstring& text, int32_t* position, int32_t* kind,
                         int32_t* consumed);

// How far the operand of an operator of precedence `precedence` reaches from
// `position`: the characters up to a ")" that closes nothing opened there,
// an operator outside brackets that binds no tighter (precedence at least
// `precedence`), unreadable text or the end. 0 unless an operator outside
// brackets that binds tighter lies within: such an operand stays inline.
int32_t OperandExtent(const std::wstring& text, int32_t position, int32_t precedence);

// Parses from *position (-1: past the end) into a new group (kind 13) owned
// by the caller. The group ends at the end of the text or at a ")" that
// closes nothing opened in it; *position then stands after that ")" or at -1.
// Bracketed parts become nested groups, and the operand of an operator that
// holds tighter-binding operators becomes a group of its own: 1+2*3 is
// [1, +, [2, *, 3]]. Returns null, with nothing left allocated, at the first
// token it cannot read (white space at the end of the text included) or
// when groups nest deeper than 200; *position is then where it stopped.
CExprNode* ParseTokenGroup(const std::wstring& text, int32_t* position);

// 1 when the text is a well-formed expression (an empty or blank text is),
// else -1.
int32_t CheckExpressionSyntax(const std::wstring& text);
