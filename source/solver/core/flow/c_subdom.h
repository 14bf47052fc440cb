// The solver's numbering of its cells and variables: the fluid and solid
// cells in numbering order (a cell's id is its position, and the row of
// every per-cell array and matrix), and per global variable number and
// fluid subdomain whether the variable exists there and where it sits in a
// cell's value vector. The fluid subdomain records are `Subdom`/`nSubdom`
// of the mesh core; a cell's subdomain index is `cv->subdomain->index`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct CV;

// A work table of one entry per subdomain, made several times a step:
// runs with a few subdomains (nearly all) keep it inside the object, more
// go to the heap.
template <class T, size_t kLocal = 8>
class CSubdomTable {
 public:
  explicit CSubdomTable(size_t n, const T& value = T{}) : n_(n) {
    if (n > kLocal) {
      heap_.assign(n, value);
      p_ = heap_.data();
    } else {
      std::fill(local_, local_ + n, value);
    }
  }
  CSubdomTable(const CSubdomTable&) = delete;
  CSubdomTable& operator=(const CSubdomTable&) = delete;
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  T* data() { return p_; }
  const T* data() const { return p_; }
  size_t size() const { return n_; }

 private:
  size_t n_;
  T local_[kLocal] = {};
  std::vector<T> heap_;
  T* p_ = local_;
};

// Global variable numbers: 0 pressure, 1-3 momentum, 4 density, ...
inline constexpr int32_t FLOWPAR_MAX = 25;

extern CV** pFCV;     // fluid cells in numbering order
extern int32_t nFCV;
extern CV** pSCV;     // conducting solid cells in numbering order
extern int32_t nSCV;
// Per variable number, one int per fluid subdomain: 1 when the variable is
// not solved there. A null row excludes nothing.
extern int32_t* skip_domain[FLOWPAR_MAX];
// Per variable number, one int per fluid subdomain: the variable's slot in
// a cell's vector is its number minus this shift. A null row shifts nothing.
extern int32_t* glob_to_loc[FLOWPAR_MAX];
// The variable that the implicit solve is working on.
extern int32_t nflowpar;
// Number of solid subdomains; a solid cell's subdomain index counts among them.
extern int32_t nSolidSubdom;

// The layout of the global variable numbers, set by
// define_subdomain_numbering: 6 base variables, then the turbulence
// variables (nTurbPar, the most any subdomain has), the mixture components
// from iSpecPar0 (nSpecPar), then the further variables up to number 24.
extern int32_t nBasePar;
extern int32_t nTurbPar;
extern int32_t nSpecPar;
extern int32_t iSpecPar0;
extern int32_t nFlowPar;  // the largest global count over the subdomains

// The slot of global variable v in the value vector of a fluid cell, -1
// when the cell's subdomain does not solve v.
int32_t flowpar_slot_of(const CV* cv, int32_t v);

// Fills skip_domain and glob_to_loc for every number and fluid subdomain
// (Subdom/nSubdom) from their variable, turbulence and component counts.
// 1, or 0 when an allocation fails or the variables outnumber the
// FLOWPAR_MAX numbers (logged).
int define_subdomain_numbering();
// Frees the rows of skip_domain and glob_to_loc.
void free_subdomain_numbering();
