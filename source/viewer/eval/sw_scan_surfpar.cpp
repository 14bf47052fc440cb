// Face collection for the surface parameters; see sw_scan_surfpar.h.
#include "viewer/eval/sw_scan_surfpar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_msh_rfd_tilt.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IGeometryService.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVHostModel.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "viewer/eval/field_bodies.h"
#include "viewer/eval/heat_carriers.h"
#include "viewer/eval/point_locate.h"

SCollectedFaces CollectedFaces;
IQVHostModel* SurfparHostModel = nullptr;
IUnknown* SurfparProjectObject = nullptr;
IGeometryService* SurfparGeometry = nullptr;
surfpar_body_kind_fn SurfparBodyKind = field_body_kind;

namespace {

// Reference faces up to this index keep their cached answers in a flat
// table; others (never seen in practice) in a hash map.
constexpr int32_t kFlatRefFaces = 1 << 22;

// Body keys asked of the model once per reference face within one call.
class CBodyKeys {
 public:
  explicit CBodyKeys(IQVHostModel* model) : m_model(model) {}
  // The key of a reference face; false when the model refuses it. A face
  // asked before is answered from the flat table without a call.
  bool Get(int32_t refFace, int32_t* key) {
    if (size_t(refFace) < m_flat.size()) {  // a negative face wraps past the table
      const SAnswer& a = m_flat[size_t(refFace)];
      if (a.state != kUnasked) {
        *key = a.key;
        return a.state == kGiven;
      }
    }
    return Ask(refFace, key);
  }

 private:
  enum : int8_t { kUnasked, kGiven, kRefused };
  struct SAnswer {
    int32_t key = -1;
    int8_t state = kUnasked;
  };
  __attribute__((noinline)) bool Ask(int32_t refFace, int32_t* key) {
    SAnswer& a = Slot(refFace);
    if (a.state == kUnasked) {
      int32_t k = -1;
      a.state = m_model->GetBodyKey(refFace, &k) == S_OK ? kGiven : kRefused;
      a.key = k;
    }
    *key = a.key;
    return a.state == kGiven;
  }
  SAnswer& Slot(int32_t refFace) {
    if (refFace < 0 || refFace >= kFlatRefFaces) return m_sparse[refFace];
    if (size_t(refFace) >= m_flat.size())
      m_flat.resize(std::min(size_t(kFlatRefFaces), std::max(size_t(refFace) + 1, 2 * m_flat.size())));
    return m_flat[size_t(refFace)];
  }

  IQVHostModel* m_model;
  std::vector<SAnswer> m_flat;
  std::unordered_map<int32_t, SAnswer> m_sparse;
};

// The model's body count, asked once per call and only when needed (0
// when the model refuses it).
class CBodyCount {
 public:
  explicit CBodyCount(IQVHostModel* model) : m_model(model) {}
  int32_t Get() {
    if (!m_asked) {
      m_asked = true;
      if (m_model->GetBodyCount(&m_count) != S_OK || m_count < 0) m_count = 0;
    }
    return m_count;
  }

 private:
  IQVHostModel* m_model;
  bool m_asked = false;
  int32_t m_count = 0;
};

// The elements of an array VARIANT of element kind `vt`, read in place
// while it is alive (the array locked meanwhile); none for any other
// content.
template <class T>
class CArrayView {
 public:
  CArrayView(VARIANT* v, VARTYPE vt) {
    if (V_VT(v) != (VT_ARRAY | vt) || V_ARRAY(v) == nullptr) return;
    void* data = nullptr;
    if (SafeArrayAccessData(V_ARRAY(v), &data) != S_OK) return;
    m_array = V_ARRAY(v);
    m_values = {static_cast<const T*>(data), data != nullptr ? size_t(m_array->rgsabound[0].cElements) : 0};
  }
  ~CArrayView() {
    if (m_array != nullptr) SafeArrayUnaccessData(m_array);
  }
  CArrayView(const CArrayView&) = delete;
  CArrayView& operator=(const CArrayView&) = delete;
  std::span<const T> Values() const { return m_values; }

 private:
  SAFEARRAY* m_array = nullptr;
  std::span<const T> m_values;
};

// A VARIANT that the model fills, cleared when it goes.
struct SVariant {
  VARIANT value;
  SVariant() { VariantInit(&value); }
  ~SVariant() { VariantClear(&value); }
  SVariant(const SVariant&) = delete;
  SVariant& operator=(const SVariant&) = delete;
};

// What the model made of a face that is not in the resolved list: left
// out (no identifier, no reference face with a key), or not known to it.
constexpr int32_t kLeftOut = -1;
constexpr int32_t kUnknown = -2;

// The faces that the model resolved into reference faces, each with its
// reference faces and their body keys (ascending, each once), all kept in
// shared arrays.
class CResolvedFaces {
 public:
  size_t size() const { return m_faces.size(); }
  bool empty() const { return m_faces.empty(); }
  IUnknown* Object(size_t i) const { return m_faces[i].object; }
  std::span<const int32_t> RefFaces(size_t i) const {
    return {m_refs.data() + m_faces[i].refs[0], size_t(m_faces[i].refs[1] - m_faces[i].refs[0])};
  }
  std::span<const int32_t> BodyKeys(size_t i) const {
    return {m_keys.data() + m_faces[i].keys[0], size_t(m_faces[i].keys[1] - m_faces[i].keys[0])};
  }
  // A face's body keys are few (one, mostly): a plain look.
  bool HasBody(size_t i, int32_t key) const {
    for (const int32_t k : BodyKeys(i))
      if (k == key) return true;
    return false;
  }
  // Resolves the face object `object` with identifier `id` and keeps it:
  // its index in the list, or kLeftOut, or kUnknown when the model does
  // not know the face.
  int32_t Resolve(IUnknown* object, int32_t id, CBodyKeys* keys);
  // Keeps `object`, a face with the identifier of resolved face i, with the
  // same reference faces and body keys; its index in the list.
  int32_t Repeat(size_t i, IUnknown* object) {
    const SFace& f = m_faces[i];
    m_faces.emplace_back(object, f.refs[0], f.refs[1], f.keys[0], f.keys[1], f.first);
    return int32_t(m_faces.size() - 1);
  }
  // The first resolved face with the identifier of face i (i itself when
  // none came before it), whose answers face i shares.
  size_t First(size_t i) const { return size_t(m_faces[i].first); }

