// Wall data for post-processing; see c_bl_data.h.
#include "common/results/c_bl_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/geometry/geom_log.h"
#include "common/geometry/geom_mesh_link.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/w_sec6.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/results/fld_from_solver.h"
#include "common/services/c_terminal.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/settings/run_slots.h"

// Builds, saves and reloads two dependent sets of data held in the global BLData. First the host's
// wall triangles are collected and sorted into per-brick lists, which may be merged into neighbour
// bricks. Then the values of the wall faces are gathered, spread to the control volumes around
// them and averaged. The second set needs the lists of the first for the same mesh, so freeing the
// triangles also frees the values, and both value entry points compare the mesh identity first.
// The function pointers below supply the neighbourhoods and the geometry; the solver's callbacks
// at the end set two of them just for one build.
CBLData BLData;
std::unordered_map<int32_t, uint8_t> FaceConditionMap;
wall_neighbour_fn WallNeighbourBricks = nullptr;
row_neighbour_fn WallRowNeighbours = nullptr;
wall_geometry_fn WallGeometrySource = nullptr;

namespace {

// The child of a refined neighbour across side s that stands for it.
constexpr int kNeighbourChild[6] = {1, 0, 2, 0, 4, 0};

// A null face, a failed identifier call and an unlisted face all give 0, the mark that
// lists_a_free_wall later takes for a free wall.
uint8_t condition_mark(IModelFace* face) {
  int32_t id = 0;
  if (face == nullptr || FAILED(face->GetId(&id))) return 0;
  const auto found = FaceConditionMap.find(id);
  return found != FaceConditionMap.end() ? found->second : 0;
}

// Appends a face's c triangles with their frames (a, b, a x b) and marks.
void append_face(const SFaceTriangles& t, uint8_t mark, bool reverse, std::vector<float>* triangles,
                 std::vector<float>* frames, std::vector<uint8_t>* marks) {
  // Each triangle adds 9 floats to triangles, 9 to frames and one byte to marks, so one triangle
  // number indexes all three arrays.
  for (int32_t i = 0; i < t.count; ++i) {
    const float* v = &t.triangles[9 * size_t(i)];
    // With reverse the vertices are copied in the order 2, 1, 0. The frame below comes from the
    // host's vectors alone, so its cross product does not turn with the vertex order.
    for (int k : {0, 1, 2}) {
      const int vertex = reverse ? 2 - k : k;
      triangles->insert(triangles->end(), v + 3 * vertex, v + 3 * vertex + 3);
    }
    const float* a = &t.tangents[3 * size_t(i)];
    const float* b = &t.bitangents[3 * size_t(i)];
    frames->insert(frames->end(), {a[0], a[1], a[2], b[0], b[1], b[2], a[1] * b[2] - a[2] * b[1],
                                   a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
    marks->push_back(mark);
  }
}

// Returns null both for an empty vector and for a failed allocation; the caller tells the two
// apart by the element count.
template <class T>
T* copy_out(const std::vector<T>& values, int32_t tag) {
  if (values.empty()) return nullptr;
  T* out = static_cast<T*>(m_malloc(uint32_t(values.size() * sizeof(T)), tag));
  if (out != nullptr) std::memcpy(out, values.data(), values.size() * sizeof(T));
  return out;
}

// A brick's diagonal, without the flat axis of a two-dimensional task.
double diagonal(const BRICK* brick) {
  double s[3];
  brick->get_sizes(s);
  // A setting of 1 to 3 names the axis to drop. Sizes 3, 4, 12 with setting 3 give a diagonal of 5
  // instead of 13.
  const int32_t flat = geom_plane_setting();
  if (flat >= 1 && flat <= 3) s[flat - 1] = 0.0;
  return std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

// A weighted mean of diagonals: the brick itself counts twice and each of its six sides once,
// hence the factor 1/8. A side without a neighbour counts as the brick's own diagonal. With an own
// diagonal of 2, one neighbour of 1 and five sides without one, the result is (4 + 1 + 10) / 8 =
// 1.875.
double characteristic_size(const BRICK* brick) {
  const double own = diagonal(brick);
  double sum = 2.0 * own;
  for (int s = 0; s < 6; ++s) {
    const BRICK* n = brick->get_neighbour_periodic(s);
    // A refined neighbour is replaced by one of its children, so that the size of the finer cells
    // counts rather than that of their parent.
    if (n != nullptr && !n->is_leaf()) n = &n->next[kNeighbourChild[s]];
    sum += n != nullptr ? diagonal(n) : own;
  }
  return sum * 0.125;
}

// ---- building the per-brick lists ----
struct SListBuilder {
  std::vector<std::vector<int32_t>> lists;  // per brick
};

// Enters triangle t in the list of each brick the scanner reports for it. A brick number outside
// the lists is passed over.
bool add_triangle_to_bricks(CTriangleBrickScanner* scanner, const float* triangle, int32_t t,
                            SListBuilder* builder) {
  if (!scanner->StartFloat(triangle)) return true;  // degenerate or outside: in no brick
  while (scanner->Next()) {
    const int32_t cell = scanner->current->brick->cell;
    if (cell < 0 || cell >= int32_t(builder->lists.size())) continue;
    std::vector<int32_t>& list = builder->lists[size_t(cell)];
    // Looking at the last entry is enough to keep out duplicates, because the caller adds the
    // triangles in ascending order: if t is in the list already, it is at the end.
    if (list.empty() || list.back() != t) list.push_back(t);
  }
  return true;
}

// Copies k entries into an allocation of k + 1 and ends them with -1, the mark on which
// list_length and the other list walks stop. The stored list belongs to BLData.cellTriangles and
// is released by FreeLists.
bool store_list(int32_t brick, const int32_t* entries, int32_t k, float size, int32_t tag) {
  STriangleList* item = BLData.cellTriangles.Get(brick);
  if (item == nullptr) return false;
  item->list = static_cast<int32_t*>(m_malloc(uint32_t(k + 1) * sizeof(int32_t), tag));
  if (item->list == nullptr) return false;
  if (k > 0) std::memcpy(item->list, entries, size_t(k) * sizeof(int32_t));
  item->list[k] = -1;
  item->size = size;
  return true;
}

// Carries the finished lists into the mesh scan and its findings out: ok turns false when a list
// cannot be stored, needsMerge turns true when a brick with triangles also holds a wall face.
struct SSizeScan {
  const SListBuilder* builder;
  bool ok;
  bool needsMerge;
};

// Stores the list and size of one leaf brick. Bricks without triangles return early, so they get
// no item and their faces have no say in needsMerge.
int store_brick(BRICK* brick, void* context) {
  auto* scan = static_cast<SSizeScan*>(context);
  const int32_t cell = brick->cell;
  if (cell < 0 || cell >= int32_t(scan->builder->lists.size())) return 1;
  const std::vector<int32_t>& list = scan->builder->lists[size_t(cell)];
  if (list.empty()) return 1;
  if (!store_list(cell, list.data(), int32_t(list.size()), float(characteristic_size(brick)),
                  mem__c_bl_data__t)) {
    scan->ok = false;
    return 0;
  }
  // One wall face anywhere settles the question, so both loops stop as soon as needsMerge is set,
  // and later bricks skip them.
  for (int16_t v = 0; v < brick->n_cv && !scan->needsMerge; ++v)
    for (int f = 0; f < brick->cv[v].n_fw && !scan->needsMerge; ++f)
      scan->needsMerge = face_wall_number(brick->cv[v].fw[f]) >= 0;
  return 1;
}

int32_t list_length(const int32_t* list) {
  int32_t k = 0;
  while (list[k] >= 0) ++k;
  return k;
}

// Every wall brick's list and size spread over its neighbour bricks.
bool merge_neighbours() {
  if (WallNeighbourBricks == nullptr) {
    geom_printf("ERROR! Wall triangles need the interpolation data of the depository, "
                "which this program does not contain.\n");
    return false;
  }
  // The results are built in separate vectors while the stored lists stay unchanged. A triangle
  // therefore travels only from a brick to its direct neighbours and not onward through bricks
  // that received it during the same pass.
  const int32_t n = BLData.nBricks;
  std::vector<std::vector<int32_t>> merged(static_cast<size_t>(n));
  std::vector<double> sizes(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> counts(static_cast<size_t>(n), 0);  // contributions: not bounded by a byte
  for (int32_t b = 0; b < n; ++b) {
    const STriangleList* own = BLData.cellTriangles.Find(b);
    if (own == nullptr) continue;
    merged[size_t(b)].assign(own->list, own->list + list_length(own->list));
    sizes[size_t(b)] = own->size;
    counts[size_t(b)] = 1;
  }
  for (int32_t b = 0; b < n; ++b) {
    const STriangleList* own = BLData.cellTriangles.Find(b);
    const int32_t* neighbours = nullptr;
    const int32_t count = own != nullptr ? WallNeighbourBricks(b, &neighbours) : 0;
    // The brick itself is skipped, as its own list and size were entered above. A neighbour
    // without triangles of its own starts from zero and takes its size from the contributors
    // alone.
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = neighbours[i];
      if (k < 0 || k >= n || k == b) continue;
      sizes[size_t(k)] += own->size;
      ++counts[size_t(k)];
      std::vector<int32_t>& target = merged[size_t(k)];
      for (const int32_t* t = own->list; *t >= 0; ++t)
        if (std::find(target.begin(), target.end(), *t) == target.end()) target.push_back(*t);
    }
  }
  // The old lists can go only now, since the loop above still reads them through own.
  BLData.FreeLists();
  if (!BLData.cellTriangles.Init(n)) return false;
  for (int32_t b = 0; b < n; ++b) {
    if (merged[size_t(b)].empty()) continue;
    // The mean over the brick's own size, if it has one, and the contributed sizes. An own size of
    // 2.0 and one wall neighbour of size 1.0 give 1.5.
    const float size = float(sizes[size_t(b)] / counts[size_t(b)]);
    if (!store_list(b, merged[size_t(b)].data(), int32_t(merged[size_t(b)].size()), size, mem__c_bl_data__to))
      return false;
  }
  return true;
}

// A set WallGeometrySource decides alone: when it answers null, the project is not asked. The
// caller releases the reference it gets.
IGeometryDB* faces_database() {
  if (WallGeometrySource != nullptr) return WallGeometrySource();
  IQVProject* project = Terminal.GetProject();
  IGeometryDB* database = nullptr;
  int32_t reserved = 0;
  if (project == nullptr || FAILED(project->GetGeometryDatabase(&database, &reserved))) return nullptr;
  return database;
}

bool collect_into_store() { return CollectWallTrianglesIntoStore(I_arr[i_slot::kNoMeshTriangles] == 1); }

}  // namespace

// Each item owns a separately allocated list, so these are released before the array that holds
// the pointers to them.
void CBLData::FreeLists() {
  for (int32_t b = 0; b < cellTriangles.n; ++b) {
    if (STriangleList* item = cellTriangles.Find(b)) m_free(&item->list);
  }
  cellTriangles.Free();
}

// Drops the wall values too, because they were derived from these lists. Counts and mesh identity
// are cleared with the arrays so that they do not describe data that is gone.
void CBLData::Free() {
  FreeWallValues();
  m_free(&T);
  m_free(&M);
  m_free(&par);
  FreeLists();
  nBricks = 0;
  nTriangles = 0;
  std::memset(meshGuid, 0, sizeof meshGuid);
}

// Gathers into vectors first and writes the outputs only when every face call succeeded. If
// copying out then fails, arrays already copied stay with the caller, which frees them through
// BLData.Free.
bool CollectWallTriangles(IGeometryDB* database, bool reverse, float** triangles, float** frames, uint8_t** marks,
                          int32_t* count) {
  std::vector<IModelFace*> faces;
  if (FAILED(database->GetFaceList(&faces))) return false;
  std::vector<float> t, m;
  std::vector<uint8_t> p;
  bool ok = true;
  for (IModelFace* face : faces) {
    SFaceTriangles record;
    // After the first failure no more triangles are fetched, but the loop runs on, because every
    // face in the list still has to be released.
    if (ok && FAILED(database->GetFaceTriangles(face, &record))) ok = false;
    const size_t c = size_t(record.count > 0 ? record.count : 0);
    // A face whose arrays are too short for its triangle count is left out whole and does not make
    // the collection fail; the triangle numbers then run on without a gap.
    if (ok && c > 0 && record.triangles.size() >= 9 * c && !record.normals.empty() &&
        record.tangents.size() >= 3 * c && record.bitangents.size() >= 3 * c)
      append_face(record, condition_mark(face), reverse, &t, &m, &p);
    if (face != nullptr) face->Release();
  }
  if (!ok) return false;
  *triangles = copy_out(t, mem__c_bl_data__T);
  *frames = copy_out(m, mem__c_bl_data__M);
  *marks = copy_out(p, mem__c_bl_data__par);
  *count = int32_t(p.size());
  // No triangles at all is a success with null arrays, so the pointers are tested only when there
  // is something to copy.
  return p.empty() || (*triangles != nullptr && *frames != nullptr && *marks != nullptr);
}

int FreeWallTriangles() {
  BLData.Free();
  return 1;
}

bool CollectWallTrianglesIntoStore(bool reverse) {
  IGeometryDB* database = faces_database();
  if (database == nullptr) return false;
  const bool ok = CollectWallTriangles(database, reverse, &BLData.T, &BLData.M, &BLData.par, &BLData.nTriangles);
  database->Release();
  return ok;
}

int CreateWallTriangles() {
  FreeWallTriangles();
  if (!collect_into_store()) {
    BLData.Free();
    return 0;
  }
  return AssignWallTriangles(nullptr);
}

// Expects the triangles in BLData already. It numbers the bricks, enters every triangle in the
// bricks it meets, stores the lists with their sizes and merges them when the scan met a wall
// face.
int AssignWallTriangles(wall_progress_fn progress) {
  BLData.nBricks = renumber_bricks();
  if (!BLData.cellTriangles.Init(BLData.nBricks)) {
    BLData.Free();
    return 0;
  }
  SListBuilder builder;
  builder.lists.resize(size_t(BLData.nBricks));
  {
    CTriangleBrickScanner scanner;
    for (int32_t t = 0; t < BLData.nTriangles; ++t) {
      if (progress != nullptr && progress(t, BLData.nTriangles) != 0) {
        BLData.Free();
        return 0;
      }
      add_triangle_to_bricks(&scanner, &BLData.T[9 * t], t, &builder);
    }
  }
  // The scan has to follow the triangle loop, since store_brick copies each list in its final
  // state.
  SSizeScan scan{&builder, true, false};
  scan_mesh(store_brick, &scan, SCAN_LEAVES);
  if (!scan.ok || (scan.needsMerge && !merge_neighbours())) {
    BLData.Free();
    return 0;
  }
  // The identity is recorded only after everything succeeded; the wall values compare it with the
  // current mesh before they use the lists.
  std::memcpy(BLData.meshGuid, mesh_identity, sizeof BLData.meshGuid);
  return 1;
}

// Writes the brick and triangle counts, the number of lists, and per list the brick, size, length
// and entries. The triangles themselves are not written: loading collects them again from the
// geometry, and the stored numbers refer to that collection.
int SaveWallTriangles(FILE* file) {
  if (BLData.nBricks == 0 || file == nullptr || stream_open_write2(file) == nullptr) return 0;
  int32_t withList = 0;
  for (int32_t b = 0; b < BLData.nBricks; ++b) withList += BLData.cellTriangles.Find(b) != nullptr;
  const int32_t head[3] = {BLData.nBricks, BLData.nTriangles, withList};
  bool ok = int_write2(head, 3) == 3;
  for (int32_t b = 0; b < BLData.nBricks && ok; ++b) {
    const STriangleList* item = BLData.cellTriangles.Find(b);
    if (item == nullptr) continue;
    // The length leaves out the closing -1, which store_list adds again on reading.
    const int32_t k = list_length(item->list);
    ok = int_write2(&b, 1) == 1 && flt_write2(&item->size, 1) == 1 && int_write2(&k, 1) == 1 &&
         (k == 0 || int_write2(item->list, k) == k);
  }
  // The close is the left operand, so the stream is closed even when a write has failed.
  return stream_close2() == 1 && ok ? 1 : 0;
}

namespace {

// One stored list, checked: a brick of the mesh not read before, a count
// the triangles allow, triangle numbers in range.
bool read_list(int32_t* entries) {
  int32_t brick = -1, k = -1;
  float size = 0.0f;
  if (int_read2(&brick, 1) != 1 || flt_read2(&size, 1) != 1 || int_read2(&k, 1) != 1) return false;
  // Finding the brick already present means that it is stored twice. This works because the lists
  // were freshly initialised before the first read.
  if (brick < 0 || brick >= BLData.nBricks || BLData.cellTriangles.Find(brick) != nullptr) return false;
  // The length is checked before the entries are read, since the buffer holds no more than
  // nTriangles + 1 numbers.
  if (k < 0 || k > BLData.nTriangles || (k > 0 && int_read2(entries, k) != k)) return false;
  for (int32_t i = 0; i < k; ++i)
    if (entries[i] < 0 || entries[i] >= BLData.nTriangles) return false;
  return store_list(brick, entries, k, size, mem__c_bl_data__t);
}

// Outcomes of reading the stored triangles.
enum class EWallRead { read, unusable, unavailable };

EWallRead read_wall_triangles() {
  int32_t head[2];
  if (int_read2(head, 2) != 2) return EWallRead::unusable;
  BLData.nBricks = head[0];
  const int32_t expectedTriangles = head[1];
  if (BLData.nBricks != renumber_bricks() || expectedTriangles < 0) return EWallRead::unusable;
  // Without the host geometry the stored lists cannot be checked or used
  // now, which says nothing about the file.
  if (expectedTriangles > 0 && !collect_into_store()) return EWallRead::unavailable;
  // The geometry must still yield as many triangles as were saved, otherwise the stored numbers
  // could point at other triangles.
  if (BLData.nTriangles != expectedTriangles) return EWallRead::unusable;
  if (!BLData.cellTriangles.Init(BLData.nBricks)) return EWallRead::unavailable;
  int32_t lists = -1;
  if (int_read2(&lists, 1) != 1 || lists < 0 || lists > BLData.nBricks) return EWallRead::unusable;
  // The extra element keeps the buffer non-empty when there are no triangles.
  std::vector<int32_t> entries(size_t(BLData.nTriangles) + 1);
  for (int32_t l = 0; l < lists; ++l)
    if (!read_list(entries.data())) return EWallRead::unusable;
  return EWallRead::read;
}

}  // namespace

// Answers 1 when loaded, 0 when the file is missing or does not fit the mesh or geometry, and -1
// when the triangles or memory cannot be had now. After any failure BLData is left empty.
int LoadWallTriangles(FILE* file) {
  FreeWallTriangles();
  if (file == nullptr || stream_open_read2(file) == nullptr) return 0;
  const EWallRead outcome = read_wall_triangles();
  stream_close2();
  if (outcome != EWallRead::read) {
    BLData.Free();
    return outcome == EWallRead::unavailable ? -1 : 0;
  }
  std::memcpy(BLData.meshGuid, mesh_identity, sizeof BLData.meshGuid);
  return 1;
}

// ------------------------------------------------------------ wall values

namespace {

// The triangle list of the brick that holds a face or a cv, or null.
const STriangleList* brick_list(const BRICK* brick) {
  return brick != nullptr ? BLData.cellTriangles.Find(brick->cell) : nullptr;
}

// True at the first triangle whose face has mark 0. Without marks no triangle counts as free.
bool lists_a_free_wall(const STriangleList* list) {
  for (const int32_t* t = list->list; *t >= 0; ++t)
    if (*t < BLData.nTriangles && BLData.par != nullptr && BLData.par[*t] == 0) return true;
  return false;
}

// The records of real-wall face i; false only when a record cannot be
// allocated.
bool WallFaceValues(int32_t i) {
  const FACE_W* f = Face_frw.faces[i];
  const CV* fluid = f != nullptr ? f->r_cv : nullptr;
  const STriangleList* list = f != nullptr ? brick_list(f->get_brick()) : nullptr;
  // A face that fails these tests gets no record and so adds nothing to any average; that is no
  // error.
  if (list == nullptr || fluid == nullptr || fluid->U == nullptr || !lists_a_free_wall(list)) return true;
  // While faces are gathered, cvWall and cvThermal are indexed by face, not by control volume.
  // CreateWallValuesWith swaps them into the face arrays afterwards.
  SWallRecord* wall = BLData.cvWall.Get(i);
  if (wall == nullptr) return false;
  // The record counts as one contribution with a = 1 from here on, so an opening, or a face
  // without a layer record, still takes part in the averages.
  wall->n = 1;
  wall->a = 1.0f;
  if (fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total && fw_WType[f->fid] > 0) return true;  // an opening
  const double* R = face_bl_record(f);
  if (R == nullptr) return true;
  double w[3];
  get_wall_velocity(f, w);
  if (FlowSwitches.wall_friction != 0) {
    double friction[3];
    calc_wall_friction_vector(f, w, friction);
    for (int k = 0; k < 3; ++k) w[k] += friction[k];
  }
  wall->a = float(1.0 - R[13]);
  wall->delta = float(R[2]);
  for (int k = 0; k < 3; ++k) wall->w[k] = float(w[k]);
  double Tw = 0.0;
  // The thermal record needs a valid cell on the other side of the face and a known wall
  // temperature; otherwise the face gives wall values only.
  if (!cv_valid(f->l_cv) || !UbData.GetWallT(f, 1, &Tw)) return true;
  SThermalRecord* thermal = BLData.cvThermal.Get(i);
  if (thermal == nullptr) return false;
  *thermal = SThermalRecord{wall->a, float(R[3]), float(Tw), 1};
  return true;
}

// Declared without a general body: only the two record types specialised below can be summed. Both
// add the plain values and count the contribution, and average_cvs divides later.
template <class R>
void add_record(R* to, const R& from);

template <>
void add_record(SWallRecord* to, const SWallRecord& from) {
  to->a += from.a;
  to->delta += from.delta;
  for (int k = 0; k < 3; ++k) to->w[k] += from.w[k];
  ++to->n;
}

template <>
void add_record(SThermalRecord* to, const SThermalRecord& from) {
  to->a += from.a;
  to->deltaT += from.deltaT;
  to->Tw += from.Tw;
  ++to->n;
}

// Adds face i's records to cv v when v's brick has a triangle list.
bool add_to_cv(int32_t i, const CV* cv) {
  // Control volumes whose brick has no triangle list are passed over, which counts as success;
  // false is kept for a failed allocation.
  if (cv == nullptr || cv->number < 0 || cv->number >= BLData.nCV || brick_list(cv->brick) == nullptr) return true;
  if (const SWallRecord* w = BLData.faceWall.Find(i)) {
    SWallRecord* to = BLData.cvWall.Get(cv->number);
    if (to == nullptr) return false;
    add_record(to, *w);
  }
  if (const SThermalRecord* t = BLData.faceThermal.Find(i)) {
    SThermalRecord* to = BLData.cvThermal.Get(cv->number);
    if (to == nullptr) return false;
    add_record(to, *t);
  }
  return true;
}

// Adds each face's records to the fluid cell beside it and to the cells the provider names around
// that cell. WallRowNeighbours is called unchecked, so the caller must have made sure that it is
// set.
bool spread_faces() {
  for (int32_t i = 0; i < BLData.nWallFaces; ++i) {
    const FACE_W* f = Face_frw.faces[i];
    if (f == nullptr || brick_list(f->get_brick()) == nullptr) continue;
    if (!add_to_cv(i, f->r_cv)) return false;
    const int32_t* around = nullptr;
    const int32_t count = f->r_cv != nullptr ? WallRowNeighbours(f->r_cv, &around) : 0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t v = around[k];
      if (v >= 0 && v < BLData.nCV && CV_arr != nullptr && !add_to_cv(i, CV_arr[v])) return false;
    }
  }
  return true;
}

// Averages, with a positive thickness kept at least 0.001 of the brick's
// characteristic size.
void average_cvs() {
  for (int32_t v = 0; v < BLData.nCV; ++v) {
    const STriangleList* list = CV_arr != nullptr && CV_arr[v] != nullptr ? brick_list(CV_arr[v]->brick) : nullptr;
    // For a brick size of 0.5 the floor is 0.0005: an average thickness of 0.0001 is raised to it,
    // while one of exactly 0 stays 0.
    const float floor = list != nullptr ? 0.001f * list->size : 0.0f;
    if (SWallRecord* w = BLData.cvWall.Find(v); w != nullptr && w->n > 0) {
      const float n = float(w->n);
      w->a /= n;
      w->delta /= n;
      for (float& c : w->w) c /= n;
      if (w->delta > 0.0f) w->delta = std::fmax(w->delta, floor);
    }
    if (SThermalRecord* t = BLData.cvThermal.Find(v); t != nullptr && t->n > 0) {
      const float n = float(t->n);
      t->a /= n;
      t->deltaT /= n;
      t->Tw /= n;
      if (t->deltaT > 0.0f) t->deltaT = std::fmax(t->deltaT, floor);
    }
  }
}

// Limits the counter to the byte it is stored in: 300 becomes 255. The averages were divided by
// the full count before, so they are not affected.
uint8_t stored_count(uint32_t n) { return n > 255 ? 255 : uint8_t(n); }

}  // namespace

int FreeWallValues() {
  BLData.cvWall.Free();
  BLData.cvThermal.Free();
  BLData.faceWall.Free();
  BLData.faceThermal.Free();
  BLData.nCV = 0;
  BLData.nWallFaces = 0;
  return 1;
}

int CreateWallValues() { return CreateWallValuesWith(WallFaceValues, nullptr); }

// These two address face records only during the gathering step. After the swap the same arrays
// are indexed by control volume, and Get may create a record there.
SWallRecord* WallFaceRecord(int32_t i) { return BLData.cvWall.Get(i); }
SThermalRecord* ThermalFaceRecord(int32_t i) { return BLData.cvThermal.Get(i); }

bool BrickListsFreeWall(const BRICK* brick) {
  const STriangleList* list = brick_list(brick);
  return list != nullptr && lists_a_free_wall(list);
}

// A cell whose brick has no list still answers, with size 0, as long as it has a record; out is
// left untouched when the result is false.
bool CvWallTableValues(const CV* cv, bool wall, double out[6]) {
  if (cv == nullptr || cv->number < 0) return false;
  const STriangleList* list = brick_list(cv->brick);
  const double size = list != nullptr ? list->size : 0.0;
  if (wall) {
    const SWallRecord* r = BLData.cvWall.Find(cv->number);
    if (r == nullptr) return false;
    const double values[6] = {r->delta, size, r->a, r->w[0], r->w[1], r->w[2]};
    std::copy(values, values + 6, out);
    return true;
  }
  const SThermalRecord* r = BLData.cvThermal.Find(cv->number);
  if (r == nullptr) return false;
  const double values[6] = {r->deltaT, size, r->a, r->Tw, 0.0, 0.0};
  std::copy(values, values + 6, out);
  return true;
}

// Runs in a fixed order: gather per face, swap the records into the face arrays, spread them to
// the control volumes, then average. A nonzero answer from progress or a false one from gather
// ends the build with 0.
int CreateWallValuesWith(wall_face_fn gather, wall_progress_fn progress) {
  FreeWallValues();
  // Lists made for another mesh are dropped here, so the next test then finds no lists and the
  // build ends.
  if (std::memcmp(BLData.meshGuid, mesh_identity, sizeof BLData.meshGuid) != 0) BLData.Free();
  if (BLData.cellTriangles.index == nullptr) return 0;
  BLData.nCV = nCV_fluid + nCV_solid;
  const int32_t F = Face_frw.count;
  // Without real-wall faces the result is two empty tables, and no neighbourhood provider is
  // needed.
  if (F == 0) return BLData.cvWall.Init(BLData.nCV) && BLData.cvThermal.Init(BLData.nCV) ? 1 : 0;
  BLData.nWallFaces = F;
  if (!BLData.cvWall.Init(F) || !BLData.cvThermal.Init(F)) return 0;
  for (int32_t i = 0; i < F; ++i) {
    if (progress != nullptr && progress(i, F) != 0) return 0;
    if (!gather(i)) return 0;
  }
  if (WallRowNeighbours == nullptr) {
    geom_printf("ERROR! Wall values need the control-volume neighbourhood of the results library, "
                "which is not available.\n");
    return 0;
  }
  // The swap hands over the gathered records without copying them. The face arrays were emptied at
  // the start, so the cv arrays come back empty and are initialised anew for nCV entries.
  BLData.faceWall.Swap(BLData.cvWall);
  BLData.faceThermal.Swap(BLData.cvThermal);
  if (!BLData.cvWall.Init(BLData.nCV) || !BLData.cvThermal.Init(BLData.nCV) || !spread_faces()) return 0;
  average_cvs();
  return 1;
}

int SaveWallValues(FILE* file) {
  if (BLData.nCV == 0 || file == nullptr || stream_open_write2(file) == nullptr) return 0;
  // The number of records stands before the records in the file, so they are counted in a pass of
  // their own.
  int32_t walls = 0, thermals = 0;
  for (int32_t v = 0; v < BLData.nCV; ++v) {
    walls += BLData.cvWall.Find(v) != nullptr;
    thermals += BLData.cvThermal.Find(v) != nullptr;
  }
  bool ok = int_write2(&BLData.nCV, 1) == 1 && int_write2(&walls, 1) == 1;
  for (int32_t v = 0; v < BLData.nCV && ok; ++v) {
    const SWallRecord* w = BLData.cvWall.Find(v);
    if (w == nullptr) continue;
    const uint8_t n = stored_count(w->n);
    ok = int_write2(&v, 1) == 1 && flt_write2(&w->a, 1) == 1 && flt_write2(&w->delta, 1) == 1 &&
         flt_write2(w->w, 3) == 3 && uchr_write2(&n, 1) == 1;
  }
  ok = ok && int_write2(&thermals, 1) == 1;
  for (int32_t v = 0; v < BLData.nCV && ok; ++v) {
    const SThermalRecord* t = BLData.cvThermal.Find(v);
    if (t == nullptr) continue;
    const uint8_t n = stored_count(t->n);
    const float values[3] = {t->a, t->deltaT, t->Tw};
    ok = int_write2(&v, 1) == 1 && flt_write2(values, 3) == 3 && uchr_write2(&n, 1) == 1;
  }
  return stream_close2() == 1 && ok ? 1 : 0;
}

namespace {

// One stored record list: a count no larger than the control volumes, then
// per record its index (in range, not seen before) and its fields.
template <class Record, class ReadFields>
bool read_records(c_arrays::CPagedArray<Record>* records, ReadFields read_fields) {
  int32_t entries = -1;
  if (int_read2(&entries, 1) != 1 || entries < 0 || entries > BLData.nCV) return false;
  for (int32_t e = 0; e < entries; ++e) {
    int32_t v = -1;
    if (int_read2(&v, 1) != 1 || v < 0 || v >= BLData.nCV || records->Find(v) != nullptr) return false;
    Record* record = records->Get(v);
    uint8_t n = 0;
    if (record == nullptr || !read_fields(record) || uchr_read2(&n, 1) != 1) return false;
    // The counter is set after the fields, because the thermal reader assigns the whole record and
    // puts 0 in n.
    record->n = n;
  }
  return true;
}

bool read_wall_values() {
  int32_t n = -1;
  // The file has to hold exactly as many control volumes as the loaded mesh, since its records are
  // indexed by their numbers.
  if (int_read2(&n, 1) != 1 || n != nCV_fluid + nCV_solid) return false;
  BLData.nCV = n;
  if (!BLData.cvWall.Init(n) || !BLData.cvThermal.Init(n)) return false;
  const bool walls = read_records(&BLData.cvWall, [](SWallRecord* w) {
    return flt_read2(&w->a, 1) == 1 && flt_read2(&w->delta, 1) == 1 && flt_read2(w->w, 3) == 3;
  });
  return walls && read_records(&BLData.cvThermal, [](SThermalRecord* t) {
           float values[3];
           if (flt_read2(values, 3) != 3) return false;
           *t = SThermalRecord{values[0], values[1], values[2], 0};
           return true;
         });
}

}  // namespace

int LoadWallValues(FILE* file) {
  FreeWallValues();
  if (std::memcmp(BLData.meshGuid, mesh_identity, sizeof BLData.meshGuid) != 0) BLData.Free();
  // The values hang on the wall triangles' lists; without them the stored
  // file cannot be used now, which says nothing about the file.
  if (BLData.cellTriangles.index == nullptr) return -1;
  if (file == nullptr || stream_open_read2(file) == nullptr) return 0;
  const bool ok = read_wall_values();
  stream_close2();
  if (!ok) {
    FreeWallValues();
    return 0;
  }
  return 1;
}

int32_t TriangleFrame(const float* triangle, float* frame) {
  double e1[3], e2[3];
  for (int k = 0; k < 3; ++k) {
    // Widening to double before subtracting keeps the edges of small triangles far from the origin
    // from losing digits to float rounding.
    e1[k] = double(triangle[3 + k]) - triangle[k];
    e2[k] = double(triangle[6 + k]) - triangle[k];
  }
  const double squared = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
  const double l1 = std::sqrt(squared);
  std::fill_n(frame, 9, 0.0f);
  if (l1 == 0.0) return 0;
  // Takes from the second edge its part along the first. For (0,0,0), (2,0,0), (1,3,0) this gives
  // 2 / 4 = 0.5, the remainder (0,3,0), and a frame of (1,0,0), (0,1,0), (0,0,1).
  const double along = (e2[0] * e1[0] + e2[1] * e1[1] + e2[2] * e1[2]) / squared;
  double t2[3];
  for (int k = 0; k < 3; ++k) t2[k] = e2[k] - along * e1[k];
  const double l2 = std::sqrt(t2[0] * t2[0] + t2[1] * t2[1] + t2[2] * t2[2]);
  // A zero remainder means that the three vertices lie on one line. The frame is still all zeros
  // here, as it is filled only after both tests.
  if (l2 == 0.0) return 0;
  for (int k = 0; k < 3; ++k) {
    frame[k] = float(e1[k] / l1);
    frame[3 + k] = float(t2[k] / l2);
  }
  frame[6] = frame[1] * frame[5] - frame[2] * frame[4];
  frame[7] = frame[2] * frame[3] - frame[0] * frame[5];
  frame[8] = frame[0] * frame[4] - frame[1] * frame[3];
  return 1;
}

/* ============================ the solver's rows ============================ */

int32_t ListedNeighbourBricks(int32_t brick, const int32_t** neighbours) {
  // The numbers live in a buffer of the calling thread that the next call overwrites;
  // merge_neighbours finishes with one brick's neighbours before it asks for the next.
  thread_local std::vector<int32_t> numbers;
  numbers.clear();
  *neighbours = nullptr;
  BRICK** list = nullptr;
  int32_t count = 0;
  if (CBrickNeighbours::Get(brick, &list, &count) != 1 || list == nullptr) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (list[i] != nullptr) numbers.push_back(list[i]->cell);
  *neighbours = numbers.data();
  return static_cast<int32_t>(numbers.size());
}

namespace {

// A provider set for one build and put back after it.
template <class Fn>
class CScopedProvider {
 public:
  // Remembers the provider found in the slot and puts it back in the destructor, so it returns on
  // every way out of the build. Copying is barred, as a copy would restore the slot a second time.
  CScopedProvider(Fn* slot, Fn provider) : m_slot(slot), m_held(*slot) { *slot = provider; }
  ~CScopedProvider() { *m_slot = m_held; }
  CScopedProvider(const CScopedProvider&) = delete;
  CScopedProvider& operator=(const CScopedProvider&) = delete;

 private:
  Fn* m_slot;
  Fn m_held;
};

int solver_compute_triangles(SDepositKey*) {
  // Must stay a named object: it has to live until CreateWallTriangles returns, because the merge
  // calls the provider from there.
  const CScopedProvider<wall_neighbour_fn> lists(&WallNeighbourBricks, ListedNeighbourBricks);
  return CreateWallTriangles();
}
int solver_write_triangles(CFldFile* f, SDepositKey*) { return SaveWallTriangles(f->file); }
int solver_read_triangles(CFldFile* f, SDepositKey*) { return LoadWallTriangles(f->file); }
void solver_clear_triangles(SDepositKey*) { FreeWallTriangles(); }

int solver_compute_values(SDepositKey* key) {
  // The neighbourhood comes from this request's argument, so it is installed for this build only
  // and does not remain set afterwards.
  const CScopedProvider<row_neighbour_fn> around(&WallRowNeighbours, postprocessor_neighbours(key->argument));
  return CreateWallValues();
}
int solver_write_values(CFldFile* f, SDepositKey*) { return SaveWallValues(f->file); }
int solver_read_values(CFldFile*, SDepositKey*) { return 0; }
void solver_clear_values(SDepositKey*) { FreeWallValues(); }

}  // namespace

// kind, compute, write, read, clear, accept, suffix, tied to the mesh, version
const SDepositKind kSolverWallKinds[] = {
    {3, solver_compute_triangles, solver_write_triangles, solver_read_triangles, solver_clear_triangles, nullptr,
     L".wall_tr", 1, 1},
    {6, solver_compute_values, solver_write_values, solver_read_values, solver_clear_values, nullptr, L".wall_ph", 0,
     1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};
