// The control-volume interpolator cache. Building a point evaluator's
// neighbourhood costs far more than using it, and a cell's tops with the
// weights of their cvs depend on the mesh alone; so the tops of every cv
// are computed once per mesh and kept here: per item (a fluid or a solid
// cv) the list of its tops, per top its cvs with 16-bit weight codes. Tops
// shared by neighbouring cells are stored once. A value at a point is then
// a small weighted sum over cv values.
//
// The caches are results of depository kind 11 (".cv_int", keyed by the
// mesh), built on the loading thread and read-only afterwards: concurrent
// evaluations each use their own cursor. The simple-interpolator bits of
// depository kind 7 are requested first, so that the build floods only
// where it must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CFldFile;
struct BRICK;
struct CV;
struct FACE_W;
struct SPointParameter;
class CVisualizationParameter;

// Cache kinds: fluid cvs, solid cvs, real-wall faces.
enum : int32_t { CV_CACHE_FLUID = 1, CV_CACHE_SOLID = 2, CV_CACHE_WALLS = 5 };
// Tops of an item at most: 8 corners, 12 edges, 6 sides.
inline constexpr int32_t kCvDataMaxTops = 26;
// The depository kind of the caches.
inline constexpr int32_t kCvInterpKind = 11;

// One item: bits 26..31 hold its top count, bits 25..0 the presence mask
// (bit 25 corner 0 .. bit 18 corner 7, bit 17 edge 0 .. bit 6 edge 11,
// bit 5 side 0 .. bit 0 side 5); its top indices follow in mask order.
struct cv_data {
  int32_t packed = 0;
  int32_t first = 0;  // position of its first top index in data_tops
};

struct cv_interpolator {
  uint8_t notBuilt = 1;
  uint8_t invalid = 1;
  int32_t kind = 0;
  int32_t itemCount = 0;
  std::vector<cv_data> items;
  std::vector<int32_t> data_tops;  // -1: a top without contributing cvs
  std::vector<uint8_t> top_size;   // cvs of each top
  std::vector<int32_t> top_start;  // first entry of each top in top_ncv and top_k
  std::vector<int32_t> top_ncv;    // cv indices of the tops, ascending per top
  std::vector<uint16_t> top_k;     // their weight codes

  int32_t TopCount() const { return static_cast<int32_t>(top_size.size()); }
  // The top indices of an item in mask order; 0 tops for an empty record.
  int32_t ItemTops(int32_t item, const int32_t** tops) const;
  // Bytes the cache holds.
  int64_t Bytes() const;
};

extern cv_interpolator* cv_intrp_f;
extern cv_interpolator* cv_intrp_s;
extern cv_interpolator* cv_intrp_frw;
// The caches as their readers take them: a load from the depository leaves
// each in its file until first asked for (a verb that interpolates nothing
// needs none, a point in the fluid only the fluid one), so readers take them
// through these, never through the pointers above. Null when the field has
// none.
cv_interpolator* cv_cache_fluid();
cv_interpolator* cv_cache_solid();
cv_interpolator* cv_cache_walls();

// A stack object for evaluations with one cache: it remembers the item of
// the previous call with its tops.
struct SCvInterpCursor {
  bool needsLoad = true;
  bool broken = true;
  const cv_interpolator* cache = nullptr;
  CV* cv = nullptr;
  FACE_W* face = nullptr;  // the item of a wall cache
  const CVisualizationParameter* object = nullptr;  // mode 1: the member whose values are read
  int32_t mode = -1, options = 0;
  double box[6] = {};
  bool octants = false;
  int32_t corners[8] = {};
  int32_t edges[12] = {};
  int32_t sides[6] = {};
  int32_t valueCount = 0;
  // Mode 0: the caller reads only this many leading values (at least 5,
  // the density among them); the sums leave the others 0. 0 sums them all,
  // as does an energy-mode field, whose energy is turned back from all.
  int32_t flowValuesUsed = 0;
  // Mode 0 of an energy-mode field: the sums take each cv's pressure as
  // value 0 and the result is turned back (flow_energy_as_pressure).
  bool energyAsPressure = false;
  // The cvs of the support tops with their accumulated weights: the common
  // case fits inline, more go to the overflow list.
  static constexpr int kInlineWeights = 64;
  std::pair<int32_t, double> inlineWeights[kInlineWeights];
  int32_t inlineCount = 0;
  std::vector<std::pair<int32_t, double>> moreWeights;

