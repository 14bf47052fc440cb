// The mesh-file defect remover. See c_subdom_remover.h.
#include "common/mesh/c_subdom_remover.h"

#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_subdom_constructor.h"
#include "hostapi/IQVProject.h"

namespace {

const char kModule[] = "c_subdom_remover";
const char kRule[] = "/-----------------------------------------------------------/\n";
constexpr size_t kKeyBytes = 16;

bool is_side_face(const FACE_W* f) { return f->is_fluid_boundary_side() || f->is_solid_boundary_side(); }

int32_t cv_gi(const CV* cv) { return CV_geom != nullptr ? CV_geom[cv->number] : -1; }

bool has_key(const SSubdomCells& s, const uint8_t* key) {
  int32_t k[4];
  s.cv[0]->get_subdom_key(k);
  return std::memcmp(k, key, kKeyBytes) == 0;
}

// The geometry index met most often across the wall faces of a piece's
// cvs (the first met among equal counts; 0 when none).
int32_t most_common_neighbour(const SSubdomCells& piece) {
  std::vector<int32_t> gi, seen;
  for (int32_t i = 0; i < piece.count; ++i) {
    const CV* cv = piece.cv[i];
    for (int k = 0; k < cv->n_fw; ++k) {
      const FACE_W* f = cv->fw[k];
      if (f == nullptr || is_side_face(f)) continue;
      const CV* other = f->l_cv == cv ? f->r_cv : f->l_cv;
      if (other == nullptr) continue;
      const int32_t g = cv_gi(other);
      size_t j = 0;
      while (j < gi.size() && gi[j] != g) ++j;
      if (j == gi.size()) {
        gi.push_back(g);
        seen.push_back(0);
      }
      ++seen[j];
    }
  }
  int32_t best = 0, best_count = 0;
  for (size_t j = 0; j < gi.size(); ++j) {
    if (seen[j] > best_count) {
      best = gi[j];
      best_count = seen[j];
    }
  }
  return best;
}

// Moves a brick whose piece was given away from geometry o to geometry n.
void correct_brick(BRICK* brick, int32_t o, int32_t n) {
  MD* md = brick->md;
  if (md == nullptr) {
    // a brick without cut data lies wholly in its geometry
    brick->mb.set_index(n);
    return;
  }
  MR_LIST* list = md->mr;
  int32_t k = 0;
  while (list != nullptr && k < list->count && list->items[k].key != o) ++k;
  if (list != nullptr && k < list->count) {
    list->items[k].key = n;
    const int32_t after = k + 1 < list->count ? list->items[k + 1].key : md->gi;
    if (after == n) {
      mr_remove(list, k);
    } else if (k > 0 && list->items[k - 1].key == n) {
      mr_remove(list, k - 1);
    }
  } else {
    md->gi = n;
    if (list != nullptr && list->count > 0 && list->items[list->count - 1].key == n) mr_remove(list, list->count - 1);
  }
  if (md->mr != nullptr && md->mr->count == 0) {
    free_mr_list(&md->mr);
    md->gi = n;
  }
  if (brick->state == BRICK_IRREGULAR && md->mr == nullptr) {
    brick->state = mesh_geometry_sign(md->gi) < 1 ? BRICK_SOLID : BRICK_FLUID;
  }
}

}  // namespace

int ReadSubdomainKeys(IQVProject* project, std::vector<uint8_t>* keys) {
  if (project == nullptr) return 0;
  std::vector<uint8_t> records;
  int32_t count = 0;
  if (project->GetSubdomainKeys(&records, &count) != S_OK || count <= 0) return 0;
  const size_t usable = std::min(static_cast<size_t>(count), records.size() / kKeyBytes);
  keys->insert(keys->end(), records.begin(), records.begin() + static_cast<std::ptrdiff_t>(usable * kKeyBytes));
  return static_cast<int>(usable);
}

void CMeshSubdomRemover::Free() {
  m_gi_remove.clear();
  m_gi_set.clear();
}

int CMeshSubdomRemover::Run() {
  std::vector<uint8_t> keys;
  if (ReadSubdomainKeys(m_project, &keys) <= 0) return 0;
  mesh_printf("\n%s", kRule);
  mesh_printf("Subdomain Constructor...");
  CSubdomConstructor constructor;
  constructor.ConstructByMedium(1);
  mesh_printf("%d subdomains.\n", constructor.GetCount());
  mesh_printf("Defect Subdomain Detector...");
  int32_t given = 0;
  for (size_t k = 0; k + kKeyBytes <= keys.size(); k += kKeyBytes) {
    int32_t largest = 0, pieces = 0;
    for (int32_t i = 0; i < constructor.GetCount(); ++i) {
      const SSubdomCells* s = constructor.GetSubdomain(i);
      if (!has_key(*s, &keys[k])) continue;
      ++pieces;
      if (s->count > largest) largest = s->count;
    }
    if (pieces < 2) continue;
    for (int32_t i = 0; i < constructor.GetCount(); ++i) {
      SSubdomCells* s = constructor.GetSubdomain(i);
      if (!has_key(*s, &keys[k]) || s->count >= largest) continue;
      if (m_gi_remove.empty()) {
        const auto cells = static_cast<size_t>(renumber_bricks());
        m_gi_remove.assign(cells, 0);
        m_gi_set.assign(cells, 0);
      }
      const int32_t to = most_common_neighbour(*s);
      for (int32_t c = 0; c < s->count; ++c) {
        const BRICK* b = s->cv[c]->brick;
        if (b->cell < 0 || b->cell >= static_cast<int32_t>(m_gi_remove.size())) continue;
        m_gi_remove[b->cell] = cv_gi(s->cv[c]) + 1;
        m_gi_set[b->cell] = to;
      }
      s->removed = 1;
      ++given;
    }
  }
  mesh_printf("%d subdomains.\n", given);
  mesh_printf("%s\n", kRule);
  constructor.Free();
  if (given == 0) return 0;
  free_bcf();
  Correct();
  Free();
  mesh_to_bcf();
  return 1;
}

namespace {

struct SCorrection {
  const std::vector<int32_t>* remove;
  const std::vector<int32_t>* set;
  int32_t corrected;
};

int correct_leaf(BRICK* brick, void* arg) {
  auto* c = static_cast<SCorrection*>(arg);
  const int32_t cell = brick->cell;
  if (cell < 0 || cell >= static_cast<int32_t>(c->remove->size()) || (*c->remove)[cell] == 0) return 1;
  ++c->corrected;
  correct_brick(brick, (*c->remove)[cell] - 1, (*c->set)[cell]);
  return 1;
}

}  // namespace

void CMeshSubdomRemover::Correct() {
  mesh_printf("%s", kRule);
  mesh_printf("MESH format Corrector...");
  SCorrection c{&m_gi_remove, &m_gi_set, 0};
  scan_mesh(correct_leaf, &c, SCAN_LEAVES);
  update_max_mr_count();
  mesh_printf("OK.(correction in %d bricks).\n", c.corrected);
  mesh_printf("%s", kRule);
}
