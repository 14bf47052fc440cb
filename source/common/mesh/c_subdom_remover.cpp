// The mesh-file defect remover. See c_subdom_remover.h.
#include "common/mesh/c_subdom_remover.h"

#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/anatomizer/ca_brickstruct.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/c_subdom_constructor.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_terminal.h"
#include "hostapi/IQVProject.h"

namespace {

const char kModule[] = "c_subdom_remover";
const char kRule[] = "/-----------------------------------------------------------/\n";
// One key is four 32-bit integers, the amount get_subdom_key writes.
constexpr size_t kKeyBytes = 16;

// Faces on a brick's side are left out when neighbours are counted and when enclosure is tested.
bool is_side_face(const FACE_W* f) { return f->is_fluid_boundary_side() || f->is_solid_boundary_side(); }

// Gives -1 without the geometry table; otherwise cv->number must be a valid index into it.
int32_t cv_gi(const CV* cv) { return CV_geom != nullptr ? CV_geom[cv->number] : -1; }

// The first cv stands for the whole piece, so the piece must hold at least one cv.
bool has_key(const SSubdomCells& s, const uint8_t* key) {
  int32_t k[4];
  s.cv[0]->get_subdom_key(k);
  return std::memcmp(k, key, kKeyBytes) == 0;
}

// The geometry index met most often across the wall faces of a piece's
// cvs (the first met among equal counts; 0 when none).
int32_t most_common_neighbour(const SSubdomCells& piece) {
  // The two vectors run in parallel: seen[j] counts the wall faces that lead to geometry gi[j].
  // Faces are counted, not distinct neighbour cells or areas.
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
    // The strict comparison lets the first geometry win a tie: for neighbours met in the order 4,
    // 7, 7, 4 both counts are 2 and the result is 4.
    if (seen[j] > best_count) {
      best = gi[j];
      best_count = seen[j];
    }
  }
  return best;
}

// Moves a brick whose piece was given away from geometry o to geometry n.
void correct_brick(BRICK* brick, int32_t o, int32_t n) {
  // The brick's geometries are the keys of the mr list followed by md->gi as the last one.
  // Renaming a key can make it equal to its neighbour in this sequence, and the entry that became
  // redundant is then removed.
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
    // With keys 2, 5 and gi 3, turning 5 into 3 makes the entry equal to gi and it is dropped,
    // leaving 2 and gi 3. Turning 5 into 2 instead drops the entry before it. Either way the later
    // of the two equal ones stays.
    const int32_t after = k + 1 < list->count ? list->items[k + 1].key : md->gi;
    if (after == n) {
      mr_remove(list, k);
    } else if (k > 0 && list->items[k - 1].key == n) {
      mr_remove(list, k - 1);
    }
  } else {
    // A geometry not found among the keys is taken to be the closing one, without a comparison
    // against md->gi.
    md->gi = n;
    if (list != nullptr && list->count > 0 && list->items[list->count - 1].key == n) mr_remove(list, list->count - 1);
  }
  // An emptied list means that one geometry fills the brick: key 5 with gi 3, renamed to 3, ends
  // here with gi 3 and no list.
  if (md->mr != nullptr && md->mr->count == 0) {
    free_mr_list(&md->mr);
    md->gi = n;
  }
  // Without cuts the brick can no longer count as irregular; the sign of its remaining geometry
  // decides, with values below 1 meaning solid.
  if (brick->state == BRICK_IRREGULAR && md->mr == nullptr) {
    brick->state = mesh_geometry_sign(md->gi) < 1 ? BRICK_SOLID : BRICK_FLUID;
  }
}

}  // namespace

// Appends to keys without clearing it and returns the number of keys added. The stated count is
// limited by the bytes delivered: a count of 3 with 40 bytes gives 40 / 16 = 2 keys.
int ReadSubdomainKeys(IQVProject* project, std::vector<uint8_t>* keys) {
  if (project == nullptr) return 0;
  std::vector<uint8_t> records;
  int32_t count = 0;
  if (project->GetSubdomainKeys(&records, &count) != S_OK || count <= 0) return 0;
  const size_t usable = std::min(static_cast<size_t>(count), records.size() / kKeyBytes);
  keys->insert(keys->end(), records.begin(), records.begin() + static_cast<std::ptrdiff_t>(usable * kKeyBytes));
  return static_cast<int>(usable);
}

