// Face collection for the surface parameters; see sw_scan_surfpar.h.
#include "viewer/eval/sw_scan_surfpar.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVHostModel.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

SCollectedFaces CollectedFaces;
IQVHostModel* SurfparHostModel = nullptr;

namespace {

// A face that the model resolved into reference faces, with their body keys.
struct SResolvedFace {
  std::vector<int32_t> refFaces;
  std::set<int32_t> bodyKeys;
};

// Body keys asked of the model once per reference face within one call.
class CBodyKeys {
 public:
  explicit CBodyKeys(IQVHostModel* model) : m_model(model) {}
  // The key of a reference face; false when the model refuses it.
  bool Get(int32_t refFace, int32_t* key) {
    const auto found = m_cache.find(refFace);
    if (found != m_cache.end()) {
      *key = found->second.second;
      return found->second.first;
    }
    int32_t k = -1;
    const bool ok = m_model->GetBodyKey(refFace, &k) == S_OK;
    m_cache.emplace(refFace, std::make_pair(ok, k));
    *key = k;
    return ok;
  }

 private:
  IQVHostModel* m_model;
  std::map<int32_t, std::pair<bool, int32_t>> m_cache;
};

// The 32-bit integers of an array VARIANT; empty for any other content.
std::vector<int32_t> int_array(VARIANT* v) {
  std::vector<int32_t> out;
  if (V_VT(v) != (VT_ARRAY | VT_I4) || V_ARRAY(v) == nullptr) return out;
  SAFEARRAY* array = V_ARRAY(v);
  LONG lo = 0, hi = -1;
  if (SafeArrayGetLBound(array, 1, &lo) != S_OK || SafeArrayGetUBound(array, 1, &hi) != S_OK) return out;
  for (LONG i = lo; i <= hi; ++i) {
    int32_t value = 0;
    if (SafeArrayGetElement(array, &i, &value) == S_OK) out.push_back(value);
  }
  return out;
}

// Resolves one face object; false when it is not resolved, with
// *unresolved set when the model does not know the face (rather than the
// face being left out).
bool resolve_face(IUnknown* object, CBodyKeys* keys, SResolvedFace* out, bool* unresolved) {
  *unresolved = false;
  IModelFace* face = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&face))) ||
      face == nullptr)
    return false;
  int32_t id = 0;
  const bool named = face->GetId(&id) == S_OK;
  face->Release();
  if (!named) return false;
  VARIANT refs;
  VariantInit(&refs);
  int16_t flag = 0;
  SurfparHostModel->ResolveFace(id, &refs, &flag);
  const std::vector<int32_t> list = int_array(&refs);
  VariantClear(&refs);
  if (flag == 0) {
    *unresolved = true;
    return false;
  }
  bool last = false;
  for (int32_t r : list) {
    int32_t key = -1;
    last = keys->Get(r, &key);
    if (!last) continue;
    out->refFaces.push_back(r);
    out->bodyKeys.insert(key);
  }
  return last;
}

bool belongs(const SResolvedFace& f, int32_t refFace) {
  return std::find(f.refFaces.begin(), f.refFaces.end(), refFace) != f.refFaces.end();
}

// Adds face f's share of every w-face record of `set` to `target`.
void add_fractions(const SResolvedFace& f, const SRefFacesSet& set, CBodyKeys* keys, std::vector<double>* target) {
  const int32_t n = std::min<int32_t>(set.count, nFw_total);
  for (int32_t w = 0; w < n; ++w) {
    const SRefFacesData& r = set.items[w];
    if (r.ind == nullptr || r.ds == nullptr) continue;
    double denominator = 0.0;
    for (int32_t e = 0; e < r.n; ++e) {
      int32_t key = -1;
      if (keys->Get(r.ind[e], &key) && f.bodyKeys.count(key) != 0) denominator += r.ds[e];
    }
    if (!(denominator > 0.0)) continue;
    for (int32_t e = 0; e < r.n; ++e) {
      int32_t key = -1;
      if (belongs(f, r.ind[e]) && keys->Get(r.ind[e], &key) && f.bodyKeys.count(key) != 0)
        (*target)[size_t(w)] += r.ds[e] / denominator;
    }
  }
}

}  // namespace

void free_collected_faces() {
  std::vector<double>().swap(CollectedFaces.w_areas);
  std::vector<double>().swap(CollectedFaces.w_areas_ss);
  std::vector<double>().swap(CollectedFaces.w_areas_rad);
}

int32_t CollectFaces(IUnknown* const* faces, int32_t count, int32_t* resolved, int32_t* triangulated) {
  if (SurfparHostModel == nullptr) return 0;
  slv_log_block_begin("FIeld::CollectFaces");
  struct SBlockEnd {
    ~SBlockEnd() { slv_log_block_end(); }
  } blockEnd;
  CollectedFaces.groups = 0;
  CollectedFaces.area_total = 0.0;
  for (double& a : CollectedFaces.area_vector) a = 0.0;
  free_collected_faces();
  CBodyKeys keys(SurfparHostModel);
  std::vector<SResolvedFace> list;
  int32_t unresolved = 0;
  try {
    for (int32_t i = 0; faces != nullptr && i < count; ++i) {
      SResolvedFace f;
      bool unknown = false;
      if (resolve_face(faces[i], &keys, &f, &unknown)) list.push_back(std::move(f));
      else if (unknown) ++unresolved;
    }
    if (!list.empty() && nFw_total > 0) {
      CollectedFaces.w_areas.assign(size_t(nFw_total), 0.0);
      const bool rad = RefFacesData_Rad.items != nullptr;
      if (rad) CollectedFaces.w_areas_rad.assign(size_t(nFw_total), 0.0);
      for (const SResolvedFace& f : list) {
        if (RefFacesData.items != nullptr) add_fractions(f, RefFacesData, &keys, &CollectedFaces.w_areas);
        if (rad) add_fractions(f, RefFacesData_Rad, &keys, &CollectedFaces.w_areas_rad);
      }
    }
  } catch (const std::bad_alloc&) {
    // Wrong parameters from a part of the arrays would pass for results.
    free_collected_faces();
    slv_printf("ERROR in CollectFaces: out of memory %s(%d)\n", "source/viewer/sw_scan_surfpar", __LINE__);
    return 0;
  }
  if (unresolved > 0)
    slv_printf("CollectFaces: %d face(s) not resolved into reference faces are left out\n", unresolved);
  *resolved = static_cast<int32_t>(list.size());
  *triangulated = 0;
  return 1;
}