 private:
  // Made in place in the list: a copy built beside it first would be
  // stored field by field and read back whole.
  struct SFace {
    SFace(IUnknown* o, int32_t refsFrom, int32_t refsTo, int32_t keysFrom, int32_t keysTo, int32_t f)
        : object(o), refs{refsFrom, refsTo}, keys{keysFrom, keysTo}, first(f) {}
    IUnknown* object;
    int32_t refs[2];  // its reference faces: [refs[0], refs[1]) of m_refs
    int32_t keys[2];  // its body keys: [keys[0], keys[1]) of m_keys
    int32_t first;    // the first face with its identifier (itself for a first)
  };
  std::vector<SFace> m_faces;
  std::vector<int32_t> m_refs;
  std::vector<int32_t> m_keys;
};

int32_t CResolvedFaces::Resolve(IUnknown* object, int32_t id, CBodyKeys* keys) {
  SVariant refs;
  int16_t flag = 0;
  SurfparHostModel->ResolveFace(id, &refs.value, &flag);
  if (flag == 0) return kUnknown;
  // The reference faces, read in place (none for an array of another kind).
  const CArrayView<int32_t> listed(&refs.value, VT_I4);
  const size_t refsFrom = m_refs.size(), keysFrom = m_keys.size();
  bool last = false;
  for (const int32_t r : listed.Values()) {
    int32_t key = -1;
    last = keys->Get(r, &key);
    if (!last) continue;
    m_refs.push_back(r);
    if (m_keys.size() == keysFrom || key > m_keys.back()) {
      m_keys.push_back(key);
      continue;
    }
    const auto at = std::lower_bound(m_keys.begin() + std::ptrdiff_t(keysFrom), m_keys.end(), key);
    if (*at != key) m_keys.insert(at, key);
  }
  if (!last) {
    m_refs.resize(refsFrom);
    m_keys.resize(keysFrom);
    return kLeftOut;
  }
  const int32_t index = int32_t(m_faces.size());
  m_faces.emplace_back(object, int32_t(refsFrom), int32_t(m_refs.size()), int32_t(keysFrom), int32_t(m_keys.size()),
                       index);
  return index;
}

// The identifier of a face object (its slot 17); false when it gives none.
bool face_id(IUnknown* object, int32_t* id) {
  IModelFace* face = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&face))) ||
      face == nullptr)
    return false;
  const bool named = face->GetId(id) == S_OK;
  face->Release();
  return named;
}

// What the model made of each face identifier asked within one call, so
// that a face handed over again (by the same object or another) is not
// asked again. While the identifiers come in ascending order, the usual
// selection, none can repeat one before it and nothing is looked up; the
// first one out of order makes a table of those asked.
class CFaceOutcomes {
 public:
  explicit CFaceOutcomes(int32_t count) { m_asked.reserve(size_t(count)); }
  // The outcome kept for `id`; false when it was not asked before.
  bool Find(int32_t id, int32_t* outcome) {
    if (!m_table) {
      if (m_asked.empty() || id > m_asked.back().first) return false;
      m_table.emplace(m_asked.begin(), m_asked.end());
    }
    const auto found = m_table->find(id);
    if (found == m_table->end()) return false;
    *outcome = found->second;
    return true;
  }
  void Keep(int32_t id, int32_t outcome) {
    if (m_table) m_table->emplace(id, outcome);
    else m_asked.emplace_back(id, outcome);
  }

 private:
  std::vector<std::pair<int32_t, int32_t>> m_asked;  // ascending identifiers
  std::optional<std::unordered_map<int32_t, int32_t>> m_table;
};

// Resolves the selection in input order into `list`, and the faces that
// the model does not know into `unresolved`. The model is asked once per
// face identifier: a face whose identifier came before takes that face's
// outcome (a face is the same face whatever object hands it over).
void resolve_selection(IUnknown* const* faces, int32_t count, CBodyKeys* keys, CResolvedFaces* list,
                       std::vector<IUnknown*>* unresolved) {
  if (faces == nullptr || count <= 0) return;
  CFaceOutcomes asked(count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0, got = kLeftOut;
    if (!face_id(faces[i], &id)) continue;
    if (!asked.Find(id, &got)) {
      got = list->Resolve(faces[i], id, keys);
      asked.Keep(id, got);
    } else if (got >= 0) {
      got = list->Repeat(size_t(got), faces[i]);
    }
    if (got == kUnknown) unresolved->push_back(faces[i]);
  }
}