// An empty m_gi_remove also tells Run that the arrays have not been sized yet.
void CMeshSubdomRemover::Free() {
  m_gi_remove.clear();
  m_gi_set.clear();
}

// Looks for fluid regions that fell into several pieces and gives the smaller pieces to a
// neighbouring geometry. Finding the pieces needs the cvs and faces, while the correction works
// from brick cell numbers alone; that is why the face structure can be released between the two
// and rebuilt at the end. The result is 1 only if pieces were given away.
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
    // A region that is in one piece or was not found at all has nothing to give away.
    if (pieces < 2) continue;
    for (int32_t i = 0; i < constructor.GetCount(); ++i) {
      SSubdomCells* s = constructor.GetSubdomain(i);
      // Pieces as large as the largest are kept: of 50, 50 and 10 cvs only the piece of 10 goes.
      if (!has_key(*s, &keys[k]) || s->count >= largest) continue;
      // The bricks are numbered once, at the first piece to give away. Both arrays are indexed by
      // these cell numbers, so the numbering must stay unchanged until Correct has run.
      if (m_gi_remove.empty()) {
        const auto cells = static_cast<size_t>(renumber_bricks());
        m_gi_remove.assign(cells, 0);
        m_gi_set.assign(cells, 0);
      }
      const int32_t to = most_common_neighbour(*s);
      for (int32_t c = 0; c < s->count; ++c) {
        const BRICK* b = s->cv[c]->brick;
        if (b->cell < 0 || b->cell >= static_cast<int32_t>(m_gi_remove.size())) continue;
        // The old geometry is stored plus 1, so that 0 can mean an untouched brick: geometry 4 is
        // kept as 5, and correct_leaf takes the 1 off again.
        m_gi_remove[b->cell] = cv_gi(s->cv[c]) + 1;
        m_gi_set[b->cell] = to;
      }
      s->removed = 1;
      ++given;
    }
  }
  mesh_printf("%d subdomains.\n", given);
  mesh_printf("%s\n", kRule);
  // The subdomains point to cvs of the structure that free_bcf releases below, so they go first.
  constructor.Free();
  // Nothing was marked, so the mesh and its face structure stay as they are.
  if (given == 0) return 0;
  free_bcf();
  Correct();
  Free();
  mesh_to_bcf();
  return 1;
}

namespace {

// Carries the two per-cell arrays and the counter through the untyped argument of scan_mesh.
struct SCorrection {
  const std::vector<int32_t>* remove;
  const std::vector<int32_t>* set;
  int32_t corrected;
};

// Returns 1 for skipped bricks as well as for corrected ones. The cell number is checked before it
// indexes the arrays.
int correct_leaf(BRICK* brick, void* arg) {
  auto* c = static_cast<SCorrection*>(arg);
  const int32_t cell = brick->cell;
  if (cell < 0 || cell >= static_cast<int32_t>(c->remove->size()) || (*c->remove)[cell] == 0) return 1;
  ++c->corrected;
  correct_brick(brick, (*c->remove)[cell] - 1, (*c->set)[cell]);
  return 1;
}

}  // namespace

// The largest list length is updated after the scan, because the corrections can shorten or free
// the mr lists.
void CMeshSubdomRemover::Correct() {
  mesh_printf("%s", kRule);
  mesh_printf("MESH format Corrector...");
  SCorrection c{&m_gi_remove, &m_gi_set, 0};
  scan_mesh(correct_leaf, &c, SCAN_LEAVES);
  update_max_mr_count();
  mesh_printf("OK.(correction in %d bricks).\n", c.corrected);
  mesh_printf("%s", kRule);
}