  // The item's tops spread over its cvs once for all its points: per
  // support top (8 corners, 12 edges, 6 sides) the sum of the weight codes
  // of its cvs that take part and those cvs (their slots and codes); per
  // slot the cv and its values, read at their first use. The tables fill
  // as the points need them and are emptied when the item changes; a point
  // for which they run out of room takes the plain path (each point
  // spreading its tops' weights anew), as every point does with
  // `shareTops` false. Both give the same bits.
  static constexpr int kShareSlots = 64, kShareEntries = 512;
  struct STopShare {
    int16_t first = -1;  // its first entry; -1 until spread
    int16_t count = 0;
    double codes = 0.0;
  };
  bool shareTops = true;
  STopShare topShare[kCvDataMaxTops];
  int32_t shareEntries = 0;
  int16_t entrySlot[kShareEntries];
  uint16_t entryCode[kShareEntries];
  int32_t slotCount = 0;
  int32_t slotCv[kShareSlots];
  // The slots' values per kind of read (the flow values, or one member's
  // values), kept while the item stays: a cursor that goes back and forth
  // between the flow values and a member or two at one cv reads each
  // slot's values once per kind. The least recently used table gives way.
  static constexpr int kReadTables = 3;
  struct SSlotReads {
    bool used = false;
    const CVisualizationParameter* object = nullptr;
    int32_t mode = -1;
    bool energyAsPressure = false;
    uint32_t lastUse = 0;
    int8_t read[kShareSlots];  // 0 not read yet, 1 read, -1 without values
    const double* values[kShareSlots];
    double stored[kShareSlots][6];  // stored values, or the pressure of a flow slot (energyAsPressure)
  };
  SSlotReads reads[kReadTables];
  int32_t readTable = 0;  // the table of the current mode and member
  uint32_t readClock = 0;
  // One point's weights per slot, and the slots in the order they first
  // took weight; a slot's weight belongs to the point whose stamp it has.
  uint32_t stamp = 0;
  uint32_t slotStamp[kShareSlots];
  double slotWeight[kShareSlots];
  int16_t slotOrder[kShareSlots];
  // The last point weighed through the tables, with its slot count in
  // slotOrder and its total weight: the same point asked again in the same
  // item (another member or the flow values) takes these weights as they
  // stand and only reads its values.
  bool lastWeighed = false;
  double lastPoint[3] = {};
  int32_t lastOrdered = 0;
  double lastTotal = 0.0;

  void ClearWeights() {
    inlineCount = 0;
    moreWeights.clear();
  }
  void AddWeight(int32_t cv, double w);
  template <class F>
  void ForEachWeight(F f) const {
    for (int32_t i = 0; i < inlineCount; ++i) f(inlineWeights[i].first, inlineWeights[i].second);
    for (const auto& [cv, w] : moreWeights) f(cv, w);
  }
};

// The weight code of a weight: 255 w, at least 1 and at most 65535.
uint16_t cv_weight_code(double weight);

// Depository kind 11.
int build_cv_interpolators(void* argument);
int save_cv_interpolators(CFldFile* file);
int load_cv_interpolators(CFldFile* file);
// The same for the depository's file at `path`: nothing is read now; each
// cache is read from the file when first asked for (cv_cache_fluid, ...),
// or, when the file is gone or damaged by then, built anew (and stored
// again in place of a damaged file).
int load_cv_interpolators_deferring(CFldFile* file, const std::wstring& path);
void free_cv_interpolators();

void cv_interp_attach(SCvInterpCursor* cursor, const cv_interpolator* cache);
// Values at a point of the cv with the cache; 1 with cursor->valueCount
// values, 0 otherwise.
int cv_interp_evaluate(SCvInterpCursor* cursor, CV* cv, FACE_W* face, const double point[3], double* out,
                       int32_t mode, const SPointParameter* param, int32_t number, int32_t options);

// Takes the loaded field's cvs with an index as the items of the caches
// (by index, per medium) and of the simple interpolator.
void collect_interpolator_items();
// The range of a set member's stored values over an item and its tops
// (a vector by its magnitude): the cache's kind must be the member's
// location (1 fluid, 2 solid, 5 wall faces, whose items are face numbers).
// 1 with `minimum` and `maximum`, else 0.
// `scalars`, when given, keeps each item's value once taken, for one cache
// and one member: the ranges of all items read most values many times.
class CItemScalars;
int cv_interp_range(const cv_interpolator* cache, int32_t item, double* minimum, double* maximum,
                    const SPointParameter* param, CItemScalars* scalars = nullptr);

// The wall cv list of the loaded field: the fluid cvs that carry a
// real-wall face, in the order of their index. The number of its rows,
// and the row of a cv (-1 for a cv that is not in it).
int32_t wall_cv_count();
int32_t wall_cv_row(const CV* cv);
// The range of a wall quantity (location 5) over the real-wall faces of a
// row of the wall cv list and their tops in the wall cache: 1 with
// `minimum` and `maximum`, 0 when no face of the row gives a range.
int cv_interp_wall_cv_range(const cv_interpolator* cache, int32_t row, double* minimum, double* maximum,
                            const SPointParameter* param, CItemScalars* scalars = nullptr);

// The stored scalar values of a set member at the items of one cache
// (a vector by its magnitude), each taken when first asked for.
class CItemScalars {
 public:
  CItemScalars(const cv_interpolator& cache, const CVisualizationParameter& member);
  // False when the item has no stored value.
  bool Get(int32_t item, double* value) {
    if (item < 0 || std::size_t(item) >= m_state.size() || m_state[std::size_t(item)] <= 0) return Take(item, value);
    *value = m_value[std::size_t(item)];
    return true;
  }

 private:
  bool Take(int32_t item, double* value);
  const cv_interpolator& m_cache;
  const CVisualizationParameter& m_member;
  std::vector<double> m_value;
  std::vector<int8_t> m_state;  // 0 not taken yet, 1 taken, -1 none
};

// The fluid cvs that share the tops of a fluid cv in the fluid cache (the
// cv itself left out), by their numbers in ascending order; the numbers
// stay valid until the next call on the thread. 0 without a valid cache.
int32_t cv_interp_neighbour_numbers(const CV* cv, const int32_t** numbers);

// Binds the loaded field's cvs as the items of the caches and of the simple
// interpolator, then requests depository kinds 7 and 11; 1 when the caches
// the field calls for are present afterwards.
int request_field_interpolators();
// Forgets the item tables and frees the caches and the simple bits.
void release_field_interpolators();