// The far-cell test: a w-face with a cell on its far side (a type-d face)
// counts only when that cell's region rotates.
bool far_cell_passes(int32_t w) {
  if (Fw_total == nullptr || w < 0 || w >= nFw_total || !Fw_total[w].is_type_d()) return true;
  const CV* far = get_cv_across_fw(&Fw_total[w]);
  return far == nullptr || (far->subdomain != nullptr && far->subdomain->rotating != 0);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Selection spans up to this many reference-face numbers get a flat index.
constexpr int64_t kFlatIndexSpan = 1 << 20;

// A reference face listed by the selection: the faces that list it
// (ascending, each once) as `count` entries of the index from `first`, and
// its body key (always given: a face keeps only reference faces whose key
// the model gave).
struct SRefSlot {
  int32_t first = 0;
  int32_t count = 0;
  int32_t key = 0;
  bool oneBody = true;  // every face listing it lies on one body
};

// The faces of a selection (indexes into the resolved list, ascending)
// that list each reference face, so that one pass over the w-face records
// finds the faces each record concerns.
class CFacesByRefFace {
 public:
  CFacesByRefFace(const CResolvedFaces& list, const std::vector<int32_t>& taking, CBodyKeys* keys) {
    bool any = false;
    for (const int32_t i : taking)
      for (const int32_t r : list.RefFaces(size_t(i))) {
        m_lo = any ? std::min(m_lo, r) : r;
        m_hi = any ? std::max(m_hi, r) : r;
        any = true;
      }
    if (!any) return;
    m_flat = int64_t(m_hi) - int64_t(m_lo) < kFlatIndexSpan;
    if (m_flat) {
      m_slots.resize(size_t(int64_t(m_hi) - m_lo) + 1);
      m_span = m_slots.size();
      for (const int32_t i : taking)
        for (const int32_t r : list.RefFaces(size_t(i))) ++m_slots[size_t(r - m_lo)].count;
      int32_t first = 0;
      for (SRefSlot& s : m_slots) {
        s.first = first;
        first += s.count;
        s.count = 0;
      }
      m_faces.resize(size_t(first));
      for (const int32_t i : taking)
        for (const int32_t r : list.RefFaces(size_t(i))) Add(&m_slots[size_t(r - m_lo)], i);
    } else {
      std::vector<std::pair<int32_t, int32_t>> pairs;  // (reference face, face)
      for (const int32_t i : taking)
        for (const int32_t r : list.RefFaces(size_t(i))) pairs.emplace_back(r, i);
      std::sort(pairs.begin(), pairs.end());
      pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
      m_faces.resize(pairs.size());
      for (size_t k = 0; k < pairs.size(); ++k) {
        SRefSlot& s = m_sparse[pairs[k].first];
        if (s.count == 0) s.first = int32_t(k);
        m_faces[k] = pairs[k].second;
        ++s.count;
      }
    }
    for (SRefSlot& s : m_slots) Settle(&s, list, keys, int32_t(&s - m_slots.data()) + m_lo);
    for (auto& [r, s] : m_sparse) Settle(&s, list, keys, r);
  }
  bool Empty() const { return m_faces.empty(); }
  // The slot of reference face r, null when no face of the selection
  // lists it.
  const SRefSlot* Find(int32_t r) const {
    if (m_flat) {
      const uint64_t k = uint64_t(int64_t(r) - int64_t(m_lo));
      if (k >= m_span) return nullptr;
      const SRefSlot& s = m_slots.data()[k];
      return s.count != 0 ? &s : nullptr;
    }
    const auto found = m_sparse.find(r);
    return found == m_sparse.end() ? nullptr : &found->second;
  }
  const int32_t* Faces(const SRefSlot& s) const { return m_faces.data() + s.first; }
  const int32_t* AllFaces() const { return m_faces.data(); }

  // The flat table as plain values, for a loop that keeps them in
  // registers; Find as above.
  struct SFlat {
    int64_t lo;
    uint64_t span;
    const SRefSlot* slots;
    const int32_t* faces;
    const SRefSlot* Find(int32_t r) const {
      const uint64_t k = uint64_t(int64_t(r) - lo);
      if (k >= span) return nullptr;
      return slots[k].count != 0 ? &slots[k] : nullptr;
    }
  };
  bool Flat() const { return m_flat; }
  SFlat FlatTable() const { return {m_lo, m_span, m_slots.data(), AllFaces()}; }

 private:
  // Faces arrive in ascending order, so a face listing r twice comes twice
  // in a row.
  void Add(SRefSlot* s, int32_t face) {
    int32_t* at = m_faces.data() + s->first;
    if (s->count != 0 && at[s->count - 1] == face) return;
    at[s->count++] = face;
  }
  void Settle(SRefSlot* s, const CResolvedFaces& list, CBodyKeys* keys, int32_t r) const {
    if (s->count == 0) return;
    keys->Get(r, &s->key);
    for (int32_t k = 0; k < s->count; ++k) s->oneBody = s->oneBody && list.BodyKeys(size_t(Faces(*s)[k])).size() == 1;
  }

  int32_t m_lo = 0, m_hi = -1;
  bool m_flat = false;
  uint64_t m_span = 0;  // the flat table's length
  std::vector<SRefSlot> m_slots;  // per reference face from m_lo
  std::vector<int32_t> m_faces;
  std::unordered_map<int32_t, SRefSlot> m_sparse;
};

// Where the shares of one kind of record go: `target`, with the fluid-side
// records (`far_test`) only for w-faces that pass the far-cell test; with
// `solid` given, the shares of type-b w-faces on the entry's body go there
// instead (made on first use), `bodies` the body count.
struct SShareTarget {
  std::vector<double>* target;
  bool far_test;
  std::vector<double>* solid;
  int32_t bodies;
};

// The body key of each entry of a record, as the model gives it.
struct SEntryKey {
  int32_t key;
  bool given;
};

// A face of the selection (index into the resolved list) that lists the
// reference face of entry `entry` of the record being visited.
struct SFaceEntry {
  int32_t face;
  int32_t entry;
  bool operator<(const SFaceEntry& o) const { return face != o.face ? face < o.face : entry < o.entry; }
};

// What a record's visit asks of its w-face, each made once when first
// needed: the far-cell test and the body of a type-b face's second cell.
class CRecordFace {
 public:
  CRecordFace(int32_t w, int32_t bodies) : m_w(w), m_bodies(bodies) {}
  bool FarPasses() {
    if (m_far < 0) m_far = far_cell_passes(m_w) ? 1 : 0;
    return m_far == 1;
  }
  // Whether a share of the entry with body key `key` goes to the solid
  // side: the w-face is type b and its second cell lies in the entry's body
  // (a key of -1 standing for the cells of no body, whose index is the body
  // count).
  bool SolidSide(int32_t key) {
    if (!m_typed) {
      m_typed = true;
      m_typeB = Fw_total != nullptr && m_w >= 0 && m_w < nFw_total && Fw_total[m_w].is_type_b();
      if (m_typeB) m_cellBody = field_cell_body_index(Fw_total[m_w].r_cv, m_bodies);
    }
    return m_typeB && (m_cellBody == key || (key == -1 && m_cellBody == m_bodies));
  }

 private:
  int32_t m_w;
  int32_t m_bodies;
  int m_far = -1;
  bool m_typed = false;
  bool m_typeB = false;
  int32_t m_cellBody = 0;
};

// The body test of the selected faces, made once per pass over the
// records: a face on one body (the usual case) keeps its key in a flat
// table, so that a record's visit need not reach the face's key list.
class CFaceBodies {
 public:
  explicit CFaceBodies(const CResolvedFaces& list) : m_list(list), m_single(list.size()) {
    for (size_t i = 0; i < list.size(); ++i)
      m_single[i] = list.BodyKeys(i).size() == 1 ? SSingle{list.BodyKeys(i)[0], true} : SSingle{0, false};
  }
  bool Has(int32_t face, int32_t key) const {
    const SSingle& s = m_single[size_t(face)];
    return s.one ? s.key == key : m_list.HasBody(size_t(face), key);
  }
  bool OneBody(int32_t face) const { return m_single[size_t(face)].one; }

 private:
  struct SSingle {
    int32_t key;
    bool one;
  };
  const CResolvedFaces& m_list;
  std::vector<SSingle> m_single;
};

// The solid side's array, made on first use.
double* solid_array(const SShareTarget& to) {
  if (to.solid->empty()) to.solid->assign(size_t(nFw_total), 0.0);
  return to.solid->data();
}

// The entries' areas of a record on face f's bodies, in entry order: the
// share's denominator. `uniform` is the sum over every entry with a key
// when all those keys are one, which is the same sum for a face on that
// one body.
double face_denominator(const CFaceBodies& bodies, int32_t f, const SRefFacesData& r, const SEntryKey* keys,
                        const double* uniform) {
  if (uniform != nullptr && bodies.OneBody(f)) return *uniform;
  double denominator = 0.0;
  for (int32_t e = 0; e < r.n; ++e)
    if (keys[e].given && bodies.Has(f, keys[e].key)) denominator += r.ds[e];
  return denominator;
}

// Adds face f's shares of w-face w: the record's entries `links` (those
// whose reference face f lists, ascending), each over the denominator, to
// *share (the w-face's sum in the target array). A listed entry's key is
// always given and on f's bodies (f keeps only such reference faces).
// `sided`: the shares whose body holds the w-face's solid cell go to its
// solid array; null when none can.
void add_face_share(double denominator, const SRefFacesData& r, const SEntryKey* keys, const SFaceEntry* links,
                    size_t count, int32_t w, const SShareTarget* sided, double* share, CRecordFace* face) {
  for (size_t k = 0; k < count; ++k) {
    const int32_t e = links[k].entry;
    double* into = sided != nullptr && face->SolidSide(keys[e].key) ? solid_array(*sided) + w : share;
    *into += r.ds[e] / denominator;
  }
}

// A record of several entries whose given keys are all one body's and
// whose selected reference faces are listed by one-body faces only (the
// usual kind): every face's denominator is then the sum over the given
// entries, made once, and the shares are added face after face, each
// face's in the order of the entries, as the per-face path adds them.
// `links` receives the record's (face, entry) pairs. False, with nothing
// added, for a record of another kind; true when the record was dealt with, including
// a record the selection does not meet.
bool add_one_body_shares(const CFacesByRefFace& index, const SRefFacesData& r, CBodyKeys* keys, int32_t w,
                         bool farTest, const SShareTarget* sided, double* share, std::vector<SFaceEntry>* links) {
  links->clear();
  bool oneBody = true;
  int32_t key = 0;
  for (int32_t e = 0; e < r.n; ++e)
    if (const SRefSlot* slot = index.Find(r.ind[e])) {
      for (int32_t k = 0; k < slot->count; ++k) links->push_back({index.Faces(*slot)[k], e});
      oneBody = oneBody && slot->oneBody;
      key = slot->key;
    }
  if (links->empty()) return true;
  if (!oneBody) return false;
  double denominator = 0.0;
  for (int32_t e = 0; e < r.n; ++e) {
    int32_t k = 0;
    if (!keys->Get(r.ind[e], &k)) continue;
    if (k != key) return false;
    denominator += r.ds[e];
  }
  if (!(denominator > 0.0)) return true;
  if (farTest && !far_cell_passes(w)) return true;
  CRecordFace face(w, sided != nullptr ? sided->bodies : 0);
  double* into = sided != nullptr && face.SolidSide(key) ? solid_array(*sided) + w : share;
  if (links->size() > 1 && !std::is_sorted(links->begin(), links->end())) std::sort(links->begin(), links->end());
  for (const SFaceEntry& link : *links) *into += r.ds[link.entry] / denominator;
  return true;
}

// A record of two entries (a w-face on the edge between two reference
// faces) in its usual kinds, without the pairs list: met by no face of the
// selection, or each entry met by one face of one body, both on the same
// body. Then the denominator is the sum of both areas (both keys are
// given), and the two shares are added in the order of (face, entry), as
// the one-body path adds them. False, with nothing added, for any other
// record.
// `a` and `b` are the slots of its two entries' reference faces, `faces`
// the index's face list.
inline bool add_two_entry_shares(const SRefSlot* a, const SRefSlot* b, const int32_t* faces, const SRefFacesData& r,
                                 int32_t w, bool farTest, const SShareTarget* sided, double* share) {
  if (a == nullptr && b == nullptr) return true;
  if (a == nullptr || b == nullptr || a->count != 1 || b->count != 1 || !a->oneBody || !b->oneBody ||
      a->key != b->key)
    return false;
  double denominator = 0.0;
  denominator += r.ds[0];
  denominator += r.ds[1];
  if (!(denominator > 0.0)) return true;
  if (farTest && !far_cell_passes(w)) return true;
  double* into = share;
  if (sided != nullptr) {
    CRecordFace face(w, sided->bodies);
    if (face.SolidSide(a->key)) into = solid_array(*sided) + w;
  }
  const double first = r.ds[0] / denominator, second = r.ds[1] / denominator;
  const bool inOrder = faces[a->first] <= faces[b->first];
  *into += inOrder ? first : second;
  *into += inOrder ? second : first;
  return true;
}

// What the pass over the records keeps from record to record.
struct SRecordPass {
  const CFacesByRefFace* index;
  const CFaceBodies* bodies;
  CBodyKeys* keys;
  const SShareTarget* to;
  const SShareTarget* sided;  // `to`, or null when no share can go to a solid side
  bool farTest;
  std::vector<SFaceEntry> links;
  std::vector<SEntryKey> entryKeys;
};

// A record of one entry met by the selection: each face that lists its
// reference face gets the whole w-face.
inline void add_one_entry_record(bool farTest, const SShareTarget* sided, const SRefFacesData& r,
                                 const SRefSlot& slot, int32_t w, double* share) {
  const double area = r.ds[0];
  if (!(area > 0.0)) return;
  if (farTest && !far_cell_passes(w)) return;
  double* into = share;
  if (sided != nullptr) {
    CRecordFace face(w, sided->bodies);
    if (face.SolidSide(slot.key)) into = solid_array(*sided) + w;
  }
  // ds / ds: 1 for every finite area, NaN for an infinite one.
  const double whole = area < kInfinity ? 1.0 : area / area;
  *into += whole;
  for (int32_t k = 1; k < slot.count; ++k) *into += whole;
}

// Any record that the paths for the usual kinds left: face after face,
// each with its own denominator. Kept out of the pass's loop, which then
// holds its few values in registers.
__attribute__((noinline)) void add_record_by_faces(SRecordPass* p, const SRefFacesData& r, int32_t w,
                                                   double* share) {
  std::vector<SFaceEntry>& links = p->links;
  if (add_one_body_shares(*p->index, r, p->keys, w, p->farTest, p->sided, share, &links)) return;
  // Otherwise `links` holds the record's (face, entry) pairs, met or not.
  if (links.size() > 1 && !std::is_sorted(links.begin(), links.end())) std::sort(links.begin(), links.end());
  // Every key of the record, and the sum over the entries with a key,
  // which is a one-body face's denominator when all those keys are one.
  std::vector<SEntryKey>& entryKeys = p->entryKeys;
  entryKeys.resize(size_t(r.n));
  bool oneKey = true;
  double uniform = 0.0;
  int32_t firstKey = 0;
  bool anyKey = false;
  for (int32_t e = 0; e < r.n; ++e) {
    SEntryKey& k = entryKeys[size_t(e)];
    k.given = p->keys->Get(r.ind[e], &k.key);
    if (!k.given) continue;
    if (!anyKey) firstKey = k.key;
    anyKey = true;
    oneKey = oneKey && k.key == firstKey;
    uniform += r.ds[e];
  }
  CRecordFace face(w, p->to->bodies);
  for (size_t k = 0; k < links.size();) {
    size_t end = k + 1;
    while (end < links.size() && links[end].face == links[k].face) ++end;
    const double denominator =
        face_denominator(*p->bodies, links[k].face, r, entryKeys.data(), oneKey ? &uniform : nullptr);
    if (denominator > 0.0) {
      if (p->farTest && !face.FarPasses()) break;
      add_face_share(denominator, r, entryKeys.data(), &links[k], end - k, w, p->sided, share, &face);
    }
    k = end;
  }
}

// The value of w-face w in the target array: its record's shares, added
// from 0 (shares on the solid side go to the solid array).
template <bool kFar, bool kSided, class Index>
inline double record_value(SRecordPass* p, const Index& index, const int32_t* faces, const SRefFacesData& r,
                           int32_t w) {
  const SShareTarget* const sided = kSided ? p->sided : nullptr;
  double share = 0.0;
  if (r.n == 1) {
    if (const SRefSlot* slot = index.Find(r.ind[0])) add_one_entry_record(kFar, sided, r, *slot, w, &share);
    return share;
  }
  if (r.n == 2 && add_two_entry_shares(index.Find(r.ind[0]), index.Find(r.ind[1]), faces, r, w, kFar, sided, &share))
    return share;
  double any = 0.0;
  add_record_by_faces(p, r, w, &any);
  return any;
}

// The pass over the records into `target` (zeros beforehand), the far-cell
// test and the solid side fixed for the whole pass. Each value is made in
// registers from 0 and stored once; a value made from 0 is never -0, so a
// value of 0 need not be stored.
template <bool kFar, bool kSided, class Index>
void record_pass(SRecordPass* p, const Index& index, const int32_t* faces, const SRefFacesData* items, int32_t n,
                 double* target) {
  for (int32_t w = 0; w < n; ++w) {
    const SRefFacesData& r = items[w];
    if (r.ind == nullptr || r.ds == nullptr || r.n <= 0) continue;
    const double value = record_value<kFar, kSided>(p, index, faces, r, w);
    if (value != 0.0) target[w] = value;
  }
}

template <bool kFar, bool kSided>
void record_pass(SRecordPass* p, const SRefFacesData* items, int32_t n, double* target) {
  const CFacesByRefFace& index = *p->index;
  if (index.Flat()) {
    record_pass<kFar, kSided>(p, index.FlatTable(), index.AllFaces(), items, n, target);
  } else {
    record_pass<kFar, kSided>(p, index, index.AllFaces(), items, n, target);
  }
}

// Makes the target array of `to` (one value per w-face of the mesh): the
// shares of the faces `taking` (indexes into `list`, ascending) of every
// w-face record of `set` that lists one of their reference faces (the
// others take none of it). One pass over the records; each record hands
// each face that lists one of its reference faces, in the order of the
// list, its entries' areas (in the order of the entries) over the areas of
// the record's entries on the face's bodies, so every w-face's sum is made
// in the same order as face after face, from 0. A record of one entry
// gives each such face the whole of it.
void add_fractions(const CResolvedFaces& list, const std::vector<int32_t>& taking, const SRefFacesSet& set,
                   CBodyKeys* keys, const SShareTarget& to) {
  to.target->assign(size_t(nFw_total), 0.0);
  double* const target = to.target->data();
  const CFacesByRefFace index(list, taking, keys);
  const CFaceBodies bodies(list);
  // Without w-faces of the mesh no record has a far cell or a solid side.
  const bool farTest = to.far_test && Fw_total != nullptr;
  const bool sided = to.solid != nullptr && Fw_total != nullptr;
  SRecordPass pass{&index, &bodies, keys, &to, sided ? &to : nullptr, farTest, {}, {}};
  const SRefFacesData* const items = set.items;
  const int32_t n = items != nullptr && !index.Empty() ? std::min<int32_t>(set.count, nFw_total) : 0;
  if (farTest && sided) record_pass<true, true>(&pass, items, n, target);
  else if (farTest) record_pass<true, false>(&pass, items, n, target);
  else if (sided) record_pass<false, true>(&pass, items, n, target);
  else record_pass<false, false>(&pass, items, n, target);
}

// The tilt factor (CEdgeTilt) of every w-face that the selection covers
// any share of, 1 for the rest.
void tilt_factors(const SCollectedFaces& c, std::vector<double>* out) {
  out->assign(size_t(nFw_total), 1.0);
  const CEdgeTilt tilt(RefFacesData);
  auto covered = [](const std::vector<double>& a, size_t w) { return w < a.size() && a[w] != 0.0; };
  for (size_t w = 0; w < out->size(); ++w)
    if (covered(c.w_areas, w) || covered(c.w_areas_ss, w) || covered(c.w_areas_mesh, w) ||
        covered(c.w_areas_mesh_ss, w))
      (*out)[w] = tilt.Factor(int32_t(w));
}

// The objects of an array VARIANT of interface pointers (one reference
// each, taken here); nothing for any other content.
void append_objects(VARIANT* v, std::vector<IUnknown*>* out) {
  if (V_VT(v) != (VT_ARRAY | VT_UNKNOWN) || V_ARRAY(v) == nullptr) return;
  SAFEARRAY* array = V_ARRAY(v);
  LONG lo = 0, hi = -1;
  if (SafeArrayGetLBound(array, 1, &lo) != S_OK || SafeArrayGetUBound(array, 1, &hi) != S_OK) return;
  for (LONG i = lo; i <= hi; ++i) {
    IUnknown* object = nullptr;
    if (SafeArrayGetElement(array, &i, &object) == S_OK && object != nullptr) out->push_back(object);
  }
}

// The triangles of one face part (9 floats each) into *out: only what the
// tessellation's array holds, whatever count it claims; `normals` takes
// what the tessellation hands beside them. Empty when the part cannot be
// tessellated.
void face_part_triangles(IUnknown* part, std::vector<float>* out, std::vector<float>* normals) {
  out->clear();
  IHostBody* body = nullptr;
  if (FAILED(part->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body))) || body == nullptr) return;
  IHostTessellation* tessellation = nullptr;
  const HRESULT made = SurfparGeometry->TessellateBody(body, &tessellation);
  body->Release();
  if (FAILED(made) || tessellation == nullptr) return;
  int32_t count = 0;
  tessellation->SetOptions(0, 1);
  if (tessellation->GetTriangleCount(&count) == S_OK && count > 0) {
    if (tessellation->GetTriangles(out, normals) == S_OK) {
      const size_t held = std::min(out->size() / 9, size_t(count));
      out->resize(held * 9);
    } else {
      out->clear();
    }
  }
  tessellation->Release();
}