// ---- the topology-form remover ----
namespace {

// The side test comes first, so a face that satisfies both tests is classed as 1.
int32_t face_type_class(const FACE_W* f) { return is_side_face(f) ? 1 : (f->is_bb() ? 2 : 0); }

// A cv with no a-face whose wall faces are all cuts inside its brick.
bool is_defect_cv(const CV& cv) {
  // A cv without any face at all also passes as a defect; RemoveDefectCvs then finds no geometry
  // for it and reports it.
  if (cv.n_fa() > 0) return false;
  for (int k = 0; k < cv.n_fw; ++k) {
    if (face_type_class(cv.fw[k]) != 0) return false;
  }
  return true;
}

// The geometry of the cv across the cv's first wall face, -1 when none.
int32_t geometry_across_first_face(const CV& cv) {
  if (cv.n_fw == 0) return -1;
  const FACE_W* f = cv.fw[0];
  const CV* other = f->l_cv == &cv ? f->r_cv : f->l_cv;
  // The number is checked here because cv_gi uses it as an index without a check of its own.
  if (other == nullptr || other->number < 0 || other->number >= nCV_fluid + nCV_solid) return -1;
  return cv_gi(other);
}

// Bounded only by U-shaped and axis faces (brick-side faces not counted).
bool is_enclosed_by_u_or_axis_faces(const SSubdomCells& s) {
  int32_t enclosing = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    for (int k = 0; k < s.cv[i]->n_fw; ++k) {
      const FACE_W* f = s.cv[i]->fw[k];
      if (is_side_face(f)) continue;
      if (!f->is_u_shaped() && !f->is_bb()) return false;
      ++enclosing;
    }
  }
  // At least one such face is required, so a subdomain that has only brick-side faces, or no wall
  // faces, does not count as enclosed.
  return enclosing > 0;
}

// True when no cv lies in a wholly fluid or solid brick, that is, when the subdomain exists only
// in cut bricks.
bool lies_in_unresolved_bricks(const SSubdomCells& s) {
  for (int32_t i = 0; i < s.count; ++i) {
    if (s.cv[i]->brick->state != BRICK_IRREGULAR) return false;
  }
  return true;
}

// One of the three signs is enough. A single cv is a defect whatever its faces are.
bool is_defect_subdomain(const SSubdomCells& s) {
  return is_enclosed_by_u_or_axis_faces(s) || s.count == 1 || lies_in_unresolved_bricks(s);
}

// Grows a tracked array by one entry.
bool append_entry(int32_t** array, int32_t count, int32_t value, int32_t tag) {
  // The old array is freed only after its contents were copied, so a failed allocation leaves the
  // caller's array as it was.
  auto* grown = static_cast<int32_t*>(m_malloc(static_cast<uint32_t>(sizeof(int32_t) * (count + 1)), tag));
  if (grown == nullptr) return false;
  if (count > 0) std::memcpy(grown, *array, sizeof(int32_t) * static_cast<size_t>(count));
  grown[count] = value;
  m_free(array);
  *array = grown;
  return true;
}

// The two arrays belong to the record and must go before it.
void free_reassign(SBrickReassign** list) {
  if (*list == nullptr) return;
  m_free(&(*list)->mcv_ind_2_remove);
  m_free(&(*list)->geom_ind_2_set);
  m_free(list);
}

// The axis faces lose their neighbour lists before the face structure goes.
void release_face_structure() {
  for (int32_t f = 0; f < nFw_total && Fw_total != nullptr; ++f) {
    if (!Fw_total[f].is_bb()) continue;
    m_free(&Fw_total[f].nb_fw);
    Fw_total[f].n_nb = 0;
  }
  free_bcf();
}

}  // namespace

// Notes that the cv at this position of the brick changes to the given geometry, where -1 stands
// for undecided. The table is created at the first call, which also numbers the bricks; its index
// is the cell number. The result is null if the cell is out of range or memory ran out.
SBrickReassign* CSubdomRemover::Append(BRICK* brick, int32_t position, int32_t geometry) {
  if (m_bmci == nullptr) {
    m_n_bmci = renumber_bricks();
    m_bmci = static_cast<SBrickReassign**>(
        m_calloc(static_cast<uint32_t>(m_n_bmci), sizeof(SBrickReassign*), mem__c_subdom_remover__m_bmci));
    if (m_bmci == nullptr) m_n_bmci = 0;
  }
  if (brick->cell < 0 || brick->cell >= m_n_bmci) return nullptr;
  SBrickReassign*& list = m_bmci[brick->cell];
  if (list == nullptr) {
    list = static_cast<SBrickReassign*>(m_calloc(1, sizeof(SBrickReassign), mem__c_subdom_remover__m_bmci));
    if (list == nullptr) return nullptr;
  }
  if (!append_entry(&list->mcv_ind_2_remove, list->count, position, mem__c_subdom_remover__mcv_ind_2_remove) ||
      !append_entry(&list->geom_ind_2_set, list->count, geometry, mem__c_subdom_remover__geom_ind_2_set)) {
    return nullptr;
  }
  // The count rises only after both arrays have grown, so it never exceeds the length of either.
  ++list->count;
  return list;
}

