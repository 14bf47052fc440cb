/*
 * Allocates and frees the solver's row-wise matrices and per-subdomain arrays. A matrix here is a
 * table of row pointers plus a CRowArray that holds the rows, and the two are made and released as
 * a pair. The allocators return 1 on success and 0 on failure. Those for MatB and MatT keep a
 * matrix that already exists, while the subdomain arrays are made anew on each call.
 */
#include "solver/core/b_alloc_free.h"

#include <algorithm>

#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/c_accuracy.h"
#include "solver/core/c_dvgr.h"
#include "solver/core/c_face_mom.h"
#include "solver/core/c_ihy.h"
#include "solver/core/c_neumann.h"
#include "solver/core/c_subdom.h"

double** MatB = nullptr;
CRowArray MatB_rows;
double** MatT = nullptr;
CRowArray MatT_rows;
int32_t* colF = nullptr;
CPagedArray Conv[2] = {};
double* alpha_frw[2] = {nullptr, nullptr};
double* BL_source_frw = nullptr;
double* EpsAbsPr = nullptr;

namespace {

template <class T>
void free_row_table(T*** table, CRowArray* store) {
  store->Free();
  m_free(table);
}

// Allocation and release both walk this one table, so a further array of doubles needs just one
// more entry.
struct SSubdomReal {
  double** array;
  int32_t tag;
};

// The per-subdomain reals in their allocation order.
const SSubdomReal kSubdomReals[] = {
    {&EpsAbsPr, mem__b_alloc_free__EpsAbsPr},   {&EpsAbsCD, mem__b_alloc_free__EpsAbsCD},
    {&Var_KinE, mem__b_alloc_free__Var_KinE},   {&Var_KinE_GCS, mem__b_alloc_free__Var_KinE_GCS},
    {&Var_Tem, mem__b_alloc_free__Var_Tem},     {&MinCp, mem__b_alloc_free__MinCp},
    {&MinRho, mem__b_alloc_free__MinRho},       {&MWS, mem__b_alloc_free__MWS},
    {&mass_delta, mem__b_alloc_free__mass_delta},
    {&dp_aver_Subdom, mem__b_alloc_free__dp_aver_Subdom},
    {&dH_aver_Subdom, mem__b_alloc_free__dH_aver_Subdom},
};

}  // namespace

int alloc_Subdom_arrays() {
  free_Subdom_arrays();
  // At least one element, so a run without subdomains still gets arrays, and a negative count
  // never becomes a huge unsigned size.
  const uint32_t n = static_cast<uint32_t>(std::max(nSubdom, 1));
  for (const SSubdomReal& entry : kSubdomReals)
    if (!m_alloc_array_8(n, entry.array, entry.tag)) return 0;
  return m_alloc_array_4a(n, &Neumann_Subdom, mem__b_alloc_free__Neumann_Subdom);
}

void free_Subdom_arrays() {
  for (const SSubdomReal& entry : kSubdomReals) m_free(entry.array);
  m_free(&Neumann_Subdom);
}

int alloc_MatB() {
  // An existing matrix is kept even if kB or nFCV has changed since, so call free_MatB first when
  // the structure is new.
  if (MatB != nullptr) return 1;
  if (kB == nullptr) return 0;
  if (m_alloc_array_8(static_cast<uint32_t>(std::max(nFCV, 0)), &MatB, mem__b_alloc_free__MatB) == 0) return 0;
  if (!MatB_rows.AllocDoubles(kB, nFCV, MatB, mem__Unknown)) {
    // The check at the top takes a non-null MatB for a finished matrix, so the pointer table must
    // not outlive a failed row allocation.
    m_free(&MatB);
    return 0;
  }
  return 1;
}

void free_MatB() { free_row_table(&MatB, &MatB_rows); }

void free_kB_kDB() {
  m_free(&kB);
  m_free(&kDB);
  free_row_table(&jB, &jB_rows);
}

void free_kA_kDA() {
  m_free(&kA);
  m_free(&kDA);
  free_row_table(&jA, &jA_rows);
}

void free_jGr() {
  for (int axis = 0; axis < 3; ++axis) free_row_table(&jGr[axis], &jGr_rows[axis]);
}

void free_jGr_all() {
  free_jGr();
  for (uint16_t*& table : kGr) m_free(&table);
}

void free_Gr() {
  for (int axis = 0; axis < 3; ++axis) free_row_table(&Gr[axis], &Gr_rows[axis]);
}

void free_dvgr_matrices() {
  free_row_table(&c, &c_rows);
  free_row_table(&jc, &jc_rows);
  m_free(&kcc);
}

int alloc_MatT(const uint16_t* lengths, int32_t n) {
  if (MatT != nullptr) return 1;
  if (lengths == nullptr) return 0;
  if (m_alloc_array_8(static_cast<uint32_t>(std::max(n, 0)), &MatT, mem__b_alloc_free__MatT) == 0) return 0;
  // The row lengths come from the caller here, whereas MatB takes its own from kB.
  if (!MatT_rows.AllocDoubles(lengths, n, MatT, mem__b_alloc_free__MatT)) {
    m_free(&MatT);
    return 0;
  }
  return 1;
}

void free_MatT() { free_row_table(&MatT, &MatT_rows); }
