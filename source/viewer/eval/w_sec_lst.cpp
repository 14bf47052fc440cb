#include "viewer/eval/w_sec_lst.h"

#include <cmath>
#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

constexpr float kSame = 1.1920928955078126e-08f;

MESH_LINE* new_line(const float p[3], const float q[3]) {
  auto* line = static_cast<MESH_LINE*>(m_malloc(sizeof(MESH_LINE), mem__w_sec_lst__MESH_LINE_pLine));
  if (line == nullptr) return nullptr;
  std::memset(line, 0, sizeof *line);
  std::memcpy(line->p1, p, sizeof line->p1);
  std::memcpy(line->p2, q, sizeof line->p2);
  return line;
}

// The slice of a coordinate among `parts` equal parts of the domain's
// extent; an axis without extent is one slice. Clamped before converting.
int32_t slice(double x, double lo, double hi, int32_t parts) {
  const double extent = hi - lo;
  if (!(extent > 0)) return 0;
  double s = std::floor(parts * (x - lo) / extent);
  if (!(s >= 0)) s = 0;
  if (s > parts - 1) s = parts - 1;
  return int32_t(s);
}

bool near(const float* a, const float* b) {
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(a[c] - b[c]) < kSame)) return false;
  return true;
}

}  // namespace

int32_t mesh_line_code(const double p[3], const double q[3], const double d[6]) {
  const bool same[3] = {p[0] == q[0], p[1] == q[1], p[2] == q[2]};
  const int n = int(same[0]) + int(same[1]) + int(same[2]);
  if (n >= 2) {
    int a, b;
    if (n == 3 || (same[0] && same[2])) {
      a = 0;
      b = 2;
    } else if (same[0]) {
      a = 0;
      b = 1;
    } else {
      a = 1;
      b = 2;
    }
    return slice(p[a], d[2 * a], d[2 * a + 1], 4) + 4 * slice(p[b], d[2 * b], d[2 * b + 1], 4) + 16 * (a + b) - 16;
  }
  if (n == 1) {
    const int a = same[0] ? 0 : (same[1] ? 1 : 2);
    return 16 * (a + 3) + slice(p[a], d[2 * a], d[2 * a + 1], 16);
  }
  return 96;
}

int32_t mesh_line_add(MESH_LINE_LIST* list, const double p[3], const double q[3], int32_t code, const double domain[6]) {
  const double length = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
  if (!(length > 0)) return 0;  // a merge divides by the lengths
  const float pf[3] = {float(p[0]), float(p[1]), float(p[2])}, qf[3] = {float(q[0]), float(q[1]), float(q[2])};
  MESH_LINE* line = new_line(pf, qf);
  if (line == nullptr) return 0;
  line->length = float(length);
  if (code == -1) code = mesh_line_code(p, q, domain);
  line->bucket_code = int8_t(code);
  const int32_t k = code == -2 ? 0 : code + 1;
  if (k < 0 || k >= 98) {
    m_free(&line);
    return 0;
  }
  if (list->first == nullptr) {
    list->first = list->last = line;
  } else if (list->heads[k] == nullptr) {
    list->last->next = line;
    list->heads[k] = line;
  } else {
    line->next = list->tails[k]->next;
    list->tails[k]->next = line;
  }
  if (list->heads[k] == nullptr) list->heads[k] = line;
  list->tails[k] = line;
  if (line->next == nullptr) list->last = line;
  return 1;
}

int32_t mesh_line_append(MESH_LINE_LIST* list, const float p[3], const float q[3]) {
  MESH_LINE* line = new_line(p, q);
  if (line == nullptr) return 0;
  if (list->first == nullptr)
    list->first = line;
  else
    list->last->next = line;
  list->last = line;
  return 1;
}