std::vector<float> face_part_triangles(IUnknown* part) {
  std::vector<float> out, normals;
  face_part_triangles(part, &out, &normals);
  return out;
}

using SPoint = std::array<double, 3>;

// The domain box of the loaded mesh and how far outside it a point still
// counts as inside: a little more than the rounding of a float coordinate,
// so that a face lying on a domain side is kept whole.
struct SDomainBox {
  double bounds[6];  // xmin, ymin, zmin, xmax, ymax, zmax
  double margin;
};

// A convex polygon of a triangle clipped by the six sides of a box: each
// side adds at most one corner, so nine at most.
struct SPolygon {
  std::array<SPoint, 9> corners;
  size_t size = 0;
};

// The part of a convex polygon on the inner side of the plane
// coordinate[axis] = bound (below it when `upper`); the cut lies on the plane.
void clip_polygon(const SPolygon& polygon, int axis, double bound, bool upper, double margin, SPolygon* out) {
  out->size = 0;
  const auto inside = [&](const SPoint& p) { return upper ? p[axis] <= bound + margin : p[axis] >= bound - margin; };
  for (size_t i = 0; i < polygon.size; ++i) {
    const SPoint& a = polygon.corners[i];
    const SPoint& b = polygon.corners[(i + 1) % polygon.size];
    if (inside(a)) out->corners[out->size++] = a;
    if (inside(a) == inside(b)) continue;
    const double t = (bound - a[axis]) / (b[axis] - a[axis]);
    SPoint cut;
    for (int d = 0; d < 3; ++d) cut[d] = a[d] + t * (b[d] - a[d]);
    cut[axis] = bound;
    out->corners[out->size++] = cut;
  }
}

