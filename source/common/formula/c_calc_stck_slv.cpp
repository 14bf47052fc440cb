// Evaluable formula trees and the formula variable table; see
// c_calc_stck_slv.h. Nodes, element arrays and names go through the tracked
// allocator under this module's tags.
#include "common/formula/c_calc_stck_slv.h"

#include <cmath>
#include <cstring>

#include "common/runtime/m_alloc.h"

// The table is one flat array that add_entry replaces whenever a new name arrives, so a pointer
// from FindFormulaVariable must not be kept across such an addition or FreeFormulaVariables.
STok* FormulaVariables = nullptr;
int32_t FormulaVariableCount = 0;

namespace {

// Each node of the stream takes at least its kind and its name-size byte.
constexpr int32_t kMinNodeBytes = 5;

char* copy_name(const char* name, int32_t tag) {
  if (name == nullptr) return nullptr;
  const size_t length = std::strlen(name);
  auto* copy = static_cast<char*>(m_malloc(static_cast<uint32_t>(length + 1), tag));
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
}

// The count is compared with the bytes left instead of being added to the position, which keeps a
// large count from overflowing the sum. On failure neither *position nor out changes.
bool read_bytes(const uint8_t* buffer, int32_t size, int32_t* position, void* out, int32_t count) {
  if (*position < 0 || count > size - *position) return false;
  std::memcpy(out, buffer + *position, static_cast<size_t>(count));
  *position += count;
  return true;
}

// Lowest byte first, matching put_int32 in the parser: the bytes 44, 1, 0, 0 give 44 + 1 * 256 =
// 300.
bool read_int32(const uint8_t* buffer, int32_t size, int32_t* position, int32_t* out) {
  uint8_t b[4];
  if (!read_bytes(buffer, size, position, b, 4)) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool read_double(const uint8_t* buffer, int32_t size, int32_t* position, double* out) {
  uint8_t b[8];
  if (!read_bytes(buffer, size, position, b, 8)) return false;
  uint64_t bits = 0;
  // Starting at b[7] puts the last byte of the stream into the highest bits, the reverse of
  // put_double.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

double combine(double a, double v, int32_t pending) {
  switch (pending) {
    case FK_EMPTY: return v;
    case FK_PLUS: return a + v;
    case FK_MINUS: return a - v;
    case FK_MUL: return a * v;
    case FK_DIV: return a / v;
    case FK_POW: return std::pow(a, v);
    default: return a;
  }
}

// Whether a value that comes under the pending kind changes the result.
bool combines(int32_t pending) {
  return pending == FK_EMPTY || (pending >= FK_PLUS && pending <= FK_POW);
}

// Works from left to right; pending is the kind of the element before the current one. For [2, *,
// [-, 3]] the 2 is taken as it is, "*" merely becomes pending, and the nested group is then
// multiplied in. Inside that group the leading "-" evaluates to 0 and becomes pending, so 0 - 3 =
// -3 and the result is -6.
double eval_group(const STok* node) {
  const int32_t count = node->u.group.count;
  const STok* items = node->u.group.items;
  if (count <= 0 || items == nullptr) return 0.0;
  double a = 0.0;
  int32_t pending = FK_EMPTY;
  for (int32_t i = 0; i < count; ++i) {
    const STok& e = items[i];
    // A value that would not be combined is not computed: a function's
    // argument has been evaluated for the function already, and evaluating
    // it again on its own turn doubles the time at every level of nesting.
    if (!combines(pending)) {
      pending = e.kind;
      continue;
    }
    double v = 0.0;
    // A function's value is not a node's value: it is taken as it comes, so
    // that log(0)+5, like 1/0+5, makes the whole group 0.
    if (e.kind == FK_FUNC) {
      // A function at the end of its group has no argument: it counts as 0.
      if (i + 1 < count && e.u.func != nullptr) v = e.u.func(EvalSTok(&items[i + 1]));
    } else if (e.kind == FK_INT_FUNC) {
      if (e.u.ifunc != nullptr) v = e.u.ifunc(0);
    } else {
      v = EvalSTok(&e);
    }
    a = combine(a, v, pending);
    pending = e.kind;
  }
  return a;
}

// A known name is overwritten in place and a new one is appended. Trees bound earlier hold copies
// of their entries, so they keep the old address or function until they are bound again.
void add_entry(const STok* entry) {
  if (entry == nullptr || entry->name == nullptr) return;
  if (STok* existing = FindFormulaVariable(entry->name)) {
    CopySTok(existing, entry, 1);
    return;
  }
  // The grown array is filled before the old one is released, so a failed allocation here leaves
  // the table as it was.
  STok* grown = AllocSTok(FormulaVariableCount + 1);
  if (grown == nullptr) return;
  CopySTok(grown, FormulaVariables, FormulaVariableCount);
  CopySTok(grown + FormulaVariableCount, entry, 1);
  for (int32_t i = 0; i < FormulaVariableCount; ++i) ClearSTok(&FormulaVariables[i]);
  m_free(&FormulaVariables);
  FormulaVariables = grown;
  ++FormulaVariableCount;
}

}  // namespace

// The nodes must start zeroed: CopySTok and SerializeSTok clear their target first, and ClearSTok
// would otherwise follow stray name and items pointers.
STok* AllocSTok(int32_t count) {
  if (count <= 0) return nullptr;
  return static_cast<STok*>(
      m_calloc(static_cast<uint32_t>(count), sizeof(STok), mem__c_calc_stck_slv__pSTok));
}

// Releases what the node owns, its name and a group's elements, but not the node itself, which may
// be part of an array. Variable addresses and function pointers are not owned and are just
// dropped.
void ClearSTok(STok* node) {
  if (node == nullptr) return;
  if (node->kind == FK_GROUP) {
    for (int32_t i = 0; i < node->u.group.count; ++i) ClearSTok(&node->u.group.items[i]);
    m_free(&node->u.group.items);
    node->u.group.count = 0;
  }
  m_free(&node->name);
  std::memset(&node->u, 0, sizeof node->u);
  node->kind = FK_EMPTY;
}

// For a node that is an allocation of its own, such as the root from BuildSTok. Elements of a
// group or of the variable table belong to their array and take ClearSTok instead.
void DeleteSTok(STok* node) {
  if (node == nullptr) return;
  ClearSTok(node);
  m_free(&node);
}

void CopySTok(STok* destination, const STok* source, int32_t count) {
  if (destination == nullptr || source == nullptr) return;
  for (int32_t n = 0; n < count; ++n) {
    STok& to = destination[n];
    const STok& from = source[n];
    if (&to == &from) continue;  // clearing it first would lose it
    ClearSTok(&to);
    to.kind = from.kind;
    // This also copies variable addresses and function pointers, so the copy reads the same
    // variables as the source.
    to.u = from.u;
    to.name = copy_name(from.name, mem__c_calc_stck_slv__pDest_strspelling);
    if (from.kind == FK_GROUP) {
      // The union copy above left both nodes pointing at one element array. Dropping it here keeps
      // the array from being freed twice, and leaves an empty group if the allocation below fails.
      to.u.group.items = nullptr;
      to.u.group.count = 0;
      if (from.u.group.count > 0 && from.u.group.items != nullptr) {
        to.u.group.items = AllocSTok(from.u.group.count);
        if (to.u.group.items == nullptr) continue;
        to.u.group.count = from.u.group.count;
        CopySTok(to.u.group.items, from.u.group.items, from.u.group.count);
      }
    }
  }
}

// Reads a node from the stream that CFormulaNode::Serialize writes, with a group's children
// following recursively. The node must be initialized, because it is cleared first. On failure it
// is left empty, but *position stays wherever reading stopped. Variables and functions carry no
// address in the stream, so their pointers remain null until BindFormulaVariables.
bool SerializeSTok(STok* node, const uint8_t* buffer, int32_t size, int32_t* position) {
  if (node == nullptr || buffer == nullptr || position == nullptr) return false;
  ClearSTok(node);
  int32_t kind = 0;
  uint8_t name_size = 0;
  if (!read_int32(buffer, size, position, &kind) ||
      !read_bytes(buffer, size, position, &name_size, 1))
    return false;
  if (name_size != 0) {
    // The name's bytes end with their own zero; a stream whose name is not
    // terminated there is not ours.
    if (*position > size - name_size || buffer[*position + name_size - 1] != 0) return false;
    node->name = static_cast<char*>(m_malloc(name_size, mem__c_calc_stck_slv__pSTok_strspelling));
    if (node->name == nullptr) return false;
    read_bytes(buffer, size, position, node->name, name_size);
  }
  node->kind = kind;
  if (kind == FK_DOUBLE && !read_double(buffer, size, position, &node->u.d)) {
    ClearSTok(node);
    return false;
  }
  if (kind == FK_GROUP) {
    int32_t count = 0;
    // Bounding the count by the bytes left rejects a false count before anything is allocated for
    // it: with 12 bytes left, at most 12 / 5 = 2 children can follow.
    if (!read_int32(buffer, size, position, &count) || count < 0 ||
        count > (size - *position) / kMinNodeBytes) {
      ClearSTok(node);
      return false;
    }
    if (count == 0) return true;
    node->u.group.items = AllocSTok(count);
    if (node->u.group.items == nullptr) {
      ClearSTok(node);
      return false;
    }
    // Set before the children are read, so that a failure halfway lets ClearSTok visit them all;
    // those not yet read are still zeroed and clear without effect.
    node->u.group.count = count;
    for (int32_t i = 0; i < count; ++i) {
      if (!SerializeSTok(&node->u.group.items[i], buffer, size, position)) {
        ClearSTok(node);
        return false;
      }
    }
  }
  return true;
}

// Operators and functions have no value of their own and give 0, as does a variable whose address
// is null.
double EvalSTok(const STok* node) {
  if (node == nullptr) return 0.0;
  double value = 0.0;
  switch (node->kind) {
    case FK_INT: value = node->u.i; break;
    case FK_FLOAT: value = node->u.f; break;
    case FK_DOUBLE: value = node->u.d; break;
    case FK_INT_PTR: value = node->u.pi ? *node->u.pi : 0.0; break;
    case FK_FLOAT_PTR: value = node->u.pf ? *node->u.pf : 0.0; break;
    case FK_DOUBLE_PTR: value = node->u.pd ? *node->u.pd : 0.0; break;
    case FK_GROUP: value = eval_group(node); break;
    default: value = 0.0; break;
  }
  // Applied per node, so a nested group is cleaned before its parent uses it: 5+1/0 parses as [5,
  // +, [1, /, 0]] and gives 5 + 0 = 5.
  return finite_or_zero(value);
}

void AddFormulaVariable(const STok* entry) { add_entry(entry); }

// The name is copied into the table, but the address is stored as given: the variable must outlive
// the table entry and every tree bound to it.
void AddFormulaPointerVariable(const char* name, double* address) {
  if (name == nullptr) return;
  STok entry{};
  entry.kind = FK_DOUBLE_PTR;
  entry.name = const_cast<char*>(name);
  entry.u.pd = address;
  add_entry(&entry);
}

// Must run before trees are built or bound; a function node left unbound has a null pointer and
// counts as 0 in its group.
void RegisterFormulaFunctions() {
  static const struct {
    const char* name;
    double (*func)(double);
  } functions[] = {{"sin", [](double x) { return std::sin(x); }},
                   {"cos", [](double x) { return std::cos(x); }},
                   {"tan", [](double x) { return std::tan(x); }},
                   {"exp", [](double x) { return std::exp(x); }},
                   {"log", [](double x) { return std::log(x); }}};
  for (const auto& f : functions) {
    STok entry{};
    entry.kind = FK_FUNC;
    entry.name = const_cast<char*>(f.name);
    entry.u.func = f.func;
    add_entry(&entry);
  }
}

STok* FindFormulaVariable(const char* name) {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < FormulaVariableCount; ++i)
    if (FormulaVariables[i].name != nullptr && std::strcmp(FormulaVariables[i].name, name) == 0)
      return &FormulaVariables[i];
  return nullptr;
}

void FreeFormulaVariables() {
  for (int32_t i = 0; i < FormulaVariableCount; ++i) ClearSTok(&FormulaVariables[i]);
  m_free(&FormulaVariables);
  FormulaVariableCount = 0;
}

// Copies the table entry over the node, kind included, so a name parsed as a double variable can
// become whatever kind was registered under it. Names not found stay unbound. Named constants such
// as pi are skipped and keep the value from the stream.
void BindFormulaVariables(STok* node) {
  if (node == nullptr) return;
  if (node->kind == FK_GROUP) {
    for (int32_t i = 0; i < node->u.group.count; ++i) BindFormulaVariables(&node->u.group.items[i]);
    return;
  }
  if (node->kind != FK_DOUBLE_PTR && node->kind != FK_FUNC && node->kind != FK_INT_FUNC) return;
  if (const STok* entry = FindFormulaVariable(node->name)) CopySTok(node, entry, 1);
}

// Serializes twice, first with a null buffer to learn the size, then reads the bytes back as STok
// nodes. The caller owns the returned root and releases it with DeleteSTok; null means that a name
// was too long, an allocation failed or the stream could not be read.
STok* BuildSTok(const CFormulaNode& tree) {
  int32_t size = 0;
  if (!tree.Serialize(nullptr, &size) || size <= 0) return nullptr;
  auto* buffer = new uint8_t[static_cast<size_t>(size)];
  int32_t written = 0;
  tree.Serialize(buffer, &written);
  STok* root = AllocSTok(1);
  int32_t position = 0;
  const bool ok = root != nullptr && SerializeSTok(root, buffer, size, &position);
  delete[] buffer;
  if (!ok) {
    DeleteSTok(root);
    return nullptr;
  }
  BindFormulaVariables(root);
  return root;
}

void c_calc_stck_slv_reset() { FreeFormulaVariables(); }