// With m_n_bmci back at 0 and the table gone, the next Append numbers the bricks anew.
void CSubdomRemover::Free() {
  for (int32_t c = 0; c < m_n_bmci && m_bmci != nullptr; ++c) free_reassign(&m_bmci[c]);
  m_free(&m_bmci);
  m_n_bmci = 0;
}

int CSubdomRemover::RemoveDefectCvs() {
  mesh_printf("\tDefect cv detector...\n");
  int32_t defects = 0;
  for_each_mesh_leaf([&](BRICK* b) {
    for (int k = 0; k < b->n_cv; ++k) {
      if (!is_defect_cv(b->cv[k])) continue;
      // The entry is made undecided first and gets its geometry below. If none is found it stays
      // at -1, which CorrectBrick leaves out for a cut brick.
      SBrickReassign* list = Append(b, k, -1);
      const int32_t g = geometry_across_first_face(b->cv[k]);
      if (g == -1) {
        report_assertion(0, kModule, __LINE__, "Cv without all faces.");
        continue;
      }
      if (list != nullptr) list->geom_ind_2_set[list->count - 1] = g;
      ++defects;
    }
  });
  mesh_printf("\t\tDefect cv                %d\n", defects);
  return Correct(defects);
}

// Both media are judged before anything is corrected, because the tests read cvs and wall faces
// that Correct releases.
int CSubdomRemover::RemoveDefectSubdomains() {
  mesh_printf("\tDefect subdomain detector...\n");
  // The fluid and the solid floods run at once; their subdomains are then
  // judged one medium after the other, fluid first.
  const int16_t media[2] = {1, -1};
  CSubdomConstructor constructors[2];
  CSubdomConstructor::ConstructByMedia(constructors, media, 2);
  int32_t defects = 0;
  for (int m = 0; m < 2; ++m) defects += FindDefects(&constructors[m], media[m]);
  // The member count adds up over calls and is what GetCount hands to the step function, while
  // Correct sees the defects of this call alone.
  m_count += defects;
  return Correct(defects);
}

// With defects the face structure is released and the bricks corrected.
int CSubdomRemover::Correct(int32_t defects) {
  if (defects > 0) {
    // From here on the cvs are gone; the corrections use the cell numbers, positions and
    // geometries that Append recorded.
    release_face_structure();
    ApplyCorrections();
  }
  // The records are dropped even without defects, since undecided entries may have been made.
  Free();
  return defects > 0 ? 1 : 0;
}

int32_t CSubdomRemover::FindDefects(CSubdomConstructor* constructor, int16_t medium) {
  const char* kind = medium == 1 ? "fluid" : "solid";
  mesh_printf("\t\t%d %s subdomain(s).\n", constructor->GetCount(), kind);
  // Split pieces go first and are marked as removed, so that the loop below neither counts nor
  // gives them away a second time. A region's largest piece is still open to the defect tests
  // there.
  int32_t defects = GiveAwaySplitPieces(constructor);
  for (int32_t i = 0; i < constructor->GetCount(); ++i) {
    SSubdomCells* s = constructor->GetSubdomain(i);
    if (s->removed != 0 || s->count == 0 || !is_defect_subdomain(*s)) continue;
    GiveAway(s);
    ++defects;
  }
  mesh_printf("\t\t%d defect %s subdomain(s).\n", defects, kind);
  constructor->Free();
  return defects;
}

// A region split into pieces keeps its largest pieces; the count grows by
// the number of pieces minus one.
int32_t CSubdomRemover::GiveAwaySplitPieces(CSubdomConstructor* constructor) {
  std::vector<uint8_t> keys;
  ReadSubdomainKeys(m_project, &keys);
  int32_t defects = 0;
  for (size_t k = 0; k + kKeyBytes <= keys.size(); k += kKeyBytes) {
    int32_t largest = 0, pieces = 0;
    for (int32_t i = 0; i < constructor->GetCount(); ++i) {
      const SSubdomCells* s = constructor->GetSubdomain(i);
      // The count is tested first because has_key reads the first cv.
      if (s->count == 0 || !has_key(*s, &keys[k])) continue;
      ++pieces;
      if (s->count > largest) largest = s->count;
    }
    if (pieces < 2) continue;
    // For pieces of 60, 30 and 5 cvs this adds 2, and the loop below gives away the 30 and the 5.
    defects += pieces - 1;
    for (int32_t i = 0; i < constructor->GetCount(); ++i) {
      SSubdomCells* s = constructor->GetSubdomain(i);
      if (s->count > 0 && s->count < largest && has_key(*s, &keys[k])) GiveAway(s);
    }
  }
  return defects;
}