// The area of a plane polygon from the fan of its corners.
// The polygon's area; with `vector` its area vector (half the sum of the
// fan's cross products, along the polygon's winding) is added there.
double polygon_area(const SPolygon& polygon, double* vector = nullptr) {
  const std::array<SPoint, 9>& p = polygon.corners;
  double s[3] = {0.0, 0.0, 0.0};
  for (size_t i = 1; i + 1 < polygon.size; ++i) {
    double u[3], v[3];
    for (int d = 0; d < 3; ++d) {
      u[d] = p[i][d] - p[0][d];
      v[d] = p[i + 1][d] - p[0][d];
    }
    s[0] += u[1] * v[2] - u[2] * v[1];
    s[1] += u[2] * v[0] - u[0] * v[2];
    s[2] += u[0] * v[1] - u[1] * v[0];
  }
  if (vector != nullptr)
    for (int d = 0; d < 3; ++d) vector[d] += 0.5 * s[d];
  return 0.5 * std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

// The domain box of the loaded mesh; false without a mesh.
bool domain_box(SDomainBox* box) {
  for (int a = 0; a < 3; ++a)
    if (BasePlanes[a] == nullptr || nBase[a] <= 0) return false;
  double scale = 0.0;
  for (int a = 0; a < 3; ++a) {
    box->bounds[a] = BasePlanes[a][0];
    box->bounds[3 + a] = BasePlanes[a][nBase[a]];
    scale = std::max({scale, std::fabs(box->bounds[a]), std::fabs(box->bounds[3 + a])});
  }
  box->margin = 1e-6 * scale;
  return true;
}

// The box's sides moved out by its margin: a coordinate p lies on the
// inner side of both sides of axis a when lo[a] <= p <= hi[a], as the
// clipping tests it.
struct SInnerSides {
  double lo[3], hi[3];
  explicit SInnerSides(const SDomainBox& box) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = box.bounds[a] - box.margin;
      hi[a] = box.bounds[3 + a] + box.margin;
    }
  }
  bool Holds(const double* corners) const {
    bool in = true;
    for (int c = 0; c < 3; ++c)
      for (int a = 0; a < 3; ++a) in &= corners[3 * c + a] >= lo[a] && corners[3 * c + a] <= hi[a];
    return in;
  }
};

