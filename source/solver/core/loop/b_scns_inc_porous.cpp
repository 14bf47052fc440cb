// The arrays of the porous heat test and their release.
#include <cstdint>

#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_subdom.h"

// Builds, checks and releases a small diagonal heat system laid over the fluid cells, whose exact
// solution is known in advance. The set-up sizes its arrays from the cell and subdomain counts, so
// these must be set before it runs. All arrays are globals, and a null pointer is the only record
// of a failed allocation. The check therefore reads the pointers and needs no separate status.
bool heat_porous_test = false;
double** MatP = nullptr;
double** MatP2 = nullptr;
int32_t** jP = nullptr;
int32_t** jP2 = nullptr;
uint16_t* kP = nullptr;
uint16_t* kP2 = nullptr;
uint16_t* kDP = nullptr;
uint16_t* kDP2 = nullptr;
double* Temp_porous = nullptr;
double* rhs_porous = nullptr;
double* EpsAbsTP = nullptr;
uint8_t* part_FP = nullptr;
uint8_t* part_SP = nullptr;
uint8_t* part_PS = nullptr;
int8_t* kfp = nullptr;
int8_t* ksp = nullptr;
int8_t* kps = nullptr;
int32_t* ifp = nullptr;
int32_t* isp = nullptr;
int32_t* ips = nullptr;
double* afp = nullptr;
double* asp = nullptr;
double* aps = nullptr;

namespace {

// n elements of `value`, or null after the set-up's message.
template <class T>
T* filled(uint32_t n, T value, int32_t tag) {
  // A zero count still allocates one element, so null means a failed allocation and not an empty
  // array.
  auto* p = static_cast<T*>(m_calloc(n == 0 ? 1 : n, sizeof(T), tag));
  if (p == nullptr) {
    slv_printf("heat_porous_test INITIALIZATION ERROR\n");
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) p[i] = value;
  return p;
}

// One-entry rows over one block: row i holds `value(i)`.
template <class T, class Value>
T** one_entry_rows(uint32_t n, Value value, int32_t tag) {
  T** rows = filled<T*>(n, nullptr, tag);
  // The block is requested only if the row table exists, so the one null test below covers both
  // failures and no block is left without an owner.
  T* block = rows != nullptr ? filled<T>(n, T{}, tag) : nullptr;
  if (block == nullptr) {
    m_free(&rows);
    return nullptr;
  }
  // Both assignments belong to the loop body through the comma. Row 2, for example, points at
  // block + 2, so a whole matrix takes just two allocations.
  for (uint32_t i = 0; i < n; ++i) rows[i] = block + i, block[i] = value(i);
  if (n == 0) rows[0] = block;  // kept for the release
  return rows;
}

// The address of the block is held only in row 0, so it must be freed before the row table.
template <class T>
void free_rows(T*** rows) {
  if (*rows == nullptr) return;
  m_free(&(*rows)[0]);
  m_free(rows);
}

}  // namespace

void heat_porous_test_init() {
  free_heat_porous_test();
  // A negative count is clamped to zero first, because the cast to unsigned would turn it into a
  // huge size.
  const auto n = static_cast<uint32_t>(nFCV > 0 ? nFCV : 0);
  const auto ns = static_cast<uint32_t>(nSCV > 0 ? nSCV : 0);
  EpsAbsTP = filled<double>(static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0), 0.01, mem__b_private__EpsAbsTP);
  MatP = one_entry_rows<double>(n, [](uint32_t) { return 2.0; }, mem__b_private__MatP);
  MatP2 = one_entry_rows<double>(n, [](uint32_t) { return 2.0; }, mem__b_private__MatP2);
  // Row i names column i, so row 3 holds 2.0 in column 3 and depends on no other cell.
  jP = one_entry_rows<int32_t>(n, [](uint32_t i) { return static_cast<int32_t>(i); }, mem__b_private__jP);
  jP2 = one_entry_rows<int32_t>(n, [](uint32_t i) { return static_cast<int32_t>(i); }, mem__b_private__jP2);
  // The length 1 matches the single entry of each row, and the zeros below match the only index
  // such a row has.
  kP = filled<uint16_t>(n, 1, mem__b_private__kP);
  kP2 = filled<uint16_t>(n, 1, mem__b_private__kP2);
  kDP = filled<uint16_t>(n, 0, mem__b_private__kDP);
  kDP2 = filled<uint16_t>(n, 0, mem__b_private__kDP2);
  // The start value 1 differs from the solution 4 / 2 = 2, so a solve has to change every cell.
  Temp_porous = filled<double>(n, 1.0, mem__b_private__Temp_porous);
  rhs_porous = filled<double>(n, 4.0, mem__b_private__rhs_porous);
  // The interface lists hold no couplings; their flags cover every cell
  // of the source medium, since the sweeps read one per unknown.
  part_FP = filled<uint8_t>(n, 0, mem__b_private__part_FP);
  part_PS = filled<uint8_t>(n, 0, mem__b_private__part_PS);
  part_SP = filled<uint8_t>(ns, 0, mem__b_private__part_SP);
  // These lists have length zero but still get one element each, which lets them pass the null
  // checks of porous_matrix_exists.
  kfp = filled<int8_t>(0, 0, mem__b_private__kfp);
  kps = filled<int8_t>(0, 0, mem__b_private__kps);
  ksp = filled<int8_t>(0, 0, mem__b_private__ksp);
  ifp = filled<int32_t>(0, 0, mem__b_private__ifp);
  ips = filled<int32_t>(0, 0, mem__b_private__ips);
  isp = filled<int32_t>(0, 0, mem__b_private__isp);
  afp = filled<double>(0, 0.0, mem__b_private__afp);
  aps = filled<double>(0, 0.0, mem__b_private__aps);
  asp = filled<double>(0, 0.0, mem__b_private__asp);
}

// Also runs at the start of the set-up, so a repeated set-up does not leak the previous arrays.
void free_heat_porous_test() {
  free_rows(&MatP), free_rows(&MatP2), free_rows(&jP), free_rows(&jP2);
  m_free(&kP), m_free(&kP2), m_free(&kDP), m_free(&kDP2);
  m_free(&Temp_porous), m_free(&rhs_porous), m_free(&EpsAbsTP);
  m_free(&part_FP), m_free(&part_SP), m_free(&part_PS);
  m_free(&kfp), m_free(&kps), m_free(&ksp), m_free(&ifp), m_free(&ips), m_free(&isp);
  m_free(&afp), m_free(&aps), m_free(&asp);
}

// One failed allocation anywhere in the set-up makes this false, even if it hit an interface list
// that holds no couplings.
bool porous_matrix_exists() {
  const bool rows = MatP != nullptr && jP != nullptr && kP != nullptr && kDP != nullptr;
  const bool two_point = MatP2 != nullptr && jP2 != nullptr && kP2 != nullptr && kDP2 != nullptr;
  const bool lists = part_FP != nullptr && part_SP != nullptr && part_PS != nullptr && kfp != nullptr &&
                     kps != nullptr && ksp != nullptr && ifp != nullptr && ips != nullptr && isp != nullptr &&
                     afp != nullptr && aps != nullptr && asp != nullptr;
  return rows && two_point && lists && Temp_porous != nullptr && rhs_porous != nullptr && EpsAbsTP != nullptr;
}
