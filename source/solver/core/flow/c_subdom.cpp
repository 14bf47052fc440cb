/*
 * Translates global variable numbers into positions in each fluid cell's value vector. The
 * numbering is sized by the largest turbulence and component counts over the subdomains, then a
 * skip flag and a shift are tabulated per number and subdomain for flowpar_slot_of to read. The
 * tables must be rebuilt whenever those counts change.
 */
#include "solver/core/flow/c_subdom.h"

#include <algorithm>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"

CV** pFCV = nullptr;
int32_t nFCV = 0;
CV** pSCV = nullptr;
int32_t nSCV = 0;
int32_t* skip_domain[FLOWPAR_MAX] = {};
int32_t* glob_to_loc[FLOWPAR_MAX] = {};
int32_t nflowpar = 0;
int32_t nSolidSubdom = 0;

int32_t nBasePar = 6;
int32_t nTurbPar = 0;
int32_t nSpecPar = 0;
int32_t iSpecPar0 = 6;
int32_t nFlowPar = 0;

namespace {

// 1 when number `par` does not exist in subdomain `s`; *shift receives the
// distance from the global number to its slot in the cell vector.
int32_t variable_layout(int32_t par, const SUBDOMAIN& s, int32_t* shift) {
  if (par < iSpecPar0) {
    *shift = 0;
    return par >= nBasePar + s.n_turb ? 1 : 0;
  }
  // With nTurbPar 2 and nSpecPar 3, components start at 8; a subdomain with n_turb 0 and NC 2
  // shifts 8 and 9 by 2 into slots 6 and 7, skips 10, and shifts 11 by 3 into slot 8.
  if (par < iSpecPar0 + nSpecPar) {
    *shift = nTurbPar - s.n_turb;
    return s.NC == 1 || par >= iSpecPar0 + s.NC ? 1 : 0;
  }
  *shift = nSpecPar + nTurbPar - s.NC - s.n_turb;
  return 0;
}

}  // namespace

void free_subdomain_numbering() {
  for (int32_t par = 0; par < FLOWPAR_MAX; ++par) {
    m_free(&skip_domain[par]);
    m_free(&glob_to_loc[par]);
  }
}

int32_t flowpar_slot_of(const CV* cv, int32_t v) {
  const int32_t g = cv->subdomain->index;
  // The flag must be tested first: a skipped number's shift can land on another variable's slot.
  if (skip_domain[v] != nullptr && skip_domain[v][g] != 0) return -1;
  return v - (glob_to_loc[v] != nullptr ? glob_to_loc[v][g] : 0);
}

int define_subdomain_numbering() {
  nBasePar = 6;
  nTurbPar = nSpecPar = 0;
  for (int32_t k = 0; k < nSubdom; ++k) {
    nTurbPar = std::max(nTurbPar, Subdom[k].n_turb);
    nSpecPar = std::max(nSpecPar, Subdom[k].NC);
  }
  iSpecPar0 = nBasePar + nTurbPar;
  free_subdomain_numbering();
  // The tables have one row per global number; a layout past them would
  // write beyond the tables.
  if (iSpecPar0 + nSpecPar > FLOWPAR_MAX) {
    slv_printf("Error in define_subdomain_numbering(): %d variables exceed %d\n",
               static_cast<int>(iSpecPar0 + nSpecPar), static_cast<int>(FLOWPAR_MAX));
    return 0;
  }
  const uint32_t n = static_cast<uint32_t>(std::max(nSubdom, 0));
  for (int32_t par = 0; par < FLOWPAR_MAX; ++par) {
    if (m_alloc_array_4a(n, &skip_domain[par], mem__c_subdom__skip_domain) == 0 ||
        m_alloc_array_4b(n, &glob_to_loc[par], mem__c_subdom__glob_to_loc) == 0) {
      free_subdomain_numbering();
      return 0;
    }
    for (int32_t k = 0; k < nSubdom; ++k)
      skip_domain[par][k] = variable_layout(par, Subdom[k], &glob_to_loc[par][k]);
  }
  nFlowPar = 0;
  // Where the last number lies past the components, its shift turns a local count into a global
  // one: 9 active plus shift 3 gives 12.
  for (int32_t k = 0; k < nSubdom; ++k)
    nFlowPar = std::max(nFlowPar, Subdom[k].n_active + (n > 0 ? glob_to_loc[FLOWPAR_MAX - 1][k] : 0));
  return 1;
}