// The area of a triangle (9 doubles) as polygon_area gives it for its
// three corners, its area vector added to `vector` when given.
double triangle_area(const double* c, double* vector) {
  const double u[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
  const double v[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]};
  const double s[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  if (vector != nullptr)
    for (int d = 0; d < 3; ++d) vector[d] += 0.5 * s[d];
  return 0.5 * std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

// Adds to *area the part of a triangle (9 doubles) inside the box: the
// triangle clipped by each side in turn; nothing when no polygon is left.
void add_clipped_area(const double* c, const SDomainBox& box, double* area, double* vector) {
  SPolygon polygons[2];
  SPolygon* polygon = &polygons[0];
  SPolygon* spare = &polygons[1];
  polygon->size = 3;
  for (size_t k = 0; k < 3; ++k) polygon->corners[k] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
  for (int side = 0; side < 6 && polygon->size >= 3; ++side) {
    clip_polygon(*polygon, side % 3, box.bounds[side], side >= 3, box.margin, spare);
    std::swap(polygon, spare);
  }
  if (polygon->size >= 3) *area += polygon_area(*polygon, vector);
}

// The part of one triangle (9 doubles) inside the box (`inner` its sides),
// its area vector added to `vector` when given.
double triangle_in_box(const double* c, const SDomainBox* box, const SInnerSides& inner, double* vector) {
  if (box == nullptr || inner.Holds(c)) return triangle_area(c, vector);
  double area = 0.0;
  add_clipped_area(c, *box, &area, vector);
  return area;
}

// The area of the triangles (9 floats each) inside the box, or their whole
// area without one; their area vector is added to `vector` when given. A
// triangle inside every side keeps its corners through the clipping, so
// its area is taken directly.
double area_in_box_3d(const std::vector<float>& triangles, const SDomainBox* box, double* vector) {
  double area = 0.0;
  const SInnerSides inner(box != nullptr ? *box : SDomainBox{});
  for (size_t n = 0; n + 9 <= triangles.size(); n += 9) {
    double c[9];
    for (size_t k = 0; k < 9; ++k) c[k] = triangles[n + k];
    area += triangle_in_box(c, box, inner, vector);
  }
  return area;
}

// The out-of-plane axis of a two-dimensional run (0 to 2), -1 for a
// three-dimensional one.
int32_t flat_axis() {
  const int32_t plane = I_arr[i_slot::kPlane];
  return plane >= 1 && plane <= 3 ? plane - 1 : -1;
}

// A two-dimensional run is a slice of the domain's depth along its flat
// axis: every cell spans it, so a face counts with its trace in the plane
// times that depth, whatever the model's own depth. The triangles' area
// vectors (clipped to the box) lose their flat component, and the face's
// extent along the axis is stretched to the domain's: a face normal to
// the axis has no area in the task.
double area_in_plane_task(const std::vector<float>& triangles, const SDomainBox& box, int32_t axis, double* vector) {
  const double lo = box.bounds[axis], hi = box.bounds[3 + axis];
  double first = hi, last = lo, area = 0.0, in_plane[3] = {0.0, 0.0, 0.0};
  const SInnerSides inner(box);
  for (size_t n = 0; n + 9 <= triangles.size(); n += 9) {
    double c[9], s[3] = {0.0, 0.0, 0.0};
    for (size_t k = 0; k < 9; ++k) c[k] = triangles[n + k];
    if (!(triangle_in_box(c, &box, inner, s) > 0.0)) continue;
    for (int k = 0; k < 3; ++k) {
      const double at = std::clamp(c[3 * k + axis], lo, hi);
      first = std::min(first, at);
      last = std::max(last, at);
    }
    s[axis] = 0.0;
    area += std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (int d = 0; d < 3; ++d) in_plane[d] += s[d];
  }
  if (!(last > first)) return 0.0;
  const double stretch = (hi - lo) / (last - first);
  if (vector != nullptr)
    for (int d = 0; d < 3; ++d) vector[d] += stretch * in_plane[d];
  return stretch * area;
}

// The area of a face's triangles in the run: inside the domain box, and in
// a two-dimensional run in the task's depth.
double area_in_box(const std::vector<float>& triangles, const SDomainBox* box, double* vector = nullptr) {
  const int32_t axis = flat_axis();
  if (box != nullptr && axis >= 0) return area_in_plane_task(triangles, *box, axis, vector);
  return area_in_box_3d(triangles, box, vector);
}

// Two VARIANTs that the model fills, cleared when they go.
struct SVariantPair {
  VARIANT first, second;
  SVariantPair() {
    VariantInit(&first);
    VariantInit(&second);
  }
  ~SVariantPair() {
    VariantClear(&first);
    VariantClear(&second);
  }
  SVariantPair(const SVariantPair&) = delete;
  SVariantPair& operator=(const SVariantPair&) = delete;
};

bool any_object(std::span<IUnknown* const> objects) {
  return std::any_of(objects.begin(), objects.end(), [](IUnknown* o) { return o != nullptr; });
}

// What the model areas of the resolved faces reuse from face to face: the
// domain box, and the arrays of a part's triangles.
struct SModelAreaWork {
  SDomainBox box;
  bool boxed = false;
  std::vector<float> triangles, normals;
};

// The area of a resolved face inside the domain from the triangles of its
// parts, as the first body that hands any gives them (its first array,
// else its second), and their area vector; false when the model gives no
// triangles for it. The parts are read in place from the model's arrays,
// which hold them until the face is done.
bool face_model_area(IUnknown* face, CBodyCount* bodyCount, SModelAreaWork* work, double* area, double vector[3]) {
  *area = 0.0;
  for (int d = 0; d < 3; ++d) vector[d] = 0.0;
  if (SurfparGeometry == nullptr || face == nullptr) return false;
  const int32_t bodies = bodyCount->Get();
  for (int32_t i = 0; i < bodies; ++i) {
    SVariantPair arrays;
    SurfparHostModel->GetFaceParts(face, SurfparProjectObject, i, &arrays.first, &arrays.second);
    const CArrayView<IUnknown*> first(&arrays.first, VT_UNKNOWN);
    const CArrayView<IUnknown*> second(&arrays.second, VT_UNKNOWN);
    std::span<IUnknown* const> parts = first.Values();
    if (!any_object(parts)) parts = second.Values();
    if (!any_object(parts)) continue;
    bool tessellated = false;
    for (IUnknown* part : parts) {
      if (part == nullptr) continue;
      face_part_triangles(part, &work->triangles, &work->normals);
      if (work->triangles.empty()) continue;
      tessellated = true;
      *area += area_in_box(work->triangles, work->boxed ? &work->box : nullptr, vector);
    }
    return tessellated;
  }
  return false;
}

// The model areas of the resolved faces that have triangles, and per face
// its triangles' area vector; `modelled` marks those faces.
void collect_model_areas(const CResolvedFaces& list, CBodyCount* bodyCount, std::vector<char>* modelled,
                         std::vector<std::array<double, 3>>* vectors) {
  modelled->assign(list.size(), 0);
  SModelAreaWork work;
  work.boxed = domain_box(&work.box);
  std::vector<double> areas(list.size(), 0.0);
  vectors->assign(list.size(), {0.0, 0.0, 0.0});
  for (size_t i = 0; i < list.size(); ++i) {
    // A repeat of a face adds that face's area once more.
    const size_t first = list.First(i);
    if (first == i && face_model_area(list.Object(i), bodyCount, &work, &areas[i], (*vectors)[i].data()))
      (*modelled)[i] = 1;
    if (first != i) {
      (*modelled)[i] = (*modelled)[first];
      areas[i] = areas[first];
    }
    if ((*modelled)[i] == 0) continue;
    CollectedFaces.model_area += areas[i];
    CollectedFaces.model_area_used = true;
  }
}

// Turns each modelled face's triangle vector to the side that its w-faces'
// area vectors (their covered shares, the solid side's reversed) point to:
// the tessellation winds a face by its body, the mesh by the fluid. A face
// whose w-faces give no vector keeps its winding. Repeats of a face take
// the first one's.
void orient_model_vectors(const CResolvedFaces& list, const std::vector<char>& modelled, const SRefFacesSet& set,
                          CBodyKeys* keys, int32_t bodies, std::vector<std::array<double, 3>>* vectors) {
  std::vector<double> share, solid;
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t first = list.First(i);
    if (first != i) {
      (*vectors)[i] = (*vectors)[first];
      continue;
    }
    if (modelled[i] == 0) continue;
    solid.clear();  // made by the pass on its first solid share
    add_fractions(list, {int32_t(i)}, set, keys, {&share, true, &solid, bodies});
    double mesh[3] = {0.0, 0.0, 0.0};
    for (int32_t w = 0; w < nFw_total; ++w) {
      const double a = share[size_t(w)] - (solid.empty() ? 0.0 : solid[size_t(w)]);
      if (a == 0.0) continue;
      for (int d = 0; d < 3; ++d) mesh[d] += a * Fw_total[w].area * Fw_total[w].normal[d];
    }
    std::array<double, 3>& m = (*vectors)[i];
    if (mesh[0] * m[0] + mesh[1] * m[1] + mesh[2] * m[2] < 0.0)
      for (double& c : m) c = -c;
  }
}

// The triangle groups of the unresolved faces: per face and body (kind 2
// bodies left out), the face parts of the first array of a kind-0 body go
// to kind 0, of its second array to kind 2, and of the first array of any
// other body to kind 1; groups come out in the order 0, 2, 1.
void triangulate_unresolved_faces(const std::vector<IUnknown*>& faces, CBodyCount* bodyCount) {
  if (faces.empty() || SurfparGeometry == nullptr) return;
  const int32_t bodies = bodyCount->Get();
  std::vector<IUnknown*> lists[3];  // kinds 0, 2, 1
  struct SRelease {
    std::vector<IUnknown*>* lists;
    ~SRelease() {
      for (int k = 0; k < 3; ++k)
        for (IUnknown* o : lists[k]) o->Release();
    }
  } release{lists};
  for (IUnknown* face : faces)
    for (int32_t i = 0; i < bodies; ++i) {
      const int32_t kind = SurfparBodyKind(i);
      if (kind == 2) continue;
      VARIANT first, second;
      VariantInit(&first);
      VariantInit(&second);
      SurfparHostModel->GetFaceParts(face, SurfparProjectObject, i, &first, &second);
      if (kind == 0) {
        append_objects(&first, &lists[0]);
        append_objects(&second, &lists[1]);
      } else {
        append_objects(&first, &lists[2]);
      }
      VariantClear(&first);
      VariantClear(&second);
    }
  SCollectedFaces& c = CollectedFaces;
  const int32_t kinds[3] = {0, 2, 1};
  for (int k = 0; k < 3; ++k)
    for (IUnknown* part : lists[k]) {
      c.type_arr.push_back(kinds[k]);
      c.tr_arrs.push_back(face_part_triangles(part));
    }
  for (const std::vector<float>& t : c.tr_arrs) {
    c.triangle_pointers.push_back(t.empty() ? nullptr : t.data());
    c.triangle_counts.push_back(static_cast<int32_t>(t.size() / 9));
    for (size_t n = 0; n + 9 <= t.size(); n += 9) {
      const double a[3] = {double(t[n + 3]) - t[n], double(t[n + 4]) - t[n + 1], double(t[n + 5]) - t[n + 2]};
      const double b[3] = {double(t[n + 6]) - t[n + 3], double(t[n + 7]) - t[n + 4], double(t[n + 8]) - t[n + 5]};
      const double h[3] = {0.5 * (a[1] * b[2] - a[2] * b[1]), 0.5 * (a[2] * b[0] - a[0] * b[2]),
                           0.5 * (a[0] * b[1] - a[1] * b[0])};
      for (int d = 0; d < 3; ++d) c.area_vector[d] += h[d];
      c.area_total += std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    }
  }
  SDomainBox box;
  const bool boxed = domain_box(&box);
  // In a two-dimensional run the groups' vector is the one in the task's
  // depth, as their area is.
  const bool plane = boxed && flat_axis() >= 0;
  if (plane)
    for (double& a : c.area_vector) a = 0.0;
  for (const std::vector<float>& t : c.tr_arrs)
    c.model_area += area_in_box(t, boxed ? &box : nullptr, plane ? c.area_vector : nullptr);
  c.groups = static_cast<int32_t>(c.type_arr.size());
}

}  // namespace