// Records all cvs as undecided, finds one geometry for the whole piece, then fills it in. Each
// call settles its entries before the next one starts, so the -1 entries met below belong to this
// piece.
void CSubdomRemover::GiveAway(SSubdomCells* subdom) {
  subdom->removed = 1;
  for (int32_t i = 0; i < subdom->count; ++i) {
    const CV* cv = subdom->cv[i];
    // The pointer difference is the cv's position within its brick, which stays meaningful after
    // the cvs are released.
    Append(cv->brick, static_cast<int32_t>(cv - cv->brick->cv), -1);
  }
  const int32_t to = most_common_neighbour(*subdom);
  for (int32_t i = 0; i < subdom->count; ++i) {
    const int32_t cell = subdom->cv[i]->brick->cell;
    if (m_bmci == nullptr || cell < 0 || cell >= m_n_bmci || m_bmci[cell] == nullptr) continue;
    SBrickReassign* list = m_bmci[cell];
    for (int32_t e = 0; e < list->count; ++e) {
      // Several cvs of the piece may share a brick and bring the loop back to the same list;
      // entries already filled are no longer -1 and keep their value.
      if (list->geom_ind_2_set[e] == -1) list->geom_ind_2_set[e] = to;
    }
  }
}

// Relies on the cell numbers that were current when Append created the table; renumbering in
// between would assign the records to other bricks.
void CSubdomRemover::ApplyCorrections() {
  mesh_printf("\tMESH-TP format corrector...\n");
  int32_t corrected = 0;
  for_each_mesh_leaf([&](BRICK* b) {
    if (m_bmci == nullptr || b->cell < 0 || b->cell >= m_n_bmci || m_bmci[b->cell] == nullptr) return;
    ++corrected;
    CorrectBrick(b, *m_bmci[b->cell]);
  });
  mesh_printf("\t\tBricks corrected         %d\n", corrected);
}

// Undecided entries (-1) are left out: their cvs stay as they were.
void CSubdomRemover::CorrectBrick(BRICK* brick, const SBrickReassign& list) {
  // A subdomain index of -1 marks a brick whose geometry is held in a structure; any other brick
  // belongs to one geometry as a whole.
  CBrickStruct* structure = brick->get_subdom_index() == -1 ? brick->mb.structure() : nullptr;
  if (structure == nullptr) {
    // A whole brick has a single cv, so exactly one entry at position 0 with a decided geometry is
    // accepted. The count is tested first, and any failed test leaves the brick unchanged.
    if (!report_assertion(list.count == 1, kModule, __LINE__, "Whole brick with several cv reassignments.") ||
        !report_assertion(list.mcv_ind_2_remove[0] == 0, kModule, __LINE__, "Invalid cv of a whole brick.") ||
        !report_assertion(list.geom_ind_2_set[0] >= 0, kModule, __LINE__, "Undecided geometry of a whole brick.")) {
      return;
    }
    brick->mb.set_index(list.geom_ind_2_set[0]);
    return;
  }
  // Positions and geometries alternate: cvs 2 and 4 going to geometry 7 give 2, 7, 4, 7, which is
  // passed on as 2 pairs.
  std::vector<int32_t> pairs;
  for (int32_t e = 0; e < list.count; ++e) {
    if (list.geom_ind_2_set[e] < 0) continue;
    pairs.push_back(list.mcv_ind_2_remove[e]);
    pairs.push_back(list.geom_ind_2_set[e]);
  }
  if (pairs.empty()) return;
  const int32_t whole = structure->ApplyCvGeometry(pairs.data(), static_cast<int32_t>(pairs.size() / 2));
  // On -1 the brick keeps its structure; any other result is passed on to release the structure's
  // slot.
  if (whole != -1) brickstruct_release_slot(&brick->mb, whole);
}

// Returns 1 if bricks were corrected. The face structure has then been released and is not rebuilt
// here.
int tp_defect_cv_step() {
  CSubdomRemover remover(Terminal.GetProject());
  return remover.RemoveDefectCvs();
}

// The number of defects found in both media goes to removed, also when it is 0; the result is 1 if
// corrections were applied.
int tp_defect_subdomain_step(int32_t* removed) {
  CSubdomRemover remover(Terminal.GetProject());
  const int corrected = remover.RemoveDefectSubdomains();
  *removed = remover.GetCount();
  return corrected;
}