void mesh_line_merge_bucket(MESH_LINE_LIST* list, int32_t k) {
  for (MESH_LINE* L = list->heads[k]; L != nullptr && L->next != nullptr; L = L->next) {
    if (L->bucket_code == -2) continue;
    const int code = L->bucket_code;
    bool fixed[3] = {false, false, false};
    if (code < 16) fixed[0] = fixed[1] = true;
    else if (code < 32) fixed[0] = fixed[2] = true;
    else if (code < 48) fixed[1] = fixed[2] = true;
    else if (code < 96) fixed[code / 16 - 3] = true;
    MESH_LINE* before = L;
    for (MESH_LINE* M = L->next; M != nullptr; M = before->next) {
      if (M->bucket_code == -2) {
        before = M;
        continue;
      }
      if (M->bucket_code != code) break;
      bool candidate = true;
      for (int a = 0; a < 3; ++a)
        if (fixed[a] && !(std::fabs(M->p1[a] - L->p1[a]) <= kSame && std::fabs(M->p2[a] - L->p1[a]) <= kSame))
          candidate = false;
      bool removed = false;
      if (candidate) {
        const float* pairs[4][2] = {{L->p1, M->p1}, {L->p2, M->p1}, {L->p1, M->p2}, {L->p2, M->p2}};
        int shared = 0, first = -1;
        for (int i = 0; i < 4; ++i)
          if (near(pairs[i][0], pairs[i][1])) {
            if (first < 0) first = i;
            ++shared;
          }
        if (shared == 1) {
          const float* S = pairs[first][0];
          const float* A = (first == 0 || first == 2) ? L->p2 : L->p1;
          const float* D = first < 2 ? M->p2 : M->p1;
          const float* Mshared = pairs[first][1];
          double u[3], w[3];
          for (int a = 0; a < 3; ++a) {
            u[a] = fixed[a] ? 0.0 : double(S[a]) - A[a];
            w[a] = fixed[a] ? 0.0 : double(D[a]) - S[a];
          }
          const double cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2], cz = u[0] * w[1] - u[1] * w[0];
          const double c = cx * cx + cy * cy + cz * cz;
          if (c / (double(L->length) * M->length) < 1.4210854715202004e-12) {
            float a[3], d[3], s[3];
            std::memcpy(a, A, sizeof a);
            std::memcpy(d, D, sizeof d);
            std::memcpy(s, Mshared, sizeof s);
            if (u[0] * w[0] + u[1] * w[1] + u[2] * w[2] > 0) {
              std::memcpy(L->p1, a, sizeof a);
              std::memcpy(L->p2, d, sizeof d);
              L->length += M->length;
            } else if (L->length < M->length) {
              std::memcpy(L->p1, s, sizeof s);
              std::memcpy(L->p2, d, sizeof d);
              L->length = M->length;
            }
            removed = true;
          }
        } else if (shared == 2 || shared == 4) {
          removed = true;
        }
      }
      if (!removed) {
        before = M;
        continue;
      }
      // Unlink M, keeping the bucket's head and tail and the chain's last.
      before->next = M->next;
      if (list->last == M) list->last = before;
      for (int b = 0; b < 98; ++b) {
        if (list->tails[b] == M) list->tails[b] = before;
        if (list->heads[b] == M) list->heads[b] = M->next;
      }
      m_free(&M);
    }
  }
}

void mesh_line_move_from(MESH_LINE_LIST* list, MESH_LINE_LIST* s, const float* o) {
  if (s->first == nullptr) return;
  if (o != nullptr) {
    for (MESH_LINE* l = s->first; l != nullptr; l = l->next) {
      float p[3], q[3];
      for (int a = 0; a < 3; ++a) {
        p[a] = l->p1[a] + o[a];
        q[a] = l->p2[a] + o[a];
        l->p1[a] -= o[a];
        l->p2[a] -= o[a];
      }
      mesh_line_append(list, p, q);
    }
  }
  if (list->first == nullptr)
    list->first = s->first;
  else
    list->last->next = s->first;
  list->last = s->last;
  std::memset(s, 0, sizeof *s);
}

void mesh_line_clear(MESH_LINE_LIST* list) {
  if (list == nullptr) return;
  for (MESH_LINE* l = list->first; l != nullptr;) {
    MESH_LINE* next = l->next;
    m_free(&l);
    l = next;
  }
  std::memset(list, 0, sizeof *list);
}

// ---------------------------------------------------------------- VCMList

namespace {

SVcmRecord** VcmTable = nullptr;
int32_t VcmLength = 0;

}  // namespace

SVcmRecord* find_vcm_record(const BRICK* cell) {
  if (VcmTable == nullptr || cell == nullptr || cell->cell < 0 || cell->cell >= VcmLength) return nullptr;
  return VcmTable[cell->cell];
}

SVcmRecord* get_vcm_record(const BRICK* cell) {
  if (cell == nullptr) return nullptr;
  if (VcmTable == nullptr) {
    if (nCells <= 0) return nullptr;
    VcmTable = static_cast<SVcmRecord**>(
        m_calloc(uint32_t(nCells), sizeof(SVcmRecord*), mem__w_sec_lst__VCMList_bricks));
    if (VcmTable == nullptr) return nullptr;
    VcmLength = nCells;
  }
  // The table was sized for the field of its first use.
  if (cell->cell < 0 || cell->cell >= VcmLength) return nullptr;
  SVcmRecord*& record = VcmTable[cell->cell];
  if (record == nullptr) {
    record = static_cast<SVcmRecord*>(m_calloc(1, sizeof(SVcmRecord), mem__w_sec_lst__VCMList_bricks));
    if (record == nullptr) return nullptr;
    record->cell = const_cast<BRICK*>(cell);
  }
  return record;
}

bool vcm_table_exists() { return VcmTable != nullptr; }

void vcm_release() {
  for (int32_t i = 0; VcmTable != nullptr && i < VcmLength; ++i) m_free(&VcmTable[i]);
  m_free(&VcmTable);
  VcmLength = 0;
}