void free_collected_faces() {
  std::vector<double>().swap(CollectedFaces.w_areas);
  std::vector<double>().swap(CollectedFaces.w_areas_ss);
  std::vector<double>().swap(CollectedFaces.w_areas_rad);
  std::vector<double>().swap(CollectedFaces.w_areas_mesh);
  std::vector<double>().swap(CollectedFaces.w_areas_mesh_ss);
  std::vector<double>().swap(CollectedFaces.w_tilt);
  std::vector<double>().swap(CollectedFaces.w_heat);
  std::vector<int32_t>().swap(CollectedFaces.type_arr);
  std::vector<std::vector<float>>().swap(CollectedFaces.tr_arrs);
  std::vector<const float*>().swap(CollectedFaces.triangle_pointers);
  std::vector<int32_t>().swap(CollectedFaces.triangle_counts);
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
  CollectedFaces.model_area = 0.0;
  for (double& a : CollectedFaces.model_area_vector) a = 0.0;
  CollectedFaces.model_area_used = false;
  free_collected_faces();
  CBodyKeys keys(SurfparHostModel);
  CBodyCount bodyCount(SurfparHostModel);
  CResolvedFaces list;
  std::vector<IUnknown*> unresolved;
  try {
    resolve_selection(faces, count, &keys, &list, &unresolved);
    std::vector<char> modelled;
    std::vector<std::array<double, 3>> vectors;
    collect_model_areas(list, &bodyCount, &modelled, &vectors);
    if (!list.empty() && nFw_total > 0) {
      SCollectedFaces& c = CollectedFaces;
      const int32_t bodies = bodyCount.Get();
      std::vector<int32_t> all, unmodelled;
      for (size_t i = 0; i < list.size(); ++i) {
        all.push_back(int32_t(i));
        if (modelled[i] == 0) unmodelled.push_back(int32_t(i));
      }
      // Without a face of mesh area the mesh-area fractions are all 0,
      // which the readers take from empty arrays as well.
      const bool mesh = c.model_area_used && !unmodelled.empty();
      if (RefFacesData.items != nullptr) {
        add_fractions(list, all, RefFacesData, &keys, {&c.w_areas, true, &c.w_areas_ss, bodies});
        if (mesh)
          add_fractions(list, unmodelled, RefFacesData, &keys, {&c.w_areas_mesh, true, &c.w_areas_mesh_ss, bodies});
      } else {
        c.w_areas.assign(size_t(nFw_total), 0.0);
        if (mesh) c.w_areas_mesh.assign(size_t(nFw_total), 0.0);
      }
      if (RefFacesData.items != nullptr && Fw_total != nullptr) {
        tilt_factors(c, &c.w_tilt);
        const CHeatCarriers carriers(RefFacesData);
        std::vector<double> solid;
        if (carriers.Limited()) add_fractions(list, all, carriers.Set(), &keys, {&c.w_heat, true, &solid, bodies});
      }
      if (RefFacesData_Rad.items != nullptr)
        add_fractions(list, all, RefFacesData_Rad, &keys, {&c.w_areas_rad, false, nullptr, 0});
      if (RefFacesData.items != nullptr && Fw_total != nullptr && c.model_area_used)
        orient_model_vectors(list, modelled, RefFacesData, &keys, bodies, &vectors);
    }
    for (size_t i = 0; i < list.size(); ++i)
      if (modelled[i] != 0)
        for (int d = 0; d < 3; ++d) CollectedFaces.model_area_vector[d] += vectors[i][size_t(d)];
    triangulate_unresolved_faces(unresolved, &bodyCount);
  } catch (const std::bad_alloc&) {
    // Wrong parameters from a part of the arrays would pass for results.
    free_collected_faces();
    slv_printf("ERROR in CollectFaces: out of memory %s(%d)\n", "source/viewer/sw_scan_surfpar", __LINE__);
    return 0;
  }
  if (!unresolved.empty() && CollectedFaces.groups == 0)
    slv_printf("CollectFaces: %d face(s) not resolved into reference faces gave no triangles\n",
               static_cast<int32_t>(unresolved.size()));
  *resolved = static_cast<int32_t>(list.size());
  *triangulated = CollectedFaces.groups;
  return 1;
}
