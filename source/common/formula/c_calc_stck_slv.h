// Evaluable formula trees (STok) and the module-wide table of formula
// variables. A parse tree (c_calc_parser.h) is packed into the formula byte
// stream, read back here into an STok tree, bound to the solver's variables
// through FormulaVariables and then evaluated once per cell, face or time
// step. EvalSTok allocates nothing and changes no state.
#pragma once

#include <cstdint>

#include "common/formula/c_calc_parser.h"

struct STok {
  int32_t kind;  // FormulaKind
  char* name;    // owned, zero-terminated, or null
  union {
    int32_t i;               // kind 1
    float f;                 // kind 2
    double d;                // kind 3
    int32_t* pi;             // kind 4
    float* pf;               // kind 5
    double* pd;              // kind 6
    double (*func)(double);  // kind 7
    double (*ifunc)(int32_t);  // kind 16
    struct {
      int32_t count;         // kind 13: number of elements
      STok* items;           // owned array of `count` nodes
    } group;
  } u;
};

// The variable table: unique names, compared byte by byte.
extern STok* FormulaVariables;
extern int32_t FormulaVariableCount;

STok* AllocSTok(int32_t count);
void ClearSTok(STok* node);
void DeleteSTok(STok* node);
void CopySTok(STok* destination, const STok* source, int32_t count);

// Reads one node of the formula byte stream at buffer + *position (a stream
// of `size` bytes) into `node` and advances *position. Returns false, with
// the node cleared, when the stream ends early or holds a bad count or name.
// With no buffer it reads nothing and returns false.
bool SerializeSTok(STok* node, const uint8_t* buffer, int32_t size, int32_t* position);

double EvalSTok(const STok* node);

void AddFormulaVariable(const STok* entry);
void AddFormulaPointerVariable(const char* name, double* address);
void RegisterFormulaFunctions();
STok* FindFormulaVariable(const char* name);
void FreeFormulaVariables();
void BindFormulaVariables(STok* node);

// Compiles a parse tree: root from AllocSTok(1), the byte stream written by
// CFormulaNode::Serialize and read by SerializeSTok, then bound. Returns
// null when the tree cannot be streamed.
STok* BuildSTok(const CFormulaNode& tree);

// Frees the variable table (tests).
void c_calc_stck_slv_reset();
